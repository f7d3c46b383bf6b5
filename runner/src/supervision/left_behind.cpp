// Ending what the cases left behind.

#include "supervision/left_behind.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "supervision/supervised_run.hpp"
#include "supervision/worker_lives.hpp"
#include "worker/left_processes.hpp"

namespace runner::detail {
namespace {

/// Lines for cases on standard error, at most; the rest are counted.
constexpr std::size_t most_lines = 16;
/// How long a process has to end after SIGTERM before SIGKILL.
constexpr std::int64_t grace_ns = 300'000'000;
/// After this the search stops, whatever still lives: the run's end is never held longer.
constexpr std::int64_t give_up_ns = 1'500'000'000;
/// Between two searches while processes end.
constexpr long search_every_ns = 5'000'000;

bool holds(const std::vector<pid_t>& pids, pid_t pid) {
  return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

}  // namespace

void LeftBehind::adopt() {
  if (adopting_) return;
  ::prctl(PR_GET_CHILD_SUBREAPER, &was_subreaper_, 0, 0, 0);
  adopting_ = ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0;
  // Most programs have no child at all: one call tells.
  siginfo_t info{};
  if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT | __WALL) == 0) {
    add_own_children(earlier_);
  }
}

LeftBehind::~LeftBehind() {
  if (adopting_ && was_subreaper_ == 0) ::prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0);
}

void LeftBehind::noted(std::string_view name, std::string_view note) {
  if (lines_.size() >= most_lines) {
    ++unlisted_;
    return;
  }
  // "note: the case left ..." becomes "note: the case 'name' left ...".
  constexpr std::string_view prefix = "note: the case ";
  std::string line(prefix);
  line += '\'';
  line += name;
  line += "' ";
  line += note.substr(std::min(note.size(), note.starts_with(prefix) ? prefix.size() : 0));
  line += '\n';
  lines_.push_back(std::move(line));
}

void LeftBehind::end_all(SupervisedRun& run) {
  if (!adopting_) return;
  // The processes a worker left are its children until it has ended: wait for that.
  if (!lines_.empty() || unlisted_ > 0) {
    for (Worker& w : run.workers) {
      if (!w.alive()) continue;
      int status = 0;
      while (::waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
      }
      w.state = WorkerState::ended;
      close_worker_fds(w);
    }
  }
  std::vector<pid_t> workers;
  for (const Worker& w : run.workers) workers.push_back(w.pid);
  ProcessNames ended;
  std::vector<pid_t> signalled;
  const std::int64_t start = board_clock_ns();
  for (;;) {
    std::vector<pid_t> direct;
    add_own_children(direct);
    std::erase_if(direct, [&](pid_t p) { return holds(workers, p) || holds(earlier_, p); });
    // Adopted processes that ended are reaped; the live ones and theirs are the run's.
    std::vector<pid_t> found;
    for (const pid_t pid : direct) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) != pid) found.push_back(pid);
    }
    add_descendants(found);
    std::vector<pid_t> alive;
    for (const pid_t pid : found) {
      const std::string name = live_name(pid);
      if (name.empty()) continue;
      alive.push_back(pid);
      if (!holds(signalled, pid)) ended.add(pid, name);
    }
    const std::int64_t now = board_clock_ns();
    if (alive.empty() || now - start >= give_up_ns) break;
    for (const pid_t pid : alive) {
      if (signalled.size() >= 1 << 16) break;  // a fork bomb: what was named is ended
      if (now - start >= grace_ns) {
        ::kill(pid, SIGKILL);
      } else if (!holds(signalled, pid)) {
        ::kill(pid, SIGTERM);
      }
      if (!holds(signalled, pid)) signalled.push_back(pid);
    }
    const timespec pause{0, search_every_ns};
    ::nanosleep(&pause, nullptr);
  }
  std::string text;
  for (const std::string& line : lines_) text += line;
  if (unlisted_ > 0) {
    text += "note: " + std::to_string(unlisted_) + " more cases left processes running\n";
  }
  if (ended.count() > 0) {
    text += "note: the run ended " + std::to_string(ended.count()) +
            (ended.count() == 1 ? " process" : " processes") + " that its cases left running: " +
            ended.text() + '\n';
  }
  if (!text.empty()) write_error_line(text);
}

}  // namespace runner::detail
