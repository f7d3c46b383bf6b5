// The JUnit report: the declaration at the start, the whole suite on one line at the end.
#include <string>
#include <vector>

#include "reports/listing.hpp"
#include "reports/reporters.hpp"
#include "reports/text.hpp"

namespace runner {
namespace {

std::string_view class_name(CaseKind kind) {
  switch (kind) {
    case CaseKind::unit: return "unit";
    case CaseKind::integration: return "integration";
    case CaseKind::documentation_example: return "doctest";
    case CaseKind::unknown: break;
  }
  return "unknown";
}

void append_attribute(std::string& xml, std::string_view name, std::string_view value) {
  xml += ' ';
  xml += name;
  xml += "=\"";
  append_xml_attribute(xml, value);
  xml += '"';
}

class JunitReporter final : public Reporter {
 public:
  explicit JunitReporter(Sink& out) : out_(out) {}

  void run_start(std::size_t, std::optional<std::uint64_t>) override {
    out_.write(R"(<?xml version="1.0" encoding="UTF-8"?>)");
  }


  // Each case is rendered at once so that only the XML, not the raw output, is kept.
  void case_result(const CaseResult& result) override {
    std::string& xml = cases_;
    xml += "<testcase";
    append_attribute(xml, "classname", class_name(result.desc.kind));
    append_attribute(xml, "name", result.desc.name);
    std::string time;
    append_seconds(time, result.exec_time.value_or(std::chrono::nanoseconds{0}));
    append_attribute(xml, "time", time);
    switch (result.outcome) {
      case Outcome::ok:
        xml += "/>";
        return;
      case Outcome::ignored:
        // Consumers count skipped cases from this child, in step with the suite's figure.
        xml += "><skipped";
        if (const auto message = ignore_message_of(result); !message.empty()) {
          append_attribute(xml, "message", message);
        }
        xml += "/></testcase>";
        return;
      case Outcome::failed: xml += R"(><failure type="assert"/>)"; break;
      case Outcome::failed_with_message:
        xml += "><failure";
        append_attribute(xml, "message", result.message);
        xml += R"( type="assert"/>)";
        break;
      case Outcome::time_failed: xml += R"(><failure type="timeout"/>)"; break;
    }
    if (!result.output.empty()) {
      xml += "<system-out>";
      append_xml_escaped(xml, result.output);
      xml += "</system-out>";
    }
    xml += "</testcase>";
  }

  void run_end(const RunSummary& summary) override {
    std::string xml = "<testsuites>";
    // A run stopped before every case ran counts one error, so that no reader takes the
    // cases it holds for the whole run.
    xml += R"(<testsuite name="test" package="test" id="0" errors=")";
    xml += summary.interrupted ? '1' : '0';
    xml += R"(" failures=")";
    xml += std::to_string(summary.failed);
    xml += R"(" tests=")";
    xml += std::to_string(summary.total);
    xml += R"(" skipped=")";
    xml += std::to_string(summary.ignored);
    xml += "\">";
    xml += cases_;
    xml += "<system-out/><system-err/></testsuite></testsuites>\n";
    out_.write(xml);
    out_.flush();
  }

  // Listing has no XML form: it is the console listing.
  void discovered(const CaseDescriptor& desc) override { write_list_line(out_, desc); }
  void discovery_end(std::size_t tests, std::size_t benchmarks, std::size_t) override {
    write_list_counts(out_, tests, benchmarks);
    out_.flush();
  }

 private:
  Sink& out_;
  std::string cases_;
};

}  // namespace

std::unique_ptr<Reporter> make_junit_reporter(Sink& out, const ReportSettings&) {
  return std::make_unique<JunitReporter>(out);
}

}  // namespace runner
