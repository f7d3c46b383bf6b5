// Picking a report format, and the tee that feeds the log file beside the console.
#include <utility>

#include "reports/reporters.hpp"

namespace runner {
namespace {

// Chooses the reporter for a format and, where two outputs are wanted, joins two reporters into
// one. The tee passes each event to the first reporter and then to the second, with the same
// arguments, so both see the same sequence. It owns both and calls them without a null test, so
// neither may be null. An event added to Reporter needs a forwarding method here, or the pair will
// not receive it.
class TeeReporter final : public Reporter {
 public:
  TeeReporter(std::unique_ptr<Reporter> first, std::unique_ptr<Reporter> second)
      : first_(std::move(first)), second_(std::move(second)) {}

  void run_start(std::size_t selected, std::optional<std::uint64_t> shuffle_seed) override {
    first_->run_start(selected, shuffle_seed);
    second_->run_start(selected, shuffle_seed);
  }
  void case_start(const CaseDescriptor& desc) override {
    first_->case_start(desc);
    second_->case_start(desc);
  }
  void case_running_long(const CaseDescriptor& desc) override {
    first_->case_running_long(desc);
    second_->case_running_long(desc);
  }
  void case_result(const CaseResult& result) override {
    first_->case_result(result);
    second_->case_result(result);
  }
  void run_end(const RunSummary& summary) override {
    first_->run_end(summary);
    second_->run_end(summary);
  }
  void discovery_start() override {
    first_->discovery_start();
    second_->discovery_start();
  }
  void discovered(const CaseDescriptor& desc) override {
    first_->discovered(desc);
    second_->discovered(desc);
  }
  void discovery_end(std::size_t tests, std::size_t benchmarks, std::size_t ignored) override {
    first_->discovery_end(tests, benchmarks, ignored);
    second_->discovery_end(tests, benchmarks, ignored);
  }

 private:
  std::unique_ptr<Reporter> first_;
  std::unique_ptr<Reporter> second_;
};

}  // namespace

std::unique_ptr<Reporter> make_reporter(Format format, Sink& out, const ReportSettings& settings) {
  switch (format) {
    case Format::terse: return make_terse_reporter(out, settings);
    case Format::json: return make_json_reporter(out, settings);
    case Format::junit: return make_junit_reporter(out, settings);
    // Pretty leaves the switch and shares the return below, which also gives a result for a value
    // outside the enumerators. With no default label, compilers can warn when a new format is not
    // handled.
    case Format::pretty: break;
  }
  return make_pretty_reporter(out, settings);
}

std::unique_ptr<Reporter> make_tee_reporter(std::unique_ptr<Reporter> first,
                                            std::unique_ptr<Reporter> second) {
  return std::make_unique<TeeReporter>(std::move(first), std::move(second));
}

// The result's own message wins, then the descriptor's, then an empty view. The view may point
// into `result`, so it must not be used after the result is gone.
std::string_view ignore_message_of(const CaseResult& result) {
  if (!result.message.empty()) return result.message;
  return result.desc.ignore_message.value_or(std::string_view());
}

std::string_view logfile_warning() { return "warning: `--logfile` is deprecated"; }

}  // namespace runner
