// The worker process.

#include "worker/worker_process.hpp"

#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "core/program_signals.hpp"
#include "core/runtime_private.hpp"
#include "core/thread_record.hpp"
#include "worker/capture_file.hpp"
#include "worker/case_run.hpp"
#include "worker/left_processes.hpp"
#include "worker/own_descriptors.hpp"
#include "worker/crash_hooks.hpp"

namespace runner::detail {
namespace {

/// A case that ran this long has its result shown at once rather than at the supervisor's
/// next look.
constexpr std::int64_t slow_case_ns = 1'000'000;
/// A case that ran this long may have made system calls that touched descriptors 1 and 2:
/// one more call compares them after it.
constexpr std::int64_t descriptor_check_ns = 1'000;

/// How soon a system call can return on this machine, learnt from the worker's own reads of
/// its output's end. A case that ended sooner than a quarter of the quickest call seen made
/// none: it wrote nothing, moved no descriptor, and needs no read of its output's end. The
/// quarter leaves room for the processor to speed up after the calls were timed; a read is
/// still made every `recheck_every` cases, so the quickest call stays current.
class CallFloor {
 public:
  /// Whether a case that ran `elapsed` nanoseconds could have made a system call.
  bool could_call(std::int64_t elapsed) const { return seen_ < needed || elapsed >= quickest_ / 4; }
  /// Whether it could have started a process: a clone copies a task, its credentials and
  /// its tables, far more than sixteen times the work of the quickest call on any machine
  /// (a hundred times and more where calls are cheapest).
  bool could_spawn(std::int64_t elapsed) const { return seen_ < needed || elapsed >= quickest_ * 16; }
  /// Whether this case's end is read anyway, to keep timing calls.
  bool recheck() { return ++unread_ >= recheck_every; }
  /// One call timed (a read of the output's end).
  void timed(std::int64_t took) {
    unread_ = 0;
    if (took < quickest_) quickest_ = took;
    if (seen_ < needed) ++seen_;
  }

