// The JSON lines report: one object per line, "{ " members " }", valid for any case output.
#include <string>

#include "reports/reporters.hpp"
#include "reports/text.hpp"

namespace runner {
namespace {

/// Builds one line member by member.
class Line {
 public:
  // Key and value both go through append_json_string, which is what keeps the line valid when a
  // value holds quotes or line breaks. Returning the line itself allows the calls to be chained.
  Line& text(std::string_view key, std::string_view value) {
    start(key);
    append_json_string(line_, value);
    return *this;
  }
  Line& number(std::string_view key, std::uint64_t value) {
    start(key);
    line_ += std::to_string(value);
    return *this;
  }
  Line& boolean(std::string_view key, bool value) {
    start(key);
    line_ += value ? "true" : "false";
    return *this;
  }
  Line& seconds(std::string_view key, std::chrono::nanoseconds value) {
    start(key);
    append_seconds(line_, value);
    return *this;
  }
  // Closes the object, so a Line can be written once only and needs at least one member before
  // that. The flush after each line lets a reader follow the run as it happens.
  void write_to(Sink& out) {
    line_ += " }\n";
    out.write(line_);
    out.flush();
  }

 private:
  // An empty buffer marks the first member. Text "type" with "suite" gives { "type": "suite" and a
  // following number "test_count" of 3 adds , "test_count": 3 to it.
  void start(std::string_view key) {
    line_ += line_.empty() ? "{ " : ", ";
    append_json_string(line_, key);
    line_ += ": ";
  }
  std::string line_;
};

// All kinds of failure share one word; the "message" or "reason" member that case_result adds
// tells them apart.
std::string_view event_word(Outcome outcome) {
  switch (outcome) {
    case Outcome::ok: return "ok";
    case Outcome::ignored: return "ignored";
    default: return "failed";
  }
}

// Turns each event into one complete line and keeps nothing between events, so the lines come out
// in the order of the calls.
class JsonReporter final : public Reporter {
 public:
  JsonReporter(Sink& out, const ReportSettings& settings) : out_(out), settings_(settings) {}

  void run_start(std::size_t selected, std::optional<std::uint64_t> shuffle_seed) override {
    Line line;
    line.text("type", "suite").text("event", "started").number("test_count", selected);
    // The member is left out when there is no seed, so its presence tells a reader that the order
    // was shuffled.
    if (shuffle_seed) line.number("shuffle_seed", *shuffle_seed);
    line.write_to(out_);
  }

  void case_start(const CaseDescriptor& desc) override {
    // The temporary Line lives until the end of the full expression, so the references returned
    // along the chain stay valid up to write_to.
    Line().text("type", "test").text("event", "started").text("name", desc.name).write_to(out_);
  }

  void case_running_long(const CaseDescriptor& desc) override {
    // "timeout" is only a notice that the case is still running. A case that broke its time limit
    // is reported by case_result as "failed" with a reason.
    Line().text("type", "test").text("event", "timeout").text("name", desc.name).write_to(out_);
  }

  void case_result(const CaseResult& result) override {
    Line line;
    line.text("type", "test").text("name", result.desc.name).text("event", event_word(result.outcome));
    // Needs both the setting and a measured time; a case without one has no "exec_time" even when
    // times are reported.
    if (settings_.report_time && result.exec_time) line.seconds("exec_time", *result.exec_time);
    // Output of a passed case appears only with show_output. Other outcomes, ignored ones
    // included, show theirs whenever it is not empty.
    const bool show_stdout = result.outcome == Outcome::ok ? settings_.show_output : true;
    if (show_stdout && !result.output.empty()) line.text("stdout", result.output);
    switch (result.outcome) {
      case Outcome::failed_with_message: line.text("message", result.message); break;
      case Outcome::time_failed: line.text("reason", "time limit exceeded"); break;
      case Outcome::ignored:
        // An ignored case without a message gets no "message" member, unlike the discovery line,
        // which writes an empty one.
        if (const auto message = ignore_message_of(result); !message.empty()) {
          line.text("message", message);
        }
        break;
      default: break;
    }
    line.write_to(out_);
  }

  void run_end(const RunSummary& summary) override {
    // The closing line reuses "event" for the verdict on the whole run, and its "exec_time" does
    // not depend on report_time.
    const bool success = summary.succeeded();
    Line()
        .text("type", "suite")
        .text("event", success ? "ok" : "failed")
        .number("passed", summary.passed)
        .number("failed", summary.failed)
        .number("ignored", summary.ignored)
        .number("measured", summary.measured)
        .number("filtered_out", summary.filtered_out)
        .seconds("exec_time", summary.elapsed)
        .write_to(out_);
  }

  void discovery_start() override {
    Line().text("type", "suite").text("event", "discovery").write_to(out_);
  }

  void discovered(const CaseDescriptor& desc) override {
    // Every member is written for every case, with "" for a missing ignore message, so readers can
    // rely on a fixed set of keys.
    Line()
        .text("type", "test")
        .text("event", "discovered")
        .text("name", desc.name)
        .boolean("ignore", desc.ignored)
        .text("ignore_message", desc.ignore_message.value_or(""))
        .text("source_path", desc.source_path)
        .number("start_line", desc.start_line)
        .number("start_col", desc.start_column)
        .number("end_line", desc.end_line)
        .number("end_col", desc.end_column)
        .write_to(out_);
  }

  void discovery_end(std::size_t tests, std::size_t benchmarks, std::size_t ignored) override {
    Line()
        .text("type", "suite")
        .text("event", "completed")
        .number("tests", tests)
        .number("benchmarks", benchmarks)
        .number("total", tests + benchmarks)
        .number("ignored", ignored)
        .write_to(out_);
  }

 private:
  // Held by reference, so the sink must outlive the reporter; the settings are a copy.
  Sink& out_;
  ReportSettings settings_;
};

}  // namespace

std::unique_ptr<Reporter> make_json_reporter(Sink& out, const ReportSettings& settings) {
  return std::make_unique<JsonReporter>(out, settings);
}

}  // namespace runner
