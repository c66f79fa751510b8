// The system's own words for why a file call failed, as the write, read and lock messages give
// them: strerror's text for an errno value ("No space left on device"). Used by the output
// and input files on every system.
#pragma once

#include <string>

namespace recpack {

// The text for an errno value.
std::string errorText(int error);

#ifdef _WIN32
// The text for the calling thread's last Win32 error, in the words errorText gives the errno
// value that stands for it.
std::string lastErrorText();
#endif

}  // namespace recpack
