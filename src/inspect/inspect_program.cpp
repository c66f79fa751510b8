#include "inspect/inspect_program.h"

#include "formats/record_types.h"
#include "inspect/fault_messages.h"
#include "inspect/midi_record_reader.h"
#include "inspect/sound_database_reader.h"
#include "inspect/tips_page_reader.h"
#include "options/option_names.h"
#include "options/option_pairs.h"
#include "options/option_table.h"
#include "run/fatal_error.h"
#include "run/messages.h"
#include "run/standard_streams.h"
#include "system/copy.h"
#include "system/files.h"

#include <algorithm>
#include <array>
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

// recpack-inspect's reader for each module, and how a record of it is recognised (nullptr:
// never, it carries no signature).
struct Reader {
    std::string_view module;
    bool (*recognises)(InputFile& record);
    // cppcheck-suppress unusedStructMember
    Inspection (*inspect)(InputFile& record, std::uint64_t fileSize);
};

constexpr std::array kReaders = {
    Reader{record_types::midi, isMidiSongRecord, inspectMidiRecord},
    Reader{record_types::wave, isSoundDatabase, inspectSoundDatabase},
    Reader{record_types::tips, nullptr, inspectTipsPage},
};
static_assert(std::size(kReaders) == std::size(record_types::all), "a reader for every module");

// The reader named by -type, or the one that recognises the record.
const Reader& chosenReader(InputFile& record)
{
    if (hasOption(options::type)) {
        const std::string type = optionValue(options::type);
        const auto* named = std::find_if(kReaders.begin(), kReaders.end(),
                                         [&type](const Reader& reader) { return reader.module == type; });
        if (named == kReaders.end()) {
            fatalError(messages::unknownType(type));
        }
        return *named;
    }
    const auto* recognising = std::find_if(kReaders.begin(), kReaders.end(), [&record](const Reader& reader) {
        return reader.recognises != nullptr && reader.recognises(record);
    });
    if (recognising == kReaders.end()) {
        recordFault(record, faults::notRecognised());
    }
    return *recognising;
}

// Writes the wrapped file's bytes to the -extract file.
void extractContent(InputFile& record, std::uint64_t contentOffset)
{
    OutputFile output = openOutputFile(optionValue(kExtractOption));
    refuseSameFile(record, output);
    record.seek(contentOffset);
    copyToEnd(record, output);
    output.finish();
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
    const Inspection inspection = chosenReader(record).inspect(record, record.size());
    // The report goes first, so that a report that cannot be written leaves no extracted file
    // behind; extracted to standard output, the bytes are all that it holds.
    const bool extracting = hasOption(kExtractOption);
    if (!extracting || !namesStandardOutput(optionValue(kExtractOption))) {
        printReport(inspection.report, format);
    }
    if (extracting) {
        extractContent(record, inspection.contentOffset);
    }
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
