#pragma once
// The files a build system names in the environment of a run: the shard status file and
// the premature-exit mark.

#include <string>

namespace runner::detail {

/// Creates `path` or updates its times; returns 0 or the errno of the failure.
int touch_file(const std::string& path);

/// Exists from construction to destruction: a process that ends in between, other than
/// by returning from the runner, leaves the file behind.
class PrematureExitMark {
 public:
  /// Creates `path` (an empty path makes an inert mark); error() tells whether it could.
  explicit PrematureExitMark(std::string path);
  /// Removes the file when this mark created it.
  ~PrematureExitMark();
  PrematureExitMark(const PrematureExitMark&) = delete;
  PrematureExitMark& operator=(const PrematureExitMark&) = delete;

  /// 0, or the errno of the failed creation.
  int error() const noexcept { return error_; }

 private:
  std::string path_;
  int error_ = 0;
};

}  // namespace runner::detail
