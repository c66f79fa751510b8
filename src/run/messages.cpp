/*
 * Builds the text of each message the run prints, as a fresh std::string joined from fixed pieces
 * and the caller's values. Paths and values go in as given, inside quotes where the text has them.
 * withReason gives the file errors that may carry a system reason one shape, and
 * lateSourceDateEpoch adds a readable UTC date where the standard library can convert the seconds.
 */
#include "run/messages.h"

#include <array>
#include <ctime>
#include <initializer_list>

namespace recpack::messages {

// Appends the pieces in the order given; an empty list gives an empty string.
std::string join(std::initializer_list<std::string_view> pieces)
{
    std::string text;
    for (std::string_view piece : pieces) {
        text.append(piece);
    }
    return text;
}

std::string missingValue(std::string_view name)
{
    return join({"Argument ", name, " requires a value."});
}

std::string typeRequired()
{
    return join({"A ", "-type", " parameter is required."});
}

std::string unknownType(std::string_view value)
{
    return join({"Unknown type parameter ", value, "."});
}

std::string optionRequired(std::string_view name)
{
    return join({"Argument ", name, " is required, but was not given."});
}

std::string optionTooLong(std::string_view name, std::uint64_t maxBytes)
{
    // std::to_string prints the limit in decimal, so 1048576 reads as "is longer than 1048576
    // bytes."
    return join({"Argument ", name, " is longer than ", std::to_string(maxBytes), " bytes."});
}

std::string cannotOpenForOutput(std::string_view path)
{
    return join({"Could not open file \"", path, "\" for output."});
}

std::string cannotOpenForInput(std::string_view path)
{
    return join({"Could not open file \"", path, "\" for input."});
}

namespace {

// The reason follows a colon only when it is not empty. For example, cannotWrite("out.bin", "No
// space left on device") gives: Could not write file "out.bin": No space left on device. With an
// empty reason it gives: Could not write file "out.bin".
std::string withReason(std::string_view start, std::string_view path, std::string_view end, std::string_view reason)
{
    if (reason.empty()) {
        return join({start, path, end, "."});
    }
    return join({start, path, end, ": ", reason, "."});
}

}  // namespace

std::string cannotWrite(std::string_view path, std::string_view reason)
{
    return withReason("Could not write file \"", path, "\"", reason);
}

std::string cannotRead(std::string_view path, std::string_view reason)
{
    return withReason("Could not read file \"", path, "\"", reason);
}

std::string sameFile(std::string_view input, std::string_view output)
{
    return join({"Input file \"", input, "\" and output file \"", output, "\" are the same file."});
}

std::string fileTooLarge(std::string_view path, std::uint64_t maxBytes)
{
    return join({"File \"", path, "\" is too large: at most ", std::to_string(maxBytes), " bytes fit."});
}

std::string cannotSpool(std::string_view path, std::string_view reason)
{
    // The end piece begins with the quote that closes the path.
    return withReason("Could not keep what \"", path, "\" gives in a temporary file", reason);
}

std::string fileChanged(std::string_view path)
{
    return join({"File \"", path, "\" changed while it was read."});
}

std::string cannotMeasure(std::string_view path)
{
    return join({"File \"", path, "\" is a pipe or socket: its size cannot be known before it is read."});
}

std::string sizeNotAsStated(std::string_view path)
{
    return join({"File \"", path, "\" does not hold the size it states: it can be packed only into a regular file."});
}

std::string deviceName(std::string_view path)
{
    return join({"File \"", path, "\" has a name that Windows reserves for a device."});
}

std::string outputLocked(std::string_view path)
{
    return join({"File \"", path, "\" is locked by another program."});
}

std::string cannotLock(std::string_view path, std::string_view reason)
{
    return withReason("Could not lock file \"", path, "\" for output", reason);
}

std::string leftUndated(std::string_view path)
{
    return join({"File \"", path, "\" could not be left empty and dated 1970-01-01: remove it before the next build."});
}

std::string badSourceDateEpoch(std::string_view value)
{
    return join({"SOURCE_DATE_EPOCH is \"", value, "\", not a number of seconds since 1970-01-01 00:00:00 UTC."});
}

std::string lateSourceDateEpoch(std::string_view value, std::int64_t latest)
{
    const auto time = static_cast<std::time_t>(latest);
    // The formatted date, " (YYYY-MM-DD HH:MM:SS UTC)", takes 26 characters plus the terminator
    // for a four-digit year. strftime returns 0 when the text does not fit, so a longer year
    // leaves the date out.
    std::array<char, 32> date{};
    // gmtime gives nullptr when the seconds have no broken-down UTC form; its result is read at
    // once by strftime.
    const std::tm* const parts = std::gmtime(&time);
    const std::size_t length =
        parts == nullptr ? 0 : std::strftime(date.data(), date.size(), " (%Y-%m-%d %H:%M:%S UTC)", parts);
    return join({"SOURCE_DATE_EPOCH is \"", value, "\", later than ", std::to_string(latest),
                 std::string_view(date.data(), length), ", the last second a sound database can hold."});
}

std::string cannotWriteStandardOutput()
{
    // This message takes no values, so it is returned directly without join.
    return "Could not write to standard output.";
}

}  // namespace recpack::messages
