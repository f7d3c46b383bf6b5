// The supervising process. It maps the run board, forks worker processes as the run needs
// them (one at first; the others once the run lasts), and reads the board: each case's start
// as soon as its worker records it, each result once it is written, and, when a worker
// process dies, the case it was running. It learns of a death from the process itself (a
// pidfd), so a descendant that keeps the worker's descriptors delays nothing. A time limit
// ends the worker running the overdue case, or one that takes no next case; a stop signal
// ends them all. Nothing read from the board or a capture file is believed beyond what is
// possible: a case can write over either.

#include "supervision/supervisor.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "supervision/fault_words.hpp"
#include "supervision/stop_signals.hpp"
#include "worker/capture_file.hpp"
#include "worker/case_run.hpp"
#include "worker/run_board.hpp"
#include "worker/thread_state.hpp"
#include "worker/worker_process.hpp"

namespace runner::detail {
namespace {

using std::chrono::nanoseconds;

/// Longest sleep while workers run: results of quick cases and the start of a case that
/// hangs are on the console this soon.
constexpr std::int64_t look_interval_ns = 10'000'000;
/// A run still going after this long gets its further workers; a quick one forks once.
constexpr std::int64_t more_workers_after_ns = 1'000'000;
/// Worker processes in a row that died between cases before the run gives up on the rest.
constexpr int fruitless_limit = 3;
/// Delivered output is given back to the system in pieces of at least this size.
constexpr std::uint64_t release_step = 256 * 1024;
constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

/// Worker processes that ended their runs and may still be exiting: reaped later, without
/// waiting, so that the report need not wait while the kernel takes a process down.
std::vector<pid_t>& exiting_workers() {
  static std::vector<pid_t> pids;
  return pids;
}

void reap_exiting_workers() {
  std::erase_if(exiting_workers(), [](pid_t pid) {
    int status = 0;
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    return got == pid || (got < 0 && errno != EINTR);
  });
}

/// Asks the main thread of worker `pid` to take its case's name (the kernel lets a process
/// name only its own threads).
void ask_to_name(pid_t pid) { ::syscall(SYS_tgkill, pid, pid, name_request_signal()); }

void write_stderr(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

class Supervisor {
 public:
  Supervisor(CaseList cases, const ExecConfig& config, ReportDesk& desk)
      : cases_(cases), config_(config), desk_(desk), noticed_(cases.size(), false) {}

  ~Supervisor() {
    for (Worker& w : workers_) close_worker_fds(w);
    for (const int fd : {wake_fd_, ack_[0], ack_[1]}) {
      if (fd >= 0) ::close(fd);
    }
  }
  Supervisor(const Supervisor&) = delete;
  Supervisor& operator=(const Supervisor&) = delete;

  bool run() {
    reap_exiting_workers();
    if (std::none_of(cases_.begin(), cases_.end(),
                     [this](const CaseDescriptor* d) { return config_.runs(*d); })) {
      report_unrun();
      return false;
    }
    if (desk_.halted()) return false;  // the console failed already: no case starts
    slots_ = std::clamp<std::size_t>(config_.workers, 1, cases_.size());
    try {
      board_.emplace(cases_.size(), slots_);
    } catch (const std::system_error& error) {
      fail_without_board(error.code().value());
      return false;
    } catch (const std::bad_alloc&) {
      fail_without_board(ENOMEM);
      return false;
    }
    // Every record will be read here: mapped at once rather than a fault per page.
    board_->populate();
    slot_owner_.assign(slots_, none);
    named_.assign(slots_, 0);
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // One worker without capture: the case's output goes straight to the console, after
    // its name, so each start waits for the supervisor.
    if (slots_ == 1 && !config_.capture && ::pipe2(ack_, O_CLOEXEC) != 0) ack_[0] = ack_[1] = -1;
    started_at_ = board_clock_ns();
    for (;;) {
      look();
      if (!board_fault_.empty()) {
        fail_for_board();
        break;
      }
      if (desk_.halted()) {
        stop_workers(0);
        break;
      }
      if (run_over()) break;
      if (!start_needed_workers()) break;
      if (!wait()) break;
    }
    for (Worker& w : workers_) {
      if (w.alive) exiting_workers().push_back(w.pid);
      w.alive = false;
    }
    // A stop signal that came as the last result arrived still stops the run: it fails.
    return interrupted_ || signals_.raised() != 0;
  }

 private:
  struct Worker {
    pid_t pid = -1;
    int pidfd = -1;
    int capture_fd = -1;
    /// The supervisor's own reading position in the capture file (-1: reads go through
    /// capture_fd with pread only).
    int reader_fd = -1;
    /// Output up to here was delivered and its memory given back.
    std::uint64_t released_to = 0;
    /// The end of the last delivered case's output and text.
    std::uint64_t delivered_to = 0;
    std::size_t slot = 0;
    /// Not reaped yet.
    bool alive = false;
    /// Stopped by this process: for its time (a case past the limit) or with the run.
    bool stopped_for_time = false;
    bool stopped = false;
  };

  // ---- reading the board ------------------------------------------------------------------

  /// Reports what the workers recorded since the last look: finished cases (in completion
  /// order), then the start of every case running now; answers a worker waiting for its
  /// case's name to be out.
  void look() {
    if (!board_fault_.empty()) return;
    const std::uint64_t raw = board_->taken_raw();
    if (raw > cases_.size() || raw < scanned_) {
      board_fault_ = "the next case to take is " + std::to_string(raw) + " of " +
                     std::to_string(cases_.size()) +
                     (raw < scanned_ ? ", behind cases already taken" : "");
      return;
    }
    for (std::size_t s = 0; s < slots_; ++s) {
      const WorkerSlot& slot = board_->slot(s);
      if (slot.running.load(std::memory_order_acquire) > cases_.size()) {
        board_fault_ = "a worker's running case is " +
                       std::to_string(slot.running.load(std::memory_order_relaxed) - 1) + " of " +
                       std::to_string(cases_.size());
        return;
      }
      if (slot.board_fault.load(std::memory_order_acquire) != 0) {
        board_fault_ = "a worker was handed a case it had passed already";
        return;
      }
    }
    const std::size_t taken = static_cast<std::size_t>(raw);
    for (; scanned_ < taken; ++scanned_) pending_.push_back(scanned_);
    done_.clear();
    std::erase_if(pending_, [this](std::size_t p) {
      if (desk_.reported(p)) return true;
      const RecordState state = board_->record(p).state.load(std::memory_order_acquire);
      if (state != RecordState::done) {
        if (state != RecordState::waiting) {
          board_fault_ = "the record of case " + std::to_string(p) + " is in no known state";
        }
        return false;
      }
      done_.push_back(p);
      return true;
    });
    if (slots_ > 1) {
      std::sort(done_.begin(), done_.end(), [this](std::size_t a, std::size_t b) {
        return board_->record(a).sequence < board_->record(b).sequence;
      });
    }
    for (const std::size_t p : done_) {
      Finished finished = recorded_result(p);
      desk_.deliver(finished);
    }
    release_delivered();
    for (std::size_t s = 0; s < slots_; ++s) {
      const std::uint64_t running = board_->slot(s).running.load(std::memory_order_acquire);
      if (running == 0 || desk_.reported(running - 1)) continue;
      // One worker: its name goes out only after every case before it, also when the worker
      // ran on past this look's reading of the board.
      if (slots_ == 1 && (pending_.empty() || pending_.front() != running - 1)) continue;
      desk_.announce(running - 1);
    }
    desk_.commit();
    name_running_cases();
    if (ack_[1] < 0) return;
    for (std::size_t s = 0; s < slots_; ++s) {
      WorkerSlot& slot = board_->slot(s);
      if (slot.wants_ack.load(std::memory_order_acquire) == 0) continue;
      const std::uint64_t running = slot.running.load(std::memory_order_acquire);
      if (running == 0 || !desk_.announced(running - 1)) continue;
      slot.wants_ack.store(0, std::memory_order_relaxed);
      const char byte = 0;
      while (::write(ack_[1], &byte, 1) < 0 && errno == EINTR) {
      }
    }
  }

  /// Gives each worker's thread the name of the case it runs, once the case has lasted
  /// until a look: a person or a debugger that can catch a case running sees its name, and
  /// a quick case costs no system call for it.
  void name_running_cases() {
    for (std::size_t s = 0; s < slots_; ++s) {
      if (slot_owner_[s] == none) continue;
      const WorkerSlot& slot = board_->slot(s);
      const std::uint64_t running = slot.running.load(std::memory_order_acquire);
      if (running == 0 || running > cases_.size() || named_[s] == running) continue;
      ask_to_name(workers_[slot_owner_[s]].pid);
      // A case that ended meanwhile may leave the next one with its name: the next look
      // names that one.
      if (slot.running.load(std::memory_order_acquire) == running) named_[s] = running;
    }
  }

  /// The result a worker recorded, every value checked: an outcome that does not exist, a
  /// worker that was never started or a range past the capture file's end fails the case
  /// with the reason instead of being believed.
  Finished recorded_result(std::size_t position) {
    const CaseRecord& record = board_->record(position);
    const std::uint8_t outcome = record.outcome;
    if (outcome > static_cast<std::uint8_t>(Outcome::time_failed) || record.worker >= workers_.size()) {
      return fault_result(position, {}, board_line("the record of the case holds impossible values"));
    }
    Finished done;
    done.index = position;
    done.outcome = static_cast<Outcome>(outcome);
    Worker& w = workers_[record.worker];
    const std::uint64_t begin = record.output_begin;
    const std::uint64_t size = record.output_size;
    const std::uint64_t message_size = record.message_size;
    if (size > UINT64_MAX - begin || message_size > UINT64_MAX - begin - size) {
      return fault_result(position, {}, board_line("the record of the case holds impossible values"));
    }
    const bool shown = config_.keep_passing_output ||
                       (done.outcome != Outcome::ok && done.outcome != Outcome::ignored);
    bool missing = (record.flags & output_moved) != 0;
    if (shown && size > 0) {
      CaptureText output = read_from(w, begin, size);
      done.output = std::move(output.text);
      missing = missing || output.missing;
    }
    if (message_size > 0) {
      CaptureText message = read_from(w, begin + size, message_size);
      done.message = std::move(message.text);
      if (message.missing) done.message += "\n(the rest of this text was lost: " + lost_reason() + ")";
    }
    if (shown && missing) {
      if (!done.output.empty() && done.output.back() != '\n') done.output += '\n';
      done.output += moved_output_note();
      done.output += '\n';
    }
    if (begin + size + message_size > w.delivered_to) w.delivered_to = begin + size + message_size;
    if (record.has_time) done.time = nanoseconds(std::max<std::int64_t>(record.time_ns, 0));
    return done;
  }

  static std::string lost_reason() { return "the case moved or cut its capture file"; }

  CaptureText read_from(const Worker& w, std::uint64_t begin, std::uint64_t size) const {
    const bool own = w.reader_fd >= 0;
    return read_capture(own ? w.reader_fd : w.capture_fd, begin, size, own);
  }

  /// Everything a worker's capture file holds from `begin` on.
  std::string capture_from(const Worker& w, std::uint64_t begin) const {
    return read_from(w, begin, UINT64_MAX - begin).text;
  }

  /// Gives back the memory of output every report has had.
  void release_delivered() {
    for (Worker& w : workers_) {
      if (w.capture_fd < 0 || w.delivered_to < w.released_to + release_step) continue;
      release_capture(w.capture_fd, w.released_to, w.delivered_to);
      w.released_to = w.delivered_to;
    }
  }

  // ---- the run's course ---------------------------------------------------------------

  /// Whether every case has its result, or none can get one any more.
  bool run_over() {
    if (desk_.summary().passed + desk_.summary().failed + desk_.summary().ignored ==
        cases_.size()) {
      return true;
    }
    if (active_workers() > 0) return false;
    // No worker left: a case taken by a worker that died before it recorded the start has
    // no result yet, and never will from a worker.
    look();
    for (const std::size_t p : pending_) {
      Finished lost = fault_result(p, {}, lost_line(last_status_));
      desk_.deliver(lost);
    }
    pending_.clear();
    desk_.commit();
    return board_->stopped() || board_->taken() == cases_.size();
  }

  std::size_t active_workers() const {
    return static_cast<std::size_t>(std::count_if(workers_.begin(), workers_.end(),
                                                  [](const Worker& w) { return w.alive; }));
  }

  /// Starts a worker when none runs and cases wait, and the further ones once the run
  /// lasts; false when the run cannot go on.
  bool start_needed_workers() {
    if (board_->stopped() || board_->taken() >= cases_.size()) return true;
    const std::size_t active = active_workers();
    if (active > 0 && (active >= slots_ || board_clock_ns() - started_at_ < more_workers_after_ns)) {
      return true;
    }
    if (start_worker()) return true;
    if (active > 0) {
      slots_limit_ = active;  // no more to be had: go on with these
      return true;
    }
    const int error = errno;
    write_stderr(std::string("error: cannot start a worker process: ") + std::strerror(error) + "\n");
    fail_untaken(not_started_line(error));
    return false;
  }

  bool start_worker() {
    if (active_workers() >= std::min(slots_, slots_limit_)) return false;
    const std::size_t slot = static_cast<std::size_t>(
        std::find(slot_owner_.begin(), slot_owner_.end(), none) - slot_owner_.begin());
    if (slot >= slots_) return false;
    Worker w;
    w.slot = slot;
    // Without capture the file still carries failure texts.
    w.capture_fd = make_capture_file();
    if (w.capture_fd < 0) return false;
    w.reader_fd = open_capture_reader(w.capture_fd);
    const auto serial = static_cast<std::uint32_t>(workers_.size());
    std::fflush(nullptr);  // nothing buffered here may be written twice
    const pid_t supervisor = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
      worker_process_main(cases_, config_, *board_,
                          {slot, serial, w.capture_fd, wake_fd_, ack_[0], supervisor});
    }
    if (pid < 0) {
      const int error = errno;
      close_worker_fds(w);
      errno = error;
      return false;
    }
    w.pid = pid;
    w.alive = true;
    w.pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    slot_owner_[slot] = serial;
    workers_.push_back(w);
    return true;
  }

  /// Sleeps until something happens: a worker wakes this process or dies, a signal, a
  /// deadline, or the next look. False once the run was stopped by a signal.
  bool wait() {
    std::vector<pollfd>& fds = poll_fds_;
    fds.clear();
    fds.push_back({signals_.fd(), POLLIN, 0});
    fds.push_back({wake_fd_, POLLIN, 0});
    bool unwatched = false;
    for (const Worker& w : workers_) {
      if (!w.alive) continue;
      if (w.pidfd >= 0) {
        fds.push_back({w.pidfd, POLLIN, 0});
      } else {
        unwatched = true;
      }
    }
    std::int64_t timeout = watch_times();
    if (unwatched) timeout = std::min(timeout, look_interval_ns);
    const int ms = static_cast<int>(std::max<std::int64_t>(0, (timeout + 999'999) / 1'000'000));
    const int ready = ::poll(fds.data(), fds.size(), ms);
    if (signals_.raised() != 0) {
      signals_.drain();
      interrupted_ = true;
      stop_workers(signals_.raised());
      return false;
    }
    if (ready > 0 && fds[1].revents != 0) {
      std::uint64_t count = 0;
      [[maybe_unused]] const ssize_t n = ::read(wake_fd_, &count, sizeof count);
    }
    for (std::size_t i = 0; i < workers_.size(); ++i) {
      Worker& w = workers_[i];
      if (!w.alive) continue;
      int status = 0;
      const pid_t got = ::waitpid(w.pid, &status, WNOHANG);
      if (got == w.pid) ended(i, status, 0);
    }
    return true;
  }

  /// Stops the cases past the time limit, writes the long-running notices; returns the
  /// nanoseconds until the next deadline or look.
  std::int64_t watch_times() {
    const std::int64_t now = board_clock_ns();
    std::int64_t next = std::numeric_limits<std::int64_t>::max();
    const bool notices = config_.workers > 1;
    if (active_workers() > 0) next = look_interval_ns;
    if (active_workers() < slots_ && board_->taken() < cases_.size()) {
      next = std::min(next, std::max<std::int64_t>(0, started_at_ + more_workers_after_ns - now));
    }
    for (Worker& w : workers_) {
      if (!w.alive || w.stopped) continue;
      WorkerSlot& slot = board_->slot(w.slot);
      const std::uint64_t running = slot.running.load(std::memory_order_acquire);
      const std::int64_t since = slot.since_ns.load(std::memory_order_acquire);
      if (slot.running.load(std::memory_order_acquire) != running) continue;  // moved on
      const std::int64_t ran = now >= since ? now - since : 0;
      if (running == 0 || running > cases_.size()) {
        // Between cases: a worker that takes no next case (stopped, or held up by something
        // a case left behind) is ended by the limit too; without one, the run waits.
        if (!config_.case_time_limit || slot.finished.load(std::memory_order_acquire) != 0) continue;
        const std::int64_t limit = config_.case_time_limit->count();
        if (ran >= limit) {
          w.stopped = true;
          ::kill(w.pid, SIGKILL);
          next = 0;
        } else {
          next = std::min(next, limit - ran);
        }
        continue;
      }
      const std::size_t position = running - 1;
      if (config_.case_time_limit) {
        const std::int64_t limit = config_.case_time_limit->count();
        if (ran >= limit) {
          w.stopped_for_time = w.stopped = true;
          ::kill(w.pid, SIGKILL);
          next = 0;
          continue;
        }
        next = std::min(next, limit - ran);
      }
      if (notices && !noticed_[position]) {
        const std::int64_t mark = config_.long_running_notice.count();
        if (ran >= mark) {
          noticed_[position] = true;
          desk_.notice(position);
          desk_.commit();
        } else {
          next = std::min(next, mark - ran);
        }
      }
    }
    return next;
  }

  /// Worker `serial` ended with `status`: its records are read, and the case it was running
  /// fails with the reason (`stop_signal`: the run was stopped).
  void ended(std::size_t serial, int status, int stop_signal) {
    Worker& w = workers_[serial];
    w.alive = false;
    last_status_ = status;
    look();
    WorkerSlot& slot = board_->slot(w.slot);
    const std::uint64_t running = slot.running.load(std::memory_order_acquire);
    std::string crash_notice;
    if (running != 0 && running <= cases_.size() && board_fault_.empty() &&
        !desk_.reported(running - 1)) {
      const std::size_t position = running - 1;
      const std::int64_t since = slot.since_ns.load(std::memory_order_acquire);
      const std::int64_t now = board_clock_ns();
      const std::int64_t ran = now >= since ? now - since : 0;
      Outcome outcome = Outcome::failed;
      std::string line;
      if (stop_signal != 0) {
        line = interrupted_line(stop_signal);
      } else if (w.stopped_for_time) {
        line = time_limit_line(*config_.case_time_limit);
        outcome = Outcome::time_failed;
      } else if (WIFSIGNALED(status)) {
        const int stray = slot.stray_signal.load(std::memory_order_relaxed);
        line = stray != 0 ? stray_crash_line(stray) : crash_line(WTERMSIG(status));
        crash_notice = crashed_thread_line(cases_[position]->name, WTERMSIG(status));
      } else {
        line = exit_line(WIFEXITED(status) ? WEXITSTATUS(status) : status);
      }
      Finished done = fault_result(
          position, capture_from(w, slot.output_begin.load(std::memory_order_relaxed)), line, outcome);
      done.time = nanoseconds(ran);
      desk_.deliver(done);
      desk_.commit();
      // After the result's line: a console shared by both streams keeps its lines whole.
      if (!crash_notice.empty()) write_stderr(crash_notice);
      if (config_.fail_fast) board_->stop();
      fruitless_ = 0;
    } else if (slot.retiring.load(std::memory_order_acquire) != 0) {
      // Ended on purpose after a case took its descriptors: the next worker goes on.
      fruitless_ = 0;
    } else if (slot.finished.load(std::memory_order_acquire) == 0 && !w.stopped) {
      // Died between cases: keep going, unless it keeps happening.
      if (++fruitless_ >= fruitless_limit) fail_untaken(lost_line(status));
    }
    slot.running.store(0, std::memory_order_relaxed);
    slot.stray_signal.store(0, std::memory_order_relaxed);
    slot.wants_ack.store(0, std::memory_order_relaxed);
    slot.finished.store(0, std::memory_order_relaxed);
    slot.retiring.store(0, std::memory_order_relaxed);
    slot_owner_[w.slot] = none;
    named_[w.slot] = 0;
    close_worker_fds(w);
  }

  /// Ends every worker process now; `stop_signal` names the signal that stopped the run
  /// (0: the report cannot be written).
  void stop_workers(int stop_signal) {
    board_->stop();
    for (Worker& w : workers_) {
      if (!w.alive) continue;
      w.stopped = true;
      ::kill(w.pid, SIGKILL);
    }
    for (std::size_t i = 0; i < workers_.size(); ++i) {
      if (!workers_[i].alive) continue;
      int status = 0;
      while (::waitpid(workers_[i].pid, &status, 0) < 0 && errno == EINTR) {
      }
      if (stop_signal != 0) {
        ended(i, status, stop_signal);
      } else {
        workers_[i].alive = false;
        close_worker_fds(workers_[i]);
      }
    }
  }

  /// Every case not taken yet fails with `line`: no worker process can run it.
  void fail_untaken(const std::string& line) {
    board_->stop();
    for (std::size_t p = board_->taken(); p < cases_.size(); ++p) {
      if (desk_.reported(p)) continue;
      Finished done = fault_result(p, {}, line);
      desk_.deliver(done);
    }
    desk_.commit();
  }

  /// The board could not be mapped (`error`): every case fails with the reason, as when no
  /// worker process can start.
  void fail_without_board(int error) {
    write_stderr(std::string("error: cannot map the run board: ") + std::strerror(error) + "\n");
    const std::string line = no_board_line(error);
    for (std::size_t p = 0; p < cases_.size() && !desk_.halted(); ++p) {
      Finished done = config_.runs(*cases_[p]) ? fault_result(p, {}, line)
                                               : unrun_result(p, *cases_[p], config_);
      desk_.deliver(done);
    }
    desk_.commit();
  }

  /// A case wrote over the board: what it says can no longer be told from what happened. The
  /// workers are ended, and every case without a result fails with the reason.
  void fail_for_board() {
    write_stderr("error: " + board_fault_ + "; the run board was overwritten, the run stops\n");
    stop_workers(0);
    const std::string line = board_line(board_fault_);
    for (std::size_t p = 0; p < cases_.size(); ++p) {
      if (desk_.reported(p)) continue;
      Finished done = fault_result(p, {}, line);
      desk_.deliver(done);
    }
    desk_.commit();
  }

  /// Every case is ignored or never run: no worker process is needed.
  void report_unrun() {
    for (std::size_t i = 0; i < cases_.size() && !desk_.halted(); ++i) {
      Finished done = unrun_result(i, *cases_[i], config_);
      desk_.deliver(done);
    }
    desk_.commit();
  }

  static void close_worker_fds(Worker& w) {
    for (int* fd : {&w.pidfd, &w.capture_fd, &w.reader_fd}) {
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
  }

  CaseList cases_;
  const ExecConfig& config_;
  ReportDesk& desk_;
  StopSignals signals_;
  std::optional<RunBoard> board_;
  std::size_t slots_ = 1;
  std::size_t slots_limit_ = std::numeric_limits<std::size_t>::max();
  std::vector<Worker> workers_;
  std::vector<std::size_t> slot_owner_;
  /// Per slot, the running value (position + 1) whose name its worker's thread has.
  std::vector<std::uint64_t> named_;
  std::vector<bool> noticed_;
  /// Positions taken and not yet reported, and the first position not yet looked at.
  std::vector<std::size_t> pending_;
  std::size_t scanned_ = 0;
  std::vector<std::size_t> done_;
  std::vector<pollfd> poll_fds_;
  int wake_fd_ = -1;
  int ack_[2] = {-1, -1};
  std::int64_t started_at_ = 0;
  int last_status_ = 0;
  int fruitless_ = 0;
  bool interrupted_ = false;
  /// What was found impossible on the board; empty while it holds together.
  std::string board_fault_;
};

}  // namespace

bool supervise_cases(CaseList cases, const ExecConfig& config, ReportDesk& desk) {
  return Supervisor(cases, config, desk).run();
}

}  // namespace runner::detail
