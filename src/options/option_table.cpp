/*
 * Implements the process-wide option table as a map from name to value, with free functions that
 * read its single instance.
 */
#include "options/option_table.h"

#include "run/fatal_error.h"
#include "run/messages.h"

namespace recpack {

void OptionTable::store(std::string_view name, std::string_view value)
{
    // std::less<> lets find take the string_view directly, with no temporary string; a new key is
    // built only when inserting.
    auto found = entries_.find(name);
    if (found != entries_.end()) {
        // Assigning in place keeps the existing key, so a repeated name replaces its value.
        found->second.assign(value);
    } else {
        entries_.emplace(std::string(name), std::string(value));
    }
}

bool OptionTable::contains(std::string_view name) const
{
    return entries_.find(name) != entries_.end();
}

std::string OptionTable::valueOf(std::string_view name) const
{
    auto found = entries_.find(name);
    return found != entries_.end() ? found->second : std::string();
}

void OptionTable::clear()
{
    entries_.clear();
}

OptionTable& optionTable()
{
    // Built on first use and shared by every caller for the rest of the process.
    static OptionTable table;
    return table;
}

std::string optionValue(std::string_view name)
{
    return optionTable().valueOf(name);
}

bool hasOption(std::string_view name)
{
    return optionTable().contains(name);
}

void requireOption(std::string_view name)
{
    if (!hasOption(name)) {
        fatalError(messages::optionRequired(name));
    }
}

}  // namespace recpack
