// What every system's output file shares: taking over a file in a stage, and leaving it alone.
#include "system/output_file.h"

#include <utility>

namespace recpack {

OutputFile::OutputFile(NativeFile file, std::string_view path, const FileStatus& status, Kind kind, Stage stage,
                       std::string realPath, std::string temporaryPath)
    : fd_(file), path_(path), status_(status), kind_(kind), stage_(stage), realPath_(std::move(realPath)),
      temporaryPath_(std::move(temporaryPath))
{
    enter(stage_);
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, kNoFile)), path_(std::move(other.path_)), status_(other.status_),
      kind_(other.kind_), stage_(std::exchange(other.stage_, Stage::leftAlone)),
      realPath_(std::move(other.realPath_)), temporaryPath_(std::move(other.temporaryPath_)),
      besideAFile_(other.besideAFile_)
{
}

void OutputFile::leaveAlone()
{
    enter(Stage::leftAlone);
}

}  // namespace recpack
