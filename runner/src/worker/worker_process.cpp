// The worker process.

#include "worker/worker_process.hpp"

#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "core/runtime_private.hpp"
#include "worker/capture_file.hpp"
#include "worker/case_run.hpp"
#include "worker/thread_state.hpp"

namespace runner::detail {
namespace {

/// A case that ran this long has its result shown at once rather than at the supervisor's
/// next look.
constexpr std::int64_t slow_case_ns = 1'000'000;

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
  if (::getppid() != start.supervisor) ::_exit(101);
  // A terminal's signals reach the whole process group; the supervisor decides.
  std::signal(SIGINT, SIG_IGN);
  std::signal(SIGTERM, SIG_IGN);
  std::signal(SIGHUP, SIG_IGN);
  WorkerSlot& slot = board.slot(start.slot);
  slot.pid.store(static_cast<std::int32_t>(::getpid()), std::memory_order_relaxed);
  install_worker_hooks(slot, config.fail_fast ? &board : nullptr);
  use_failure_note_flag(&board.failure_noted());
  if (start.capture_fd >= 0) {
    // Everything written to the standard descriptors, by any means and by any process the
    // case starts, lands in the capture file, in order.
    ::dup2(start.capture_fd, STDOUT_FILENO);
    ::dup2(start.capture_fd, STDERR_FILENO);
    // Line by line, as on a terminal: a case that crashes keeps every line it finished.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  }
  std::uint64_t output_at = start.capture_fd >= 0 ? capture_end(start.capture_fd) : 0;

  while (const std::optional<std::size_t> taken = board.take()) {
    const std::size_t position = *taken;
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

    const std::uint64_t output_end = start.capture_fd >= 0 ? capture_end(start.capture_fd) : output_at;
    record.outcome = static_cast<std::uint8_t>(end.outcome);
    record.output_begin = output_at;
    record.output_size = static_cast<std::uint32_t>(output_end - output_at);
    if (end.time) {
      record.has_time = 1;
      record.time_ns = end.time->count();
    }
    if (!end.message.empty()) {
      const auto [offset, size] = board.keep_message(end.message);
      record.message_offset = offset;
      record.message_size = size;
    }
    if (config.workers > 1) record.sequence = board.next_sequence();
    const bool failed = end.outcome != Outcome::ok && end.outcome != Outcome::ignored;
    if (failed && config.fail_fast) board.stop();  // before the result: no case starts after it
    record.state.store(RecordState::done, std::memory_order_release);
    slot.running.store(0, std::memory_order_release);
    output_at = output_end;
    if (board_clock_ns() - since >= slow_case_ns) wake(start.wake_fd);
  }
  // Nothing of this process may reach the output after this point.
  std::fflush(nullptr);
  slot.finished.store(1, std::memory_order_release);
  wake(start.wake_fd);
  // No destructors: what this process shares with the supervisor stays the supervisor's.
  ::_exit(0);
}

}  // namespace runner::detail
