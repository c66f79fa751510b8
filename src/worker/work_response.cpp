/*
 * Builds the worker's reply to one request in one of two forms. protoWorkResponse writes a
 * length-prefixed protobuf message with fields 1, 2 and 3 for exit code, output and request id.
 * workResponse writes one JSON object per line. Both forms map output bytes that are not
 * well-formed UTF-8 to the code points U+0080 to U+00FF, so a client sees the same text either
 * way.
 */
#include "worker/work_response.h"

#include <cstdint>

namespace recpack::worker {
namespace {

// The length of the well-formed UTF-8 sequence at the start of bytes, or 0.
std::size_t utf8SequenceLength(std::string_view bytes)
{
    // Callers pass non-empty bytes. The ranges shut out overlong forms (leads C0 and C1, E0 with a
    // second byte below A0, F0 below 90), surrogates (ED above 9F), and code points above U+10FFFF
    // (F4 above 8F, leads above F4).
    const auto lead = static_cast<unsigned char>(bytes[0]);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (bytes.size() < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(bytes[i]);
        // Only the second byte has the narrowed range; later bytes may be any continuation byte.
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) {
            return 0;
        }
    }
    return length;
}

void appendJsonString(std::string& json, std::string_view bytes)
{
    static constexpr char kHex[] = "0123456789abcdef";
    json.push_back('"');
    while (!bytes.empty()) {
        const auto byte = static_cast<unsigned char>(bytes[0]);
        std::size_t taken = 1;
        if (byte == '"' || byte == '\\') {
            json.push_back('\\');
            json.push_back(static_cast<char>(byte));
        } else if (byte == '\n') {
            json += "\\n";
        } else if (byte >= 0x20 && byte < 0x7F) {
            json.push_back(static_cast<char>(byte));
        } else if (const std::size_t length = byte < 0x80 ? 0 : utf8SequenceLength(bytes); length > 0) {
            json.append(bytes.substr(0, length));
            taken = length;
        } else {
            // A control character, or a byte that begins no UTF-8 sequence.
            json += "\\u00";
            json.push_back(kHex[byte >> 4]);
            json.push_back(kHex[byte & 0xF]);
        }
        bytes.remove_prefix(taken);
    }
    json.push_back('"');
}

// bytes as UTF-8: well-formed sequences as they are, any other byte as the code point of its
// value (U+0080 to U+00FF).
std::string asUtf8(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        const auto byte = static_cast<unsigned char>(bytes[0]);
        std::size_t taken = 1;
        if (byte < 0x80) {
            text.push_back(static_cast<char>(byte));
        } else if (const std::size_t length = utf8SequenceLength(bytes); length > 0) {
            text.append(bytes.substr(0, length));
            taken = length;
        } else {
            // Encodes the byte as a two-byte sequence, e.g. 0xFF becomes C3 BF.
            text.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            text.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
        bytes.remove_prefix(taken);
    }
    return text;
}

void appendVarint(std::string& bytes, std::uint64_t value)
{
    // Writes 7 bits per byte, low bits first, with the high bit set on every byte but the last:
    // 300 gives AC 02.
    while (value >= 0x80) {
        bytes.push_back(static_cast<char>(0x80 | (value & 0x7F)));
        value >>= 7;
    }
    bytes.push_back(static_cast<char>(value));
}

// An int32 field as protobuf writes it: a negative value as its 64-bit two's complement.
void appendInt32Field(std::string& bytes, unsigned field, std::int32_t value)
{
    // A zero value is left out, as proto3 does for defaults; -1 takes ten bytes.
    if (value != 0) {
        appendVarint(bytes, field << 3);
        appendVarint(bytes, static_cast<std::uint64_t>(static_cast<std::int64_t>(value)));
    }
}

}  // namespace

std::string protoWorkResponse(int exitCode, std::string_view output, std::int32_t requestId)
{
    std::string message;
    appendInt32Field(message, 1, exitCode);
    if (!output.empty()) {
        const std::string text = asUtf8(output);
        // Tag 0x12 is field 2 with wire type 2 (length-delimited). It is followed by the byte
        // length of the converted text, not of output.
        appendVarint(message, (2 << 3) | 2);
        appendVarint(message, text.size());
        message += text;
    }
    appendInt32Field(message, 3, requestId);
    std::string delimited;
    // Prefixing the message with its own length as a varint lets the reader find where each
    // response ends.
    appendVarint(delimited, message.size());
    return delimited + message;
}

std::string workResponse(int exitCode, std::string_view output, std::int32_t requestId)
{
    // Unlike the protobuf form, every field is written even when it is zero or empty; the trailing
    // newline ends the response line.
    std::string json = "{\"exitCode\":" + std::to_string(exitCode) + ",\"output\":";
    appendJsonString(json, output);
    json += ",\"requestId\":" + std::to_string(requestId) + "}\n";
    return json;
}

}  // namespace recpack::worker
