// The build system's marker files.

#include "entry/protocol_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace runner::detail {

int touch_file(const std::string& path) {
  // Without O_TRUNC an existing file keeps its contents. Opening it does not renew its times, so
  // futimens with a null argument sets both to now.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return errno;
  // errno is read before close, which could overwrite it.
  const int error = ::futimens(fd, nullptr) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

PrematureExitMark::PrematureExitMark(std::string path) : path_(std::move(path)) {
  if (path_.empty()) return;
  const int fd =
      ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) {
    error_ = errno;
    // An empty path tells the destructor that there is nothing to remove, so a file this mark
    // could not open is left in place.
    path_.clear();
    return;
  }
  ::close(fd);
}

PrematureExitMark::~PrematureExitMark() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

void remove_report_file(const std::string& path) {
  struct stat info {};
  if (!path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
    ::unlink(path.c_str());
  }
}

ReportFile::ReportFile(std::string path) : path_(std::move(path)) {
  const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) {
    error_ = errno;
    return;
  }
  ::close(fd);
  // The open above has proved the path writable and may have created an empty file. Removing it
  // leaves no report until finish() opens the path again.
  remove_report_file(path_);
}

int ReportFile::finish() {
  const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return errno;
  const std::string& text = document_.text;
  std::size_t done = 0;
  int error = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n > 0) {
      // A write may take only part: after 4096 of 10000 bytes, the next call starts at 4096 and
      // asks for 5904.
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // A return of 0 sets no errno, so EIO stands in.
      error = n < 0 ? errno : EIO;
      break;
    }
  }
  // close may report a delayed write failure, but an earlier error is kept.
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  // Half a document would be read as a report: none is better.
  if (error != 0) remove_report_file(path_);
  return error;
}

}  // namespace runner::detail
