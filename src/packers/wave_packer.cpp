#include "packers/wave_packer.h"

#include "base/clock.h"
#include "base/copy.h"
#include "base/fatal_error.h"
#include "base/files.h"
#include "base/messages.h"
#include "base/option_names.h"
#include "base/option_table.h"
#include "formats/byte_order.h"
#include "formats/sound_database.h"

#include <string>

namespace recpack {
namespace {

// Header and record list are staged here, in constant memory whatever the number of records.
constexpr std::size_t kStagingBytes = std::size_t{64} * 1024;

// Writes the header and the record list but their last part, which is returned so that it
// goes out with the wave data's first bytes.
std::string writeHeaderAndRecordList(OutputFile& output, const SoundDatabaseHeader& header,
                                     std::uint32_t records)
{
    std::string staging;
    staging.reserve(kStagingBytes);
    staging.append(bytesOf(header));
    for (std::uint32_t i = 0; i < records; ++i) {
        if (staging.size() + sizeof(RecordListEntry) > kStagingBytes) {
            output.write(staging);
            staging.clear();
        }
        staging.append(bytesOf(buildRecordListEntry(records, i)));
    }
    return staging;
}

void refuseIfTooLarge(const InputFile& input, std::uint64_t size)
{
    if (size > kMaxWaveInputBytes) {
        fatalError(messages::fileTooLarge(input.path(), kMaxWaveInputBytes));
    }
}

// A regular file that states a size other than 0 is taken at its word.
bool statesItsSize(const InputFile& input)
{
    return input.isRegular() && input.size() > 0;
}

// The input's size. A regular file states it; a device, or a file such as those under /proc
// that states 0 bytes but may hold some, is read through once to count them and opened again
// for the copy. A pipe or a socket can be read only once, so it cannot be measured first.
std::uint64_t measureInput(InputFile& input, OutputFile& output)
{
    if (input.isStream()) {
        fatalError(messages::cannotMeasure(input.path()));
    }
    if (statesItsSize(input)) {
        refuseIfTooLarge(input, input.size());
        return input.size();
    }
    const std::uint64_t size = measureToEnd(input, kMaxWaveInputBytes);
    refuseIfTooLarge(input, size);
    input = openInputFile(input.path());
    refuseSameFile(input, output);
    return size;
}

// Whether the input is still what was measured: a stated size, with the times that go with
// it, or a count of bytes read, after which the input must have ended.
bool unchanged(InputFile& input, bool stated)
{
    return stated ? !input.changedSinceOpened() : atEnd(input);
}

}  // namespace

void checkWaveOptions()
{
    requireOption(options::file);
    requireOption(options::output);
}

void packWave()
{
    checkWaveOptions();
    const std::string outputPath = optionValue(options::output);
    const std::string inputPath = optionValue(options::file);
    if (inputPath.size() > kMaxDatabaseNameBytes) {
        fatalError(messages::optionTooLong(options::file, kMaxDatabaseNameBytes));
    }

    OutputFile output = openOutputFile(outputPath);
    InputFile input = openInputFile(inputPath, InputUse::measure);
    refuseSameFile(input, output);
    const bool stated = statesItsSize(input);
    const std::uint64_t size = measureInput(input, output);
    const std::uint32_t records = recordCount(size);
    const SoundDatabaseHeader header = buildSoundDatabaseHeader(inputPath, records, currentTime());

    const std::string lastPart = writeHeaderAndRecordList(output, header, records);
    if (copyAtMost(input, output, size, lastPart) != size || !unchanged(input, stated)) {
        fatalError(messages::fileChanged(inputPath));
    }
    output.finish();
    input.close();
}

}  // namespace recpack
