// The copy and measuring routes, driven directly so that each route,
// the kernel's and the read/write fallbacks, is taken on purpose and its bytes checked.
#include "support/bytes.h"
#include "support/scratch_dir.h"
#include "system/adopted_output.h"
#include "system/copy.h"
#include "system/kernel_copy.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace recpack {
namespace {

using test::patterned;
using test::ScratchDir;

InputFile inputOn(int fd, const std::string& path)
{
    return {fd, path, statusOf(fd)};
}

InputFile openForReading(const std::string& path)
{
    return inputOn(::open(path.c_str(), O_RDONLY | O_CLOEXEC), path);
}

// Written where it stands, as an output in a folder that may not be written is.
OutputFile openForWriting(const std::string& path, int extraFlags = 0)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | extraFlags, 0644);
    return adoptOutputFile(fd, path, statusOf(fd));
}

// Writes the data into a pipe from another thread, then closes it.
std::thread feed(int pipeWriteEnd, const std::string& data)
{
    return std::thread([pipeWriteEnd, &data] {
        [[maybe_unused]] const ssize_t written = ::write(pipeWriteEnd, data.data(), data.size());
        ::close(pipeWriteEnd);
    });
}

bool hasNoByteLeft(InputFile& input)
{
    char probe = 0;
    return input.read(&probe, 1) == 0;
}

class CopyRoutes : public ::testing::TestWithParam<std::size_t> {};

// Regular file to regular file: the kernel moves the bytes.
TEST_P(CopyRoutes, FileToFileBehindAHeader)
{
    ScratchDir dir;
    const std::string data = patterned(GetParam());
    dir.write("in", data);
    InputFile input = openForReading(dir / "in");
    OutputFile output = openForWriting(dir / "out");
    output.write("header");
    copyToEnd(input, output);
    output.finish();
    EXPECT_EQ(dir.read("out"), "header" + data);
}

// An output opened for appending refuses to be spliced into: the bytes already in flight
// are drained and the rest goes by read and write.
TEST_P(CopyRoutes, IntoAnOutputThatDeclinesSplicing)
{
    ScratchDir dir;
    const std::string data = patterned(GetParam());
    dir.write("in", data);
    InputFile input = openForReading(dir / "in");
    OutputFile output = openForWriting(dir / "out", O_APPEND);
    output.write("header");
    copyToEnd(input, output);
    output.finish();
    EXPECT_EQ(dir.read("out"), "header" + data);
}

// This process's environment cannot be spliced from: it is read by read().
TEST(CopyRoutes, FromAnInputThatDeclinesSplicing)
{
    ScratchDir dir;
    InputFile input = openForReading("/proc/self/environ");
    OutputFile output = openForWriting(dir / "out");
    copyToEnd(input, output);
    output.finish();
    EXPECT_EQ(dir.read("out"), test::readFile("/proc/self/environ"));
}

// A pipe as the input, fed by another thread.
TEST_P(CopyRoutes, FromAPipe)
{
    ScratchDir dir;
    const std::string data = patterned(GetParam());
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::thread writer = feed(fds[1], data);
    InputFile input = inputOn(fds[0], "pipe");
    OutputFile output = openForWriting(dir / "out");
    copyToEnd(input, output);
    writer.join();
    output.finish();
    EXPECT_EQ(dir.read("out"), data);
}

INSTANTIATE_TEST_SUITE_P(Sizes, CopyRoutes, ::testing::Values(0, 1, 65280, 1048576, 2 * 1048576 + 13));

