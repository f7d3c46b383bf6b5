#pragma once
// The files a build system names in the environment of a run: the shard status file, the
// premature-exit mark and the XML report.

#include <string>

#include "runner/report.hpp"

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

/// Removes an older report at `path` (a regular file only: a device or a pipe named there is
/// left alone), so that a run that writes none is not taken for the one that wrote it.
void remove_report_file(const std::string& path);

/// The XML report a build system asked for. Its place is checked when the run starts, but the
/// file appears only when the whole document is written: a process that a case ends, or that
/// is killed, leaves no file at all (nor an older one), and the build system writes its own.
class ReportFile {
 public:
  /// Checks that `path` can be written; error() tells whether it could.
  explicit ReportFile(std::string path);
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;

  /// 0, or the errno of the failed check.
  int error() const noexcept { return error_; }
  /// Where the reporter writes the document meanwhile.
  Sink& sink() { return document_; }
  /// Writes the document to the file; returns 0 or the errno of the failed write.
  int finish();

 private:
  std::string path_;
  int error_ = 0;
  StringSink document_;
};

}  // namespace runner::detail
