// A POSIX file's status as the rest of the program knows it, from what stat() gave.
#pragma once

#include "system/native_file.h"

#include <sys/stat.h>

namespace recpack {

FileStatus statusFrom(const struct stat& status);

}  // namespace recpack
