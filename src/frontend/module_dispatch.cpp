#include "frontend/module_dispatch.h"

#include "base/fatal_error.h"
#include "base/messages.h"
#include "base/option_names.h"
#include "base/option_table.h"
#include "packers/midi_packer.h"
#include "packers/tips_packer.h"
#include "packers/wave_packer.h"

#include <string>

namespace recpack {

void runModule()
{
    if (!hasOption(options::type)) {
        fatalError(messages::typeRequired());
    }
    const std::string module = optionValue(options::type);
    if (module == modules::midi) {
        packMidi();
    } else if (module == modules::wave) {
        packWave();
    } else if (module == modules::tips) {
        packTips();
    } else {
        fatalError(messages::unknownType(module));
    }
}

}  // namespace recpack
