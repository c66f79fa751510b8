// On Windows the arguments are read as UTF-16 from the command line and turned into UTF-8,
// so that names and strings reach the records as the same bytes as on POSIX.
#include "system/program_arguments.h"

#include "run/wide_text.h"

#include <windows.h>

#include <shellapi.h>

namespace recpack {

ProgramArguments::ProgramArguments(int count, char** arguments)
{
    int wideCount = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &wideCount);
    if (wide == nullptr) {
        bytes_.assign(arguments, arguments + count);
    } else {
        for (int i = 0; i < wideCount; ++i) {
            bytes_.push_back(utf8Of(wide[i]));
        }
        ::LocalFree(static_cast<HLOCAL>(wide));
    }
    pointAtBytes();
}

}  // namespace recpack
