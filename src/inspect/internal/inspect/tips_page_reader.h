// Reads a tips page record back and checks its flags and string area.
#pragma once

#include "inspect/record_reading.h"

namespace recpack::inspect {

// Reads the record from its first byte; fileSize is its length. A tips page record carries no
// signature, so none is recognised: it is read when -type names it.
Inspection inspectTipsPage(InputFile& record, std::uint64_t fileSize);

}  // namespace recpack::inspect
