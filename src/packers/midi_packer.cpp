/*
 * Packs a MIDI file into a MIDI song record file from the -name, -midFile and -o options.
 */
#include "packers/midi_packer.h"

#include "formats/midi_song_record.h"
#include "options/option_table.h"
#include "run/fatal_error.h"
#include "run/messages.h"
#include "system/copy.h"

#include <string>

namespace recpack {

void checkMidiOptions()
{
    requireOption(options::name);
    requireOption(options::midFile);
    requireOption(options::output);
}

void packMidi()
{
    // The options are checked here as well, so packMidi ends the run with the missing-option
    // message even when it is called alone.
    checkMidiOptions();
    const std::string songName = optionValue(options::name);
    const std::string outputPath = optionValue(options::output);
    const std::string inputPath = optionValue(options::midFile);
    // The song name limit counts bytes, not characters, and is checked before writeRecordFile is
    // called.
    if (songName.size() > kMaxSongNameBytes) {
        fatalError(messages::optionTooLong(options::name, kMaxSongNameBytes));
    }
    writeRecordFile(outputPath, inputPath, buildMidiSongPrefix(songName));
}

}  // namespace recpack
