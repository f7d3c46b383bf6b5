// The floor of a supervised run: a program that does nothing but start one child process,
// which ends at once, and reap it.
#include <sys/wait.h>
#include <unistd.h>

int main() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  int status = 0;
  return pid > 0 && ::waitpid(pid, &status, 0) == pid ? 0 : 1;
}
