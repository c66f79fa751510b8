/*
 * Writes a report tree either as aligned text lines or as one JSON line. For text, the widest
 * dotted path in the whole tree is measured first, then the tree is walked depth first so every
 * value starts in the same column. Tables hold no rows; their RowSource is called again on each
 * write, and when a table has more than twice the requested rows, the middle rows are still
 * produced but skipped. In JSON, a text member that is not valid UTF-8 is written with U+FFFD in
 * place of each bad byte, followed by a sibling key ending in "Hex" that holds its exact bytes.
 */
#include "inspect/report.h"

#include <algorithm>
#include <utility>
#include <array>
#include <cstdio>
#include <ctime>

namespace recpack::inspect {
namespace {

// Bytes as a quoted, printable string: control bytes and bytes above 0x7E as \xNN.
std::string quoted(std::string_view bytes)
{
    std::string out = "\"";
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // Quote and backslash get a backslash; every other byte outside 0x20–0x7E becomes
        // upper-case \xNN, so a line feed shows as \x0A.
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte > 0x7E) {
            std::array<char, 5> escape{};
            // Five characters hold the four of "\xNN" and the terminating null.
            std::snprintf(escape.data(), escape.size(), "\\x%02X", byte);
            out += escape.data();
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The length of a valid UTF-8 sequence starting at bytes[at], or 0.
std::size_t utf8SequenceLength(std::string_view bytes, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(bytes[at]);
    std::size_t length = 0;
    std::uint32_t codePoint = 0;
    // Lead bytes 0xC0 and 0xC1 could only start an overlong two-byte form, and bytes above 0xF4
    // could only give code points beyond U+10FFFF, so both are rejected here.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1FU;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0FU;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07U;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the bytes is invalid rather than read past the end.
    if (at + length > bytes.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(bytes[at + i]);
        if ((next & 0xC0U) != 0x80U) {
            return 0;
        }
        codePoint = (codePoint << 6) | (next & 0x3FU);
    }
    // E0 80 80 decodes to 0, below 0x800, so it is overlong; ED A0 80 gives the surrogate 0xD800;
    // F4 90 80 80 gives 0x110000; all three return 0.
    const bool overlong = (length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000);
    const bool invalid = codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF);
    return overlong || invalid ? 0 : length;
}

// Whether the bytes are UTF-8 throughout.
bool isUtf8(std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size();) {
        // Any byte below 0x80, control bytes included, counts as UTF-8; escaping them is
        // writeJsonString's job.
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
        } else if (const std::size_t length = utf8SequenceLength(bytes, i); length > 0) {
            i += length;
        } else {
            return false;
        }
    }
    return true;
}

// The bytes as hexadecimal digits, two a byte, for a reader that needs them exactly.
std::string hexDigits(std::string_view bytes)
{
    // Lower-case digits, unlike the upper-case ones of hexText.
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

// A JSON string. Valid UTF-8 passes through, control characters are escaped, and a byte that
// is not part of valid UTF-8 stands as U+FFFD; the object that holds such a string gives its
// exact bytes beside it.
void writeJsonString(std::string& out, std::string_view bytes)
{
    out += '"';
    for (std::size_t i = 0; i < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        // The branch order matters: escapes first, then printable ASCII, then a multi-byte
        // sequence, then the control bytes 0x00–0x1F and 0x7F, and last an invalid byte.
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += static_cast<char>(byte);
            ++i;
        } else if (byte >= 0x20 && byte < 0x7F) {
            out += static_cast<char>(byte);
            ++i;
        } else if (const std::size_t length = byte >= 0x80 ? utf8SequenceLength(bytes, i) : 0; length > 0) {
            out.append(bytes.substr(i, length));
            i += length;
        } else if (byte < 0x80) {
            std::array<char, 7> escape{};
            std::snprintf(escape.data(), escape.size(), "\\u%04X", byte);
            out += escape.data();
            ++i;
        } else {
            out += "\\uFFFD";
            ++i;
        }
    }
    out += '"';
}

}  // namespace

std::string utcTimeOf(std::int64_t unixTime)
{
    const auto time = static_cast<std::time_t>(unixTime);
    std::tm parts{};
    std::array<char, 32> formatted{};
    // gmtime returns shared static storage and may return null for a time it cannot represent, so
    // the result is copied out before anything else runs.
    const std::tm* broken = std::gmtime(&time);
    if (broken != nullptr) {
        parts = *broken;
    }
    // Null from gmtime, or a result too long for the 32-byte buffer, gives "?" in place of a date.
    if (broken == nullptr ||
        std::strftime(formatted.data(), formatted.size(), "%Y-%m-%d %H:%M:%S", &parts) == 0) {
        return "?";
    }
    return formatted.data();
}

