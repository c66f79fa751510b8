// Reads a MIDI song record back and checks it.
#pragma once

#include "inspect/record_reading.h"

namespace recpack::inspect {

// Whether the record's first bytes carry the MIDI song record's signature.
bool isMidiSongRecord(InputFile& record);

// Reads the record from its first byte; fileSize is its length.
Inspection inspectMidiRecord(InputFile& record, std::uint64_t fileSize);

}  // namespace recpack::inspect
