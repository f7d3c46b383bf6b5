#pragma once
// Processes the cases left behind. For the run the supervisor is the subreaper of its
// workers' descendants, so a daemon that left its case's session still ends up its child;
// at the run's end every such process is ended (SIGTERM, then SIGKILL after a grace) and
// said once on standard error, with the cases that left processes running.

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace runner::detail {

struct SupervisedRun;

class LeftBehind {
 public:
  LeftBehind() = default;
  /// Gives the program back its earlier setting.
  ~LeftBehind();
  LeftBehind(const LeftBehind&) = delete;
  LeftBehind& operator=(const LeftBehind&) = delete;

  /// Adopts the run's orphans from now on, and notes the children the program had before:
  /// before the first worker starts.
  void adopt();
  /// Case `name` left processes running; `note` is its worker's note.
  void noted(std::string_view name, std::string_view note);
  /// Ends what the cases left behind, once the workers have ended or said they end; writes
  /// the notes on standard error.
  void end_all(SupervisedRun& run);

 private:
  int was_subreaper_ = 0;
  bool adopting_ = false;
  /// The program's own children at the start: never the run's to end.
  std::vector<pid_t> earlier_;
  /// Lines for standard error, and how many cases were not given one.
  std::vector<std::string> lines_;
  std::size_t unlisted_ = 0;
};

}  // namespace runner::detail
