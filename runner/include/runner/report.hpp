#pragma once
// What a run reports: where a report goes, a finished case and the counters of a run.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "case.hpp"

namespace runner {

/// Where a report goes; remembers the first write error instead of throwing.
class Sink {
 public:
  virtual ~Sink() = default;
  /// Writes all of `bytes` or records the error; later writes after an error are dropped.
  virtual void write(std::string_view bytes) = 0;
  /// Pushes buffered bytes to their destination.
  virtual void flush() {}
  /// errno of the first failed write, 0 while all writes succeeded.
  int error() const noexcept { return error_; }

 protected:
  int error_ = 0;
};

/// A sink that keeps everything in memory (golden tests, buffering reporters).
class StringSink final : public Sink {
 public:
  void write(std::string_view bytes) override { text.append(bytes); }
  std::string text;
};

/// How a case ended.
enum class Outcome { ok, failed, failed_with_message, ignored, time_failed };

/// A finished case as the reporters see it.
struct CaseResult {
  const CaseDescriptor& desc;
  Outcome outcome = Outcome::ok;
  /// Failure message (failed_with_message) or empty.
  std::string message;
  /// Everything the case wrote, including the failure report; raw bytes.
  std::string output;
  /// Execution time, present when time reporting is on.
  std::optional<std::chrono::nanoseconds> exec_time;
};

/// The counters of a finished run.
struct RunSummary {
  std::size_t total = 0;
  std::size_t passed = 0;
  std::size_t failed = 0;
  std::size_t ignored = 0;
  std::size_t measured = 0;
  std::size_t filtered_out = 0;
  std::chrono::nanoseconds elapsed{0};
  /// The run was stopped (a signal) before every selected case had a result.
  bool interrupted = false;
  /// Whether the run succeeded: no case failed and none was left unrun by a stop.
  bool succeeded() const { return failed == 0 && !interrupted; }
};

}  // namespace runner
