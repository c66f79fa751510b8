// libFuzzer target: recpack-worker's reader of Bazel's proto work requests, fed the input in
// chunks whose sizes the input's first byte chooses, so that a request split anywhere is
// explored. Each request read is turned into what the worker would run and into a response,
// as the worker does.
#include "worker/proto_request_reader.h"
#include "worker/record_request.h"
#include "worker/work_response.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>

namespace {

// The varint at the start of bytes, which must be whole.
std::uint64_t leadingVarint(const std::string& bytes, std::size_t& length)
{
    std::uint64_t value = 0;
    for (length = 0; length < bytes.size(); ++length) {
        value |= static_cast<std::uint64_t>(bytes[length] & 0x7F) << (7 * length);
        if ((bytes[length] & 0x80) == 0) {
            ++length;
            return value;
        }
    }
    std::abort();  // a response leads with its whole length
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const std::size_t chunk = data[0] % 16 + 1;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::size_t at = 0;
    recpack::worker::ProtoRequestReader reader([&](char* into, std::size_t room) {
        const std::size_t count = std::min({room, chunk, bytes.size() - at});
        std::copy_n(bytes.data() + at, count, into);
        at += count;
        return count;
    });
    for (;;) {
        recpack::worker::NextRequest next = reader.next();
        if (std::holds_alternative<recpack::worker::NoMoreRequests>(next)) {
            return 0;
        }
        if (const auto* malformed = std::get_if<recpack::worker::MalformedRequest>(&next)) {
            if (malformed->message.find('\n') != std::string::npos) {
                std::abort();  // a refusal is one line
            }
            return 0;
        }
        auto& request = std::get<recpack::worker::WorkRequest>(next);
        std::string output;
        for (const std::string& argument : request.arguments) {
            output += argument;
        }
        const std::string response = recpack::worker::protoWorkResponse(1, output, request.requestId);
        std::size_t length = 0;
        if (leadingVarint(response, length) != response.size() - length) {
            std::abort();  // a response is as long as it says
        }
        static_cast<void>(recpack::worker::recordRequestOf(std::move(request.arguments)));
    }
}
