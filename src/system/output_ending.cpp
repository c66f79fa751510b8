#include "system/output_ending.h"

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

}  // namespace recpack
