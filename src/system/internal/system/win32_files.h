// What the Windows sides of the input and the output share about files.
#pragma once

#include "system/native_file.h"

#include <windows.h>

#include <cstdint>

namespace recpack {

// A handle kept as an integer, given back as what it was.
inline HANDLE handleOf(NativeFile file)
{
    return reinterpret_cast<HANDLE>(file);  // NOLINT(performance-no-int-to-ptr)
}

// 1970-01-01 00:00:00 UTC as a FILETIME: 100-nanosecond intervals from 1601.
inline constexpr std::int64_t kFileTimeOf1970 = 116444736000000000;

}  // namespace recpack
