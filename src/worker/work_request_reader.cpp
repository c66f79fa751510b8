/*
 * Reads JSON work requests one after another from a byte source. WorkRequestReader buffers bytes
 * that the source function hands it and exposes them through peek and advance to RequestParser.
 * RequestParser fills a WorkRequest from one object's "arguments", "requestId" and "cancel"
 * members and skips any other member. next() drops the previous request's bytes, skips whitespace,
 * and then either reports the end of the stream or parses one object. Faults are thrown as
 * RequestRefusal inside the parser and turned by next() into a MalformedRequest that names the
 * byte offset.
 */
#include "worker/work_request_reader.h"

#include <string_view>
#include <utility>

namespace recpack::worker {
namespace {

// Objects and arrays that a request's unknown members may hold, nested at most this deep.
constexpr int kMaxDepth = 64;

// Standard UTF-8 encoding. Callers pass only non-surrogate code points up to 0x10FFFF, e.g.
// U+1F600 becomes F0 9F 98 80.
void appendUtf8(std::string& text, std::uint32_t codePoint)
{
    if (codePoint < 0x80) {
        text.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        text.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        text.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        text.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        text.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        text.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        text.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

// Takes an int so that the -1 peek returns at the end of the stream maps to -1, like any non-hex
// byte.
int hexValue(int byte)
{
    if (byte >= '0' && byte <= '9') {
        return byte - '0';
    }
    if (byte >= 'a' && byte <= 'f') {
        return byte - 'a' + 10;
    }
    if (byte >= 'A' && byte <= 'F') {
        return byte - 'A' + 10;
    }
    return -1;
}

bool isDigit(int byte)
{
    return byte >= '0' && byte <= '9';
}

}  // namespace

// One request's JSON, read from the reader's position; a fault throws RequestRefusal.
class RequestParser {
  public:
    explicit RequestParser(WorkRequestReader& reader) : in_(reader) {}

    // Members may come in any order, and each known one at most once. Absent members leave the
    // WorkRequest's defaults, so "{}" yields a default request.
    WorkRequest request()
    {
        WorkRequest request;
        bool haveArguments = false;
        bool haveId = false;
        bool haveCancel = false;
        expect('{');
        skipSpace();
        if (in_.peek() == '}') {
            in_.advance();
            return request;
        }
        for (;;) {
            skipSpace();
            const std::string name = string();
            skipSpace();
            expect(':');
            skipSpace();
            if (name == "arguments") {
                refuseIf(haveArguments, "a second \"arguments\"");
                haveArguments = true;
                request.arguments = arguments();
            } else if (name == "requestId") {
                refuseIf(haveId, "a second \"requestId\"");
                haveId = true;
                request.requestId = requestId();
            } else if (name == "cancel") {
                refuseIf(haveCancel, "a second \"cancel\"");
                haveCancel = true;
                // literal returns false without consuming anything when the first byte differs, so
                // a value starting with 'f' falls to the "false" test; anything else, even the
                // string "true", is refused.
                request.cancel = literal("true");
                refuseIf(!request.cancel && !literal("false"), "a cancel that is not true or false");
            } else {
                // Unknown members start at depth 1, so their nesting counts toward kMaxDepth.
                skipValue(1);
            }
            skipSpace();
            if (in_.peek() == '}') {
                in_.advance();
                return request;
            }
            expect(',');
        }
    }

    // Skips only JSON's four whitespace bytes; the -1 of the end of the stream stops the loop.
    void skipSpace()
    {
        for (int byte = in_.peek(); byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r'; byte = in_.peek()) {
            in_.advance();
        }
    }

  private:
    static void refuseIf(bool fault, std::string_view what)
    {
        if (fault) {
            throw RequestRefusal{std::string(what)};
        }
    }

    // What the reading position holds, for a message.
    std::string found()
    {
        const int byte = in_.peek();
        if (byte < 0) {
            return "the end of the stream";
        }
        if (byte >= 0x20 && byte < 0x7F) {
            return std::string("'") + static_cast<char>(byte) + "'";
        }
        // Here byte is 0 to 255, so byte >> 4 and byte & 0xF each index one of the 16 digits; a
        // tab gives "byte 0x09".
        static constexpr char kHex[] = "0123456789ABCDEF";
        return std::string("byte 0x") + kHex[byte >> 4] + kHex[byte & 0xF];
    }

    void expect(char wanted)
    {
        // The cast makes wanted compare as 0 to 255, like peek's result; the end of the stream,
        // -1, never matches.
        if (in_.peek() != static_cast<unsigned char>(wanted)) {
            throw RequestRefusal{std::string("expected '") + wanted + "', found " + found()};
        }
        in_.advance();
    }

    std::vector<std::string> arguments()
    {
        std::vector<std::string> values;
        // "null" counts as an empty list; otherwise every element must be a JSON string.
        if (literal("null")) {
            return values;
        }
        expect('[');
        skipSpace();
        if (in_.peek() == ']') {
            in_.advance();
            return values;
        }
        for (;;) {
            skipSpace();
            values.push_back(string());
            skipSpace();
            if (in_.peek() == ']') {
                in_.advance();
                return values;
            }
            expect(',');
        }
    }

    // An int32, as a JSON number or, as protobuf's JSON mapping also allows, a string.
    std::int32_t requestId()
    {
        std::string digits;
        if (in_.peek() == '"') {
            digits = string();
        } else {
            digits = number();
        }
        // at skips a leading minus. An empty or "-"-only text is refused next, which also keeps
        // digits[0] below in range.
        std::size_t at = digits.empty() || digits[0] != '-' ? 0 : 1;
        refuseIf(at == digits.size(), "a requestId that is not a whole number");
        std::int64_t value = 0;
        for (; at < digits.size(); ++at) {
            refuseIf(!isDigit(static_cast<unsigned char>(digits[at])), "a requestId that is not a whole number");
            value = value * 10 + (digits[at] - '0');
            // Checking at each step keeps value from overflowing on long digit runs. It admits
            // 2^31 only so that "-2147483648" can become INT32_MIN; "2147483648" passes here but
            // is refused once the sign is applied. "1.5" and "1e3" fail the digit test.
            refuseIf(value > std::int64_t{1} << 31, "a requestId beyond 32 bits");
        }
        if (digits[0] == '-') {
            value = -value;
        }
        refuseIf(value > INT32_MAX, "a requestId beyond 32 bits");
        return static_cast<std::int32_t>(value);
    }

    // A JSON number's text, checked against JSON's grammar.
    std::string number()
    {
        std::string text;
        const auto take = [&] {
            text.push_back(static_cast<char>(in_.peek()));
            in_.advance();
        };
        const auto digits = [&] {
            refuseIf(!isDigit(in_.peek()), "a number without digits");
            while (isDigit(in_.peek())) {
                take();
            }
        };
        if (in_.peek() == '-') {
            take();
        }
        // A leading 0 takes no further digits, as JSON requires. In "012" the number ends after
        // "0", and the caller then finds '1' where it expects ',' or '}'.
        if (in_.peek() == '0') {
            take();
        } else {
            digits();
        }
        if (in_.peek() == '.') {
            take();
            digits();
        }
        if (in_.peek() == 'e' || in_.peek() == 'E') {
            take();
            if (in_.peek() == '+' || in_.peek() == '-') {
                take();
            }
            digits();
        }
        return text;
    }

    bool literal(std::string_view word)
    {
        // Only a mismatch on the first byte returns false and consumes nothing. A partial match
        // such as "tru" throws, because the bytes already taken cannot be given back.
        if (in_.peek() != static_cast<unsigned char>(word[0])) {
            return false;
        }
        for (const char letter : word) {
            if (in_.peek() != static_cast<unsigned char>(letter)) {
                throw RequestRefusal{std::string("expected \"") + std::string(word) + "\", found " + found()};
            }
            in_.advance();
        }
        return true;
    }

    std::uint32_t hexQuad()
    {
        std::uint32_t value = 0;
        // Reads exactly four digits, most significant first, e.g. "00e9" gives 0xE9.
        for (int i = 0; i < 4; ++i) {
            const int digit = hexValue(in_.peek());
            refuseIf(digit < 0, "a \\u escape without four hexadecimal digits");
            in_.advance();
            value = value * 16 + static_cast<std::uint32_t>(digit);
        }
        return value;
    }

    void escape(std::string& text)
    {
        const int byte = in_.peek();
        in_.advance();
        switch (byte) {
        case '"':
        case '\\':
        case '/':
            text.push_back(static_cast<char>(byte));
            return;
        case 'b':
            text.push_back('\b');
            return;
        case 'f':
            text.push_back('\f');
            return;
        case 'n':
            text.push_back('\n');
            return;
        case 'r':
            text.push_back('\r');
            return;
        case 't':
            text.push_back('\t');
            return;
        case 'u':
            break;
        default:
            throw RequestRefusal{"an unknown escape in a string"};
        }
        std::uint32_t codePoint = hexQuad();
        // A low surrogate is accepted only right after a high one, in the branch below.
        refuseIf(codePoint >= 0xDC00 && codePoint <= 0xDFFF, "a low surrogate without a high one before it");
        if (codePoint >= 0xD800 && codePoint <= 0xDBFF) {
            refuseIf(in_.peek() != '\\', "a high surrogate without a low one after it");
            in_.advance();
            refuseIf(in_.peek() != 'u', "a high surrogate without a low one after it");
            in_.advance();
            const std::uint32_t low = hexQuad();
            refuseIf(low < 0xDC00 || low > 0xDFFF, "a high surrogate without a low one after it");
            codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (low - 0xDC00);
        }
        appendUtf8(text, codePoint);
    }

    std::string string()
    {
        expect('"');
        std::string text;
        for (;;) {
            const int byte = in_.peek();
            // The end-of-stream test comes first because -1 is also below 0x20. Bytes of 0x80 and
            // above are copied with no UTF-8 check.
            refuseIf(byte < 0, "a string that the stream ends in");
            refuseIf(byte < 0x20, "a control character in a string");
            in_.advance();
            if (byte == '"') {
                return text;
            }
            if (byte == '\\') {
                escape(text);
            } else {
                text.push_back(static_cast<char>(byte));
            }
        }
    }

    void skipValue(int depth)
    {
        // Each nested container adds one, which bounds how deep skipValue and skipContainer
        // recurse into each other.
        refuseIf(depth > kMaxDepth, "values nested too deep");
        const int byte = in_.peek();
        if (byte == '"') {
            string();
        } else if (byte == '{' || byte == '[') {
            skipContainer(depth);
        } else if (byte == '-' || isDigit(byte)) {
            number();
        } else if (!literal("true") && !literal("false") && !literal("null")) {
            throw RequestRefusal{"expected a value, found " + found()};
        }
    }

    void skipContainer(int depth)
    {
        // Objects and arrays share one loop; only objects read a name and ':' before each value.
        const bool isObject = in_.peek() == '{';
        const char close = isObject ? '}' : ']';
        in_.advance();
        skipSpace();
        if (in_.peek() == static_cast<unsigned char>(close)) {
            in_.advance();
            return;
        }
        for (;;) {
            skipSpace();
            if (isObject) {
                string();
                skipSpace();
                expect(':');
                skipSpace();
            }
            skipValue(depth + 1);
            skipSpace();
            if (in_.peek() == static_cast<unsigned char>(close)) {
                in_.advance();
                return;
            }
            expect(',');
        }
    }

    WorkRequestReader& in_;
};

WorkRequestReader::WorkRequestReader(Source source) : source_(std::move(source)) {}

int WorkRequestReader::peek()
{
    // position_ counts from the start of the request that next() reads.
    if (position_ >= kMaxWorkRequestBytes) {
        throw RequestRefusal{"a request over " + std::to_string(kMaxWorkRequestBytes) + " bytes"};
    }
    // Reads chunks until position_ has a byte. A read of 0 bytes sets ended_, after which peek
    // returns -1 each time the buffer is used up.
    while (position_ == buffer_.size()) {
        if (ended_) {
            return -1;
        }
        char chunk[kRequestChunkBytes];
        const std::size_t got = source_(chunk, sizeof chunk);
        buffer_.append(chunk, got);
        ended_ = got == 0;
    }
    return static_cast<unsigned char>(buffer_[position_]);
}

NextRequest WorkRequestReader::next()
{
    // What earlier requests took is not needed again.
    buffer_.erase(0, position_);
    // consumed_ keeps the running total of bytes dropped from buffer_.
    consumed_ += position_;
    position_ = 0;
    RequestParser parser(*this);
    try {
        parser.skipSpace();
        // Whitespace followed by the end of the stream means no more requests, not a malformed
        // one.
        if (peek() < 0) {
            return NoMoreRequests{};
        }
        return parser.request();
    } catch (const RequestRefusal& refusal) {
        return MalformedRequest{"malformed work request at byte " + std::to_string(offset()) + ": " + refusal.what};
    }
}

}  // namespace recpack::worker
