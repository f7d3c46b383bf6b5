// The supervising process. It forks a worker process for a plan of cases (before any
// thread exists: this process never starts one), reads the frames of its events with
// poll(), and watches the board for cases past the time limit. When the worker process
// ends without finishing its plan, the board says which cases were in flight and, where
// the crash handler or the exit hook could tell, which one caused it; the plan is then
// split into steps: the culprit's decided result, the in-flight cases to run again (one
// at a time when the culprit is unknown), and the cases not yet run.

#include "supervision/supervisor.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "worker/event_frame.hpp"
#include "supervision/fault_words.hpp"
#include "supervision/stop_signals.hpp"
#include "worker/thread_state.hpp"
#include "worker/worker_board.hpp"
#include "worker/worker_process.hpp"

namespace runner::detail {
namespace {

using std::chrono::nanoseconds;

/// How long a stopped case's thread gets to copy its output into its slot.
constexpr std::int64_t output_wait_ns = 100'000'000;
/// Worker processes in a row that ended without a result or a culprit before giving up.
constexpr int fruitless_limit = 3;

// ---- the supervisor -----------------------------------------------------------------------

/// How a worker process ended.
struct ChildEnd {
  /// The worker sent its last frame: it ran its plan.
  bool done = false;
  int status = 0;
  /// The case stopped for running past the time limit.
  std::optional<std::size_t> timed_out;
  bool interrupted = false;
  /// The report could not be written, or no worker process could be started.
  bool halted = false;
  /// Results that arrived from it.
  std::size_t results = 0;
};

class Supervisor {
 public:
  Supervisor(CaseList cases, const ExecConfig& config, ReportDesk& desk)
      : cases_(cases), config_(config), desk_(desk) {}

  bool run() {
    reap_exited_workers();
    Step first;
    first.plan.resize(cases_.size());
    for (std::size_t i = 0; i < cases_.size(); ++i) first.plan[i] = i;
    first.workers = config_.workers;
    steps_.push_back(std::move(first));
    while (!steps_.empty() && !desk_.halted()) {
      if (signals_.raised() != 0) {
        interrupted_ = true;
        break;
      }
      Step step = std::move(steps_.front());
      steps_.pop_front();
      if (step.decided) {
        desk_.deliver(*step.decided);
        desk_.commit();
        continue;
      }
      if (step.plan.empty()) continue;
      WorkerBoard board(std::max<std::size_t>(1, std::min(step.workers, step.plan.size())), true);
      const ChildEnd end = run_worker_process(step, board);
      if (!end.done || end.interrupted || end.halted) settle(step, board, end);
      if (desk_.halted()) break;
    }
    reap_exited_workers();
    return interrupted_;
  }

 private:
  /// A piece of the run: a plan for one worker process, or a result decided already.
  struct Step {
    std::vector<std::size_t> plan;
    std::size_t workers = 1;
    std::optional<Finished> decided;
  };

  ChildEnd run_worker_process(const Step& step, WorkerBoard& board) {
    ChildEnd end;
    int events[2];
    if (::pipe2(events, O_CLOEXEC) != 0) return failed_to_start(end);
    int ack[2] = {-1, -1};
    const bool acknowledged = step.workers == 1 && !config_.capture;
    if (acknowledged && ::pipe2(ack, O_CLOEXEC) != 0) {
      ::close(events[0]);
      ::close(events[1]);
      return failed_to_start(end);
    }
    ExecConfig config = config_;
    config.workers = step.workers;
    std::fflush(nullptr);  // nothing buffered here may be written twice
    const pid_t supervisor = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(events[0]);
      if (acknowledged) ::close(ack[1]);
      worker_process_main(cases_, step.plan, config, board, {events[1], ack[0], supervisor});
    }
    ::close(events[1]);
    if (acknowledged) ::close(ack[0]);
    if (pid < 0) {
      ::close(events[0]);
      if (acknowledged) ::close(ack[1]);
      return failed_to_start(end);
    }

