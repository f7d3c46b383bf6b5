// The world probe, run by runner_exec_test: observe() writes what the running code can see of
// its process into the file WORLD_PROBE_OUT names. With WORLD_PROBE_MODE=plain main calls it
// directly, as any program would; otherwise it is the one case of a run of the runner, so
// the two files tell what the runner changes in the world of the code it runs.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio_ext.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "runner/runner.hpp"
#include "runner/runtime.hpp"
#include "world_probe.hpp"

extern char** environ;

namespace world_probe {

// One observation becomes one "key: value" line, and lines keep the order in which they are put,
// so two runs can be compared line by line.
void put(Lines& out, std::string_view key, std::string_view value) {
  out.push_back(std::string(key) + ": " + std::string(value));
}

std::string_view yes_no(bool value) { return value ? "yes" : "no"; }

std::string errno_name(int error) {
  if (error == 0) return "none";
  // strerrorname_np gives null for a number it does not know, which is then shown as it is.
  const char* name = ::strerrorname_np(error);
  return name ? name : std::to_string(error);
}

namespace {

/// SIGINT, SIGRTMIN+3, SIGRTMAX-2, or the bare number of a signal the C library keeps.
std::string signal_key(int sig) {
  // The C library keeps the first real-time signals for itself, and SIGRTMIN starts after them;
  // those have no abbreviation and fall back to the number.
  if (sig < SIGRTMIN) {
    const char* abbrev = ::sigabbrev_np(sig);
    return abbrev ? std::string("SIG") + abbrev : std::to_string(sig);
  }
  // The name counts from the nearer end, and a tie goes to SIGRTMIN. With the range 34 to 64,
  // signal 49 is 15 from both ends and becomes SIGRTMIN+15.
  const int from_min = sig - SIGRTMIN;
  const int to_max = SIGRTMAX - sig;
  return from_min <= to_max ? "SIGRTMIN+" + std::to_string(from_min)
                            : "SIGRTMAX-" + std::to_string(to_max);
}

void observe_signals(Lines& out) {
  // With a null new set, pthread_sigmask only reads the mask, so looking does not alter what is
  // observed.
  sigset_t blocked;
  sigset_t pending;
  ::pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
  ::sigpending(&pending);
  std::string pending_names;
  for (int sig = 1; sig <= SIGRTMAX; ++sig) {
    const std::string key = "signal." + signal_key(sig);
    struct sigaction action {};
    // This stays when sigaction refuses the signal, as it does for those the C library keeps.
    std::string disposition = "not available";
    if (::sigaction(sig, nullptr, &action) == 0) {
      // With SA_SIGINFO set, the handler is held in sa_sigaction instead, so sa_handler is
      // compared with SIG_DFL and SIG_IGN only without that flag.
      const bool plain = !(action.sa_flags & SA_SIGINFO);
      disposition = plain && action.sa_handler == SIG_DFL   ? "default"
                    : plain && action.sa_handler == SIG_IGN ? "ignored"
                                                            : "handled";
    }
    put(out, key + ".action", disposition);
    put(out, key + ".blocked", yes_no(sigismember(&blocked, sig) == 1));
    if (sigismember(&pending, sig) == 1) pending_names.append(" ").append(signal_key(sig));
  }
  // Each name was added with a space before it, so the first character is cut off.
  put(out, "signals.pending", pending_names.empty() ? "none" : pending_names.substr(1));
  stack_t stack{};
  ::sigaltstack(nullptr, &stack);
  put(out, "signals.alternate_stack", yes_no(!(stack.ss_flags & SS_DISABLE)));
}

/// What a descriptor leads to, without the numbers that differ between processes.
std::string descriptor_target(int fd, bool kind_only) {
  char link[PATH_MAX] = {};
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  // readlink does not end its result with a null byte. The zeroed buffer, with one byte held back,
  // does so even for the longest target.
  if (::readlink(path.c_str(), link, sizeof link - 1) < 0) return "closed";
  const std::string target = link;
  // These links carry an inode number or a label after the prefix, so only the kind is kept.
  if (target.starts_with("pipe:")) return "pipe";
  if (target.starts_with("socket:")) return "socket";
  if (target.starts_with("/memfd:")) return "memfd";
  if (target.starts_with("anon_inode:")) return target;
  if (::isatty(fd)) return "terminal";
  // For descriptors above 2 the path itself is reported. The standard three pass `kind_only`, so a
  // file there is told only by its type, since its path may differ from run to run.
  if (!kind_only) return target;
  struct stat info {};
  if (::fstat(fd, &info) != 0) return "unknown";
  if (S_ISCHR(info.st_mode)) return "character device";
  if (S_ISREG(info.st_mode)) return "file";
  if (S_ISDIR(info.st_mode)) return "directory";
  return "other";
}

void observe_descriptors(Lines& out) {
  std::vector<int> open;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      const int fd = std::atoi(entry->d_name);
      // The listing also shows the descriptor that reads it, which is left out because it is the
      // probe's own.
      if (fd != ::dirfd(dir)) open.push_back(fd);
    }
    ::closedir(dir);
  }
  std::sort(open.begin(), open.end());
  for (int fd = 0; fd <= 2; ++fd) {
    // A missing standard descriptor is added so that it is reported as "closed" instead of
    // silently lacking. Going upwards keeps the list sorted: {0, 2, 5} gets 1 at index 1, since
    // the places before it are already filled.
    if (std::find(open.begin(), open.end(), fd) == open.end()) open.insert(open.begin() + fd, fd);
  }
  for (const int fd : open) {
    // F_GETFD fails on a closed descriptor, and the line then carries no flag.
    const int flags = ::fcntl(fd, F_GETFD);
    const std::string cloexec = flags < 0 ? "" : (flags & FD_CLOEXEC) ? ", close-on-exec" : "";
    put(out, "fd." + std::to_string(fd), descriptor_target(fd, fd <= 2) + cloexec);
  }
}