namespace {

// Merges the lambdas below into one callable, so std::visit picks the lambda for each alternative
// by its type.
template <typename... Kinds> struct Overloaded : Kinds... {
    using Kinds::operator()...;
};
template <typename... Kinds> Overloaded(Kinds...) -> Overloaded<Kinds...>;

// In text, a table's cells are named "path[row].column".
std::string cellPath(const std::string& table, std::uint64_t row, std::string_view column)
{
    // A table "entries" at row 3, column "offset", gives "entries[3].offset".
    return table + "[" + std::to_string(row) + "]." + std::string(column);
}

std::string memberPath(const std::string& object, std::string_view key)
{
    // The root's path is empty, so its keys stand alone: "type" stays "type", while "name" under
    // "header" becomes "header.name".
    return object.empty() ? std::string(key) : object + "." + std::string(key);
}

// The text of a value that is one line.
std::string lineText(const Node::Value& value)
{
    // Objects and tables never reach this, since writeLines handles them itself; the empty strings
    // only complete the visit.
    return std::visit(Overloaded{
                          [](const Number& number) { return std::to_string(number.value); },
                          [](const Hex& hex) { return hexText(hex.value, hex.digits); },
                          [](const Text& text) { return quoted(text.bytes); },
                          [](const Date& date) {
                              return std::to_string(date.raw) + " (" + utcTimeOf(date.unixTime) + " UTC)";
                          },
                          [](const Flags& flags) {
                              // Flags show two hex digits and then the set names separated by
                              // spaces; with no names the result is "0x00 ()".
                              std::string shown = hexText(flags.value, 2) + " (";
                              for (std::size_t i = 0; i < flags.names.size(); ++i) {
                                  shown += i > 0 ? " " : "";
                                  shown += flags.names[i];
                              }
                              return shown + ")";
                          },
                          [](const Object&) { return std::string(); },
                          [](const Table&) { return std::string(); },
                      },
                      value);
}

// The longest path that the text lines of this value show.
std::size_t widestPath(const Node::Value& value, const std::string& path)
{
    return std::visit(Overloaded{
                          [&](const Object& object) {
                              std::size_t widest = path.size();
                              for (const Member& member : object.members) {
                                  widest = std::max(widest,
                                                    widestPath(member.node.value(), memberPath(path, member.key)));
                              }
                              return widest;
                          },
                          [&](const Table& table) {
                              // The last row has the index with the most digits, so its cell paths
                              // are the widest; an empty table contributes only its own path.
                              std::size_t widest = path.size();
                              for (const Column& column : table.columns) {
                                  if (table.rowCount > 0) {
                                      widest = std::max(widest,
                                                        cellPath(path, table.rowCount - 1, column.name).size());
                                  }
                              }
                              return widest;
                          },
                          [&](const auto&) { return path.size(); },
                      },
                      value);
}

// The gap between the widest path and its value.
constexpr std::size_t kGap = 2;

// Whether a table shown by its first and last rows only leaves this row out.
bool leftOut(const Table& table, std::uint64_t shown, std::uint64_t row)
{
    // With 10 rows and 3 shown at each end, rows 3 to 6 are left out; with 6 rows nothing is,
    // since 6 is not more than 6. The default kAllRows is half of UINT64_MAX, so 2 * shown cannot
    // overflow.
    return table.rowCount > 2 * shown && row >= shown && row < table.rowCount - shown;
}

void writeLines(const Node::Value& value, const std::string& path, std::size_t width, std::uint64_t shown,
                const Write& write)
{
    const auto line = [&](const std::string& at, const std::string& text) {
        write(at);
        // Pads each path to the common width plus the gap, so values line up in one column.
        write(std::string(width + kGap - at.size(), ' '));
        write(text);
        write("\n");
    };
    std::visit(Overloaded{
                   [&](const Object& object) {
                       for (const Member& member : object.members) {
                           writeLines(member.node.value(), memberPath(path, member.key), width, shown, write);
                       }
                   },
                   [&](const Table& table) {
                       std::uint64_t row = 0;
                       table.rows([&](const Row& cells) {
                           // The counter advances for every row the source produces, skipped ones
                           // included, so indices match row positions.
                           const std::uint64_t index = row++;
                           if (leftOut(table, shown, index)) {
                               // The summary line is written once, at the first row left out; with
                               // 10 rows and 3 shown, row 3 writes "[3..6]" and "(4 left out)".
                               if (index == shown) {
                                   const std::uint64_t count = table.rowCount - 2 * shown;
                                   line(path + "[" + std::to_string(index) + ".." +
                                            std::to_string(index + count - 1) + "]",
                                        "(" + std::to_string(count) + " left out)");
                               }
                               return;
                           }
                           // Cells are read by column position, so each row needs at least as many
                           // values as there are columns.
                           for (std::size_t c = 0; c < table.columns.size(); ++c) {
                               const Column& column = table.columns[c];
                               line(cellPath(path, index, column.name),
                                    column.hexDigits > 0 ? hexText(cells[c], column.hexDigits)
                                                         : std::to_string(cells[c]));
                           }
                       });
                   },
                   [&](const auto&) { line(path, lineText(value)); },
               },
               value);
}

// Declared ahead because objects and tables nest values and call back into it.
void writeJsonValue(const Node::Value& value, std::uint64_t shown, const Write& write);

void writeJsonObject(const Object& object, std::uint64_t shown, const Write& write)
{
    write("{");
    std::string piece;
    for (std::size_t i = 0; i < object.members.size(); ++i) {
        const Member& member = object.members[i];
        // Every member except the first is preceded by a comma and a space.
        piece.assign(i > 0 ? ", " : "");
        writeJsonString(piece, member.key);
        write(piece + ": ");
        writeJsonValue(member.node.value(), shown, write);
        // A text that is not UTF-8 is given exactly beside it, as hexadecimal digits.
        if (const auto* text = std::get_if<Text>(&member.node.value()); text != nullptr && !isUtf8(text->bytes)) {
            piece.assign(", ");
            writeJsonString(piece, member.key + "Hex");
            // hexDigits yields only 0–9 and a–f, so it needs no escaping.
            write(piece + ": \"" + hexDigits(text->bytes) + "\"");
        }
    }
    write("}");
}

void writeJsonTable(const Table& table, std::uint64_t shown, const Write& write)
{
    write("[");
    bool first = true;
    // A table shortened to its ends gives each row its index.
    const bool indexed = table.rowCount > 2 * shown;
    std::uint64_t index = 0;
    table.rows([&](const Row& cells) {
        const std::uint64_t at = index++;
        if (leftOut(table, shown, at)) {
            return;
        }
        // The first row written, not row 0, opens without a comma; with zero rows shown at each
        // end, every row is skipped and the result is "[]".
        std::string row = first ? "{" : ", {";
        first = false;
        if (indexed) {
            row += "\"index\": " + std::to_string(at) + ", ";
        }
        for (std::size_t c = 0; c < table.columns.size(); ++c) {
            row += c > 0 ? ", " : "";
            writeJsonString(row, table.columns[c].name);
            // JSON cells are always decimal, whatever hex width the column has in text.
            row += ": " + std::to_string(cells[c]);
        }
        write(row + "}");
    });
    write("]");
}

void writeJsonValue(const Node::Value& value, std::uint64_t shown, const Write& write)
{
    std::string piece;
    std::visit(Overloaded{
                   [&](const Number& number) { write(std::to_string(number.value)); },
                   [&](const Hex& hex) { write(std::to_string(hex.value)); },
                   [&](const Text& text) {
                       writeJsonString(piece, text.bytes);
                       write(piece);
                   },
                   [&](const Date& date) {
                       piece = "{\"raw\": " + std::to_string(date.raw) + ", \"utc\": ";
                       writeJsonString(piece, utcTimeOf(date.unixTime));
                       write(piece + "}");
                   },
                   [&](const Flags& flags) {
                       // The uint8_t is promoted to an integer, so the value is written as a
                       // decimal number, not as a character.
                       piece = "{\"value\": " + std::to_string(flags.value) + ", \"set\": [";
                       for (std::size_t i = 0; i < flags.names.size(); ++i) {
                           piece += i > 0 ? ", " : "";
                           writeJsonString(piece, flags.names[i]);
                       }
                       write(piece + "]}");
                   },
                   [&](const Object& object) { writeJsonObject(object, shown, write); },
                   [&](const Table& table) { writeJsonTable(table, shown, write); },
               },
               value);
}

}  // namespace

