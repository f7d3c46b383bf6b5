// The worker's own descriptors.

#include "worker/own_descriptors.hpp"

#include <linux/kcmp.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace runner::detail {
namespace {

/// kcmp's answer: 1 same, 0 different, -1 the system cannot tell.
int compare_files(pid_t a, int fd_a, pid_t b, int fd_b) {
  const long got = ::syscall(SYS_kcmp, a, b, KCMP_FILE, fd_a, fd_b);
  if (got == 0) return 1;
  if (got > 0) return 0;
  return errno == EBADF ? 0 : -1;
}

}  // namespace

OwnDescriptors::OwnDescriptors(pid_t supervisor, int capture_fd, int wake_fd)
    : self_(::getpid()), supervisor_(supervisor), capture_fd_(capture_fd), wake_fd_(wake_fd) {
  struct stat info {};
  if (::fstat(capture_fd, &info) == 0) {
    capture_device_ = info.st_dev;
    capture_inode_ = info.st_ino;
  }
}

bool OwnDescriptors::same_file(int fd, pid_t owner, int theirs) const {
  const int same = compare_files(self_, fd, owner, theirs);
  if (same >= 0) return same == 1;
  // Without kcmp: the same file is enough (the capture file has an inode of its own).
  struct stat info {};
  if (::fstat(fd, &info) != 0) return false;
  if (theirs != capture_fd_) return true;  // the wake-up cannot be told apart this way
  return info.st_dev == capture_device_ && info.st_ino == capture_inode_;
}

bool OwnDescriptors::own_intact() const {
  return same_file(capture_fd_, supervisor_, capture_fd_) &&
         (wake_fd_ < 0 || same_file(wake_fd_, supervisor_, wake_fd_));
}

bool OwnDescriptors::standard_intact() const {
  return same_file(STDOUT_FILENO, self_, capture_fd_) && same_file(STDERR_FILENO, self_, capture_fd_);
}

bool OwnDescriptors::standard_together() const {
  const int same = compare_files(self_, STDOUT_FILENO, self_, STDERR_FILENO);
  return same >= 0 ? same == 1 : standard_intact();
}

std::uint64_t OwnDescriptors::mend_standard(std::uint64_t at_least) const {
  ::dup2(capture_fd_, STDOUT_FILENO);
  ::dup2(capture_fd_, STDERR_FILENO);
  const off_t end = ::lseek(capture_fd_, 0, SEEK_END);
  // Never behind what was handed out: the next case's output must start where it is read.
  if (end >= 0 && static_cast<std::uint64_t>(end) >= at_least) return static_cast<std::uint64_t>(end);
  ::lseek(capture_fd_, static_cast<off_t>(at_least), SEEK_SET);
  return at_least;
}

}  // namespace runner::detail