void observe_limits(Lines& out) {
  static constexpr std::pair<decltype(RLIMIT_CPU), const char*> limits[] = {
      {RLIMIT_CPU, "CPU"},       {RLIMIT_FSIZE, "FSIZE"},           {RLIMIT_DATA, "DATA"},
      {RLIMIT_STACK, "STACK"},   {RLIMIT_CORE, "CORE"},             {RLIMIT_RSS, "RSS"},
      {RLIMIT_NPROC, "NPROC"},   {RLIMIT_NOFILE, "NOFILE"},         {RLIMIT_MEMLOCK, "MEMLOCK"},
      {RLIMIT_AS, "AS"},         {RLIMIT_LOCKS, "LOCKS"},           {RLIMIT_MSGQUEUE, "MSGQUEUE"},
      {RLIMIT_NICE, "NICE"},     {RLIMIT_SIGPENDING, "SIGPENDING"}, {RLIMIT_RTPRIO, "RTPRIO"},
      {RLIMIT_RTTIME, "RTTIME"}};
  // Compilation stops if the system's headers know a different number of limits than the table, so
  // a new one cannot be left out unnoticed.
  static_assert(std::size(limits) == RLIM_NLIMITS);
  const auto text = [](rlim_t value) {
    return value == RLIM_INFINITY ? std::string("unlimited") : std::to_string(value);
  };
  for (const auto& [which, name] : limits) {
    rlimit limit{};
    ::getrlimit(which, &limit);
    // The soft limit comes first, then the hard one.
    put(out, std::string("rlimit.") + name, text(limit.rlim_cur) + " / " + text(limit.rlim_max));
  }
}

