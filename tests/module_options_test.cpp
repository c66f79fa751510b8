// Each module's mandatory options, run as a process: the first absent one is named, in the
// module's own order, before any file is created or opened.
#include "support/process_runner.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace recpack::testing {
namespace {

struct MissingOptionCase {
    std::vector<std::string> arguments;
    std::string missing;
};

class MissingOptions : public ::testing::TestWithParam<MissingOptionCase> {};

TEST_P(MissingOptions, NameTheFirstAbsentOneAndTouchNoFile)
{
    ScratchDir dir;
    const RunResult result = run(GetParam().arguments, dir.path());
    EXPECT_EQ(result.err, "Argument " + GetParam().missing + " is required, but was not given.\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

INSTANTIATE_TEST_SUITE_P(
    Modules, MissingOptions,
    ::testing::Values(MissingOptionCase{{"-type", "midi", "-midFile", "song.mid", "-o", "song.rec"}, "-name"},
                      MissingOptionCase{{"-type", "midi", "-o", "song.rec"}, "-name"},
                      MissingOptionCase{{"-type", "midi", "-name", "S", "-o", "song.rec"}, "-midFile"},
                      MissingOptionCase{{"-type", "midi", "-name", "S"}, "-midFile"},
                      MissingOptionCase{{"-type", "midi", "-name", "S", "-midFile", "song.mid"}, "-o"},
                      MissingOptionCase{{"-type", "wave"}, "-file"},
                      MissingOptionCase{{"-type", "wave", "-o", "out.sdb"}, "-file"},
                      MissingOptionCase{{"-type", "wave", "-file", "a.wav"}, "-o"},
                      MissingOptionCase{{"-type", "tips"}, "-content"},
                      MissingOptionCase{{"-type", "tips", "-o", "page.rec", "-next", "n"}, "-content"},
                      MissingOptionCase{{"-type", "tips", "-content", "page.html", "-nav", "1"}, "-o"}));

}  // namespace
}  // namespace recpack::testing
