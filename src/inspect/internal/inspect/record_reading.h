// What recpack-inspect's record readers share: reading a record's bytes, reporting a fault in
// it, and the result of one reading.
#pragma once

#include "inspect/report.h"
#include "system/files.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace recpack::inspect {

struct Inspection {
    Node report;                  // the record's fields, for printing
    std::uint64_t contentOffset;  // where the wrapped file's bytes begin
};

// Up to size bytes from the given offset; fewer only at the record's end.
std::string readUpTo(InputFile& record, std::uint64_t offset, std::size_t size);

// Ends the run with "File \"path\": " + detail + ".".
[[noreturn]] void recordFault(const InputFile& record, std::string_view detail);

// The report's closing fields: where the content begins and how long it is.
void addContent(Node& report, std::uint64_t contentOffset, std::uint64_t fileSize);

// A fixed-width byte field as a string view.
template <std::size_t Width> std::string_view textOf(const std::array<std::uint8_t, Width>& field)
{
    return {reinterpret_cast<const char*>(field.data()), Width};
}

}  // namespace recpack::inspect
