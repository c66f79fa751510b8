#include "system/copy.h"

#include "system/kernel_copy.h"

#include <algorithm>
#include <array>
#include <limits>

namespace recpack {
namespace {

// Holds the bytes before the input and the input's first bytes, so that a small run writes
// once; and carries the copy where the kernel declines. Its pages are touched only as far as
// a run uses them.
constexpr std::size_t kBufferBytes = std::size_t{128} * 1024;
std::array<char, kBufferBytes> buffer;

// The largest prefix that shares the buffer with the input's first bytes.
constexpr std::size_t kStagedPrefixBytes = kBufferBytes / 2;

// Reads into the buffer after the given number of staged bytes, as much as fits and the
// limit allows. Returns how many input bytes arrived.
std::size_t readBehind(InputFile& input, std::size_t staged, std::uint64_t limit)
{
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kBufferBytes - staged, limit));
    return want == 0 ? 0 : input.read(buffer.data() + staged, want);
}

// Whether the kernel's route pays for setting it up: not for the end of a regular file that
// has given what it states, nor for one that states nothing, as those under /proc.
bool worthTheKernel(const InputFile& input, std::uint64_t copied)
{
    return !input.isRegular() || input.size() > copied + kBufferBytes;
}

// The rest of the copy, after the first read: the kernel's route, then read and write.
std::uint64_t copyRest(InputFile& input, OutputFile& output, std::uint64_t limit, std::uint64_t copied)
{
    if (worthTheKernel(input, copied) &&
        kernel::moveAtMost(input, output, limit, copied) == kernel::Route::done) {
        return copied;
    }
    while (copied < limit) {
        const std::size_t got = readBehind(input, 0, limit - copied);
        if (got == 0) {
            break;
        }
        output.write(std::string_view(buffer.data(), got));
        copied += got;
    }
    return copied;
}

}  // namespace

std::uint64_t copyToEnd(InputFile& input, OutputFile& output, std::string_view before)
{
    return copyAtMost(input, output, std::numeric_limits<std::uint64_t>::max(), before);
}

std::uint64_t copyAtMost(InputFile& input, OutputFile& output, std::uint64_t limit, std::string_view before)
{
    // A large file goes to the kernel from its first byte: a copy through the buffer would
    // only cost its page faults.
    if (input.isRegular() && input.size() > kBufferBytes) {
        kernel::reserveBlocks(output, before.size() + std::min(input.size(), limit));
        output.write(before);
        return copyRest(input, output, limit, 0);
    }
    std::size_t staged = 0;
    if (before.size() <= kStagedPrefixBytes) {
        std::copy(before.begin(), before.end(), buffer.begin());
        staged = before.size();
    } else {
        output.write(before);
    }
    const std::size_t got = readBehind(input, staged, limit);
    output.write(std::string_view(buffer.data(), staged + got));
    // A read that gives nothing tells the end, and so does a regular file that gave all the
    // bytes it stated (one that grew since is refused as changed). A file such as those under
    // /proc gives its bytes in pieces smaller than asked for, whatever size it states.
    if (got == 0 || got == limit || (input.size() > 0 && got == input.size())) {
        return got;
    }
    return copyRest(input, output, limit, got);
}

void writeRecordFile(std::string_view outputPath, std::string_view inputPath, std::string_view prefix)
{
    OutputFile output = openOutputFile(outputPath);
    InputFile input = openInputFile(inputPath);
    refuseSameFile(input, output);
    copyToEnd(input, output, prefix);
    refuseIfChanged(input);
    output.finish();
    input.close();
}

std::uint64_t measureToEnd(InputFile& input, std::uint64_t limit)
{
    std::uint64_t size = 0;
    while (size <= limit) {
        const std::size_t got = input.read(buffer.data(), kBufferBytes);
        if (got == 0) {
            break;
        }
        size += got;
    }
    return size;
}

}  // namespace recpack
