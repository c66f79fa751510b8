// libFuzzer target for recpack-inspect's readers: the input is written as a record file and
// inspected in-process with every -type (none, midi, wave, tips) and both formats, extracting
// its content each time, in a scratch directory removed when the fuzzer exits.
#include "inspect/inspect_program.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Made once, before the first input; a plain array, so that it still holds the path when the
// cleanup runs at exit.
char scratch[] = "/tmp/recpack-record-fuzz-XXXXXX";

int inspect(const std::vector<const char*>& arguments)
{
    return recpack::inspect::runInspect(static_cast<int>(arguments.size()), arguments.data());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (::mkdtemp(scratch) == nullptr || ::chdir(scratch) != 0) {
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
    return 0;
}
