#include "inspect/inspect_program.h"

#include "formats/record_types.h"
#include "inspect/fault_messages.h"
#include "inspect/midi_record_reader.h"
#include "inspect/record_reading.h"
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
#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>

namespace recpack::inspect {
namespace {

// The version of the build: project(VERSION) in CMake, the same number in Bazel.
#ifndef RECPACK_VERSION
#error "RECPACK_VERSION, the version of the build, must be defined"
#endif
constexpr std::string_view kVersion = RECPACK_VERSION;

constexpr std::string_view kRecordOption = "-record";
constexpr std::string_view kExtractOption = "-extract";
constexpr std::string_view kFormatOption = "-format";
constexpr std::string_view kEntriesOption = "-entries";
constexpr std::string_view kVersionOption = "-version";
// The -record value that stands for standard input, and the -extract value that stands for
// standard output.
constexpr std::string_view kStandardStreamName = "-";
constexpr std::string_view kStandardOutputName = kStandardStreamName;
constexpr std::array kKnownOptions = {kRecordOption,  options::type,  kExtractOption, kFormatOption,
                                      kEntriesOption, kVersionOption, options::help};
constexpr std::size_t kOutputBufferBytes = std::size_t{64} * 1024;

constexpr std::string_view kHelp =
    ": read a record back, check it and extract the file it wraps\n"
    "\n"
    " -record  <file name> record file to inspect (required; - for stdin)\n"
    " -type    <module>    midi, wave or tips (midi and wave records are recognised)\n"
    " -extract <file name> write the wrapped bytes to this file (- for stdout)\n"
    " -format  text|json   how the fields are printed (default text)\n"
    " -entries <count>     show only the first and last count database entries\n"
    " -version             print the version\n";

[[noreturn]] void showHelpAndEnd(std::string_view /*value*/)
{
    writeStandardOutput(std::string("recpack-inspect ").append(kVersion).append(kHelp));
    endRun(0);
}

// -version, as a name, prints the version and ends the run, as -help does, unless a -help
// comes first; the value after it is not looked at.
void showVersionIfAsked(int count, const char* const* arguments)
{
    for (int i = 1; i < count; i += 2) {
        const std::string_view name = arguments[i];
        if (name == options::help) {
            return;
        }
        if (name == kVersionOption) {
            writeStandardOutput(std::string("recpack-inspect ").append(kVersion).append("\n"));
            endRun(0);
        }
    }
}

// The number of database entries shown at each end of the list: all without -entries.
std::uint64_t shownEntries()
{
    if (!hasOption(kEntriesOption)) {
        return Node::kAllRows;
    }
    const std::string value = optionValue(kEntriesOption);
    std::uint64_t count = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), count);
    if (value.empty() || error != std::errc() || end != value.data() + value.size() ||
        count >= Node::kAllRows) {
        fatalError(faults::badEntries(value));
    }
    return count;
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
        // The file that a record wraps, given instead of the record, is told as such.
        const std::string head = readUpTo(record, 0, 4);
        recordFault(record, head == "MThd"   ? faults::midiFileNotRecord()
                            : head == "RIFF" ? faults::waveFileNotRecord()
                                             : faults::notRecognised());
    }
    return *recognising;
}

// A misspelt option would otherwise be stored and never read: the run would do something
// other than what was asked and still succeed.
void refuseUnknownOptions(int count, const char* const* arguments)
{
    for (int i = 1; i < count; i += 2) {
        const std::string_view name = arguments[i];
        if (std::find(kKnownOptions.begin(), kKnownOptions.end(), name) == kKnownOptions.end()) {
            fatalError(faults::unknownOption(name));
        }
    }
}

// Ends the run when the record changed while it was read: its size or modification time
// moved since it was opened, or the wrapped bytes copied are not the contentLength reported.
void refuseIfRecordChanged(const InputFile& record, std::uint64_t copied, std::uint64_t contentLength)
{
    refuseIfChanged(record);
    if (copied != contentLength) {
        fatalError(messages::fileChanged(record.path()));
    }
}

// Writes the wrapped file's bytes to the -extract file; a record that changed meanwhile leaves
// it as a failed run leaves its output.
void extractContent(InputFile& record, std::string_view path, std::uint64_t contentOffset)
{
    OutputFile output = openOutputFile(path);
    refuseSameFile(record, output);
    record.seek(contentOffset);
    const std::uint64_t contentLength = record.size() - contentOffset;
    const std::uint64_t copied = copyAtMost(record, output, contentLength + 1);
    refuseIfRecordChanged(record, copied, contentLength);
    output.finish();
}

// Writes the wrapped file's bytes to standard output, in constant memory. What was written
// cannot be taken back: a record that changed meanwhile still ends the run with exit code 1.
void extractToStandardOutput(InputFile& record, std::uint64_t contentOffset)
{
    record.seek(contentOffset);
    const std::uint64_t contentLength = record.size() - contentOffset;
    std::uint64_t copied = 0;
    std::string buffer(kOutputBufferBytes, '\0');
    for (std::size_t count = record.read(buffer.data(), buffer.size()); count > 0;
         count = record.read(buffer.data(), buffer.size())) {
        const std::uint64_t wanted =
            std::min<std::uint64_t>(count, contentLength - std::min(copied, contentLength));
        writeStandardOutput(std::string_view(buffer.data(), static_cast<std::size_t>(wanted)));
        copied += count;
        if (copied > contentLength) {
            break;
        }
    }
    refuseIfRecordChanged(record, copied, contentLength);
}

// Writes the report through a buffer of constant size, whatever the number of records.
void printReport(const Node& report, std::string_view format, std::uint64_t entries)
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
        report.writeJson(write, entries);
        write("\n");
    } else {
        report.writeText(write, entries);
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
    const std::uint64_t entries = shownEntries();
    // - is standard input. A record that is not a regular file (a pipe, a named pipe, a
    // terminal) is read once into a temporary file, since its fields are read out of order.
    const std::string recordPath = optionValue(kRecordOption);
    InputFile record =
        recordPath == kStandardStreamName ? openStandardInput(recordPath) : openInputFile(recordPath);
    if (!record.isRegular()) {
        record = spoolToTemporaryFile(record);
    }
    const bool extracting = hasOption(kExtractOption);
    const std::string target = extracting ? optionValue(kExtractOption) : std::string();
    const bool toStandardOutput =
        extracting && (target == kStandardOutputName || namesStandardOutput(target));
    // The record as its own output is refused before a line of the report is printed.
    if (target == kStandardOutputName) {
        if (namesStandardOutput(record.path())) {
            fatalError(messages::sameFile(record.path(), target));
        }
    } else if (extracting) {
        refuseOutputPathOfInput(record, target);
    }
    const Inspection inspection = chosenReader(record).inspect(record, record.size());
    // Extracted to standard output, the wrapped bytes are all that it holds. Otherwise the
    // report goes first, so that a report that cannot be written leaves no extracted file.
    if (!toStandardOutput) {
        printReport(inspection.report, format, entries);
    }
    if (target == kStandardOutputName) {
        extractToStandardOutput(record, inspection.contentOffset);
    } else if (extracting) {
        extractContent(record, target, inspection.contentOffset);
    }
}

}  // namespace

int runInspect(int count, const char* const* arguments)
{
    optionTable().clear();
    return runToExitCode([&] {
        showVersionIfAsked(count, arguments);
        readOptionPairs(count, arguments, showHelpAndEnd);
        refuseUnknownOptions(count, arguments);
        inspectRecord();
    });
}

}  // namespace recpack::inspect
