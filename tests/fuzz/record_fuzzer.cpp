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
#include <vector>

namespace {

const std::filesystem::path& scratch()
{
    static const std::filesystem::path directory = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "recpack-record-fuzz-XXXXXX").string();
        const char* made = ::mkdtemp(pattern.data());
        if (made == nullptr) {
            std::abort();
        }
        std::filesystem::current_path(made);
        std::atexit([] { std::filesystem::remove_all(scratch()); });
        return std::filesystem::path(made);
    }();
    return directory;
}

int inspect(const std::vector<const char*>& arguments)
{
    return recpack::inspect::runInspect(static_cast<int>(arguments.size()), arguments.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    (void)scratch();
    std::ofstream(scratch() / "record.bin", std::ios::binary | std::ios::trunc)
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
