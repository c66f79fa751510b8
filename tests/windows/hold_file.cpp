// A Windows program that holds a file open, as an editor or a viewer would, for the tests of
// recpack.exe under Wine: opens FILE for reading, sharing reading and writing but not deletion
// (with "read", sharing only reading, as .NET's File.OpenRead does; with "map", sharing all
// and with a view of the file mapped, as an indexer or a virus scanner may, which Windows then
// refuses to cut), creates MARKER once it holds it, and keeps it open for SECONDS or until
// MARKER is removed, then closes it.
//   hold_file FILE MARKER SECONDS [read|map]
#include <windows.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    const bool onlyRead = argc == 5 && std::strcmp(argv[4], "read") == 0;
    const bool mapped = argc == 5 && std::strcmp(argv[4], "map") == 0;
    if (argc != 4 && !onlyRead && !mapped) {
        return 2;
    }
    const DWORD sharing = onlyRead ? FILE_SHARE_READ
                          : mapped ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE
                                   : FILE_SHARE_READ | FILE_SHARE_WRITE;
    const HANDLE held =
        ::CreateFileA(argv[1], GENERIC_READ, sharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
        return 1;
    }
    HANDLE section = nullptr;
    const void* view = nullptr;
    if (mapped) {
        section = ::CreateFileMappingA(held, nullptr, PAGE_READONLY, 0, 0, nullptr);
        view = section == nullptr ? nullptr : ::MapViewOfFile(section, FILE_MAP_READ, 0, 0, 0);
        if (view == nullptr) {
            return 1;
        }
    }
    const HANDLE marker =
        ::CreateFileA(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ::CloseHandle(marker);
    const int waits = std::atoi(argv[3]) * 100;
    for (int wait = 0; wait < waits && ::GetFileAttributesA(argv[2]) != INVALID_FILE_ATTRIBUTES; ++wait) {
        ::Sleep(10);
    }
    // Everything let go before the process ends, so that a file deleted while it was held is
    // gone once this program has ended (what a process leaves open, Wine's server closes a
    // moment after it).
    if (mapped && (::UnmapViewOfFile(view) == 0 || ::CloseHandle(section) == 0)) {
        return 1;
    }
    return ::CloseHandle(held) != 0 ? 0 : 1;
}
