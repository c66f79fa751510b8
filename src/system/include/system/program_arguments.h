// The program's arguments as byte strings: as the system hands them over on POSIX, and as
// UTF-8 on Windows, whatever the code page. Used by the two entry points.
#pragma once

#include <string>
#include <vector>

namespace recpack {

class ProgramArguments {
  public:
    ProgramArguments(int count, char** arguments);

    [[nodiscard]] int count() const { return static_cast<int>(pointers_.size()) - 1; }
    [[nodiscard]] const char* const* values() const { return pointers_.data(); }

  private:
    // Points the values at the bytes, after the last a null pointer.
    void pointAtBytes();

    std::vector<std::string> bytes_;
    std::vector<const char*> pointers_;  // into bytes_, ending in a null pointer
};

}  // namespace recpack
