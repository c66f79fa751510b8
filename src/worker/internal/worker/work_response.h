// The work response that the worker writes back to Bazel for each request: a WorkResponse
// message led by its length (the proto protocol), or one JSON object a line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace recpack::worker {

// {"exitCode":N,"output":"...","requestId":N} and a newline. The output's bytes are a JSON
// string: UTF-8 sequences as they are, a byte that begins none as the code point of its value.
std::string workResponse(int exitCode, std::string_view output, std::int32_t requestId);

// The WorkResponse message with exit_code (field 1), output (2) and request_id (3), each left
// out where it is 0 or empty, led by its length as a varint. The output is made UTF-8, as a
// proto string must be: a byte that begins no UTF-8 sequence stands for the code point of its
// value, as in the JSON response.
std::string protoWorkResponse(int exitCode, std::string_view output, std::int32_t requestId);

}  // namespace recpack::worker
