// The temporary-file protocol that the output file follows on every system, over each system's
// own calls: the names under which outputs are written before they are put in place (hidden,
// beside the output, with a random part that makes each run's name its own), their exclusive
// creation with a bounded number of names passed over, and the bounded waits for another
// program's lock or hold on an output.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace recpack {

// ".NAME.recpack-RANDOM.tmp" in the folder (which ends with its separator, or is empty). The
// name is cut, on a UTF-8 character boundary, so that the whole stays within 255 bytes: the
// longest file name most file systems take.
std::string temporaryPathFor(std::string_view folder, std::string_view name);

// Where the random parts come from. Tests replace it, to make runs meet names that are taken;
// it returns the source it replaced.
using RandomPartSource = std::string (*)();
RandomPartSource replaceRandomPartSource(RandomPartSource replacement);

// How many taken temporary names a run passes over before it gives up.
inline constexpr int kNameAttempts = 100;

// How one try at creating a file of this run's own under a name went.
enum class NameTry { created, taken, refused };

// Creates a file through tryName under new temporary names for name in folder, passing over
// names that anything already stands at, a bounded number of them: the name it was created
// under, or empty when tryName was refused or every name was taken.
std::string createUnderNewName(std::string_view folder, std::string_view name,
                               const std::function<NameTry(const std::string&)>& tryName);

// The clock of a bounded wait, which tests replace: a steady count of milliseconds and a pause.
struct WaitClock {
    std::int64_t (*milliseconds)();
    void (*pause)(std::int64_t milliseconds);
};
// The steady clock and a sleep.
WaitClock systemWaitClock();

// Tries until attempt succeeds or the wait is over, pausing between tries: whether it succeeded.
bool waitBounded(const std::function<bool()>& attempt, std::int64_t waitMilliseconds, std::int64_t pollMilliseconds,
                 const WaitClock& clock);

}  // namespace recpack
