// The supervising process. It maps the run board, forks worker processes as the run needs
// them (one at first; the others once the run lasts), and reads the board: each case's start
// as soon as its worker records it, each result once it is written, and, when a worker
// process dies, the case it was running. It learns of a death from the process itself (a
// pidfd), so a descendant that keeps the worker's descriptors delays nothing. A time limit
// ends the worker running the overdue case, or one that takes no next case; a stop signal
// ends them all. Nothing read from the board or a capture file is believed beyond what is
// possible: a case can write over either. The parts are named in supervised_run.hpp.

#include "supervision/supervisor.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "supervision/board_reading.hpp"
#include "supervision/fault_words.hpp"
#include "supervision/settling.hpp"
#include "supervision/stop_signals.hpp"
#include "supervision/supervised_run.hpp"
#include "supervision/timekeeping.hpp"
#include "supervision/worker_lives.hpp"

namespace runner::detail {
namespace {

class Supervisor {
 public:
  Supervisor(CaseList cases, const ExecConfig& config, ReportDesk& desk) : run_(cases, config, desk) {}

  ~Supervisor() {
    for (Worker& w : run_.workers) close_worker_fds(w);
    for (const int fd : {run_.wake_fd, run_.ack[0], run_.ack[1]}) {
      if (fd >= 0) ::close(fd);
    }
  }
  Supervisor(const Supervisor&) = delete;
  Supervisor& operator=(const Supervisor&) = delete;

  /// The whole run; true when a stop signal stopped it.
  bool run() {
    reap_exiting_workers();
    const ExecConfig& config = run_.config;
    if (std::none_of(run_.cases.begin(), run_.cases.end(),
                     [&](const CaseDescriptor* d) { return config.runs(*d); })) {
      report_unrun(run_);
      return false;
    }
    if (run_.desk.halted()) return false;  // the console failed already: no case starts
    if (!map_board()) return false;
    run_.left_behind.adopt();
    run_.wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    run_.stop_fds[0] = signals_.fd();
    run_.stop_fds[1] = signals_.write_fd();
    // One worker without capture: the case's output goes straight to the console, after
    // its name, so each start waits for the supervisor.
    if (run_.slots == 1 && !config.capture && ::pipe2(run_.ack, O_CLOEXEC) != 0) {
      run_.ack[0] = run_.ack[1] = -1;
    }
    run_.started_at = board_clock_ns();
    for (;;) {
      look(run_);
      if (!run_.board_fault.empty()) {
        fail_for_board(run_);
        break;
      }
      if (run_.desk.halted()) {
        end_workers(run_, nullptr, 0);
        break;
      }
      if (run_over()) {
        // Every result is in; the run ends once the workers have too (what a case left in a
        // stream is flushed by its worker at its end), or the time limit ends them.
        if (workers_done()) break;
        if (!wait()) break;
        continue;
      }
      if (!start_needed_workers()) break;
      if (!wait()) break;
    }
    run_.left_behind.end_all(run_);
    leave_exiting_workers(run_);
    // A stop signal that came as the last result arrived still stops the run: it fails.
    return run_.interrupted || signals_.raised() != 0;
  }

 private:
  /// The board for the run; false after every case failed for want of it.
  bool map_board() {
    run_.slots = std::clamp<std::size_t>(run_.config.workers, 1, run_.cases.size());
    try {
      run_.board.emplace(run_.cases.size(), run_.slots);
    } catch (const std::system_error& error) {
      fail_without_board(run_, error.code().value());
      return false;
    } catch (const std::bad_alloc&) {
      fail_without_board(run_, ENOMEM);
      return false;
    }
    // Every record will be read here: mapped at once rather than a fault per page.
    run_.board->populate();
    run_.slot_owner.assign(run_.slots, no_worker);
    return true;
  }

