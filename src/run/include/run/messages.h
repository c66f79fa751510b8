// recpack's failure texts, composed from fixed pieces and the user's bytes: the front end,
// the packers and the file layer take their texts from here only. recpack-inspect shares the
// file and option texts and keeps its own record faults.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace recpack::messages {

// A message made of fixed pieces and the user's bytes, joined as they are.
std::string join(std::initializer_list<std::string_view> pieces);

std::string missingValue(std::string_view name);
std::string typeRequired();
std::string unknownType(std::string_view value);
std::string optionRequired(std::string_view name);
std::string optionTooLong(std::string_view name, std::uint64_t maxBytes);

std::string cannotOpenForOutput(std::string_view path);
std::string cannotOpenForInput(std::string_view path);
// The reason is the system's own words for what failed, as strerror gives them ("No space
// left on device"); a message without one ends right after the path.
std::string cannotWrite(std::string_view path, std::string_view reason = {});
std::string cannotRead(std::string_view path, std::string_view reason = {});
std::string sameFile(std::string_view input, std::string_view output);
std::string fileTooLarge(std::string_view path, std::uint64_t maxBytes);
std::string fileChanged(std::string_view path);
std::string cannotSpool(std::string_view path, std::string_view reason);
std::string cannotMeasure(std::string_view path);
std::string sizeNotAsStated(std::string_view path);
std::string outputLocked(std::string_view path);
std::string cannotLock(std::string_view path, std::string_view reason = {});
// The second line after a failure whose output could not be left empty and dated 1970.
std::string leftUndated(std::string_view path);
std::string deviceName(std::string_view path);
std::string badSourceDateEpoch(std::string_view value);
// A SOURCE_DATE_EPOCH past the last time a record can hold, in seconds since 1970.
std::string lateSourceDateEpoch(std::string_view value, std::int64_t latest);

std::string cannotWriteStandardOutput();

}  // namespace recpack::messages
