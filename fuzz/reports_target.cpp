// The JSON lines and JUnit writers on hostile names, messages and captured output: every
// JSON line parses and reads back to the lossily decoded input, and every JUnit document
// is well-formed XML whose values read back to the input in their visible form.
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "checks.hpp"
#include "reports/reporters.hpp"
#include "targets.hpp"

namespace fuzz {
namespace {

/// Hands out the words after the first in order (then empty ones), and control bytes
/// from the first word, cyclically (then zeros).
class Input {
 public:
  // Needs at least one word, because byte() takes the front one unchecked; split_words()
  // guarantees that.
  explicit Input(std::vector<std::string> words) : words_(std::move(words)) {}

  std::string text() { return next_ < words_.size() ? words_[next_++] : std::string(); }
  bool texts_left() const { return next_ < words_.size(); }

  unsigned byte() {
    const std::string& control = words_.front();
    // Keeps the modulo below from dividing by zero.
    if (control.empty()) return 0;
    // The cast keeps bytes from 0x80 up in the range 128 to 255 where char is signed.
    return static_cast<unsigned char>(control[control_++ % control.size()]);
  }
  std::uint64_t wide() {
    std::uint64_t v = 0;
    // The first byte read ends up highest. A one-byte control word 0x01 is read eight times and
    // gives 0x0101010101010101.
    for (int k = 0; k < 8; ++k) v = v << 8 | byte();
    return v;
  }

 private:
  std::vector<std::string> words_;
  std::size_t next_ = 1;
  std::size_t control_ = 0;
};

/// One fuzzed case: the strings its descriptor views, and its result.
struct FuzzCase {
  // desc holds views into name, ignore_message and source_path, so a filled case must stay at its
  // address: moving a short string can move its characters too.
  std::string name, ignore_message, source_path, message, output;
  runner::CaseDescriptor desc;
  runner::Outcome outcome = runner::Outcome::ok;
  std::optional<std::chrono::nanoseconds> time;
  bool timed_out = false;
};

/// Text as the XML writer shows it: lossy UTF-8, with the characters that XML 1.0 cannot
/// carry (C0 controls but tab, LF and CR; U+FFFE, U+FFFF) as visible \uXXXX escapes.
std::string xml_visible(std::string_view bytes) {
  std::string out;
  for (const char32_t cp : code_points(lossy_utf8(bytes))) {
    const bool carried = cp == '\t' || cp == '\n' || cp == '\r' || (cp >= 0x20 && cp != 0xFFFE && cp != 0xFFFF);
    if (carried) {
      append_utf8(out, cp);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(cp));
      out += escape;
    }
  }
  return out;
}

// Builds one to eight cases, each from five texts and 34 control bytes, or 42 when it has a time.
// An input without texts still gives one case with empty strings. The order of the reads decides
// what a saved input means, so changing it turns that input into another test.
std::vector<std::unique_ptr<FuzzCase>> make_cases(Input& in) {
  std::vector<std::unique_ptr<FuzzCase>> cases;
  while (cases.size() < 8 && (cases.empty() || in.texts_left())) {
    // Allocated singly so that growth of the vector moves only the pointers and the views in desc
    // stay valid.
    auto c = std::make_unique<FuzzCase>();
    c->name = in.text();
    c->ignore_message = in.text();
    c->source_path = in.text();
    c->message = in.text();
    c->output = in.text();
    const unsigned bits = in.byte();
    // The views are taken only after the strings have their final contents.
    c->desc.name = c->name;
    c->desc.ignored = bits & 1;
    if (bits & 2) c->desc.ignore_message = c->ignore_message;
    c->desc.source_path = c->source_path;
    // The cast keeps the low 32 bits, so only the last four of the eight bytes read count.
    c->desc.start_line = static_cast<std::uint32_t>(in.wide());
    c->desc.start_column = static_cast<std::uint32_t>(in.wide());
    c->desc.end_line = static_cast<std::uint32_t>(in.wide());
    c->desc.end_column = static_cast<std::uint32_t>(in.wide());
    // The fields share one byte. With bits = 0x96, bit 0 is clear, so the case is not ignored; bit
    // 1 is set, so it has an ignore message; the kind is 37 & 3 = 1, integration; the outcome is 9
    // % 5 = 4; and bit 7 marks it as timed out.
    c->desc.kind = static_cast<runner::CaseKind>(bits >> 2 & 3);
    c->outcome = static_cast<runner::Outcome>((bits >> 4) % 5);
    c->timed_out = bits & 0x80;
    // The signed cast lets negative times through, from values with the top bit set.
    if (in.byte() & 1) c->time = std::chrono::nanoseconds(static_cast<std::int64_t>(in.wide()));
    cases.push_back(std::move(c));
  }
  return cases;
}

runner::CaseResult result_of(const FuzzCase& c) {
  return runner::CaseResult{c.desc, c.outcome, c.message, c.output, c.time};
}

// Cuts a report into lines and parses each as an object of its own. A raw line feed inside a
// string would cut that line short and fail the parse.
std::vector<Json> json_lines(const std::string& text) {
  // This also makes the search below succeed every time, so end is never npos.
  require(text.empty() || text.back() == '\n', "JSON report does not end with a line end");
  std::vector<Json> lines;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t end = text.find('\n', pos);
    const Json line = parse_json(std::string_view(text).substr(pos, end - pos));
    require(line.kind == Json::Kind::object, "JSON line is not an object");
    lines.push_back(line);
    pos = end + 1;
  }
  return lines;
}

