#include "frontend/module_table.h"

#include "base/option_names.h"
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
    Module{modules::midi, packMidi, printMidiHelp},
    Module{modules::wave, packWave, printWaveHelp},
    Module{modules::tips, packTips, printTipsHelp},
};

constexpr bool matchesTheModuleNames()
{
    return std::size(kModules) == std::size(modules::all) &&
           std::equal(kModules.begin(), kModules.end(), std::begin(modules::all),
                      [](const Module& module, std::string_view name) { return module.name == name; });
}
static_assert(matchesTheModuleNames(), "every name of modules::all has one entry, in the same order");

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