void observe_process(Lines& out) {
  // The kernel writes at most 16 bytes, the null byte included.
  char name[17] = {};
  ::prctl(PR_GET_NAME, name, 0, 0, 0);
  put(out, "thread.name", name);
  // /proc/self/task holds one directory for each thread; entries starting with a dot are not
  // threads.
  int threads = 0;
  if (DIR* dir = ::opendir("/proc/self/task")) {
    while (const dirent* entry = ::readdir(dir)) threads += entry->d_name[0] != '.';
    ::closedir(dir);
  }
  put(out, "threads", std::to_string(threads));
  // The mask can be read through umask only by setting it, so it is set to 0 and put back at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  char octal[8];
  // Four octal digits, zero-filled: a mask of 022 is shown as 0022.
  std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mask));
  put(out, "umask", octal);
  char cwd[PATH_MAX] = {};
  put(out, "cwd", ::getcwd(cwd, sizeof cwd) ? cwd : errno_name(errno));
  // Process ids differ from run to run, so only relations between them are written, as yes or no.
  const pid_t pid = ::getpid();
  const pid_t parent = ::getppid();
  put(out, "process.group_leader", yes_no(::getpgrp() == pid));
  put(out, "process.session_leader", yes_no(::getsid(0) == pid));
  put(out, "process.parents_group", yes_no(::getpgrp() == ::getpgid(parent)));
  put(out, "process.parents_session", yes_no(::getsid(0) == ::getsid(parent)));
  int death_signal = 0;
  ::prctl(PR_GET_PDEATHSIG, &death_signal, 0, 0, 0);
  // Zero means that no signal was asked for on the parent's death.
  put(out, "process.parent_death_signal", death_signal ? signal_key(death_signal) : "none");
  put(out, "process.dumpable", std::to_string(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0)));
  put(out, "process.no_new_privileges", std::to_string(::prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0)));
  put(out, "process.nice", std::to_string(::getpriority(PRIO_PROCESS, 0)));
  for (const auto& [which, timer] : {std::pair{ITIMER_REAL, "real"}, {ITIMER_VIRTUAL, "virtual"},
                                     {ITIMER_PROF, "profiling"}}) {
    itimerval value{};
    ::getitimer(which, &value);
    // A timer is armed when any time is left, so the microseconds count too when less than a
    // second remains.
    put(out, std::string("timer.") + timer,
        yes_no(value.it_value.tv_sec != 0 || value.it_value.tv_usec != 0));
  }
  // Line buffering is settled for a stream that has not written yet only by setvbuf.
  put(out, "stdout.line_buffered", yes_no(::__flbf(stdout) != 0));
}

void observe_environment(Lines& out) {
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    // The probe's own settings differ between its runs by design.
    if (!std::string_view(*entry).starts_with("WORLD_PROBE_")) variables.emplace_back(*entry);
  }
  // Sorting makes the lines independent of the order in which the variables were set.
  std::sort(variables.begin(), variables.end());
  for (const std::string& variable : variables) {
    // Only the first equals sign divides: "A=b=c" gives "env.A: b=c". An entry without one becomes
    // a key with an empty value.
    const std::size_t equals = variable.find('=');
    put(out, "env." + variable.substr(0, equals),
        equals == std::string::npos ? "" : variable.substr(equals + 1));
  }
}

}  // namespace

/// Observes the process and writes the lines to the file WORLD_PROBE_OUT names. The waits
/// come first: they cover the start of the code's life, when a runner is busiest with it.
void observe() {
  Lines out;
  observe_timed_calls(out);
  observe_signals(out);
  observe_descriptors(out);
  observe_process(out);
  observe_limits(out);
  observe_environment(out);
  observe_children(out);
  // The text is built in memory and the file opened only after the last observation, so the output
  // file's descriptor never shows among those observed.
  std::string text;
  for (const std::string& line : out) text += line + "\n";
  const char* path = std::getenv("WORLD_PROBE_OUT");
  const int fd = path ? ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : -1;
  // A missing WORLD_PROBE_OUT, a failed open and a short write all end here. Exit status 2 then
  // tells that the file must not be relied on.
  if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    std::fprintf(stderr, "world_probe: cannot write the observations (WORLD_PROBE_OUT)\n");
    std::exit(2);
  }
  ::close(fd);
}

}  // namespace world_probe

namespace {

// The case judges nothing itself: what it saw is in the file, and it returns an empty result.
runner::EntryResult world_probe_case() {
  world_probe::observe();
  return std::nullopt;
}

/// The run of the one case, its name longer than the kernel keeps for a thread's name.
void run_the_case() {
  runner::CaseDescriptor probe;
  // The name has 16 characters, one more than the 15 that fit beside the null byte in a thread's
  // name.
  probe.name = "world_probe_case";
  probe.source_path = "tests/world_probe.cpp";
  probe.start_line = 1;
  probe.end_line = 1;
  probe.kind = runner::CaseKind::integration;
  probe.entry = world_probe_case;
  // The descriptor and the registry live on this function's stack and so last as long as the call
  // to run_tests.
  const runner::CaseDescriptor* registry[] = {&probe};
  runner::run_tests(registry);
}

}  // namespace

int main(int argc, char** argv) {
  const char* mode = std::getenv("WORLD_PROBE_MODE");
  // In plain mode runner::start is never called, so the observations show the process without the
  // runner's setup. An unset or different mode goes to the runner.
  if (mode != nullptr && std::string_view(mode) == "plain") {
    world_probe::observe();
    return 0;
  }
  return runner::start(argc, argv, run_the_case);
}
