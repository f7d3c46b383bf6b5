// Preloaded into a runner, makes kcmp unavailable (ENOSYS), as on a kernel built without it
// or under a system-call filter that refuses it: descriptors can then be told apart only by
// the files they refer to. Every other system call goes through.
#include <dlfcn.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstdarg>

// Six arguments are read whatever the caller passed; the sixth may lie in the caller's frame,
// which is readable but not this call's, so the address checker is told to look away.
extern "C" __attribute__((no_sanitize("address"))) long syscall(long number, ...) {
  if (number == SYS_kcmp) {
    errno = ENOSYS;
    return -1;
  }
  // A system call takes at most six arguments, each passed as a long.
  va_list list;
  va_start(list, number);
  long a[6];
  for (long& arg : a) arg = va_arg(list, long);
  va_end(list);
  using Syscall = long (*)(long, ...);
  static const auto next = reinterpret_cast<Syscall>(::dlsym(RTLD_NEXT, "syscall"));
  return next(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