// The route each case above relies on is the one taken: the kernel moves file to file and
// pipe to file where the build has its route, and declines an output opened for appending
// and an input it cannot splice from, so that the copy above goes by read and write there.
TEST(KernelRoute, IsTakenWhereItAppliesAndDeclinedWhereItDoesNot)
{
    constexpr bool kernelRoute = RECPACK_KERNEL_COPY != 0;
    ScratchDir dir;
    const std::string data = patterned(std::size_t{1} << 20);
    dir.write("in", data);
    const struct {
        const char* what;
        std::string input;
        int outputFlags;
        bool kernelMoves;
    } cases[] = {
        {"file to file", (dir / "in").string(), 0, kernelRoute},
        {"into an output opened for appending", (dir / "in").string(), O_APPEND, false},
        {"from /proc/self/environ", "/proc/self/environ", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        InputFile input = openForReading(c.input);
        OutputFile output = openForWriting(dir / "out", c.outputFlags);
        std::uint64_t copied = 0;
        const kernel::Route route = kernel::moveAtMost(input, output, UINT64_MAX, copied);
        EXPECT_EQ(route, c.kernelMoves ? kernel::Route::done : kernel::Route::fallBack);
        if (c.kernelMoves) {
            EXPECT_EQ(copied, data.size());
            output.finish();
            EXPECT_EQ(dir.read("out"), data);
        }
    }
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::thread writer = feed(fds[1], data);
    InputFile input = inputOn(fds[0], "pipe");
    OutputFile output = openForWriting(dir / "out");
    std::uint64_t copied = 0;
    const kernel::Route route = kernel::moveAtMost(input, output, UINT64_MAX, copied);
    if (route == kernel::Route::fallBack) {
        copyToEnd(input, output);  // the writer must finish
    }
    writer.join();
    EXPECT_EQ(route, kernelRoute ? kernel::Route::done : kernel::Route::fallBack) << "from a pipe";
}

TEST(CopyAtMost, StopsAtTheLimitAndLeavesTheRest)
{
    ScratchDir dir;
    const std::string data = patterned(200000);
    dir.write("in", data);
    for (const int flags : {0, O_APPEND}) {
        InputFile input = openForReading(dir / "in");
        OutputFile output = openForWriting(dir / "out", flags);
        EXPECT_EQ(copyAtMost(input, output, 150001), 150001U);
        EXPECT_FALSE(hasNoByteLeft(input));
        output.finish();
        EXPECT_EQ(dir.read("out"), data.substr(0, 150001));
    }
}

// What goes before the input is written with its first bytes when it is small, on its own
// when it is not; either way nothing is lost or doubled.
TEST(CopyToEnd, WritesTheBytesBeforeTheInputWhateverTheirSize)
{
    ScratchDir dir;
    for (const std::size_t beforeSize : {0UL, 12UL, 65536UL, 65537UL, 300000UL}) {
        for (const std::size_t inputSize : {0UL, 1UL, 65536UL, 131073UL}) {
            const std::string before(beforeSize, 'h');
            const std::string data = patterned(inputSize);
            dir.write("in", data);
            InputFile input = openForReading(dir / "in");
            OutputFile output = openForWriting(dir / "out");
            copyToEnd(input, output, before);
            output.finish();
            EXPECT_EQ(dir.read("out"), before + data) << beforeSize << " + " << inputSize;
        }
    }
}

// The test for an input that changed during the copy.
TEST(InputFile, NoticesAChangeOfSizeOrTimesSinceItWasOpened)
{
    ScratchDir dir;
    dir.write("in", "0123456789");
    {
        InputFile input = openForReading(dir / "in");
        EXPECT_FALSE(input.changedSinceOpened());
        std::filesystem::resize_file(dir / "in", 11);
        EXPECT_TRUE(input.changedSinceOpened());
    }
    {
        InputFile input = openForReading(dir / "in");
        // Same size, other bytes, an earlier modification time.
        const struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "in").c_str(), times, 0), 0);
        EXPECT_TRUE(input.changedSinceOpened());
    }
    {
        // A new mode or a new link changes the file's metadata, not its content.
        InputFile input = openForReading(dir / "in");
        std::filesystem::permissions(dir / "in", std::filesystem::perms::owner_read);
        std::filesystem::create_hard_link(dir / "in", dir / "link");
        EXPECT_FALSE(input.changedSinceOpened());
    }
}

TEST(MeasureToEnd, CountsEveryByteOrStopsPastTheLimit)
{
    ScratchDir dir;
    dir.write("in", patterned(300000));
    {
        InputFile input = openForReading(dir / "in");
        EXPECT_EQ(measureToEnd(input, 1000000), 300000U);
        EXPECT_TRUE(hasNoByteLeft(input));
    }
    {
        InputFile input = openForReading(dir / "in");
        EXPECT_EQ(measureToEnd(input, 299999), 300000U);
    }
    {
        InputFile input = openForReading(dir / "in");
        EXPECT_GT(measureToEnd(input, 1000), 1000U);
    }
    // An input that declines the kernel's route is counted by read().
    InputFile environment = openForReading("/proc/self/environ");
    EXPECT_EQ(measureToEnd(environment, 1000000), test::readFile("/proc/self/environ").size());
}

}  // namespace
}  // namespace recpack
