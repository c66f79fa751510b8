/*
 * Holds recpack's single table of modules, which pairs each record type name with its packer and
 * its help screen, and looks modules up by name. A compile-time check ties the table to
 * record_types::all.
 */
#include "frontend/module_table.h"

#include "formats/record_types.h"
#include "frontend/help_screens.h"
#include "packers/midi_packer.h"
#include "packers/tips_packer.h"
#include "packers/wave_packer.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <memory>

namespace recpack {
namespace {

constexpr std::array kModules = {
    Module{record_types::midi, packMidi, printMidiHelp},
    Module{record_types::wave, packWave, printWaveHelp},
    Module{record_types::tips, packTips, printTipsHelp},
};

constexpr bool matchesTheModuleNames()
{
    return std::size(kModules) == std::size(record_types::all) &&
           std::equal(kModules.begin(), kModules.end(), std::begin(record_types::all),
                      [](const Module& module, std::string_view name) { return module.name == name; });
}
// The build fails unless the table holds exactly the names of record_types::all in their order, so
// every new record type needs an entry here.
static_assert(matchesTheModuleNames(), "every name of record_types::all has one entry, in the same order");

}  // namespace

std::span<const Module> moduleTable()
{
    return kModules;
}

const Module* findModule(std::string_view name)
{
    const auto found = std::find_if(kModules.begin(), kModules.end(),
                                    [name](const Module& module) { return module.name == name; });
    return found == kModules.end() ? nullptr : std::to_address(found);
}

}  // namespace recpack
