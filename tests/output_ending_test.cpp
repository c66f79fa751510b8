// The output's course as the decisions that both systems share give it: tables of the facts a
// system reports, and the stage or the step each gives.
#include "system/output_ending.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace recpack {
namespace {

// One row: a description, the stage the output has reached, the facts the system reports, and the
// expected ending, a step plus, for putOwnFile, whether the file found is replaced.
struct Case {
    const char* what;
    OutputStage stage;
    EndingFacts facts;
    Ending ending;
};

// Facts for an output not yet begun: whether the file found is still the run's, whether its folder
// is held, and whether it has other names; the other facts keep their defaults.
EndingFacts notBegun(bool stillOurs, bool folderHeld, bool otherNames)
{
    EndingFacts facts;
    facts.foundStillOurs = stillOurs;
    facts.folderHeld = folderHeld;
    facts.otherNames = otherNames;
    return facts;
}

// Adds what taking the file aside reported: the folder refusing the name, or a name made at the
// path meanwhile.
EndingFacts reported(EndingFacts facts, bool folderRefuses, bool nameMadeMeanwhile)
{
    facts.folderRefuses = folderRefuses;
    facts.nameMadeMeanwhile = nameMadeMeanwhile;
    return facts;
}

// Facts for a run whose own file stands beside the one found: whether that one is the run's, and
// whether the path is held, false unless given.
EndingFacts beside(bool foundOurs, bool pathHeld = false)
{
    EndingFacts facts;
    facts.foundOurs = foundOurs;
    facts.pathHeld = pathHeld;
    return facts;
}

// Only cutsInPlace is turned off; paired with the inPlace stage it gives leave instead of
// cutWhereItStands.
EndingFacts windows()
{
    EndingFacts facts;
    facts.cutsInPlace = false;
    return facts;
}

TEST(OutputEnding, EachStageAndWhatTheSystemReportsGiveOneStep)
{
    using enum EndingStep;
    // Read down the table: stream and done give leave; a not-begun file no longer the run's gives
    // leave whatever its names; one that is still the run's gives cutAside with one name,
    // emptyFileInstead with others, and cutWhereItStands without a held folder; a refused name
    // turns cutAside into cutWhereItStands, a name made meanwhile into emptyFileInstead.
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
        // The enums are compared as int so that a failure prints readable numbers.
        EXPECT_EQ(static_cast<int>(ending.step), static_cast<int>(c.ending.step));
        // Checked on every row: rows that give only a step expect replaceFound at its default.
        EXPECT_EQ(ending.replaceFound, c.ending.replaceFound);
    }
}

TEST(OutputRoute, WhatIsFoundAtTheOpenGivesTheFirstStage)
{
    struct OpenCase {
        const char* what;
        OpenFacts facts;
        OutputStage stage;
    };
    // Argument order: regular, exists, callerOpened, keepsInode.
    const auto facts = [](bool regular, bool exists, bool callerOpened, bool keepsInode) {
        OpenFacts made;
        made.regular = regular;
        made.exists = exists;
        made.callerOpened = callerOpened;
        made.keepsInode = keepsInode;
        return made;
    };
    using enum OutputStage;
    // A non-regular file is a stream even when the caller opened it; a regular file the caller
    // opened is written in place whatever keepsInode says; with nothing at the path the file is
    // new beside it; a file found at the path waits as notBegun only where keepsInode holds,
    // otherwise a new file goes beside it.
    const std::vector<OpenCase> cases = {
        {"a pipe, a terminal or a device", facts(false, true, false, true), stream},
        {"a file the caller opened that is not regular", facts(false, true, true, true), stream},
        {"a file the caller opened", facts(true, true, true, true), inPlace},
        {"a file the caller opened, on Windows", facts(true, true, true, false), inPlace},
        {"nothing at the path", facts(true, false, false, true), newBeside},
        {"nothing at the path, on Windows", facts(true, false, false, false), newBeside},
        {"a file at the path, held until the first byte", facts(true, true, false, true), notBegun},
        {"a file at the path, on Windows: a new file beside it", facts(true, true, false, false), newBeside},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(static_cast<int>(stageAtOpen(c.facts)), static_cast<int>(c.stage));
    }
}

TEST(OutputRoute, TheFileFoundIsWrittenInItsOwnInodeOnlyWhereNoOtherRunOrNameCanSeeIt)
{
    struct BeginCase {
        const char* what;
        BeginFacts facts;
        OutputStage stage;
    };
    // Argument order: foundOurs, oneName, folderQuiet, folderRefuses.
    const auto facts = [](bool foundOurs, bool oneName, bool folderQuiet, bool folderRefuses) {
        BeginFacts made;
        made.foundOurs = foundOurs;
        made.oneName = oneName;
        made.folderQuiet = folderQuiet;
        made.folderRefuses = folderRefuses;
        return made;
    };
    using enum OutputStage;
    // folderRefuses alone decides, giving inPlace whatever else holds; otherwise renamedAway needs
    // all three of foundOurs, oneName and folderQuiet, and any one false gives newBeside.
    const std::vector<BeginCase> cases = {
        {"ours, one name, the folder quiet", facts(true, true, true, false), renamedAway},
        {"another run holds it, or it changed", facts(false, true, true, false), newBeside},
        {"other names keep the old record", facts(true, false, true, false), newBeside},
        {"another run is between its open and its lock", facts(true, true, false, false), newBeside},
        {"nothing fits", facts(false, false, false, false), newBeside},
        {"the folder takes no new name", facts(true, true, true, true), inPlace},
        {"the folder takes no new name, the file another's", facts(false, false, false, true), inPlace},
    };
    for (const BeginCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(static_cast<int>(stageAtBegin(c.facts)), static_cast<int>(c.stage));
    }
}

}  // namespace
}  // namespace recpack
