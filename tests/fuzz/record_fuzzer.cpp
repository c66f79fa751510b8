// libFuzzer target for recpack-inspect's readers: the input is written as a record file and
// inspected in-process with every -type (none, midi, wave, tips) and both formats, extracting
// its content each time, in a scratch directory removed when the fuzzer exits. The input is
// also taken as a command line, its arguments separated by 0x00 bytes ('/' replaced, so that
// every path stays in the scratch directory), and run against that record.
#include "inspect/inspect_program.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

// Made once, before the first input; a plain array, so that it still holds the path when the
// cleanup runs at exit.
char scratch[] = "/tmp/recpack-record-fuzz-XXXXXX";

constexpr std::size_t kMaxArguments = 16;

int inspect(const std::vector<const char*>& arguments)
{
    return recpack::inspect::runInspect(static_cast<int>(arguments.size()), arguments.data());
}

// The input as recpack-inspect's arguments, split at its 0x00 bytes.
void inspectAsCommandLine(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> tokens;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    while (tokens.size() < kMaxArguments) {
        const std::size_t end = rest.find('\0');
        std::string token(rest.substr(0, end));
        std::replace(token.begin(), token.end(), '/', '_');
        tokens.push_back(std::move(token));
        if (end == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(end + 1);
    }
    std::vector<const char*> arguments(tokens.size() + 1, "recpack-inspect");
    std::transform(tokens.begin(), tokens.end(), arguments.begin() + 1,
                   [](const std::string& token) { return token.c_str(); });
    (void)inspect(arguments);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (::mkdtemp(scratch) == nullptr || ::chdir(scratch) != 0) {
        std::abort();
    }
    // -record - reads standard input: an empty one, so that no input waits on a terminal.
    if (std::freopen("/dev/null", "rb", stdin) == nullptr) {
        std::abort();
    }
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(scratch, ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::ofstream("record.bin", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    for (const char* format : {"text", "json"}) {
        (void)inspect(
            {"recpack-inspect", "-record", "record.bin", "-extract", "content.bin", "-format", format});
        for (const char* type : {"midi", "wave", "tips"}) {
            (void)inspect({"recpack-inspect", "-record", "record.bin", "-type", type, "-extract",
                           "content.bin", "-format", format});
        }
    }
    inspectAsCommandLine(data, size);
    return 0;
}
