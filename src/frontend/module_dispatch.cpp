#include "frontend/module_dispatch.h"

#include "base/fatal_error.h"
#include "base/messages.h"
#include "base/option_names.h"
#include "base/option_table.h"
#include "frontend/module_table.h"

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
