// Reads a sound database back and checks its header and record list.
#pragma once

#include "inspect/record_reading.h"

namespace recpack::inspect {

// Whether the record's header carries the sound database's type and creator.
bool isSoundDatabase(InputFile& record);

// Reads the database from its first byte; fileSize is its length.
Inspection inspectSoundDatabase(InputFile& record, std::uint64_t fileSize);

}  // namespace recpack::inspect
