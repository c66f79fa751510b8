/*
 * Supplies the time a record is dated with: the wall clock, or SOURCE_DATE_EPOCH when the
 * environment sets it, checked before use. A bad or too-late value ends the run with its message.
 */
#include "system/clock.h"

#include "run/fatal_error.h"
#include "run/messages.h"

#include <charconv>
#include <cstdlib>
#include <ctime>

namespace recpack {

std::int64_t currentTime()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

std::optional<std::int64_t> parseEpochSeconds(std::string_view value)
{
    // from_chars would accept a leading minus sign; checking the first character refuses it, along
    // with spaces, plus signs and an empty value.
    if (value.empty() || value.front() < '0' || value.front() > '9') {
        return std::nullopt;
    }
    std::int64_t seconds = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    // A value past the int64_t range gives result_out_of_range, and trailing bytes, as in "12a",
    // leave end short of the value's end.
    if (error != std::errc() || end != value.data() + value.size()) {
        return std::nullopt;
    }
    return seconds;
}

std::int64_t recordTime(std::int64_t latest)
{
    // The convention of reproducible builds: https://reproducible-builds.org/specs/source-date-epoch/
    const char* const given = std::getenv("SOURCE_DATE_EPOCH");
    if (given == nullptr || *given == '\0') {
        return currentTime();
    }
    const std::optional<std::int64_t> seconds = parseEpochSeconds(given);
    if (!seconds) {
        fatalError(messages::badSourceDateEpoch(given));
    }
    // The bound is inclusive: with latest at 100, "100" is used and "101" ends the run.
    if (*seconds > latest) {
        fatalError(messages::lateSourceDateEpoch(given, latest));
    }
    return *seconds;
}

}  // namespace recpack
