/*
 * Ends the run through fatalError when an input and the output are one file, or when an input's
 * file moved under the run. Each check compares the FileStatus taken when a file was opened with
 * another status or path.
 */
#include "system/files.h"

#include "run/fatal_error.h"
#include "run/messages.h"

namespace recpack {

InputFile reopenInputFile(const InputFile& input)
{
    InputFile again = openInputFile(input.path(), InputUse::measure);
    // Kind is compared too, because isSameFile compares only volume and index for anything but two
    // block devices.
    if (!isSameFile(input.status(), again.status()) || again.status().kind != input.status().kind) {
        fatalError(messages::fileChanged(input.path()));
    }
    return again;
}

void refuseSameFile(const InputFile& input, OutputFile& output)
{
    // Only two regular files or two block devices are compared; any other pairing never counts as
    // one file here.
    const bool comparable = (input.isRegular() && output.isRegular()) ||
                            (input.status().kind == FileKind::blockDevice &&
                             output.status().kind == FileKind::blockDevice);
    if (comparable && isSameFile(input.status(), output.status())) {
        // The output is left alone before the run ends, so that the failed-run cleanup does not
        // empty what is the user's input.
        output.leaveAlone();
        fatalError(messages::sameFile(input.path(), output.path()));
    }
}

void refuseOutputPathOfInput(const InputFile& input, std::string_view outputPath)
{
    if (pathLeadsTo(outputPath, input.status())) {
        fatalError(messages::sameFile(input.path(), outputPath));
    }
}

void refuseIfChanged(const InputFile& input)
{
    // Only a regular input is checked; a pipe or device passes unchecked.
    if (input.isRegular() && input.changedSinceOpened()) {
        fatalError(messages::fileChanged(input.path()));
    }
}

}  // namespace recpack
