/*
 * Ends runs by throwing RunEnded and turns that exception into the process exit code.
 */
#include "run/fatal_error.h"

#include "run/standard_streams.h"

#include <string>

namespace recpack {

void fatalError(std::string_view message)
{
    // The message and its newline are built into one string, so they go to standard error in a
    // single call.
    std::string line;
    line.reserve(message.size() + 1);
    line.append(message);
    line.push_back('\n');
    writeStandardError(line);
    endRun(1);
}

void endRun(int exitCode)
{
    throw RunEnded{exitCode};
}

int runToExitCode(const std::function<void()>& run)
{
    try {
        run();
    } catch (const RunEnded& ended) {
        return ended.exitCode;
    }
    return 0;
}

}  // namespace recpack
