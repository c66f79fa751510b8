/*
 * Runs the packer named by the -type option. fatalError ends the run when the option is missing or
 * names no module in the table.
 */
#include "frontend/module_dispatch.h"

#include "frontend/module_table.h"
#include "options/option_names.h"
#include "options/option_table.h"
#include "run/fatal_error.h"
#include "run/messages.h"

#include <string>

namespace recpack {

void runModule()
{
    if (!hasOption(options::type)) {
        fatalError(messages::typeRequired());
    }
    const std::string name = optionValue(options::type);
    const Module* module = findModule(name);
    if (module == nullptr) {
        fatalError(messages::unknownType(name));
    }
    module->pack();
}

}  // namespace recpack
