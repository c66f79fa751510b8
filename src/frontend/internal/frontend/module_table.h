// What makes each of recpack's modules: its name, its packer and its help screen. The command
// line's help choice and the dispatch on -type both read this one table; every other place
// that lists modules is checked against base/option_names.h, which this table must match.
#pragma once

#include <span>
#include <string_view>

namespace recpack {

struct Module {
    std::string_view name;
    void (*pack)();
    void (*printHelp)();
};

std::span<const Module> moduleTable();

// The module of that name, compared whole and case-sensitively; nullptr for none.
const Module* findModule(std::string_view name);

}  // namespace recpack
