// Preloaded into a runner, ends every worker process with status 3 before it takes a case:
// a worker is the process that asks to die with its supervisor, and nothing else asks.
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>

extern "C" int prctl(int option, ...) {
  va_list args;
  va_start(args, option);
  const unsigned long a2 = va_arg(args, unsigned long);
  const unsigned long a3 = va_arg(args, unsigned long);
  const unsigned long a4 = va_arg(args, unsigned long);
  const unsigned long a5 = va_arg(args, unsigned long);
  va_end(args);
  if (option == PR_SET_PDEATHSIG) ::_exit(3);
  return static_cast<int>(::syscall(SYS_prctl, option, a2, a3, a4, a5));
}
