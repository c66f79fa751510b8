#include "packers/wave_packer.h"

#include "formats/byte_order.h"
#include "formats/sound_database.h"
#include "options/option_table.h"
#include "run/fatal_error.h"
#include "run/messages.h"
#include "system/clock.h"
#include "system/copy.h"
#include "system/files.h"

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

// Writes the whole database for an input of the given size; returns how many bytes the input
// really gave, up to one more than its size.
std::uint64_t writeDatabase(InputFile& input, OutputFile& output, std::uint64_t size, std::int64_t time)
{
    const std::uint32_t records = recordCount(size);
    const SoundDatabaseHeader header = buildSoundDatabaseHeader(input.path(), records, time);
    const std::string lastPart = writeHeaderAndRecordList(output, header, records);
    return copyAtMost(input, output, size + 1, lastPart);
}

// A pipe or a socket can be read only once, so its size cannot be known before its bytes.
void refuseStream(const InputFile& input)
{
    if (input.isStream()) {
        fatalError(messages::cannotMeasure(input.path()));
    }
}

void refuseIfTooLarge(const InputFile& input, std::uint64_t size)
{
    if (size > kMaxWaveInputBytes) {
        fatalError(messages::fileTooLarge(input.path(), kMaxWaveInputBytes));
    }
}

// A regular file that states a size other than 0 is taken at its word; anything else is
// measured by reading.
bool statesItsSize(const InputFile& input)
{
    return input.isRegular() && input.size() > 0;
}

// Reads the input through to count its bytes, then opens it again for the copy.
std::uint64_t measureByReading(InputFile& input)
{
    const std::uint64_t size = measureToEnd(input, kMaxWaveInputBytes);
    refuseIfTooLarge(input, size);
    input = reopenInputFile(input);
    return size;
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
    const std::int64_t time = recordTime(kLatestDatabaseTime);

    OutputFile output = openOutputFile(outputPath);
    InputFile input = openInputFile(inputPath, InputUse::measure);
    refuseSameFile(input, output);
    refuseStream(input);
    const bool stated = statesItsSize(input);
    std::uint64_t size = stated ? input.size() : measureByReading(input);
    refuseIfTooLarge(input, size);

    std::uint64_t copied = writeDatabase(input, output, size, time);
    refuseIfChanged(input);
    if (copied != size && stated) {
        // The file states a size it does not hold, as those under /sys do, though it did not
        // change: it is measured by reading and written again, where the output allows.
        if (!output.isRegular()) {
            fatalError(messages::sizeNotAsStated(inputPath));
        }
        input = reopenInputFile(input);
        size = measureByReading(input);
        output.startOver();
        copied = writeDatabase(input, output, size, time);
        refuseIfChanged(input);
    }
    if (copied != size) {
        fatalError(messages::fileChanged(inputPath));
    }
    output.finish();
    input.close();
}

}  // namespace recpack
