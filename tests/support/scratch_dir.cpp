/*
 * Temporary directories for the tests. Each directory is made with a unique name under the system
 * temp path and removed, with everything in it, when its ScratchDir ends. File names are resolved
 * against path_. writeFile and readFile work on any path, and a ScratchDir uses them for its own
 * files.
 */
#include "support/scratch_dir.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace recpack::test {

ScratchDir::ScratchDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "recpack-test-XXXXXX").string();
    // mkdtemp changes the XXXXXX in place, so it needs a writable buffer that ends in a null byte,
    // not the string's own storage.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = buffer.data();
}

ScratchDir::~ScratchDir()
{
    std::error_code ignored;
    // The directory is given back its owner rights first, in case a test took them away, so that
    // remove_all can still get in. Errors are ignored so that the destructor never throws.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
}

void ScratchDir::write(std::string_view name, std::string_view bytes) const
{
    writeFile(path_ / name, bytes);
}

std::string ScratchDir::read(std::string_view name) const
{
    return readFile(path_ / name);
}

bool ScratchDir::exists(std::string_view name) const
{
    std::error_code ignored;
    // symlink_status does not follow links, so a dangling link still counts as existing.
    return std::filesystem::exists(std::filesystem::symlink_status(path_ / name, ignored));
}

std::time_t ScratchDir::modifiedTime(std::string_view name) const
{
    struct stat status {};
    if (::stat((path_ / name).c_str(), &status) != 0) {
        throw std::runtime_error("cannot stat " + (path_ / name).string());
    }
    return status.st_mtime;
}

void ScratchDir::setModifiedTime(std::string_view name, std::time_t seconds) const
{
    // Both the access time and the modification time are set to the same number of whole seconds.
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    if (::utimensat(AT_FDCWD, (path_ / name).c_str(), times, 0) != 0) {
        throw std::runtime_error("cannot date " + (path_ / name).string());
    }
}

std::vector<std::string> ScratchDir::names(bool hidden) const
{
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
        std::string name = entry.path().filename().string();
        // When hidden is false, names starting with a dot are skipped. The sort makes the order
        // the same whatever order the directory lists them in.
        if (hidden || !name.starts_with('.')) {
            found.push_back(std::move(name));
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

void writeFile(const std::filesystem::path& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // This one check covers both a failed open and a failed or short write.
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    // A regular file is read in one piece, into a string of its size: the tests read records
    // of megabytes, many times over. What else it is (a pipe, a device) is read to its end.
    std::string bytes;
    std::error_code unknown;
    const std::uintmax_t size = std::filesystem::is_regular_file(path, unknown) ? std::filesystem::file_size(path, unknown) : 0;
    if (!unknown && size > 0) {
        bytes.resize(static_cast<std::size_t>(size));
        in.read(bytes.data(), static_cast<std::streamsize>(size));
        bytes.resize(static_cast<std::size_t>(in.gcount()));
        // A read that ends early means the file shrank, so what arrived is returned. If the read
        // filled everything, the loop below picks up anything the file gained since.
        if (!in) {
            return bytes;
        }
    }
    std::array<char, std::size_t{1} << 16> buffer{};
    // The last partial read fails the stream but still sets gcount, so its bytes are appended too.
    while (in.read(buffer.data(), buffer.size()) || in.gcount() > 0) {
        bytes.append(buffer.data(), static_cast<std::size_t>(in.gcount()));
    }
    return bytes;
}

}  // namespace recpack::test
