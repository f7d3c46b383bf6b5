#pragma once
// SIGINT, SIGTERM and SIGHUP (a closed terminal) during a supervised run: the first one is noted and wakes poll() up
// through a pipe; a second one ends the process at once.

namespace runner::detail {

class StopSignals {
 public:
  /// Installs the handlers; the destructor puts the earlier ones back after a quiet run.
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  /// Readable after a signal; -1 when the pipe could not be made.
  int fd() const { return fds_[0]; }
  /// The pipe's end the handler writes to.
  int write_fd() const { return fds_[1]; }
  /// The signal that arrived, or 0.
  int raised() const;
  /// Empties the pipe.
  void drain() const;

 private:
  int fds_[2] = {-1, -1};
  struct Saved;
  Saved* saved_ = nullptr;
};

}  // namespace runner::detail
