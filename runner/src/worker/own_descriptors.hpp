#pragma once
// The descriptors a worker process lives by: its capture file, the supervisor's wake-up, and
// descriptors 1 and 2 leading into the capture. A case may close, replace, move or redirect
// any of them; after such a case the worker finds out, and mends what it can.

#include <sys/types.h>

#include <cstdint>

namespace runner::detail {

class OwnDescriptors {
 public:
  /// The worker's `capture_fd` and `wake_fd`, the same numbers as the supervisor's own
  /// (`supervisor`), so they can be compared with the originals.
  OwnDescriptors(pid_t supervisor, int capture_fd, int wake_fd);

  /// Whether the capture file and the wake-up are still the ones the supervisor handed out.
  bool own_intact() const;
  /// Whether descriptors 1 and 2 both lead into the capture file.
  bool standard_intact() const;
  /// Whether descriptors 1 and 2 are still one and the same (one call): a case that
  /// redirected either parted them; the output's position tells about both together.
  bool standard_together() const;
  /// Points descriptors 1 and 2 at the capture file again, at its end or at `at_least`,
  /// whichever is further; returns that position.
  std::uint64_t mend_standard(std::uint64_t at_least) const;

 private:
  /// Whether `fd` of this process is `theirs` of process `owner`.
  bool same_file(int fd, pid_t owner, int theirs) const;

  /// This process (glibc asks the kernel for getpid() every time).
  pid_t self_;
  pid_t supervisor_;
  int capture_fd_;
  int wake_fd_;
  /// The capture file's identity (for systems that cannot compare descriptors directly).
  std::uint64_t capture_device_ = 0;
  std::uint64_t capture_inode_ = 0;
};

}  // namespace runner::detail