  /// Whether every case has its result, or none can get one any more.
  bool run_over() {
    if (run_.desk.results() == run_.cases.size()) return true;
    if (run_.active_workers() > 0) return false;
    // No worker left: a case taken by a worker that died before it recorded the start has
    // no result yet, and never will from a worker.
    look(run_);
    fail_lost(run_);
    return run_.board->stopped() || run_.board->taken() == run_.cases.size();
  }

  /// Whether every live worker has said it ends (or ends for a fresh one).
  bool workers_done() const {
    return std::all_of(run_.workers.begin(), run_.workers.end(), [&](const Worker& w) {
      if (!w.alive()) return true;
      const WorkerSlot& slot = run_.board->slot(w.slot);
      return slot.finished.load(std::memory_order_acquire) != 0 ||
             slot.retiring.load(std::memory_order_acquire) != 0;
    });
  }

  /// Starts a worker when none runs and cases wait, and the further ones once the run
  /// lasts; false when the run cannot go on.
  bool start_needed_workers() {
    if (run_.board->stopped() || run_.board->taken() >= run_.cases.size()) return true;
    const std::size_t active = run_.active_workers();
    if (active > 0 &&
        (active >= run_.slots || board_clock_ns() - run_.started_at < more_workers_after_ns)) {
      return true;
    }
    if (start_worker(run_)) return true;
    if (active > 0) {
      run_.slots_limit = active;  // no more to be had: go on with these
      return true;
    }
    const int error = errno;
    write_error_line(std::string("error: cannot start a worker process: ") + std::strerror(error) + "\n");
    fail_untaken(run_, not_started_line(error));
    return false;
  }

  /// Sleeps until something happens: a worker wakes this process or dies, a signal, a
  /// deadline, or the next look. False once the run was stopped by a signal.
  bool wait() {
    std::vector<pollfd>& fds = poll_fds_;
    fds.clear();
    fds.push_back({signals_.fd(), POLLIN, 0});
    fds.push_back({run_.wake_fd, POLLIN, 0});
    bool unwatched = false;
    for (const Worker& w : run_.workers) {
      if (!w.alive()) continue;
      if (w.pidfd >= 0) {
        fds.push_back({w.pidfd, POLLIN, 0});
      } else {
        unwatched = true;
      }
    }
    std::int64_t timeout = watch_times(run_);
    if (unwatched) timeout = std::min(timeout, look_interval_ns);
    const int ms = static_cast<int>(std::max<std::int64_t>(0, (timeout + 999'999) / 1'000'000));
    const int ready = ::poll(fds.data(), fds.size(), ms);
    if (signals_.raised() != 0) return stop_for_signal();
    if (ready > 0 && fds[1].revents != 0) {
      std::uint64_t count = 0;
      [[maybe_unused]] const ssize_t n = ::read(run_.wake_fd, &count, sizeof count);
    }
    for (std::size_t i = 0; i < run_.workers.size(); ++i) {
      if (!run_.workers[i].alive()) continue;
      int status = 0;
      if (::waitpid(run_.workers[i].pid, &status, WNOHANG) != run_.workers[i].pid) continue;
      // A terminal's signal reaches the workers and this process together, and a worker's
      // death is seen here only after this process got the signal too: a worker that it
      // ended is part of the stop, not a crash of its case.
      if (signals_.raised() != 0) {
        settle_end(run_, i, status, signals_.raised());
        return stop_for_signal();
      }
      settle_end(run_, i, status, 0);
    }
    return true;
  }

  /// A stop signal came: every worker is ended and its case reported as stopped.
  bool stop_for_signal() {
    signals_.drain();
    run_.interrupted = true;
    end_workers(run_, settle_end, signals_.raised());
    return false;
  }

  SupervisedRun run_;
  StopSignals signals_;
  std::vector<pollfd> poll_fds_;
};

}  // namespace

bool supervise_cases(CaseList cases, const ExecConfig& config, ReportDesk& desk) {
  return Supervisor(cases, config, desk).run();
}

}  // namespace runner::detail
