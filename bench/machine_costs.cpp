// What the machine charges for the steps a test process cannot avoid: a system call, naming
// the calling thread, a fresh page of memory, a fork that is reaped, a thread started and
// joined. bench/cold.py prints these beside the whole-process figures, so that a ratio that
// stays above its target can be read against the floors the same run measured.
// Output: one "key value" line per cost, in nanoseconds.
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ns_since(Clock::time_point start) {
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

/// Median over `rounds` of the time of `step`, divided by `per`.
template <typename Step>
double median(int rounds, double per, Step step) {
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    step();
    times.push_back(ns_since(start) / per);
  }
  std::nth_element(times.begin(), times.begin() + rounds / 2, times.end());
  return times[static_cast<std::size_t>(rounds / 2)];
}

}  // namespace

int main() {
  // While the process is as small as a test program's start: a fork copies its page tables.
  const double fork_reap = median(31, 1, [] {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    int status = 0;
    if (pid > 0) ::waitpid(pid, &status, 0);
  });
  // The first thread of a process before any other: it alone pays for its stack's fresh pages.
  const double first_thread = median(1, 1, [] { std::thread([] {}).join(); });
  const double later_thread = median(21, 1, [] { std::thread([] {}).join(); });

  constexpr int calls = 2000;
  const double syscall = median(15, calls, [] {
    for (int i = 0; i < calls; ++i) static_cast<void>(::getppid());
  });
  const double naming = median(15, calls, [] {
    char name[16] = "cost_0";
    for (int i = 0; i < calls; ++i) {
      name[5] = static_cast<char>('a' + i % 26);  // a changed name each time, as per case
      ::prctl(PR_SET_NAME, name, 0, 0, 0);
    }
  });

  constexpr std::size_t pages = 2048;
  const long page = ::sysconf(_SC_PAGESIZE);
  const double fresh_page = median(5, pages, [page] {
    const std::size_t size = pages * static_cast<std::size_t>(page);
    void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return;
    auto* bytes = static_cast<volatile char*>(memory);
    for (std::size_t i = 0; i < size; i += static_cast<std::size_t>(page)) bytes[i] = 1;
    ::munmap(memory, size);
  });

  std::printf("syscall %.0f\nname_thread %.0f\nfresh_page %.0f\nfork_reap %.0f\n"
              "first_thread %.0f\nlater_thread %.0f\n",
              syscall, naming, fresh_page, fork_reap, first_thread, later_thread);
  return 0;
}
