// The packers' and recpack-inspect's files: opening the input with its failure message, the
// output (output_file.h), and the guard that keeps an input from being written over as its
// own output.
#pragma once

#include "system/input_file.h"
#include "system/output_file.h"

#include <string_view>

namespace recpack {

// How an input is opened. An input that is to be measured must not hang the run when it is a
// named pipe with no writer: it is opened without waiting.
enum class InputUse { stream, measure };

// Opens the file for reading at its first byte; a directory counts as a file that can't be
// opened.
InputFile openInputFile(std::string_view path, InputUse use = InputUse::stream);

// Standard input as an input file, under the name the user gave it.
InputFile openStandardInput(std::string_view path);

// Copies what is left of a stream (a pipe, a FIFO, a terminal) into a temporary file that has
// no name, in constant memory, and returns that file open for reading at its first byte under
// the stream's path: a reader that must seek can then read it. The file is gone once closed.
InputFile spoolToTemporaryFile(InputFile& stream);

// Opens the input's path again, at its first byte, without waiting; ends the run with the
// changed-file message unless the path still leads to the same file.
InputFile reopenInputFile(const InputFile& input);

// Ends the run, leaving the output untouched, when the two open files are one: one regular
// file (whatever names or links led to it) or one block device.
void refuseSameFile(const InputFile& input, OutputFile& output);

// Ends the run with the changed-file message when a regular input's size or modification
// time moved since it was opened: the bytes copied may then match no version of the file.
void refuseIfChanged(const InputFile& input);

// Whether the path names the very file that standard output is writing to.
bool namesStandardOutput(std::string_view path);

// Whether the path, links followed, leads to that regular file or block device.
bool pathLeadsTo(std::string_view path, const FileStatus& file);

// Ends the run with the same-file message, before anything is opened or printed, when the
// output path leads to the input's own file. Opening the output checks again (refuseSameFile).
void refuseOutputPathOfInput(const InputFile& input, std::string_view outputPath);

}  // namespace recpack