    Intake intake{step, ack[1], {}, 0};
    pollfd fds[2] = {{events[0], POLLIN, 0}, {signals_.fd(), POLLIN, 0}};
    bool open = true;
    while (open) {
      if (signals_.raised() != 0) {
        end.interrupted = true;
        break;
      }
      const int timeout = poll_timeout(board);
      const int ready = ::poll(fds, signals_.fd() >= 0 ? 2 : 1, timeout);
      if (ready < 0 && errno != EINTR) break;
      if (ready > 0 && fds[1].revents != 0) signals_.drain();
      if (ready > 0 && fds[0].revents != 0) open = read_events(events[0], intake, end);
      if (end.done) break;  // the rest of that process is its own exit
      if (desk_.halted()) {
        end.halted = true;
        break;
      }
      if (open && config_.case_timeout) {
        if ((end.timed_out = overdue(board))) break;
      }
    }
    if (open && !end.done) {
      // Stopped from here: the stopped cases first copy their output into their slots.
      if (end.timed_out) request_output(pid, board, *end.timed_out);
      if (end.interrupted) request_output(pid, board, std::nullopt);
      ::kill(pid, SIGKILL);
      // Whatever the worker sent before it was stopped still counts.
      while (read_events(events[0], intake, end)) {
      }
    }
    ::close(events[0]);
    if (acknowledged) ::close(ack[1]);
    if (end.done) {
      // Its status says nothing more, and the report need not wait while the kernel takes
      // its memory down: reaped later, without waiting.
      exited_workers().push_back(pid);
      return end;
    }
    while (::waitpid(pid, &end.status, 0) < 0 && errno == EINTR) {
    }
    return end;
  }

  /// Worker processes that finished their plans and may still be exiting.
  static std::vector<pid_t>& exited_workers() {
    static std::vector<pid_t> pids;
    return pids;
  }

  /// Reaps those that have ended by now; the others stay until a later run, or the end of
  /// this process.
  static void reap_exited_workers() {
    std::vector<pid_t>& pids = exited_workers();
    std::erase_if(pids, [](pid_t pid) {
      int status = 0;
      const pid_t got = ::waitpid(pid, &status, WNOHANG);
      return got == pid || (got < 0 && errno != EINTR);
    });
  }

  ChildEnd& failed_to_start(ChildEnd& end) {
    const std::string text =
        std::string("error: cannot start a worker process: ") + std::strerror(errno) + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
    end.halted = true;
    interrupted_ = true;  // the cases left never ran: the run cannot pass
    return end;
  }

  /// The frames of one worker process: bytes not yet read as a whole frame, and how far
  /// its plan has been announced.
  struct Intake {
    const Step& step;
    int ack_fd;
    std::string pending;
    std::size_t announced = 0;
  };