// A missing member and one of another kind are reported alike; only a string is compared, in its
// decoded form.
void require_string(const Json& line, std::string_view key, std::string_view expected) {
  const Json* value = line.member(key);
  if (value == nullptr || value->kind != Json::Kind::string) {
    violated("JSON line lacks string " + std::string(key));
  }
  if (value->text != expected) violated("JSON " + std::string(key) + " does not read back to the input");
}

// Drives two reporters over the same cases, one through a run and one through a listing, and
// compares what each wrote with the input.
void check_json(const std::vector<std::unique_ptr<FuzzCase>>& cases, const runner::ReportSettings& settings,
                const runner::RunSummary& summary, std::optional<std::uint64_t> seed) {
  runner::StringSink run_sink;
  const auto run = runner::make_json_reporter(run_sink, settings);
  run->run_start(cases.size(), seed);
  // One line for the start of the run and one for its end; each case adds a start and a result,
  // and a timed-out case one more between them.
  std::size_t expected_lines = 2;
  for (const auto& c : cases) {
    run->case_start(c->desc);
    if (c->timed_out) run->case_running_long(c->desc);
    run->case_result(result_of(*c));
    expected_lines += c->timed_out ? 3 : 2;
  }
  run->run_end(summary);
  const std::vector<Json> lines = json_lines(run_sink.text);
  require(lines.size() == expected_lines, "JSON run report has the wrong number of lines");
  // Index 0 is the run's start line. If the first case timed out, its start is at 1, the
  // long-running notice at 2 and its result at 3, so the next case starts at 4.
  std::size_t at = 1;
  for (const auto& c : cases) {
    require_string(lines[at], "name", lossy_utf8(c->name));
    at += c->timed_out ? 2 : 1;
    const Json& result = lines[at++];
    require_string(result, "name", lossy_utf8(c->name));
    // A passing case shows its output only on request, any other outcome regardless; empty output
    // must leave the member out altogether.
    const bool shown = c->outcome == runner::Outcome::ok ? settings.show_output : true;
    if (shown && !c->output.empty()) {
      require_string(result, "stdout", lossy_utf8(c->output));
    } else {
      require(result.member("stdout") == nullptr, "JSON stdout shown where it should not be");
    }
    if (c->outcome == runner::Outcome::failed_with_message) {
      require_string(result, "message", lossy_utf8(c->message));
    }
  }

  runner::StringSink list_sink;
  const auto list = runner::make_json_reporter(list_sink, settings);
  list->discovery_start();
  for (const auto& c : cases) list->discovered(c->desc);
  list->discovery_end(cases.size(), 0, 0);
  const std::vector<Json> listed = json_lines(list_sink.text);
  require(listed.size() == cases.size() + 2, "JSON listing has the wrong number of lines");
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const FuzzCase& c = *cases[k];
    require_string(listed[k + 1], "name", lossy_utf8(c.name));
    require_string(listed[k + 1], "source_path", lossy_utf8(c.source_path));
    // A case without an ignore message must still have the member, as an empty string.
    require_string(listed[k + 1], "ignore_message",
                   c.desc.ignore_message ? lossy_utf8(c.ignore_message) : std::string());
    const Json* line = listed[k + 1].member("start_line");
    // Numbers keep their text in Json, so this demands the plain decimal form; 1.0 would not pass
    // for 1.
    require(line != nullptr && line->text == std::to_string(c.desc.start_line), "JSON start_line wrong");
  }
}

