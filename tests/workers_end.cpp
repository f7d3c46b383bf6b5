// Preloaded into a runner, ends worker processes with status 3 before they take a case: a
// worker is the process that asks to die with its supervisor, and nothing else asks. All of
// them, or with WORKERS_END_FIRST=N and WORKERS_END_TALLY=FILE only the first N (each one
// adds a byte to FILE).
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>

namespace {

/// Whether this worker is one of those that end.
bool ends() {
  const char* first = std::getenv("WORKERS_END_FIRST");
  const char* tally = std::getenv("WORKERS_END_TALLY");
  if (first == nullptr || tally == nullptr) return true;
  const int fd = ::open(tally, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return true;
  struct stat after {};
  const bool counted = ::write(fd, "x", 1) == 1 && ::fstat(fd, &after) == 0;
  ::close(fd);
  return !counted || after.st_size <= std::atoll(first);
}

}  // namespace

extern "C" int prctl(int option, ...) {
  va_list args;
  va_start(args, option);
  const unsigned long a2 = va_arg(args, unsigned long);
  const unsigned long a3 = va_arg(args, unsigned long);
  const unsigned long a4 = va_arg(args, unsigned long);
  const unsigned long a5 = va_arg(args, unsigned long);
  va_end(args);
  if (option == PR_SET_PDEATHSIG && ends()) ::_exit(3);
  return static_cast<int>(::syscall(SYS_prctl, option, a2, a3, a4, a5));
}
