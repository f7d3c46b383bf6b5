// The deprecated log file: one plain line per result, or per listed case.
#include <cstdio>
#include <string>

#include "reports/reporters.hpp"

namespace runner {
namespace {

// Writes a plain text record of a run or a listing. For a result, result_word supplies the outcome
// with any message, and case_result adds the case's name and, if wanted, its time. Listed cases
// get a line with "test" and the name. Lines are flushed only when the run or the listing ends.
std::string result_word(const CaseResult& result) {
  switch (result.outcome) {
    case Outcome::ok: return "ok";
    case Outcome::failed: return "failed";
    case Outcome::failed_with_message: return "failed: " + result.message;
    case Outcome::time_failed: return "failed (time limit exceeded)";
    case Outcome::ignored: {
      const std::string_view message = ignore_message_of(result);
      return message.empty() ? std::string("ignored") : "ignored: " + std::string(message);
    }
  }
  // Reached only for a value outside the enumerators, which then counts as a failure.
  return "failed";
}

class LogReporter final : public Reporter {
 public:
  LogReporter(Sink& file, bool report_time) : file_(file), report_time_(report_time) {}


  void case_result(const CaseResult& result) override {
    std::string line = result_word(result);
    line += ' ';
    line += result.desc.name;
    // A case without a measured time gets no time part. Otherwise 1500000000 nanoseconds print as
    // " <1.500s>".
    if (report_time_ && result.exec_time) {
      char time[48];
      std::snprintf(time, sizeof time, " <%.3fs>",
                    static_cast<double>(result.exec_time->count()) / 1e9);
      line += time;
    }
    line += '\n';
    file_.write(line);
  }

  void run_end(const RunSummary&) override {
    file_.flush();
  }

  void discovered(const CaseDescriptor& desc) override {
    file_.write("test " + std::string(desc.name) + "\n");
  }
  void discovery_end(std::size_t, std::size_t, std::size_t) override { file_.flush(); }

 private:
  // Not owned: the sink must outlive the reporter.
  Sink& file_;
  bool report_time_;
};

}  // namespace

std::unique_ptr<Reporter> make_log_reporter(Sink& file, bool report_time) {
  return std::make_unique<LogReporter>(file, report_time);
}

}  // namespace runner
