// The pretty report: one line per case, then the shared finish.

#include <cstdio>
#include <string>

#include "reports/finish.hpp"
#include "reports/listing.hpp"
#include "reports/reporters.hpp"

namespace runner {
namespace {

// Builds each console line in line_ and sends it to the sink with a flush, while state_ gathers
// what the closing summary needs. With one worker, case_start writes the open "test NAME ... " and
// case_result completes it; with several, case_result writes the whole line, since lines begun by
// parallel cases would mix. case_result also feeds state_ through keep_result, and run_end hands
// that to write_finish, so run_end must come last. Listing bypasses line_ and writes straight to
// the sink.
class PrettyReporter final : public Reporter {
 public:
  PrettyReporter(Sink& out, const ReportSettings& settings) : out_(out), settings_(settings) {}

  void run_start(std::size_t selected, std::optional<std::uint64_t> shuffle_seed) override {
    line_ = "\nrunning ";
    line_ += std::to_string(selected);
    line_ += selected == 1 ? " test" : " tests";
    // Tests whether a seed is present, not its value, so a seed of 0 is still printed.
    if (shuffle_seed) {
      line_ += " (shuffle seed: ";
      line_ += std::to_string(*shuffle_seed);
      line_ += ')';
    }
    line_ += '\n';
    emit();
  }

  void case_start(const CaseDescriptor& desc) override {
    if (settings_.multithreaded) return;
    // emit() leaves the old text in line_, so each line must begin with a clear or an assignment.
    line_.clear();
    append_name(desc);
    // No line end yet: the flush shows which case is running while its result is pending.
    emit();
  }

  void case_running_long(const CaseDescriptor& desc) override {
    line_ = long_running_line(desc.name);
    emit();
  }

  void case_result(const CaseResult& result) override {
    line_.clear();
    // With one worker the name is already on the console from case_start.
    if (settings_.multithreaded) append_name(result.desc);
    append_word(result);
    if (settings_.report_time && result.exec_time) append_time(*result.exec_time);
    line_ += '\n';
    emit();
    keep_result(state_, result, settings_.show_output);
  }

  void run_end(const RunSummary& summary) override {
    write_finish(out_, state_, summary, settings_.show_output, settings_.color);
  }


  void discovered(const CaseDescriptor& desc) override { write_list_line(out_, desc); }

  void discovery_end(std::size_t tests, std::size_t benchmarks, std::size_t) override {
    // The counts follow only when anything was listed.
    if (tests + benchmarks > 0) write_list_counts(out_, tests, benchmarks);
    out_.flush();
  }

 private:
  void emit() {
    out_.write(line_);
    out_.flush();
  }

  /// "test NAME ... ", with the mode of a marked case.
  void append_name(const CaseDescriptor& desc) {
    line_ += "test ";
    line_ += desc.name;
    // The first match wins, so a case that is both expected to fail and marked compile_fail shows
    // only "should fail".
    if (desc.expected_failure != ExpectedFailure::no) {
      line_ += " - should fail";
    } else if (desc.compile_fail) {
      line_ += " - compile fail";
    } else if (desc.no_run) {
      line_ += " - compile only";
    }
    line_ += " ... ";
  }

  void append_colored(std::string_view word, std::string_view colour) {
    if (settings_.color) line_ += colour;
    line_ += word;
    if (settings_.color) line_ += reset;
  }

  void append_word(const CaseResult& result) {
    switch (result.outcome) {
      case Outcome::ok:
        append_colored("ok", green);
        break;
      case Outcome::failed:
      case Outcome::failed_with_message:
        append_colored("FAILED", red);
        break;
      case Outcome::time_failed:
        append_colored("FAILED (time limit exceeded)", red);
        break;
      case Outcome::ignored:
        if (const std::string_view message = ignore_message_of(result); !message.empty()) {
          append_colored("ignored, " + std::string(message), yellow);
        } else {
          append_colored("ignored", yellow);
        }
        break;
    }
  }

  /// " <1.234s>", yellow from the warning time on and red from the critical time on.
  void append_time(std::chrono::nanoseconds time) {
    char text[48];
    std::snprintf(text, sizeof text, "<%.3fs>", static_cast<double>(time.count()) / 1e9);
    const auto millis = static_cast<std::uint64_t>(time.count() / 1'000'000);
    std::string_view colour;
    // The critical limit is tested first, because a time past it usually passes the warning limit
    // too. An unset limit never colours.
    if (settings_.time_critical_ms && millis >= *settings_.time_critical_ms) {
      colour = red;
    } else if (settings_.time_warn_ms && millis >= *settings_.time_warn_ms) {
      colour = yellow;
    }
    line_ += ' ';
    if (colour.empty()) {
      line_ += text;
    } else {
      append_colored(text, colour);
    }
  }

  // Held by reference, so the sink must outlive the reporter; the settings are copied.
  Sink& out_;
  ReportSettings settings_;
  FinishState state_;
  /// Reused for every line: no allocation per case once it has grown.
  std::string line_;
};

}  // namespace

std::unique_ptr<Reporter> make_pretty_reporter(Sink& out, const ReportSettings& settings) {
  return std::make_unique<PrettyReporter>(out, settings);
}

}  // namespace runner
