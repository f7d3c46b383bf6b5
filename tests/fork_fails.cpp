// Preloaded into a runner, makes every fork fail, as a process limit or a full process table
// would: no worker process can be started.
#include <sys/types.h>

#include <cerrno>

extern "C" pid_t fork() {
  errno = EAGAIN;
  return -1;
}
