// The work response that the worker writes back to Bazel for each request, in the JSON
// protocol: one object a line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace recpack::worker {

// {"exitCode":N,"output":"...","requestId":N} and a newline. The output's bytes are a JSON
// string: UTF-8 sequences as they are, a byte that begins none as the code point of its value.
std::string workResponse(int exitCode, std::string_view output, std::int32_t requestId);

}  // namespace recpack::worker
