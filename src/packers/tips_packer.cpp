/*
 * Packs a content file into a tips page record file, taking the optional page strings from their
 * options.
 */
#include "packers/tips_packer.h"

#include "formats/tips_page_record.h"
#include "options/option_table.h"
#include "run/fatal_error.h"
#include "run/messages.h"
#include "system/copy.h"

#include <string>

namespace recpack {
namespace {

// Builds the message for a set of page strings over the area limit.
std::string stringsTooLong(std::uint64_t maxBytes)
{
    return messages::join({"The tips page strings need more than ", std::to_string(maxBytes), " bytes."});
}

}  // namespace

void checkTipsOptions()
{
    requireOption(options::content);
    requireOption(options::output);
}

void packTips()
{
    checkTipsOptions();
    // Only -content and -o are required; an absent string option reads as the empty string.
    const std::string menu = optionValue(options::menu);
    const std::string base = optionValue(options::base);
    const std::string done = optionValue(options::done);
    const std::string nav = optionValue(options::nav);
    const std::string status = optionValue(options::status);
    const std::string prev = optionValue(options::prev);
    const std::string next = optionValue(options::next);
    const std::string inputPath = optionValue(options::content);
    const std::string outputPath = optionValue(options::output);

    const TipsPage page{
        .next = next, .prev = prev, .status = status, .menu = menu, .done = done, .nav = nav, .base = base};
    // The size of all strings together is checked before writeRecordFile is called, so an overlong
    // set ends the run without calling it.
    if (stringAreaLength(page) > kMaxStringAreaBytes) {
        fatalError(stringsTooLong(kMaxStringAreaBytes));
    }
    writeRecordFile(outputPath, inputPath, buildTipsPagePrefix(page));
}

}  // namespace recpack
