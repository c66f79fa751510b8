#include "worker/parent_death.h"

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace recpack::worker {

bool endWithParent(pid_t parent)
{
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) {
        return false;
    }
    // A worker that died before prctl took effect sent nothing: the child has a new parent.
    return ::getppid() == parent;
}

}  // namespace recpack::worker
