#include "inspect/inspect_program.h"

#include "base/copy.h"
#include "base/fatal_error.h"
#include "base/files.h"
#include "base/messages.h"
#include "base/option_names.h"
#include "base/option_pairs.h"
#include "base/option_table.h"
#include "base/standard_streams.h"
#include "formats/midi_song_record.h"
#include "formats/sound_database.h"
#include "inspect/fault_messages.h"
#include "inspect/midi_record_reader.h"
#include "inspect/sound_database_reader.h"
#include "inspect/tips_page_reader.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace recpack::inspect {
namespace {

constexpr std::string_view kRecordOption = "-record";
constexpr std::string_view kExtractOption = "-extract";
constexpr std::string_view kFormatOption = "-format";
constexpr std::size_t kOutputBufferBytes = std::size_t{64} * 1024;

constexpr std::string_view kHelp =
    "recpack-inspect: read a record back, check it and extract the file it wraps\n"
    "\n"
    " -record  <file name> record file to inspect (required)\n"
    " -type    <module>    midi, wave or tips (midi and wave records are recognised)\n"
    " -extract <file name> write the wrapped file's bytes to this file\n"
    " -format  text|json   how the fields are printed (default text)\n";

[[noreturn]] void showHelpAndEnd(std::string_view /*value*/)
{
    writeStandardOutput(kHelp);
    endRun(0);
}

// The module whose signature the record carries; tips page records carry none.
std::string_view recognisedType(InputFile& record)
{
    constexpr std::size_t typeAt = offsetof(SoundDatabaseHeader, type);
    constexpr std::size_t creatorAt = offsetof(SoundDatabaseHeader, creator);
    const std::string head = readUpTo(record, 0, creatorAt + kDatabaseCreator.size());
    if (head.starts_with(textOf(kMidiSongSignature))) {
        return modules::midi;
    }
    if (head.size() == creatorAt + kDatabaseCreator.size() &&
        std::string_view(head).substr(typeAt, kDatabaseType.size()) == textOf(kDatabaseType) &&
        std::string_view(head).substr(creatorAt) == textOf(kDatabaseCreator)) {
        return modules::wave;
    }
    recordFault(record, faults::notRecognised());
}

// The module named by -type, or the one whose signature the record carries.
std::string recordType(InputFile& record)
{
    if (!hasOption(options::type)) {
        return std::string(recognisedType(record));
    }
    std::string type = optionValue(options::type);
    if (!isModuleName(type)) {
        fatalError(messages::unknownType(type));
    }
    return type;
}

Inspection readRecord(InputFile& record, std::string_view type)
{
    if (type == modules::midi) {
        return inspectMidiRecord(record, record.size());
    }
    if (type == modules::wave) {
        return inspectSoundDatabase(record, record.size());
    }
    return inspectTipsPage(record, record.size());
}

// Returns whether the bytes went to standard output, which then must hold nothing else.
bool extractContent(InputFile& record, std::uint64_t contentOffset)
{
    const std::string path = optionValue(kExtractOption);
    OutputFile output = openOutputFile(path);
    refuseSameFile(record, output);
    record.seek(contentOffset);
    copyToEnd(record, output);
    const bool toStandardOutput = isStandardOutput(output);
    output.finish();
    return toStandardOutput;
}

// Writes the report through a buffer of constant size, whatever the number of records.
void printReport(const Node& report, std::string_view format)
{
    std::string buffer;
    const Write write = [&buffer](std::string_view piece) {
        buffer.append(piece);
        if (buffer.size() >= kOutputBufferBytes) {
            writeStandardOutput(buffer);
            buffer.clear();
        }
    };
    if (format == "json") {
        report.writeJson(write);
        write("\n");
    } else {
        report.writeText(write);
    }
    writeStandardOutput(buffer);
}

std::string chosenFormat()
{
    std::string format = hasOption(kFormatOption) ? optionValue(kFormatOption) : "text";
    if (format != "text" && format != "json") {
        fatalError(faults::unknownFormat(format));
    }
    return format;
}

void inspectRecord()
{
    requireOption(kRecordOption);
    const std::string format = chosenFormat();
    InputFile record = openInputFile(optionValue(kRecordOption));
    if (!record.isRegular()) {
        fatalError(faults::notRegularFile(record.path()));
    }
    const Inspection inspection = readRecord(record, recordType(record));
    if (hasOption(kExtractOption) && extractContent(record, inspection.contentOffset)) {
        return;
    }
    printReport(inspection.report, format);
}

}  // namespace

int runInspect(int count, const char* const* arguments)
{
    optionTable().clear();
    return runToExitCode([&] {
        readOptionPairs(count, arguments, showHelpAndEnd);
        inspectRecord();
    });
}

}  // namespace recpack::inspect
