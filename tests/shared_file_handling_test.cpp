// The file handling every module shares, run through each module: open failures, write and
// read failures, and the guard that keeps an input from being emptied as its own output.
#include "support/modules.h"
#include "support/process_runner.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace recpack::test {
namespace {

// Runs the module chosen by the test parameter in a fresh scratch directory. pack uses fixed
// dates, so records from separate runs can be compared byte for byte.
class SharedFileHandling : public ::testing::TestWithParam<Module> {
  protected:
    RunResult pack(const std::string& input, const std::string& output)
    {
        return run(packArguments(GetParam(), input, output), dir.path(), fixedDates);
    }

    // A failure is exactly one error line on standard error, nothing on standard output and exit
    // code 1.
    void expectFailure(const RunResult& result, const std::string& message)
    {
        EXPECT_EQ(result.err, message + "\n");
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.exitCode, 1);
    }

    ScratchDir dir;
    const RunOptions fixedDates = withFixedDates();
};

TEST_P(SharedFileHandling, AMissingInputLeavesTheOutputEmpty)
{
    dir.write("out.rec", "old contents");
    expectFailure(pack("missing.bin", "out.rec"), "Could not open file \"missing.bin\" for input.");
    // The old contents are gone even though the input never opened: the output is emptied, not
    // left stale.
    EXPECT_EQ(dir.read("out.rec"), "");
    EXPECT_EQ(dir.modifiedTime("out.rec"), 0) << "older than any input, so a build makes it again";
    // Only out.rec remains, so the run leaves no other file in the directory.
    EXPECT_EQ(dir.names(true), std::vector<std::string>{"out.rec"});
}

TEST_P(SharedFileHandling, AnErrorLineNeverLandsInTheOutputWhenStandardErrorIsClosed)
{
    // With descriptor 2 closed, a POSIX open returns the lowest free descriptor, so the output may
    // become descriptor 2. The error line must still not be written into it.
    RunOptions options;
    options.closeStderr = true;
    const RunResult result = run(packArguments(GetParam(), "missing.bin", "out.rec"), dir.path(), options);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(dir.read("out.rec"), "");
}

TEST_P(SharedFileHandling, AnInputDirectoryCannotBeOpenedForInput)
{
    std::filesystem::create_directory(dir / "folder");
    expectFailure(pack("folder", "out.rec"), "Could not open file \"folder\" for input.");
    EXPECT_EQ(dir.read("out.rec"), "");
}

TEST_P(SharedFileHandling, AnOutputThatCannotBeOpenedIsReportedFirst)
{
    dir.write("in.bin", "data");
    std::filesystem::create_directory(dir / "folder");
    expectFailure(pack("in.bin", "nodir/out.rec"), "Could not open file \"nodir/out.rec\" for output.");
    // The output is opened before the input, so a missing input behind a bad output still reports
    // the output.
    expectFailure(pack("missing.bin", "nodir/out.rec"), "Could not open file \"nodir/out.rec\" for output.");
    expectFailure(pack("in.bin", "folder"), "Could not open file \"folder\" for output.");
    // A failing output path creates none of its missing parent directories.
    EXPECT_FALSE(dir.exists("nodir"));
}

TEST_P(SharedFileHandling, EmptyPathsCannotBeOpened)
{
    dir.write("in.bin", "data");
    expectFailure(pack("in.bin", ""), "Could not open file \"\" for output.");
    expectFailure(pack("", "out.rec"), "Could not open file \"\" for input.");
    EXPECT_EQ(dir.read("out.rec"), "");
}

// Paths of more than 260 characters, the old limit of Windows, open for input and output.
TEST_P(SharedFileHandling, PathsLongerThan260CharactersOpen)
{
    std::string folder;
    for (int i = 0; i < 6; ++i) {
        // Six folders of 48 letters and a slash make 294 characters; with out.rec added, the
        // output path is 301 characters long.
        folder += std::string(48, static_cast<char>('a' + i)) + "/";
    }
    std::filesystem::create_directories(dir / folder);
    // A wave input's path is the database's name, of 31 bytes at most.
    const std::string input = std::string(GetParam().type) == "wave" ? "in.bin" : folder + "in.bin";
    dir.write(input, "data");
    ASSERT_GT((folder + "out.rec").size(), 300U);
    const RunResult result = pack(input, folder + "out.rec");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // The record ends with the input's four bytes, whatever header the module puts before them.
    EXPECT_TRUE(dir.read(folder + "out.rec").ends_with("data"));
}

TEST_P(SharedFileHandling, AFullDeviceIsAWriteFailure)
{
    dir.write("in.bin", std::string(100000, 'w'));
    // Writes to /dev/full fail with ENOSPC, whose message is "No space left on device".
    expectFailure(pack("in.bin", "/dev/full"), "Could not write file \"/dev/full\": No space left on device.");
}

