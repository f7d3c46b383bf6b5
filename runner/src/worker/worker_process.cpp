// The worker process: the pool's events become frames, batched into one write each.

#include "worker/worker_process.hpp"

#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>

#include "worker/event_frame.hpp"
#include "worker/thread_state.hpp"
#include "worker/worker_pool.hpp"

namespace runner::detail {
namespace {

/// A batch this large goes out before the next commit, so that memory stays small.
constexpr std::size_t batch_limit = 64 * 1024;
/// Room for the frames of a small run; a larger one grows the batch as it goes.
constexpr std::size_t batch_start = 4 * 1024;

class PipeEvents final : public PoolEvents {
 public:
  PipeEvents(int fd, int ack_fd) : fd_(fd), ack_fd_(ack_fd) { batch_.reserve(batch_start); }

  void started(std::size_t end) override {
    FrameHead head;
    head.kind = FrameKind::started;
    head.value = end;
    if (ack_fd_ >= 0) {
      head.flags = frame_wants_ack;
      ++acks_;
    }
    append_frame(batch_, head);
  }

  void finished(Finished& done) override {
    FrameHead head;
    head.kind = FrameKind::result;
    head.outcome = static_cast<std::uint8_t>(done.outcome);
    head.value = done.index;
    if (done.time) {
      head.flags = frame_has_time;
      head.time_ns = done.time->count();
    }
    append_frame(batch_, head, done.message, done.output);
    if (batch_.size() >= batch_limit) commit();
  }

  void long_running(std::size_t index) override {
    FrameHead head;
    head.kind = FrameKind::long_running;
    head.value = index;
    append_frame(batch_, head);
  }

  void commit() override {
    while (sending_.test_and_set(std::memory_order_acquire)) {
    }
    send();
    sending_.clear(std::memory_order_release);
    for (; acks_ > 0 && !broken_; --acks_) {
      char byte = 0;
      ssize_t n = 0;
      while ((n = ::read(ack_fd_, &byte, 1)) < 0 && errno == EINTR) {
      }
      if (n != 1) broken_ = true;
    }
  }

  bool halted() const override { return broken_; }

  /// Writes out the batch from a signal handler or exit hook on the thread that sends the
  /// events, stopped in a case: the batch is whole then, unless the watching thread is
  /// writing it, which this waits for.
  void flush_from_handler() {
    while (sending_.test_and_set(std::memory_order_acquire)) {
    }
    send();
    sending_.clear(std::memory_order_release);
  }

  /// The last frame: the plan ran to its end.
  void finish() {
    FrameHead head;
    head.kind = FrameKind::done;
    append_frame(batch_, head);
    commit();
  }

 private:
  int fd_;
  int ack_fd_;
  std::string batch_;
  std::size_t acks_ = 0;
  bool broken_ = false;
  /// Held while the batch is written: the watching thread and a handler may both do it.
  std::atomic_flag sending_;

  /// Writes the batch and empties it; only system calls, no allocation.
  void send() {
    std::size_t done = 0;
    while (!broken_ && done < batch_.size()) {
      const ssize_t n = ::write(fd_, batch_.data() + done, batch_.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && errno != EINTR) {
        broken_ = true;  // the supervisor is gone: start nothing more
      }
    }
    batch_.clear();
  }
};

PipeEvents* sending_events = nullptr;

}  // namespace

void worker_process_main(CaseList cases, std::span<const std::size_t> plan,
                         const ExecConfig& config, WorkerBoard& board,
                         const WorkerProcessSetup& setup) {
  // Ends with its supervisor, however that ends.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != setup.supervisor) ::_exit(101);
  // Ctrl-C reaches the whole process group; the supervisor decides and stops this process.
  std::signal(SIGINT, SIG_IGN);
  std::signal(SIGTERM, SIG_IGN);
  install_worker_process_hooks();
  PipeEvents events(setup.events_fd, setup.ack_fd);
  sending_events = &events;
  send_events_from_this_thread([] { sending_events->flush_from_handler(); });
  run_pool(cases, plan, config, events, board);
  // Nothing of this process may reach the output after the last frame: the supervisor
  // goes on without waiting for it to end.
  std::fflush(nullptr);
  events.finish();
  // No destructors: what this process shares with the supervisor stays the supervisor's.
  ::_exit(0);
}

}  // namespace runner::detail
