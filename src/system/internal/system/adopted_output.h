// For tests: an output made of a file that the caller opened.
#pragma once

#include "system/output_file.h"

namespace recpack {

// Takes over a file that the caller opened: a regular file is written where it stands, from
// its offset (on POSIX, left empty and dated 1970 unless finished); anything else is a stream.
OutputFile adoptOutputFile(NativeFile file, std::string_view path, const FileStatus& status);

}  // namespace recpack
