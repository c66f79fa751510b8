// What recpack-inspect tells about a record: an ordered tree of named values, written as
// aligned text lines or as one JSON object.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace recpack::inspect {

// Where a report is written, piece by piece.
using Write = std::function<void(std::string_view)>;

// A value as "0x" and at least minDigits upper-case hexadecimal digits.
std::string hexText(std::uint64_t value, int minDigits);

// A column of a table: its name, and the hexadecimal digits its values are shown with in
// text (0 for decimal).
struct Column {
    std::string name;
    int hexDigits;
};

// One row of a table: a value for each of the table's columns, in their order.
using Row = std::vector<std::uint64_t>;
// Calls its argument once per row, in order.
using RowSource = std::function<void(const std::function<void(const Row&)>&)>;

class Node;

struct Number {
    std::uint64_t value;
};
struct Hex {
    std::uint64_t value;
    int digits;
};
struct Text {
    std::string bytes;
};
// A stored date, shown with the UTC time it stands for.
struct Date {
    std::uint32_t raw;
    std::int64_t unixTime;
};
struct Flags {
    std::uint8_t value;
    std::vector<std::string> names;
};
struct Member;
// Its members are complete only below Node, so its special members are defined out of line.
struct Object {
    Object();
    Object(const Object& other);
    Object(Object&& other) noexcept;
    Object& operator=(const Object& other);
    Object& operator=(Object&& other) noexcept;
    ~Object();

    std::vector<Member> members;
};
// An array of objects with the same numeric members, whose rows are produced only while the
// report is written, so that a long table is never held in memory.
struct Table {
    std::vector<Column> columns;
    std::uint64_t rowCount;
    RowSource rows;
};

class Node {
  public:
    static constexpr std::uint64_t kAllRows = UINT64_MAX / 2;
    using Value = std::variant<Number, Hex, Text, Date, Flags, Object, Table>;

    explicit Node(Value value) : value_(std::move(value)) {}

    static Node number(std::uint64_t value) { return Node(Number{value}); }
    static Node hex(std::uint64_t value, int digits) { return Node(Hex{value, digits}); }
    static Node text(std::string_view bytes) { return Node(Text{std::string(bytes)}); }
    static Node date(std::uint32_t raw, std::int64_t unixTime) { return Node(Date{raw, unixTime}); }
    static Node flags(std::uint8_t value, std::vector<std::string> names) { return Node(Flags{value, std::move(names)}); }
    static Node object() { return Node(Object{}); }
    static Node table(std::vector<Column> columns, std::uint64_t rowCount, RowSource rows)
    {
        return Node(Table{std::move(columns), rowCount, std::move(rows)});
    }

    // Adds a member to an object node; returns the node added.
    Node& add(std::string key, Node value);

    // One field a line, the values aligned. A table of more than twice rowsAtEachEnd rows
    // shows its first and last rowsAtEachEnd rows only, and in text a line in their place
    // that counts the rows left out; in JSON each row shown then has its index.
    void writeText(const Write& write, std::uint64_t rowsAtEachEnd = kAllRows) const;
    // One JSON object on one line.
    void writeJson(const Write& write, std::uint64_t rowsAtEachEnd = kAllRows) const;

    [[nodiscard]] const Value& value() const { return value_; }

  private:
    Value value_;
};

struct Member {
    std::string key;
    Node node;
};

// A Unix time as the UTC date and time "YYYY-MM-DD HH:MM:SS".
std::string utcTimeOf(std::int64_t unixTime);

}  // namespace recpack::inspect
