// A temporary directory for one test, removed with everything in it when the test ends,
// and the file helpers the end-to-end tests use on it.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace recpack::test {

class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

    void write(std::string_view name, std::string_view bytes) const;
    [[nodiscard]] std::string read(std::string_view name) const;
    [[nodiscard]] bool exists(std::string_view name) const;
    // The file's modification time, in whole seconds since 1970.
    [[nodiscard]] std::time_t modifiedTime(std::string_view name) const;
    void setModifiedTime(std::string_view name, std::time_t seconds) const;
    // The names in the folder, sorted; hidden ones (a leading dot) only when asked for.
    [[nodiscard]] std::vector<std::string> names(bool hidden = false) const;

  private:
    std::filesystem::path path_;
};

void writeFile(const std::filesystem::path& path, std::string_view bytes);
std::string readFile(const std::filesystem::path& path);

}  // namespace recpack::test
