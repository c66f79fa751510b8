/*
 * Converts text between UTF-8 and UTF-16 with the Win32 code-page calls: the first call measures
 * the result, and the second fills a string of exactly that length. widePathOf builds on wideOf to
 * give the full, prefixed path that the wide file calls take.
 */
#include "run/wide_text.h"

#include <windows.h>

#include <vector>

namespace recpack {

std::string utf8Of(std::wstring_view wide)
{
    if (wide.empty()) {
        return {};
    }
    // With no output buffer the call returns the length needed; a size of 0 leaves an empty
    // string.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), bytes.data(), size, nullptr,
                          nullptr);
    return bytes;
}

std::wstring wideOf(std::string_view utf8)
{
    if (utf8.empty()) {
        return {};
    }
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
    return wide;
}

std::wstring widePathOf(std::string_view utf8Path)
{
    std::wstring path = wideOf(utf8Path);
    if (path.empty() || path.starts_with(L"\\\\")) {
        return path;
    }
    const DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    // When the full path cannot be found, the converted path is used unchanged.
    if (size == 0) {
        return path;
    }
    std::wstring full(size, L'\0');
    const DWORD written = ::GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    // The first call counts the terminator and the second returns the length without it, so this
    // resize drops the trailing NUL.
    full.resize(written);
    // A device name (NUL, CON) comes back as \\.\NUL: it is used as it is.
    if (full.starts_with(L"\\\\")) {
        return full;
    }
    // For example, a relative b.bin in C:\out becomes \\?\C:\out\b.bin.
    return L"\\\\?\\" + full;
}

}  // namespace recpack
