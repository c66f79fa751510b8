// The time a record stores, kept behind this seam so that record building stays a pure
// function of the time it is given.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace recpack {

// Whole seconds since 1970-01-01 00:00:00 UTC.
std::int64_t currentTime();

// The time a record is dated with: SOURCE_DATE_EPOCH when the environment sets it to a value
// that is not empty, the current time otherwise. A value that is not a number of seconds, or
// one later than latest (the last time the record can hold), ends the run.
std::int64_t recordTime(std::int64_t latest);

// The seconds that a SOURCE_DATE_EPOCH value gives: decimal digits only, as `date +%s`
// prints them, within the range of the time type; nothing for any other value.
std::optional<std::int64_t> parseEpochSeconds(std::string_view value);

}  // namespace recpack
