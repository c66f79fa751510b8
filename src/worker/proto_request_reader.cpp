/*
 * Splits the worker's input into length-led messages and turns each one into a WorkRequest. take()
 * hands out one byte at a time from a buffer refilled in chunks from the source, and counts in
 * offset_ every byte taken, so faults can name their byte of the stream. next() reads the length
 * varint byte by byte, copies the body straight out of the buffer in runs, and passes it to a
 * MessageParser. A RequestRefusal thrown by the parser becomes a MalformedRequest. Buffer,
 * position and offset carry over from one next() to the next, so every call must read the same
 * stream in order.
 */
#include "worker/proto_request_reader.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace recpack::worker {
namespace {

// WorkRequest's fields that the worker reads, and protobuf's wire types.
constexpr std::uint64_t kArgumentsField = 1;
constexpr std::uint64_t kRequestIdField = 3;
constexpr std::uint64_t kCancelField = 4;
// Wire types 3 and 4, protobuf's group markers, have no constant here, so skip() refuses them.
constexpr unsigned kVarint = 0;
constexpr unsigned kFixed64 = 1;
constexpr unsigned kLengthDelimited = 2;
constexpr unsigned kFixed32 = 5;

// One WorkRequest message's fields, read from its bytes.
class MessageParser {
  public:
    explicit MessageParser(std::string_view bytes) : bytes_(bytes) {}

    WorkRequest request()
    {
        WorkRequest request;
        // A field seen twice adds another argument, or overwrites requestId or cancel with its
        // last value.
        while (at_ < bytes_.size()) {
            const std::uint64_t key = varint();
            const std::uint64_t field = key >> 3;
            // Example: key byte 0x0A is 10, field 1 with wire type 2, an argument; 0x18 is 24,
            // field 3 with wire type 0.
            const auto wireType = static_cast<unsigned>(key & 7);
            if (field == 0) {
                throw RequestRefusal{"a field numbered 0"};
            }
            if (field == kArgumentsField || field == kRequestIdField || field == kCancelField) {
                // Any other encoding of these three fields, packed or fixed, is refused rather
                // than skipped.
                const unsigned wanted = field == kArgumentsField ? kLengthDelimited : kVarint;
                if (wireType != wanted) {
                    throw RequestRefusal{"field " + std::to_string(field) + " with wire type " + std::to_string(wireType)};
                }
            }
            if (field == kArgumentsField) {
                request.arguments.emplace_back(lengthDelimited());
            } else if (field == kRequestIdField) {
                // An int32 keeps the low 32 bits of its varint, as protobuf's parsers do.
                request.requestId = static_cast<std::int32_t>(static_cast<std::uint32_t>(varint()));
            } else if (field == kCancelField) {
                request.cancel = varint() != 0;
            } else {
                skip(wireType);
            }
        }
        return request;
    }

    [[nodiscard]] std::size_t at() const { return at_; }

  private:
    std::uint64_t varint()
    {
        std::uint64_t value = 0;
        // Example: bytes 0x96 0x01 give 0x16 | (1 << 7) = 150; the tenth byte is read at shift 63.
        for (unsigned shift = 0; shift < 64; shift += 7) {
            if (at_ == bytes_.size()) {
                throw RequestRefusal{"a varint that the request ends in"};
            }
            const auto byte = static_cast<unsigned char>(bytes_[at_++]);
            value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0) {
                return value;
            }
        }
        throw RequestRefusal{"a varint longer than 10 bytes"};
    }

    std::string_view take(std::uint64_t count)
    {
        // Compared against what is left, not as at_ + count, so a huge length cannot overflow the
        // sum.
        if (count > bytes_.size() - at_) {
            throw RequestRefusal{"a field of " + std::to_string(count) + " bytes where the request has " +
                          std::to_string(bytes_.size() - at_) + " left"};
        }
        const std::string_view taken = bytes_.substr(at_, static_cast<std::size_t>(count));
        at_ += static_cast<std::size_t>(count);
        return taken;
    }

    std::string_view lengthDelimited() { return take(varint()); }

    // Moves past an unknown field's value, or refuses a wire type whose size it cannot tell.
    void skip(unsigned wireType)
    {
        switch (wireType) {
        case kVarint:
            (void)varint();
            return;
        case kFixed64:
            (void)take(8);
            return;
        case kLengthDelimited:
            (void)lengthDelimited();
            return;
        case kFixed32:
            (void)take(4);
            return;
        default:
            throw RequestRefusal{"wire type " + std::to_string(wireType)};
        }
    }

    std::string_view bytes_;
    std::size_t at_ = 0;
};

}  // namespace

ProtoRequestReader::ProtoRequestReader(Source source) : source_(std::move(source)) {}

int ProtoRequestReader::take()
{
    // Once the source returns 0, ended_ stays set and every later call returns -1 without asking
    // the source again.
    while (position_ == buffer_.size()) {
        if (ended_) {
            return -1;
        }
        // Sized to a whole chunk for the read, then cut down to what the source gave.
        buffer_.resize(kRequestChunkBytes);
        const std::size_t got = source_(buffer_.data(), buffer_.size());
        buffer_.resize(got);
        position_ = 0;
        ended_ = got == 0;
    }
    ++offset_;
    return static_cast<unsigned char>(buffer_[position_++]);
}

NextRequest ProtoRequestReader::next()
{
    const std::uint64_t start = offset_;
    const auto malformed = [&](std::uint64_t at, const std::string& what) {
        return MalformedRequest{"malformed work request at byte " + std::to_string(at) + ": " + what};
    };
    // The message's length, a varint.
    std::uint64_t length = 0;
    // shift reaches 70 only after ten bytes that each had the continuation bit set.
    for (unsigned shift = 0;; shift += 7) {
        if (shift == 70) {
            return malformed(start, "a length longer than 10 bytes");
        }
        const int byte = take();
        if (byte < 0) {
            // An end before the first byte of a length is the stream's clean end.
            if (shift == 0) {
                return NoMoreRequests{};
            }
            return malformed(offset_, "the stream ends in a request's length");
        }
        length |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0) {
            break;
        }
    }
    // Checked before reserve, so an oversized length never allocates its bytes.
    if (length > kMaxWorkRequestBytes) {
        return malformed(start, "a request of " + std::to_string(length) + " bytes; the worker takes at most " +
                                    std::to_string(kMaxWorkRequestBytes));
    }
    const std::uint64_t messageStart = offset_;
    std::string message;
    message.reserve(static_cast<std::size_t>(length));
    while (message.size() < length) {
        // take() consumes the byte it refills with; stepping both counters back leaves that byte
        // for the copy below.
        if (position_ == buffer_.size() && take() >= 0) {
            --position_;  // take() refilled the buffer; the byte is copied below
            --offset_;
        }
        // Still empty after a refill means the source has ended.
        if (position_ == buffer_.size()) {
            return malformed(offset_, "the stream ends " + std::to_string(message.size()) + " bytes into a request of " +
                                          std::to_string(length));
        }
        const std::size_t count =
            std::min(buffer_.size() - position_, static_cast<std::size_t>(length) - message.size());
        message.append(buffer_, position_, count);
        position_ += count;
        offset_ += count;
    }
    MessageParser parser(message);
    try {
        return parser.request();
    } catch (const RequestRefusal& refusal) {
        // parser.at() counts from the message's first byte, so adding messageStart names a byte of
        // the whole stream.
        return malformed(messageStart + parser.at(), refusal.what);
    }
}

}  // namespace recpack::worker