  /// Reads what is there and reports every whole frame; false at the end of the stream.
  bool read_events(int fd, Intake& intake, ChildEnd& end) {
    char buffer[64 * 1024];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) < 0 && errno == EINTR) {
    }
    if (n <= 0) return false;
    intake.pending.append(buffer, static_cast<std::size_t>(n));
    std::string_view rest = intake.pending;
    std::size_t acks = 0;
    Frame frame;
    while (take_frame(rest, frame)) {
      switch (frame.head.kind) {
        case FrameKind::started: {
          const std::size_t upto = std::min<std::size_t>(frame.head.value, intake.step.plan.size());
          for (; intake.announced < upto; ++intake.announced) {
            desk_.announce(intake.step.plan[intake.announced]);
          }
          if (frame.head.flags & frame_wants_ack) ++acks;
          break;
        }
        case FrameKind::result: {
          Finished done;
          done.index = frame.head.value;
          done.outcome = static_cast<Outcome>(frame.head.outcome);
          done.message.assign(frame.message);
          done.output.assign(frame.output);
          if (frame.head.flags & frame_has_time) done.time = nanoseconds(frame.head.time_ns);
          desk_.deliver(done);
          ++end.results;
          break;
        }
        case FrameKind::long_running: desk_.notice(frame.head.value); break;
        case FrameKind::done: end.done = true; break;
      }
    }
    intake.pending.erase(0, intake.pending.size() - rest.size());
    desk_.commit();
    for (; acks > 0 && intake.ack_fd >= 0; --acks) {
      const char byte = 0;
      while (::write(intake.ack_fd, &byte, 1) < 0 && errno == EINTR) {
      }
    }
    return true;
  }

  /// Milliseconds until the first running case reaches the time limit; -1 without one.
  int poll_timeout(WorkerBoard& board) const {
    if (!config_.case_timeout) return -1;
    const std::int64_t limit = config_.case_timeout->count();
    const std::int64_t now = board_clock_ns();
    std::int64_t wait = limit;
    for (std::size_t i = 0; i < board.size(); ++i) {
      WorkerSlot& slot = board.slot(i);
      if (slot.running.load(std::memory_order_acquire) == 0) continue;
      wait = std::min(wait, slot.since_ns.load(std::memory_order_relaxed) + limit - now);
    }
    return static_cast<int>(std::max<std::int64_t>(1, (wait + 999'999) / 1'000'000));
  }

  /// The first case running past the time limit.
  std::optional<std::size_t> overdue(WorkerBoard& board) const {
    const std::int64_t now = board_clock_ns();
    for (std::size_t i = 0; i < board.size(); ++i) {
      WorkerSlot& slot = board.slot(i);
      const std::uint64_t running = slot.running.load(std::memory_order_acquire);
      if (running == 0) continue;
      if (now - slot.since_ns.load(std::memory_order_relaxed) >= config_.case_timeout->count()) {
        return running - 1;
      }
    }
    return std::nullopt;
  }

  /// Asks the thread running case `only` (or every running case) to copy its output into
  /// its slot, and waits a little for it.
  void request_output(pid_t pid, WorkerBoard& board, std::optional<std::size_t> only) {
    std::vector<WorkerSlot*> asked;
    for (std::size_t i = 0; i < board.size(); ++i) {
      WorkerSlot& slot = board.slot(i);
      const std::uint64_t running = slot.running.load(std::memory_order_acquire);
      if (running == 0 || (only && running != *only + 1)) continue;
      if (::syscall(SYS_tgkill, pid, slot.tid.load(), output_request_signal) == 0) {
        asked.push_back(&slot);
      }
    }
    const std::int64_t give_up = board_clock_ns() + output_wait_ns;
    for (WorkerSlot* slot : asked) {
      while (slot->saved.load(std::memory_order_acquire) == 0 && board_clock_ns() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  }

  /// The slot running case `index`, or null.
  static WorkerSlot* slot_of(WorkerBoard& board, std::size_t index) {
    for (std::size_t i = 0; i < board.size(); ++i) {
      if (board.slot(i).running.load(std::memory_order_acquire) == index + 1) return &board.slot(i);
    }
    return nullptr;
  }

  /// What a stopped case had written, as far as its slot kept it.
  static std::string saved_output(const WorkerSlot* slot) {
    if (slot == nullptr || slot->saved.load(std::memory_order_acquire) == 0) return {};
    std::string output(slot->output, slot->output_size.load(std::memory_order_relaxed));
    if (output.size() == slot_output_capacity) output += "\n[output cut: only its start was kept]";
    return output;
  }

  std::optional<nanoseconds> running_time(const WorkerSlot* slot) const {
    if (slot == nullptr) return std::nullopt;
    return nanoseconds(board_clock_ns() - slot->since_ns.load(std::memory_order_relaxed));
  }

  /// After a worker process ended before finishing its plan: decides the culprit and
  /// queues what is left.
  void settle(const Step& step, WorkerBoard& board, const ChildEnd& end) {
    const std::size_t taken =
        std::min<std::size_t>(board.next().load(std::memory_order_acquire), step.plan.size());
    std::vector<std::size_t> unresolved;
    for (std::size_t j = 0; j < taken; ++j) {
      if (!desk_.reported(step.plan[j])) unresolved.push_back(step.plan[j]);
    }
    if (end.halted) {
      steps_.clear();
      return;
    }
    if (end.interrupted) {
      interrupted_ = true;
      const std::string line = interrupted_line(signals_.raised());
      for (const std::size_t index : unresolved) {
        WorkerSlot* slot = slot_of(board, index);
        Finished done = fault_result(index, saved_output(slot), line);
        done.time = running_time(slot);
        desk_.deliver(done);
      }
      desk_.commit();
      steps_.clear();
      return;
    }

    std::vector<std::size_t> suspects;
    std::vector<Finished> culprits = find_culprits(board, end, unresolved, suspects);
    const auto set_aside = [&](std::size_t index) {
      return std::any_of(culprits.begin(), culprits.end(),
                         [&](const Finished& c) { return c.index == index; }) ||
             std::find(suspects.begin(), suspects.end(), index) != suspects.end();
    };
    std::vector<std::size_t> again;
    for (const std::size_t index : unresolved) {
      if (!set_aside(index)) again.push_back(index);
    }
    std::vector<std::size_t> rest(step.plan.begin() + static_cast<std::ptrdiff_t>(taken),
                                  step.plan.end());

    const bool fruitless = culprits.empty() && suspects.empty() && end.results == 0;
    fruitless_ = fruitless ? fruitless_ + 1 : 0;
    if (fruitless_ >= fruitless_limit) {
      // The worker process keeps ending before any case does: every case left gets a
      // result rather than another try.
      again.insert(again.end(), rest.begin(), rest.end());
      for (const std::size_t index : again) {
        Finished done = fault_result(index, {}, lost_line(end.status));
        desk_.deliver(done);
      }
      desk_.commit();
      steps_.clear();
      return;
    }
    if (config_.fail_fast && (!culprits.empty() || desk_.summary().failed > 0)) rest.clear();

    std::deque<Step> next;
    if (config_.workers == 1) {
      // In order: the cases before the culprit, the culprit, then the rest.
      next.push_back(Step{std::move(again), 1, std::nullopt});
      for (Finished& c : culprits) next.push_back(Step{{}, 1, std::move(c)});
      next.push_back(Step{std::move(rest), 1, std::nullopt});
    } else {
      for (Finished& c : culprits) desk_.deliver(c);
      desk_.commit();
      // Several suspects: each runs alone, so that the one that ends its process shows.
      for (const std::size_t index : suspects) next.push_back(Step{{index}, 1, std::nullopt});
      again.insert(again.end(), rest.begin(), rest.end());
      next.push_back(Step{std::move(again), config_.workers, std::nullopt});
    }
    for (auto it = next.rbegin(); it != next.rend(); ++it) steps_.push_front(std::move(*it));
  }

  /// The failed results of the cases that ended the worker process: the one stopped for
  /// its time, else those whose slots say so (crash handler, exit hook), else the only
  /// case in flight. Several in flight and none known: they become `suspects`.
  std::vector<Finished> find_culprits(WorkerBoard& board, const ChildEnd& end,
                                      const std::vector<std::size_t>& unresolved,
                                      std::vector<std::size_t>& suspects) {
    std::vector<Finished> culprits;
    const auto add = [&](std::size_t index, WorkerSlot* slot, const std::string& line,
                         Outcome outcome) {
      Finished done = fault_result(index, saved_output(slot), line, outcome);
      done.time = running_time(slot);
      culprits.push_back(std::move(done));
    };
    if (end.timed_out && !desk_.reported(*end.timed_out)) {
      add(*end.timed_out, slot_of(board, *end.timed_out), time_limit_line(*config_.case_timeout),
          Outcome::time_failed);
      return culprits;
    }
    for (std::size_t i = 0; i < board.size(); ++i) {
      WorkerSlot& slot = board.slot(i);
      const std::uint64_t running = slot.running.load(std::memory_order_acquire);
      const SlotEnd how = slot.end.load(std::memory_order_relaxed);
      if (running == 0 || how == SlotEnd::none || desk_.reported(running - 1)) continue;
      const int value = slot.end_value.load(std::memory_order_relaxed);
      add(running - 1, &slot, how == SlotEnd::signal ? crash_line(value) : exit_line(value),
          Outcome::failed);
    }
    if (!culprits.empty()) return culprits;
    for (const std::size_t index : unresolved) {
      if (slot_of(board, index) != nullptr) suspects.push_back(index);
    }
    if (suspects.size() == 1) {
      add(suspects.front(), slot_of(board, suspects.front()), status_line(end.status),
          Outcome::failed);
      suspects.clear();
    }
    return culprits;
  }

  CaseList cases_;
  const ExecConfig& config_;
  ReportDesk& desk_;
  StopSignals signals_;
  std::deque<Step> steps_;
  bool interrupted_ = false;
  int fruitless_ = 0;
};

}  // namespace

bool supervise_cases(CaseList cases, const ExecConfig& config,
                     ReportDesk& desk) {
  return Supervisor(cases, config, desk).run();
}

}  // namespace runner::detail
