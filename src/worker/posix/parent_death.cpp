/*
 * With no notice from the kernel, only reports whether the worker is still the parent.
 */
#include "worker/parent_death.h"

#include <unistd.h>

namespace recpack::worker {

bool endWithParent(pid_t parent)
{
    return ::getppid() == parent;
}

}  // namespace recpack::worker