// Feeds the same cases through a single run without a seed or long-running notices. The sink is
// parsed only after run_end(), since the report is one document, not separate lines.
void check_junit(const std::vector<std::unique_ptr<FuzzCase>>& cases, const runner::ReportSettings& settings,
                 const runner::RunSummary& summary) {
  runner::StringSink sink;
  const auto junit = runner::make_junit_reporter(sink, settings);
  junit->run_start(cases.size(), std::nullopt);
  for (const auto& c : cases) {
    junit->case_start(c->desc);
    junit->case_result(result_of(*c));
  }
  junit->run_end(summary);
  const XmlElement root = parse_xml(sink.text);
  require(root.name == "testsuites" && root.children.size() == 1, "JUnit root is not one testsuites");
  const XmlElement& suite = root.children.front();
  // The cases come first, in the order they were run; the two further children are only counted.
  require(suite.children.size() == cases.size() + 2, "JUnit suite has the wrong number of children");
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const FuzzCase& c = *cases[k];
    const XmlElement& e = suite.children[k];
    require(e.name == "testcase", "JUnit child is not a testcase");
    const std::string* name = e.attribute("name");
    require(name != nullptr && *name == xml_visible(c.name), "JUnit name does not read back to the input");
    const bool failed = c.outcome == runner::Outcome::failed ||
                        c.outcome == runner::Outcome::failed_with_message ||
                        c.outcome == runner::Outcome::time_failed;
    if (c.outcome == runner::Outcome::failed_with_message) {
      require(!e.children.empty() && e.children[0].name == "failure", "JUnit failure missing");
      const std::string* message = e.children[0].attribute("message");
      require(message != nullptr && *message == xml_visible(c.message),
              "JUnit failure message does not read back to the input");
    }
    // Requiring exactly two children means that the other failed outcomes must also have one
    // before system-out, though its name is checked only for failures with a message.
    if (failed && !c.output.empty()) {
      require(e.children.size() == 2 && e.children[1].name == "system-out", "JUnit system-out missing");
      require(e.children[1].text == xml_visible(c.output), "JUnit system-out does not read back to the input");
    }
  }
}

}  // namespace

// Reads the settings, the seed, the elapsed time, the cases and the filtered count from one
// control stream, in that order. The seed takes its eight bytes only when bit 3 of flags is set,
// which shifts every later read.
void check_reports(std::span<const std::uint8_t> data) {
  Input in(split_words(data));
  const unsigned flags = in.byte();
  runner::ReportSettings settings;
  settings.show_output = flags & 1;
  settings.report_time = flags & 2;
  settings.multithreaded = flags & 4;
  const std::optional<std::uint64_t> seed =
      flags & 8 ? std::optional<std::uint64_t>(in.wide()) : std::nullopt;
  runner::RunSummary summary;
  summary.elapsed = std::chrono::nanoseconds(static_cast<std::int64_t>(in.wide()));
  const std::vector<std::unique_ptr<FuzzCase>> cases = make_cases(in);
  summary.total = cases.size();
  for (const auto& c : cases) {
    // The default branch takes the three failed outcomes, so passed, ignored and failed add up to
    // total.
    switch (c->outcome) {
      case runner::Outcome::ok: ++summary.passed; break;
      case runner::Outcome::ignored: ++summary.ignored; break;
      default: ++summary.failed; break;
    }
  }
  summary.filtered_out = in.byte();
  check_json(cases, settings, summary, seed);
  check_junit(cases, settings, summary);
}

}  // namespace fuzz