 private:
  /// Calls timed before any case is ruled out: a cold first call must not set the floor.
  static constexpr int needed = 8;
  static constexpr int recheck_every = 64;
  std::int64_t quickest_ = INT64_MAX;
  int seen_ = 0;
  int unread_ = 0;
};

void wake(int fd) {
  const std::uint64_t one = 1;
  while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

/// Waits for the supervisor's byte; false when it is gone.
bool wait_for_ack(int fd) {
  char byte = 0;
  ssize_t n = 0;
  while ((n = ::read(fd, &byte, 1)) < 0 && errno == EINTR) {
  }
  return n == 1;
}

}  // namespace

void worker_process_main(CaseList cases, const ExecConfig& config, RunBoard& board,
                         const WorkerStart& start) {
  // Ends with its supervisor, however that ends.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != start.supervisor) ::_exit(exit_failed);
  // The case's world is the program's: a terminal's Ctrl-C ends this process as it would a
  // plain one, and the supervisor, which gets the same signal, tells the stop from a crash.
  restore_program_signals();
  board.populate();
  WorkerSlot& slot = board.slot(start.slot);
  slot.pid.store(static_cast<std::int32_t>(::getpid()), std::memory_order_relaxed);
  install_worker_hooks(slot, config.fail_fast ? &board : nullptr);
  use_failure_note_flag(&board.failure_noted());
  const OwnDescriptors own(start.supervisor, start.capture_fd, start.wake_fd);
  if (config.capture) {
    // Everything written to the standard descriptors, by any means and by any process the
    // case starts, lands in the capture file, in order.
    ::dup2(start.capture_fd, STDOUT_FILENO);
    ::dup2(start.capture_fd, STDERR_FILENO);
    // Line by line, as on a terminal: a case that crashes keeps every line it finished.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  }
  // Where the next case's output starts: the runner's own account, which a case that moves
  // the file position cannot change. Without capture only failure texts go into the file.
  std::uint64_t output_at = 0;
  if (config.capture) {
    // Output starts at 1, never 0: descriptor 1 redirected to /dev/null (position 0) then
    // reads as behind the next case's start.
    ::lseek(start.capture_fd, 1, SEEK_SET);
    output_at = 1;
  }
  // Positions are handed out in increasing order; one that is not tells of a case that
  // wrote over the board.
  std::uint64_t next_possible = 0;
  bool retire = false;
  CallFloor floor;
  LeftProcesses left;
  slot.since_ns.store(board_clock_ns(), std::memory_order_relaxed);

  while (const std::optional<std::size_t> taken = board.take()) {
    const std::size_t position = *taken;
    if (position < next_possible) {
      board.stop();
      slot.board_fault.store(1, std::memory_order_release);
      break;
    }
    next_possible = position + 1;
    const CaseDescriptor& desc = *cases[position];
    CaseRecord& record = board.record(position);
    record.worker = start.serial;
    if (!config.runs(desc)) {
      const Finished done = unrun_result(position, desc, config);
      record.outcome = static_cast<std::uint8_t>(done.outcome);
      record.output_begin = output_at;
      if (config.workers > 1) record.sequence = board.next_sequence();
      record.state.store(RecordState::done, std::memory_order_release);
      continue;
    }
    // From the case's first instruction, whatever the case before did to the name; before
    // its clock starts, so that the call is not taken for one of the case's.
    set_os_thread_name(desc.name);
    const std::int64_t since = board_clock_ns();
    slot.output_begin.store(output_at, std::memory_order_relaxed);
    slot.since_ns.store(since, std::memory_order_relaxed);
    slot.running.store(position + 1, std::memory_order_release);
    if (start.ack_fd >= 0) {
      slot.wants_ack.store(1, std::memory_order_release);
      wake(start.wake_fd);
      if (!wait_for_ack(start.ack_fd)) break;
    }

    const CaseEnd end = run_case(desc, config);
    // A process the case forked that returned into this loop is not the worker.
    if (forked_by_a_case()) ::_exit(0);
    // The case's own time tells whether it could have made a system call.
    const std::int64_t ended = board_clock_ns();
    const bool failed = end.outcome != Outcome::ok && end.outcome != Outcome::ignored;

    // The one call a case that could have written pays: where its output ends. A position
    // behind the start, or none, means the case moved or closed descriptor 1.
    std::uint64_t output_end = output_at;
    bool moved = false;
    const bool could_call = floor.could_call(ended - since);
    // A stream the case opened over its output (fdopen(dup(1))) and left unflushed: its
    // bytes are the case's. A case that made no call opened none.
    if (could_call) std::fflush(nullptr);
    if (config.capture && (could_call || failed || floor.recheck())) {
      const std::int64_t at = capture_position(STDOUT_FILENO);
      floor.timed(board_clock_ns() - ended);
      moved = at < 0 || static_cast<std::uint64_t>(at) < output_at;
      if (!moved) output_end = static_cast<std::uint64_t>(at);
    }
    const bool slow = could_call && ended - since >= descriptor_check_ns;
    // The worker's own descriptors are checked where it is about to use them: a failure
    // text goes into the capture, mending needs it, a long case's end wakes the supervisor.
    const bool own_needed = moved || failed || ended - since >= slow_case_ns ||
                            (config.capture && slow && !own.standard_together());
    if (own_needed && !own.own_intact()) {
      // The capture or the wake-up is gone or replaced: nothing written through them could
      // be trusted. This case is recorded; a fresh worker takes the next.
      retire = true;
      moved = moved || config.capture;
    } else if (config.capture && own_needed && (moved || !own.standard_intact())) {
      output_end = own.mend_standard(output_at);
      moved = true;
    }
    const std::string note = floor.could_spawn(ended - since) ? left.note_new() : std::string();
    record.outcome = static_cast<std::uint8_t>(end.outcome);
    record.flags = moved ? output_moved : 0;
    record.output_begin = output_at;
    if ((!note.empty() || !end.message.empty()) && !retire) {
      // The failure text follows the output in the capture file, whole, whatever its size,
      // after the note's line; what the case's writers add meanwhile is its output, before
      // the text, or the next case's, after it.
      if (!note.empty()) record.flags |= left_note;
      if (!config.capture) ::lseek(start.capture_fd, static_cast<off_t>(output_end), SEEK_SET);
      const PlacedText placed = place_text(
          start.capture_fd, note.empty() ? end.message : note + '\n' + end.message, output_end);
      if (config.capture) output_end = placed.at;
      record.message_size = placed.written;
      output_at = placed.at + placed.written;
    } else {
      output_at = output_end;
    }
    record.output_size = output_end - record.output_begin;
    if (end.time) {
      record.has_time = 1;
      record.time_ns = end.time->count();
    }
    if (config.workers > 1) record.sequence = board.next_sequence();
    if (failed && config.fail_fast) board.stop();  // before the result: no case starts after it
    record.state.store(RecordState::done, std::memory_order_release);
    slot.since_ns.store(ended, std::memory_order_relaxed);
    slot.running.store(0, std::memory_order_release);
    if (retire) break;
    if (board_clock_ns() - since >= slow_case_ns) wake(start.wake_fd);
  }
  // Nothing of this process may reach the output after this point.
  std::fflush(nullptr);
  if (retire) {
    slot.retiring.store(1, std::memory_order_release);
  } else {
    slot.finished.store(1, std::memory_order_release);
    wake(start.wake_fd);
  }
  // No destructors: what this process shares with the supervisor stays the supervisor's.
  ::_exit(0);
}

}  // namespace runner::detail
