#include "system/output_ending.h"

// The primitives that carry the steps out, of the system this is built for.
#if defined(_WIN32)
#include "system/output_primitives_win32.h"
#else
#include "system/output_primitives_posix.h"
#endif

namespace recpack {

Ending endingOf(OutputStage stage, const EndingFacts& facts)
{
    switch (stage) {
    case OutputStage::stream:
    case OutputStage::done:
        return {};
    case OutputStage::notBegun:
        if (!facts.foundStillOurs) {
            return {};
        }
        if (!facts.folderHeld || facts.folderRefuses) {
            return {EndingStep::cutWhereItStands};
        }
        if (facts.otherNames || facts.nameMadeMeanwhile) {
            return {EndingStep::emptyFileInstead};
        }
        return {EndingStep::cutAside};
    case OutputStage::inPlace:
        // Emptied before its first byte: what stands there is a prefix of the record at most.
        return {facts.cutsInPlace ? EndingStep::cutWhereItStands : EndingStep::leave};
    case OutputStage::renamedAway:
        // The file found itself, under this run's own name: nothing else is the run's to replace.
        return {EndingStep::putOwnFile, false};
    case OutputStage::newBeside:
        if (facts.pathHeld) {
            return {EndingStep::dropOwnFile};
        }
        return {EndingStep::putOwnFile, facts.foundOurs};
    }
    return {};
}

OutputStage stageAtOpen(const OpenFacts& facts)
{
    if (!facts.regular) {
        return OutputStage::stream;
    }
    if (facts.callerOpened) {
        return OutputStage::inPlace;
    }
    return facts.exists && facts.keepsInode ? OutputStage::notBegun : OutputStage::newBeside;
}

OutputStage stageAtBegin(const BeginFacts& facts)
{
    if (facts.folderRefuses) {
        return OutputStage::inPlace;
    }
    // The record goes into the inode found only where no other run holds it or can be about
    // to take it, and no other name would see it change.
    return facts.foundOurs && facts.oneName && facts.folderQuiet ? OutputStage::renamedAway
                                                                 : OutputStage::newBeside;
}

void leaveUnfinished(const SystemOutput& output)
{
    UnfinishedOutput unfinished{output};
    // The facts the decision needs, looked at only where the stage asks for them.
    EndingFacts facts = lookAt(unfinished);
    for (;;) {
        const Ending ending = endingOf(unfinished.output.stage, facts);
        switch (ending.step) {
        case EndingStep::leave:
            return;
        case EndingStep::cutWhereItStands:
            cutWhereItStands(unfinished);
            return;
        case EndingStep::cutAside:
            switch (cutAside(unfinished)) {
            case Aside::done:
                return;
            case Aside::folderRefuses:
                facts.folderRefuses = true;
                continue;
            case Aside::nameMadeMeanwhile:
                facts.nameMadeMeanwhile = true;
                continue;
            }
            return;
        case EndingStep::emptyFileInstead:
            emptyFileInstead(unfinished);
            return;
        case EndingStep::putOwnFile:
            putOwnFile(unfinished, ending.replaceFound);
            return;
        case EndingStep::dropOwnFile:
            dropOwnFile(unfinished);
            return;
        }
        return;
    }
}

}  // namespace recpack
