// Worker processes: their start and their end.

#include "supervision/worker_lives.hpp"

#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "worker/capture_file.hpp"
#include "worker/worker_process.hpp"

namespace runner::detail {
namespace {

/// Worker processes that ended their runs and may still be exiting.
std::vector<pid_t>& exiting_workers() {
  // A function-local static outlives a single run, so pids left by one run are still here when the
  // next one starts.
  static std::vector<pid_t> pids;
  return pids;
}

}  // namespace

void reap_exiting_workers() {
  // A pid is dropped once reaped, or when waitpid fails for good, as with ECHILD when it is no
  // longer a child. A result of 0 means still exiting, so it stays for a later call.
  std::erase_if(exiting_workers(), [](pid_t pid) {
    int status = 0;
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    return got == pid || (got < 0 && errno != EINTR);
  });
}

std::size_t SupervisedRun::active_workers() const {
  return static_cast<std::size_t>(
      std::count_if(workers.begin(), workers.end(), [](const Worker& w) { return w.alive(); }));
}

bool start_worker(SupervisedRun& run) {
  if (run.active_workers() >= std::min(run.slots, run.slots_limit)) return false;
  // With no free slot, find gives the end, whose index is the vector's size, and the next check
  // refuses it.
  const auto free = std::find(run.slot_owner.begin(), run.slot_owner.end(), no_worker);
  const auto slot = static_cast<std::size_t>(free - run.slot_owner.begin());
  if (slot >= run.slots) return false;
  Worker w;
  w.slot = slot;
  // Without capture the file still carries failure texts.
  w.capture_fd = make_capture_file();
  if (w.capture_fd < 0) return false;
  w.reader_fd = open_capture_reader(w.capture_fd);
  // The serial is the index this worker gets in run.workers from the push_back below, the same
  // index end_workers passes to settle.
  const auto serial = static_cast<std::uint32_t>(run.workers.size());
  // A worker is timed from its start until it takes its first case.
  run.board->slot(slot).since_ns.store(board_clock_ns(), std::memory_order_release);
  std::fflush(nullptr);  // nothing buffered here may be written twice
  // Taken before the fork: getppid in the child would name another process if the supervisor had
  // already died.
  const pid_t supervisor = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The supervisor's descriptors are none of the cases' business: only the worker's own
    // stay open.
    for (const Worker& other : run.workers) {
      for (const int fd : {other.pidfd, other.capture_fd, other.reader_fd}) {
        if (fd >= 0) ::close(fd);
      }
    }
    // A pipe reads as ended only when every write end is closed, so a child keeping ack[1] would
    // hide the supervisor's end from itself.
    for (const int fd : {w.reader_fd, run.ack[1], run.stop_fds[0], run.stop_fds[1]}) {
      if (fd >= 0) ::close(fd);
    }
    worker_process_main(run.cases, run.config, *run.board,
                        {slot, serial, w.capture_fd, run.wake_fd, run.ack[0], supervisor});
  }
  if (pid < 0) {
    // The caller reports errno, and the closes may overwrite it.
    const int error = errno;
    close_worker_fds(w);
    errno = error;
    return false;
  }
  w.pid = pid;
  // Until it is reaped, a dead child keeps its pid, so this cannot open some other process. On
  // failure the pidfd is -1 and the supervisor's wait falls back to timed looks.
  w.pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  run.slot_owner[slot] = serial;
  run.workers.push_back(w);
  return true;
}

void end_workers(SupervisedRun& run, void (*settle)(SupervisedRun&, std::size_t, int, int),
                 int stop_signal) {
  run.board->stop();
  // All are killed before the first wait, so they die side by side rather than one after another.
  for (Worker& w : run.workers) {
    if (!w.alive()) continue;
    w.state = WorkerState::stopped;
    ::kill(w.pid, SIGKILL);
  }
  for (std::size_t i = 0; i < run.workers.size(); ++i) {
    Worker& w = run.workers[i];
    if (!w.alive()) continue;
    int status = 0;
    // An interrupted wait is repeated; otherwise status would still be 0, which reads as a normal
    // exit with code 0.
    while (::waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (settle != nullptr) {
      settle(run, i, status, stop_signal);
    } else {
      w.state = WorkerState::ended;
      close_worker_fds(w);
    }
  }
}

void leave_exiting_workers(SupervisedRun& run) {
  for (Worker& w : run.workers) {
    // The pid is saved before the state changes, since an ended worker no longer counts as alive.
    if (w.alive()) exiting_workers().push_back(w.pid);
    w.state = WorkerState::ended;
  }
}

void close_worker_fds(Worker& w) {
  // Each descriptor becomes -1 once closed, so a second call, as from the supervisor's destructor,
  // cannot close a reused number.
  for (int* fd : {&w.pidfd, &w.capture_fd, &w.reader_fd}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

}  // namespace runner::detail
