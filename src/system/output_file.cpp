// What every system's output file shares: leaving it alone.
#include "system/output_file.h"

namespace recpack {

void OutputFile::leaveAlone()
{
    enter(Stage::leftAlone);
}

}  // namespace recpack
