// What an unfinished run leaves, as the decision that both systems share gives it: a table of
// stages and the facts a system reports, and the step each gives.
#include "system/output_ending.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace recpack {
namespace {

struct Case {
    const char* what;
    OutputStage stage;
    EndingFacts facts;
    Ending ending;
};

EndingFacts notBegun(bool stillOurs, bool folderHeld, bool otherNames)
{
    EndingFacts facts;
    facts.foundStillOurs = stillOurs;
    facts.folderHeld = folderHeld;
    facts.otherNames = otherNames;
    return facts;
}

EndingFacts reported(EndingFacts facts, bool folderRefuses, bool nameMadeMeanwhile)
{
    facts.folderRefuses = folderRefuses;
    facts.nameMadeMeanwhile = nameMadeMeanwhile;
    return facts;
}

EndingFacts beside(bool foundOurs, bool pathHeld = false)
{
    EndingFacts facts;
    facts.foundOurs = foundOurs;
    facts.pathHeld = pathHeld;
    return facts;
}

EndingFacts windows()
{
    EndingFacts facts;
    facts.cutsInPlace = false;
    return facts;
}

TEST(OutputEnding, EachStageAndWhatTheSystemReportsGiveOneStep)
{
    using enum EndingStep;
    const std::vector<Case> cases = {
        {"a stream is written as it is", OutputStage::stream, beside(true), {leave}},
        {"finished, or left alone", OutputStage::done, notBegun(true, true, false), {leave}},
        {"not begun, another run's file by now", OutputStage::notBegun, notBegun(false, true, false), {leave}},
        {"not begun, with other names but another's", OutputStage::notBegun, notBegun(false, true, true), {leave}},
        {"not begun, one name", OutputStage::notBegun, notBegun(true, true, false), {cutAside}},
        {"not begun, other names", OutputStage::notBegun, notBegun(true, true, true), {emptyFileInstead}},
        {"not begun, no folder (reached through a link it has no name at)", OutputStage::notBegun,
         notBegun(true, false, false), {cutWhereItStands}},
        {"not begun, no folder, other names", OutputStage::notBegun, notBegun(true, false, true), {cutWhereItStands}},
        {"not begun, taken aside: the folder refuses the name", OutputStage::notBegun,
         reported(notBegun(true, true, false), true, false), {cutWhereItStands}},
        {"not begun, taken aside: a name was made meanwhile", OutputStage::notBegun,
         reported(notBegun(true, true, false), false, true), {emptyFileInstead}},
        {"in place", OutputStage::inPlace, EndingFacts{}, {cutWhereItStands}},
        {"in place, a file the caller opened on Windows", OutputStage::inPlace, windows(), {leave}},
        {"renamed away: the file found is the run's own", OutputStage::renamedAway, beside(true), {putOwnFile, false}},
        {"beside the file found, held by this run", OutputStage::newBeside, beside(true), {putOwnFile, true}},
        {"beside a file that is another's, or nothing", OutputStage::newBeside, beside(false), {putOwnFile, false}},
        {"beside, the finished record's move refused: the path is held", OutputStage::newBeside, beside(true, true),
         {dropOwnFile}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Ending ending = endingOf(c.stage, c.facts);
        EXPECT_EQ(static_cast<int>(ending.step), static_cast<int>(c.ending.step));
        EXPECT_EQ(ending.replaceFound, c.ending.replaceFound);
    }
}

}  // namespace
}  // namespace recpack