TEST_P(SharedFileHandling, RefusesToPackAFileOntoItselfByAnyRoute)
{
    const std::string original(70000, 'q');
    dir.write("in.bin", original);
    std::filesystem::create_hard_link(dir / "in.bin", dir / "hard.bin");
    std::filesystem::create_symlink("in.bin", dir / "soft.bin");
    // These are four routes to the same file: the same name, a path through ".", a hard link and a
    // symbolic link. Each must be refused and leave the input whole.
    for (const std::string& output : std::vector<std::string>{"in.bin", "./in.bin", "hard.bin", "soft.bin"}) {
        SCOPED_TRACE(output);
        expectFailure(pack("in.bin", output),
                      "Input file \"in.bin\" and output file \"" + output + "\" are the same file.");
        EXPECT_EQ(dir.read("in.bin"), original);
    }
}

// An output with other names (hard links) becomes a new file with the old one's permissions:
// its other names keep the old record whole, as they would after any rebuild by rename.
TEST_P(SharedFileHandling, AnOutputWithOtherNamesIsReplacedAndTheyKeepTheOldRecord)
{
    RECPACK_POSIX_ONLY();
    dir.write("in.bin", "data");
    // The old record is longer than the new one, so a file rewritten in place would keep an old
    // tail, which ends_with would catch.
    const std::string old(200000, 'o');
    dir.write("out.rec", old);
    std::filesystem::permissions(dir / "out.rec", std::filesystem::perms(0640));
    std::filesystem::create_hard_link(dir / "out.rec", dir / "other-name.rec");
    const RunResult result = pack("in.bin", "out.rec");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(dir.read("out.rec").ends_with("data")) << "no old byte after the new record";
    EXPECT_EQ(dir.read("other-name.rec"), old);
    // A link count of 1 shows that out.rec is a new file, no longer shared with other-name.rec.
    EXPECT_EQ(std::filesystem::hard_link_count(dir / "out.rec"), 1U);
    EXPECT_EQ(std::filesystem::status(dir / "out.rec").permissions(), std::filesystem::perms(0640));
    // No temporary file is left beside the output.
    EXPECT_EQ(dir.names(true), (std::vector<std::string>{"in.bin", "other-name.rec", "out.rec"}));
}

TEST_P(SharedFileHandling, AFileSizeLimitIsAWriteFailureAndLeavesTheOutputEmpty)
{
    RECPACK_POSIX_ONLY();
    dir.write("in.bin", std::string(300000, 'w'));
    dir.write("out.rec", "old");
    RunOptions options;
    // The limit lies below the 300000-byte input, so the write runs into it partway through.
    options.fileSizeLimit = 100000;
    const RunResult result = run(packArguments(GetParam(), "in.bin", "out.rec"), dir.path(), options);
    EXPECT_EQ(result.err, "Could not write file \"out.rec\": File too large.\n");
    EXPECT_EQ(result.exitCode, 1);
    // The run must end with exit code 1 rather than be killed by the file-size signal.
    EXPECT_EQ(result.signal, 0);
    // Nothing written before the limit was hit stays in the output; it ends at zero bytes.
    EXPECT_EQ(std::filesystem::file_size(dir / "out.rec"), 0U);
}

TEST_P(SharedFileHandling, AReadErrorLeavesTheOutputEmpty)
{
    dir.write("out.rec", "old");
    // Reading /proc/self/mem from its start fails with an I/O error, as the expected message
    // shows.
    expectFailure(pack("/proc/self/mem", "out.rec"), "Could not read file \"/proc/self/mem\": Input/output error.");
    EXPECT_EQ(dir.read("out.rec"), "");
}

// Runs writing one output at once, from two inputs, end one after another: the output holds
// one input's whole record, never one's header on the other's tail.
TEST_P(SharedFileHandling, ConcurrentRunsToOneOutputLeaveOneWholeRecord)
{
    // The two inputs differ in length, so their records differ in both length and content.
    const std::string a(3 << 20, 'a');
    const std::string b((3 << 20) - 7, 'b');
    dir.write("a.bin", a);
    dir.write("b.bin", b);
    // These reference records come from single runs that use the same fixed dates as the
    // concurrent runs.
    ASSERT_EQ(pack("a.bin", "a.rec").exitCode, 0);
    ASSERT_EQ(pack("b.bin", "b.rec").exitCode, 0);
    const std::string recordA = dir.read("a.rec");
    const std::string recordB = dir.read("b.rec");
    for (int round = 0; round < 3; ++round) {
        std::vector<int> runs;
        runs.reserve(10);
        // All ten runs are started before any is awaited, alternating between the two inputs, so
        // they overlap on out.rec.
        for (int i = 0; i < 10; ++i) {
            runs.push_back(
                start(packArguments(GetParam(), i % 2 == 0 ? "a.bin" : "b.bin", "out.rec"), dir.path(), fixedDates));
        }
        for (const int process : runs) {
            EXPECT_EQ(finish(process).exitCode, 0);
        }
        const std::string out = dir.read("out.rec");
        EXPECT_TRUE(out == recordA || out == recordB) << "round " << round;
        // No temporary file from any of the runs is left behind.
        EXPECT_EQ(dir.names(true), (std::vector<std::string>{"a.bin", "a.rec", "b.bin", "b.rec", "out.rec"}));
    }
}

// Each test runs once per module, and each instance is named by that module's -type value.
INSTANTIATE_TEST_SUITE_P(Modules, SharedFileHandling, ::testing::ValuesIn(allModules()),
                         [](const auto& testCase) { return std::string(testCase.param.type); });

}  // namespace
}  // namespace recpack::test