std::string hexText(std::uint64_t value, int minDigits)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    // The do-while writes one digit even for 0, which gives "0x0".
    do {
        text.insert(text.begin(), digits[value % 16]);
        value /= 16;
    } while (value > 0);
    // Padding only widens: hexText(0xA, 4) gives "0x000A", and hexText(0x12345, 2) keeps all five
    // digits.
    if (static_cast<int>(text.size()) < minDigits) {
        text.insert(0, static_cast<std::size_t>(minDigits) - text.size(), '0');
    }
    return "0x" + text;
}

Object::Object() = default;
Object::Object(const Object& other) = default;
Object::Object(Object&& other) noexcept = default;
Object& Object::operator=(const Object& other) = default;
Object& Object::operator=(Object&& other) noexcept = default;
Object::~Object() = default;

Node& Node::add(std::string key, Node value)
{
    // std::get throws std::bad_variant_access when the node is not an object.
    auto& members = std::get<Object>(value_).members;
    members.push_back(Member{std::move(key), std::move(value)});
    // The returned reference points into the members vector, so the next add to the same object
    // can invalidate it.
    return members.back().node;
}

void Node::writeText(const Write& write, std::uint64_t rowsAtEachEnd) const
{
    // The width is measured once from the root, so all lines of the tree share one value column.
    writeLines(value_, "", widestPath(value_, ""), rowsAtEachEnd, write);
}

void Node::writeJson(const Write& write, std::uint64_t rowsAtEachEnd) const
{
    writeJsonValue(value_, rowsAtEachEnd, write);
}

}  // namespace recpack::inspect
