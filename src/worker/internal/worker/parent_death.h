// What ends a recpack when its worker dies, even by SIGKILL, where the system can tell a child
// so: Linux's PR_SET_PDEATHSIG (linux/parent_death.cpp). Elsewhere (posix/parent_death.cpp)
// only the worker's own handler of SIGTERM, SIGINT and SIGHUP ends it.
#pragma once

#include <sys/types.h>

namespace recpack::worker {

// Called in the child between fork and exec, async-signal-safe: asks for SIGTERM when the
// worker, process parent, ends. False where the worker has ended already (the request came
// too late for the kernel to tell), so the child must not go on.
bool endWithParent(pid_t parent);

}  // namespace recpack::worker
