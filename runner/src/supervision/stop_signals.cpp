// The stop signals' handler and its self-pipe.

#include "supervision/stop_signals.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iterator>

namespace runner::detail {
namespace {

// Catches the first stop signal, keeps its number in a global and writes a byte to a pipe, so that
// a poll on the read end wakes. The handler can reach only file-level state, so one StopSignals
// may exist at a time.
constexpr int stop_signal_numbers[] = {SIGINT, SIGTERM, SIGHUP};
volatile std::sig_atomic_t stop_signal = 0;
int wake_fd = -1;

void on_stop_signal(int sig) {
  // The handler can interrupt code that is about to read errno.
  const int saved_errno = errno;
  stop_signal = sig;
  // A second signal ends the process at once (and the worker process with it).
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  for (const int stop : stop_signal_numbers) ::sigaction(stop, &fallback, nullptr);
  if (wake_fd >= 0) {
    const char byte = 0;
    // A full pipe fails the write without blocking, and is readable anyway.
    [[maybe_unused]] const ssize_t n = ::write(wake_fd, &byte, 1);
  }
  errno = saved_errno;
}

}  // namespace

struct StopSignals::Saved {
  struct sigaction earlier[std::size(stop_signal_numbers)] {};
};

StopSignals::StopSignals() : saved_(new Saved) {
  stop_signal = 0;
  if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) fds_[0] = fds_[1] = -1;
  // Set before the handlers are installed, so the first signal finds the pipe.
  wake_fd = fds_[1];
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < std::size(stop_signal_numbers); ++i) {
    ::sigaction(stop_signal_numbers[i], &action, &saved_->earlier[i]);
  }
}

StopSignals::~StopSignals() {
  // After a signal the default actions stay in place.
  if (stop_signal == 0) {
    for (std::size_t i = 0; i < std::size(stop_signal_numbers); ++i) {
      ::sigaction(stop_signal_numbers[i], &saved_->earlier[i], nullptr);
    }
  }
  wake_fd = -1;
  for (const int fd : fds_) {
    if (fd >= 0) ::close(fd);
  }
  delete saved_;
}

int StopSignals::raised() const { return stop_signal; }

void StopSignals::drain() const {
  char buffer[16];
  // Ends when the empty non-blocking pipe makes read return -1.
  while (::read(fds_[0], buffer, sizeof buffer) > 0) {
  }
}

}  // namespace runner::detail
