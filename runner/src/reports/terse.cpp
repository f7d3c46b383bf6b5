// The terse report: one character per result, failed cases on lines of their own.
#include <string>

#include "reports/finish.hpp"
#include "reports/listing.hpp"
#include "reports/reporters.hpp"

namespace runner {
namespace {

/// Characters per line before a progress note ends it.
constexpr std::size_t max_column = 87;

// Prints a coloured mark per passed or ignored case and a full line per failure. column_ counts
// the marks on the open line and returns to 0 when a progress note ends it; count_ runs on over
// the whole run against total_, which run_start must set first. state_ collects results for
// write_finish.
class TerseReporter final : public Reporter {
 public:
  TerseReporter(Sink& out, const ReportSettings& settings) : out_(out), settings_(settings) {}

  void run_start(std::size_t selected, std::optional<std::uint64_t> shuffle_seed) override {
    total_ = selected;
    std::string text = "\nrunning " + std::to_string(selected) + (selected == 1 ? " test" : " tests");
    if (shuffle_seed) text += " (shuffle seed: " + std::to_string(*shuffle_seed) + ")";
    text += '\n';
    out_.write(text);
    out_.flush();
  }


  void case_running_long(const CaseDescriptor& desc) override {
    // Ends a partly filled row first, so that the notice starts on a line of its own.
    if (column_ != 0) write_progress();
    out_.write(long_running_line(desc.name));
    out_.flush();
  }

  void case_result(const CaseResult& result) override {
    // Must precede the block below, which fills in the record that state_ holds in single_ignored.
    keep_result(state_, result, settings_.show_output);
    // The message may live in the result or only in the descriptor.
    if (result.outcome == Outcome::ignored && state_.single_ignored) {
      state_.single_ignored->output = std::string(ignore_message_of(result));
    }
    switch (result.outcome) {
      case Outcome::ok: write_short(".", green); break;
      case Outcome::ignored: write_short("i", yellow); break;
      case Outcome::failed:
      case Outcome::failed_with_message:
      case Outcome::time_failed: write_failed(result.desc.name); break;
    }
    out_.flush();
  }

  void run_end(const RunSummary& summary) override {
    write_finish(out_, state_, summary, settings_.show_output, settings_.color);
  }

  void discovered(const CaseDescriptor& desc) override { write_list_line(out_, desc); }
  void discovery_end(std::size_t, std::size_t, std::size_t) override { out_.flush(); }

 private:
  void write_colored(std::string_view text, std::string_view colour) {
    if (settings_.color) {
      out_.write(std::string(colour) + std::string(text) + std::string(reset));
    } else {
      out_.write(text);
    }
  }

  void write_short(std::string_view mark, std::string_view colour) {
    write_colored(mark, colour);
    ++count_;
    // Counts marks, not bytes, so colour codes do not shorten a row. The 87th mark of 200 cases is
    // followed by " 87/200" and a line end.
    if (++column_ == max_column) write_progress();
  }

  void write_failed(std::string_view name) {
    // Written before count_ goes up, so the note covers only the cases before this one: after 12
    // marks of 40 it reads " 12/40", and the failure becomes number 13. column_ stays 0
    // afterwards, as the failure ends its own line.
    if (column_ != 0) write_progress();
    ++count_;
    out_.write(std::string(name) + " --- ");
    write_colored("FAILED", red);
    out_.write("\n");
  }

  void write_progress() {
    // Appended piecewise: g++ 12 at -O3 misreads "lit" + std::string as overlapping copies.
    std::string line(" ");
    line.append(std::to_string(count_)).append("/").append(std::to_string(total_)).append("\n");
    out_.write(line);
    column_ = 0;
  }

  Sink& out_;
  ReportSettings settings_;
  FinishState state_;
  std::size_t total_ = 0;
  std::size_t count_ = 0;
  std::size_t column_ = 0;
};

}  // namespace

std::unique_ptr<Reporter> make_terse_reporter(Sink& out, const ReportSettings& settings) {
  return std::make_unique<TerseReporter>(out, settings);
}

}  // namespace runner
