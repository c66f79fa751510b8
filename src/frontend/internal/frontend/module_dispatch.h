// Choosing and running the module named by -type.
#pragma once

namespace recpack {

// Runs the packer named by -type; returns when it has written its file.
void runModule();

}  // namespace recpack
