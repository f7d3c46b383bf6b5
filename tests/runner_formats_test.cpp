// Report formats on a fixed fixture of finished results: golden files, and JUnit and JSON
// checked by real strict consumers, whatever bytes the cases wrote.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>
#include <string>
#include <vector>

#include "reports/listing.hpp"
#include "reports/reporters.hpp"
#include "runner/report.hpp"
#include "reports/text.hpp"
#include "run_command.hpp"

namespace runner {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// Everything a misbehaving case could write: markup, CDATA end, controls, NUL, broken UTF-8.
const std::string hostile_raw = std::string(
    "\nquote:\" backslash:\\ cdata-end:]]> tag:<x a='1'/> amp:&amp; esc:\x1b[31mred\x1b[0m nul:") +
    '\0' + " bad:\xff\xc3( cut:\xe2\x82 cr:\r tab:\t del:\x7f nonchar:\xef\xbf\xbe ok:\xc3\xa9\n";
// The same read as UTF-8, each invalid sequence replaced.
const std::string hostile_lossy = std::string(
    "\nquote:\" backslash:\\ cdata-end:]]> tag:<x a='1'/> amp:&amp; esc:\x1b[31mred\x1b[0m nul:") +
    '\0' + " bad:\xef\xbf\xbd\xef\xbf\xbd( cut:\xef\xbf\xbd cr:\r tab:\t del:\x7f nonchar:\xef\xbf\xbe ok:\xc3\xa9\n";
// What an XML consumer reads back: characters XML cannot carry appear as visible escapes.
const std::string hostile_in_xml =
    "\nquote:\" backslash:\\ cdata-end:]]> tag:<x a='1'/> amp:&amp; esc:\\u001b[31mred\\u001b[0m "
    "nul:\\u0000 bad:\xef\xbf\xbd\xef\xbf\xbd( cut:\xef\xbf\xbd cr:\r tab:\t del:\x7f "
    "nonchar:\\ufffe ok:\xc3\xa9\n";

// Builds a one-line case location: start and end share the line, and the end column is the start
// column plus the name's length, so "alpha_pass" (10 characters) runs from column 4 to column 14.
// The path holds one backslash, which a JSON string has to escape.
CaseDescriptor descriptor(std::string_view name, std::uint32_t line) {
  CaseDescriptor d;
  d.name = name;
  d.source_path = "tests\\cli_parse.cpp";
  d.start_line = line;
  d.start_column = 4;
  d.end_line = line;
  d.end_column = static_cast<std::uint32_t>(4 + name.size());
  d.kind = CaseKind::integration;
  return d;
}

/// Six cases covering every outcome; results arrive in completion order, not name order.
struct Fixture {
  CaseDescriptor pass = descriptor("alpha_pass", 12);
  // Quotes, an ampersand and angle brackets in a name must be escaped in XML attributes and JSON
  // strings, while the console and log formats print them as they are.
  CaseDescriptor hostile = descriptor("beta_hostile \"<&>\" output", 24);
  CaseDescriptor ignored = descriptor("gamma_ignored", 36);
  CaseDescriptor message = descriptor("delta_returned_status", 52);
  CaseDescriptor slow = descriptor("epsilon_slow", 68);
  CaseDescriptor chatty = descriptor("zeta_chatty", 80);

  Fixture() {
    ignored.ignored = true;
    ignored.ignore_message = "waits for \"live\"";
  }

  // Each row gives the case, its outcome, a failure text, the captured output and the time. The
  // expected texts below depend on this order and on the odd times: 2500 us rounds to <0.003s> in
  // the log but stays 0.0025 in JUnit.
  std::vector<CaseResult> results() const {
    std::vector<CaseResult> r;
    r.push_back({chatty, Outcome::ok, "", "hello <world> & \"friends\"\n", microseconds(2500)});
    r.push_back({hostile, Outcome::failed, "", hostile_raw, milliseconds(12)});
    r.push_back({pass, Outcome::ok, "", "", microseconds(1001)});
    // An ignored case never ran, so it has no time at all, which is different from a time of zero:
    // the log prints no time for it even when times are on.
    r.push_back({ignored, Outcome::ignored, "", "", std::nullopt});
    // This case fails through its text alone and has no output. Its 5 ns show that a tiny time is
    // kept in JUnit, though the log rounds it to <0.000s>.
    r.push_back({message, Outcome::failed_with_message,
                 "the test returned a termination value with a non-zero status code (2) which "
                 "indicates a failure",
                 "", nanoseconds(5)});
    r.push_back({slow, Outcome::time_failed, "", "took long\n", milliseconds(1500)});
    return r;
  }

  // Written by hand, so it must be kept in step with results(): alpha and zeta pass, beta, delta
  // and epsilon fail, gamma is ignored, and 2 + 3 + 1 = 6. The 37 filtered-out cases are not part
  // of the total.
  static RunSummary summary() {
    RunSummary s;
    s.total = 6;
    s.passed = 2;
    s.failed = 3;
    s.ignored = 1;
    s.filtered_out = 37;
    s.elapsed = milliseconds(1234);
    return s;
  }

  // The pointers lead into this fixture, so they are valid only while it lives and is not moved.
  // The order is the one in which cases are started and listed.
  std::vector<const CaseDescriptor*> registry() const {
    return {&pass, &hostile, &ignored, &message, &slow, &chatty};
  }
};

/// Feeds the fixture's run through `reporter` as run.cpp would.
void drive_run(Reporter& reporter, const Fixture& f, std::optional<std::uint64_t> seed = {}) {
  reporter.run_start(6, seed);
  // All six cases start before the first result arrives, as can happen with several workers, so a
  // reporter must not assume that a result belongs to the case started last.
  for (const auto* d : f.registry()) reporter.case_start(*d);
  reporter.case_running_long(f.slow);
  for (const auto& r : f.results()) reporter.case_result(r);
  reporter.run_end(Fixture::summary());
}

// Discovery has its own calls, separate from those of a run. The 6 and the 0 passed at the end are
// the counts that the JUnit listing prints as "6 tests, 0 benchmarks".
void drive_list(Reporter& reporter, const Fixture& f) {
  reporter.discovery_start();
  for (const auto* d : f.registry()) reporter.discovered(*d);
  reporter.discovery_end(6, 0, 1);
}

// Binary mode keeps carriage returns and other bytes as they are. A file that cannot be opened
// reads as an empty string, which is why expect_golden checks that the file exists first.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Writes by length, so NUL bytes inside the text are kept. The temporary stream closes at the end
// of the statement, so a reader or child process started next sees the whole file.
void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

/// Compares with tests/golden/formats/NAME; UPDATE_GOLDEN=1 rewrites the file instead.
void expect_golden(const std::string& name, const std::string& actual) {
  const auto path = std::filesystem::path(CLI_PARSE_SOURCE_DIR) / "tests/golden/formats" / name;
  // Only the variable's presence counts: UPDATE_GOLDEN=0 or an empty value rewrites the file too.
  // The comparison below then reads back what was just written, so an update run says nothing
  // about whether the output is right.
  if (std::getenv("UPDATE_GOLDEN") != nullptr) write_file(path, actual);
  // A failed ASSERT returns from this helper only; the calling test goes on to its next check.
  ASSERT_TRUE(std::filesystem::exists(path)) << path;
  EXPECT_EQ(actual, read_file(path)) << "golden " << name;
}

// Fields not set here keep their defaults. Tests that need another worker mode or time thresholds
// change the returned copy.
ReportSettings settings(bool show_output, bool report_time, bool color = false) {
  ReportSettings s;
  s.color = color;
  s.show_output = show_output;
  s.report_time = report_time;
  return s;
}

// --- console formats ---------------------------------------------------------------------

TEST(RunnerTerse, FixtureRunMatchesGolden) {
  const Fixture f;
  StringSink plain;
  drive_run(*make_terse_reporter(plain, settings(true, false)), f);
  expect_golden("terse_run.txt", plain.text);

  StringSink colored;
  // Goes through the format switch instead of the direct factory, and puts colour, a shuffle seed
  // and hidden output into one golden file.
  drive_run(*make_reporter(Format::terse, colored, settings(false, false, true)), f, 99);
  expect_golden("terse_run_color.txt", colored.text);
}

TEST(RunnerConsole, HeaderSaysOneTestOrSeveral) {
  const std::tuple<std::size_t, std::optional<std::uint64_t>, std::string> rows[] = {
      {0, std::nullopt, "\nrunning 0 tests\n"},
      {1, std::nullopt, "\nrunning 1 test\n"},
      {2, std::nullopt, "\nrunning 2 tests\n"},
      {3, 17, "\nrunning 3 tests (shuffle seed: 17)\n"},
  };
  // Both console formats must print the same header, so one table serves them.
  for (const Format format : {Format::pretty, Format::terse}) {
    for (const auto& [count, seed, header] : rows) {
      StringSink out;
      // Nothing but run_start is called, so the header has to reach the sink at once and not wait
      // for a first result or the end of the run.
      make_reporter(format, out, settings(false, false))->run_start(count, seed);
      EXPECT_EQ(out.text, header);
    }
  }
}

// The long-running notice ends the pending progress marks first, then stands on its own line.
TEST(RunnerTerse, LongRunningNoticeOnALineOfItsOwn) {
  const Fixture f;
  StringSink out;
  auto reporter = make_terse_reporter(out, settings(false, false));
  reporter->run_start(3, std::nullopt);
  reporter->case_result({f.pass, Outcome::ok, "", "", std::nullopt});
  reporter->case_result({f.chatty, Outcome::ok, "", "", std::nullopt});
  reporter->case_running_long(f.slow);
  reporter->case_result({f.slow, Outcome::ok, "", "", std::nullopt});
  // Two results give "..", then the notice closes that line with " 2/3", the results so far out of
  // the total, and stands alone. The third result starts a new line of marks; run_end is not
  // called, so nothing follows its dot.
  EXPECT_EQ(out.text,
            "\nrunning 3 tests\n.. 2/3\ntest epsilon_slow has been running for over 60 seconds\n.");
}

// Several workers: a case's line is written whole when its result comes (the default); one
// worker: its name when it starts, the result word when it ends.
TEST(RunnerPretty, FixtureRunMatchesGoldenForSeveralWorkersAndForOne) {
  const Fixture f;
  StringSink several;
  drive_run(*make_pretty_reporter(several, settings(true, false)), f);
  expect_golden("pretty_run.txt", several.text);

  ReportSettings one = settings(true, false);
  // With one worker, starts and results must alternate as below, because the result word completes
  // the line that case_start opened.
  one.multithreaded = false;
  StringSink alone;
  auto reporter = make_pretty_reporter(alone, one);
  reporter->run_start(2, std::nullopt);
  reporter->case_start(f.pass);
  reporter->case_result({f.pass, Outcome::ok, "", "", std::nullopt});
  reporter->case_start(f.slow);
  // The notice arrives while the line with this case's name is still waiting for its result word;
  // the golden file fixes how the two are kept apart.
  reporter->case_running_long(f.slow);
  reporter->case_result({f.slow, Outcome::failed, "", "", std::nullopt});
  RunSummary s;
  s.total = 2;
  s.passed = 1;
  s.failed = 1;
  reporter->run_end(s);
  expect_golden("pretty_run_one_worker.txt", alone.text);
}

// Case times only when asked for: yellow from the warning time on, red from the critical
// time on, each bound included.
TEST(RunnerPretty, TimesOnlyWhenAskedColouredFromEachThreshold) {
  const Fixture f;
  StringSink plain;
  drive_run(*make_pretty_reporter(plain, settings(false, false)), f);
  // epsilon_slow takes 1500 ms, so its time would show up here if times were printed without being
  // asked for.
  EXPECT_EQ(plain.text.find("<1.500s>"), std::string::npos) << plain.text;

  ReportSettings timed = settings(false, true, true);
  // With these limits the fixture covers three ranges: alpha_pass at 1.001 ms is below both,
  // zeta_chatty at 2.5 ms is over the warning only, and beta_hostile at 12 ms sits exactly on the
  // critical limit.
  timed.time_warn_ms = 2;       // zeta_chatty: 2.5 ms
  timed.time_critical_ms = 12;  // beta_hostile: 12 ms
  StringSink coloured;
  drive_run(*make_pretty_reporter(coloured, timed), f);
  EXPECT_NE(coloured.text.find("ok\x1b[0m \x1b[33m<0.003s>\x1b[0m\n"), std::string::npos)
      << coloured.text;
  // 12 ms is past the warning limit as well, so this also checks that red wins over yellow.
  EXPECT_NE(coloured.text.find("FAILED\x1b[0m \x1b[31m<0.012s>\x1b[0m\n"), std::string::npos)
      << coloured.text;
  EXPECT_NE(coloured.text.find("ok\x1b[0m <0.001s>\n"), std::string::npos) << "below both";
}

TEST(RunnerTerse, ProgressNotesBreakLongLinesAndFailures) {
  std::vector<std::string> names;
  // The list of names is finished before the first descriptor is made. descriptor() takes a view
  // of the name, and a vector that still grows could move the strings such a view points to.
  for (int i = 0; i < 200; ++i) names.push_back("case_" + std::to_string(1000 + i));
  std::vector<CaseDescriptor> descs;
  for (const auto& n : names) descs.push_back(descriptor(n, 1));

  StringSink out;
  auto reporter = make_terse_reporter(out, settings(false, false));
  reporter->run_start(descs.size(), std::nullopt);
  RunSummary summary;
  summary.total = descs.size();
  for (std::size_t i = 0; i < descs.size(); ++i) {
    // Failures at the start of a line, in the middle of one, and twice in a row.
    const bool fail = i == 0 || i == 100 || i == 101 || i == 199;
    // Ignores 7, 57, 107 and 157, none of which is a failure. With the four failures that leaves
    // 192 passed of 200, enough marks to need several lines.
    const bool ignore = i % 50 == 7;
    const Outcome o = fail ? Outcome::failed : ignore ? Outcome::ignored : Outcome::ok;
    reporter->case_result({descs[i], o, "", "", std::nullopt});
    (fail ? summary.failed : ignore ? summary.ignored : summary.passed)++;
  }
  reporter->run_end(summary);
  expect_golden("terse_progress.txt", out.text);
}

TEST(RunnerTerse, SingleIgnoredCaseAndListing) {
  const Fixture f;
  StringSink out;
  auto reporter = make_terse_reporter(out, settings(false, false));
  reporter->run_start(1, std::nullopt);
  reporter->case_result({f.ignored, Outcome::ignored, "", "", std::nullopt});
  RunSummary s;
  s.total = 1;
  s.ignored = 1;
  // Filtered-out cases are reported beside the total, which stays at 1.
  s.filtered_out = 5;
  reporter->run_end(s);
  expect_golden("terse_single_ignored.txt", out.text);

  StringSink listed;
  drive_list(*make_terse_reporter(listed, settings(false, false)), f);
  // The terse listing prints names unescaped, lists the ignored case like the others and ends
  // without a line of counts.
  EXPECT_EQ(listed.text,
            "alpha_pass: test\nbeta_hostile \"<&>\" output: test\ngamma_ignored: test\n"
            "delta_returned_status: test\nepsilon_slow: test\nzeta_chatty: test\n");
}

TEST(RunnerListing, CountsFollowAnEmptyLineOnlyWhenSomethingWasListed) {
  // Only a count of exactly 1 takes the singular, on each side separately; 0 is plural. When both
  // counts are 0 nothing is written, not even the empty line.
  const std::vector<std::tuple<std::size_t, std::size_t, std::string>> cases = {
      {43, 0, "\n43 tests, 0 benchmarks\n"},
      {1, 1, "\n1 test, 1 benchmark\n"},
      {0, 2, "\n0 tests, 2 benchmarks\n"},
      {0, 0, ""},
  };
  for (const auto& [tests, benchmarks, expected] : cases) {
    StringSink out;
    write_list_counts(out, tests, benchmarks);
    EXPECT_EQ(out.text, expected);
  }
  const Fixture f;
  StringSink junit_list;
  drive_list(*make_junit_reporter(junit_list, settings(false, false)), f);
  // 17 is the length of "alpha_pass: test" with its newline, and 23 below is the length of the
  // closing counts with the newline before them. Change the numbers together with the texts.
  EXPECT_EQ(junit_list.text.substr(0, 17), "alpha_pass: test\n") << "JUnit lists like the console";
  EXPECT_EQ(junit_list.text.substr(junit_list.text.size() - 23), "\n6 tests, 0 benchmarks\n");
}

TEST(RunnerLog, OneLinePerResultOrListedCase) {
  const Fixture f;
  StringSink timed;
  drive_run(*make_log_reporter(timed, true), f);
  // Starts and the long-running notice leave no line, so the log follows the order of results. A
  // failure text or ignore reason stands between the outcome and the name, and captured output is
  // not logged.
  EXPECT_EQ(timed.text,
            "ok zeta_chatty <0.003s>\n"
            "failed beta_hostile \"<&>\" output <0.012s>\n"
            "ok alpha_pass <0.001s>\n"
            "ignored: waits for \"live\" gamma_ignored\n"
            "failed: the test returned a termination value with a non-zero status code (2) which "
            "indicates a failure delta_returned_status <0.000s>\n"
            "failed (time limit exceeded) epsilon_slow <1.500s>\n");

  StringSink plain;
  drive_run(*make_log_reporter(plain, false), f);
  EXPECT_EQ(plain.text.substr(0, 14), "ok zeta_chatty") ;
  // The first "<" in the log must be the one inside beta_hostile's name. A time on the zeta_chatty
  // line before it would put one earlier.
  EXPECT_EQ(plain.text.find('<'), plain.text.find("<&>")) << "no times without time reporting";

  StringSink listed;
  drive_list(*make_log_reporter(listed, false), f);
  EXPECT_EQ(listed.text.substr(0, 16), "test alpha_pass\n");
  // Six newlines for six cases: the log listing adds no counts.
  EXPECT_EQ(std::count(listed.text.begin(), listed.text.end(), '\n'), 6);
}

TEST(RunnerTee, BothReportersSeeEverything) {
  const Fixture f;
  StringSink console;
  StringSink file;
  auto tee = make_tee_reporter(make_terse_reporter(console, settings(false, false)),
                               make_log_reporter(file, false));
  drive_run(*tee, f);
  // A second run with the terse reporter alone gives the reference text, so the tee must neither
  // drop, repeat nor reorder a call on the console side.
  StringSink console_alone;
  drive_run(*make_terse_reporter(console_alone, settings(false, false)), f);
  EXPECT_EQ(console.text, console_alone.text);
  EXPECT_EQ(std::count(file.text.begin(), file.text.end(), '\n'), 6);
  EXPECT_EQ(logfile_warning(), "warning: `--logfile` is deprecated");
}

// --- JSON lines ----------------------------------------------------------------------------

TEST(RunnerJson, FixtureRunAndListMatchGolden) {
  const Fixture f;
  StringSink full;
  drive_run(*make_json_reporter(full, settings(true, true)), f, 42);
  expect_golden("json_run.jsonl", full.text);

  StringSink plain;
  // The second run goes through the format switch with output and times turned off and no seed, so
  // the two golden files together show what those settings change.
  drive_run(*make_reporter(Format::json, plain, settings(false, false)), f);
  expect_golden("json_run_plain.jsonl", plain.text);

  StringSink listed;
  drive_list(*make_json_reporter(listed, settings(false, false)), f);
  expect_golden("json_list.jsonl", listed.text);
}

// --- JUnit ---------------------------------------------------------------------------------

TEST(RunnerJunit, FixtureRunMatchesGolden) {
  const Fixture f;
  StringSink out;
  drive_run(*make_reporter(Format::junit, out, settings(false, false)), f);
  expect_golden("junit_run.xml", out.text);

  StringSink single;
  auto reporter = make_junit_reporter(single, settings(false, false));
  reporter->run_start(1, std::nullopt);
  reporter->case_result({f.pass, Outcome::ok, "", "", std::nullopt});
  RunSummary s;
  s.total = 1;
  s.passed = 1;
  reporter->run_end(s);
  // A case without a measured time still gets time="0". The report is one line with its only
  // newline at the end, and a passed case without output is an empty element.
  EXPECT_EQ(single.text,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><testsuites><testsuite name=\"test\" "
            "package=\"test\" id=\"0\" errors=\"0\" failures=\"0\" tests=\"1\" skipped=\"0\">"
            "<testcase classname=\"integration\" name=\"alpha_pass\" time=\"0\"/>"
            "<system-out/><system-err/></testsuite></testsuites>\n");

  // Each kind of case has its own class name.
  const std::pair<CaseKind, std::string> kinds[] = {
      {CaseKind::unit, "unit"},
      {CaseKind::integration, "integration"},
      {CaseKind::documentation_example, "doctest"},
      {CaseKind::unknown, "unknown"},
  };
  for (const auto& [kind, name] : kinds) {
    // Only the kind changes, in a copy, so the name part of the expected element stays the same
    // for each row. The summary above fits each of these one-case runs.
    CaseDescriptor d = f.pass;
    d.kind = kind;
    StringSink kinded;
    auto junit = make_junit_reporter(kinded, settings(false, false));
    junit->run_start(1, std::nullopt);
    junit->case_result({d, Outcome::ok, "", "", std::nullopt});
    junit->run_end(s);
    EXPECT_NE(kinded.text.find("<testcase classname=\"" + name + "\" name=\"alpha_pass\""),
              std::string::npos)
        << kinded.text;
  }
}

// --- real consumers ------------------------------------------------------------------------

class RunnerConsumers : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's files.
    // Tests inside one process run one after another and reuse the path.
    dir_ = std::filesystem::path(::testing::TempDir()) /
           ("runner_formats_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  // Runs after a failed or skipped test too, so the reports written for the consumers do not stay
  // behind.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The probe runs through the shell and counts as present only on exit status 0. Its output is
  // dropped, so a missing tool does not clutter the test log.
  static bool have(const std::string& probe) {
    return std::system((probe + " >/dev/null 2>&1").c_str()) == 0;
  }

  /// Runs `command`; returns its standard output and stores its exit status.
  static std::string run(const std::string& command, int& status) {
    auto [output, ended] = run_command(command);
    status = ended;
    return output;
  }

  // An existing file of the same name is replaced, so one test can run several checks, as long as
  // each check is done with its files before the next begins.
  std::filesystem::path file(const std::string& name, std::string_view bytes) const {
    const auto path = dir_ / name;
    write_file(path, bytes);
    return path;
  }

  void check_junit(const std::string& xml, const std::string& expected_output,
                   const std::string& expected_summary) {
    // A skip returns from this helper only. A test that checks JUnit first and JSON second still
    // goes on to the JSON part when an XML tool is missing.
    if (!have("command -v xmllint")) GTEST_SKIP() << "xmllint missing";
    // Probes the same interpreter that runs the script below; a junitparser installed for some
    // other python3 would not help.
    if (!have("/usr/bin/python3 -c 'import junitparser'")) GTEST_SKIP() << "junitparser missing";
    const auto report = file("report.xml", xml);
    const auto expected = file("expected.txt", expected_output);
    int status = 0;
    // Error output is joined to standard output so that xmllint's complaint appears in the failure
    // message.
    const std::string lint = run("xmllint --noout " + report.string() + " 2>&1", status);
    EXPECT_EQ(status, 0) << lint;
    // The script prints a short tag for each output instead of the bytes, so a mismatch stays
    // readable even for a megabyte. newline='' stops Python from turning a carriage return in the
    // expected text into a newline, which would hide a lost one.
    const std::string script = file("check.py", R"(import sys, junitparser
xml = junitparser.JUnitXml.fromfile(sys.argv[1])
expected = open(sys.argv[2], encoding='utf-8', newline='').read()
for suite in xml:
    print(suite.name, suite.tests, suite.failures, suite.errors, suite.skipped)
    for case in suite:
        kinds = ','.join(type(r).__name__ + ':' + (r.type or '') for r in case.result)
        out = case.system_out
        same = 'output-as-written' if out == expected else ('no-output' if out is None else 'other-output')
        print(' ', case.classname, case.name, case.time, kinds, same)
)").string();
    const std::string seen =
        run("/usr/bin/python3 " + script + " " + report.string() + " " + expected.string(), status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(seen, expected_summary);
  }

  void check_json(const std::string& lines, const std::string& expected_stdout,
                  const std::string& expected_summary) {
    if (!have("/usr/bin/python3 -c 'import json'")) GTEST_SKIP() << "python3 missing";
    const auto report = file("report.jsonl", lines);
    const auto expected = file("expected.txt", expected_stdout);
    // The bytes are decoded strictly, so invalid UTF-8 or a line that is not JSON ends the script
    // with an error status. The piece after the last newline is dropped, so a report without a
    // final newline loses its last event and fails the summary check. Empty fields still get their
    // separating space, hence the trailing spaces in the expected lines.
    const std::string script = file("check.py", R"(import sys, json
expected = open(sys.argv[2], encoding='utf-8', newline='').read()
with open(sys.argv[1], 'rb') as f:
    raw = f.read()
for line in raw.decode('utf-8').split('\n')[:-1]:
    o = json.loads(line)
    out = o.get('stdout')
    same = '' if out is None else (' stdout-as-written' if out == expected else ' other-stdout')
    print(o['type'], o['event'], o.get('name', ''), same)
)").string();
    int status = 0;
    const std::string seen =
        run("/usr/bin/python3 " + script + " " + report.string() + " " + expected.string(), status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(seen, expected_summary);
  }

  std::filesystem::path dir_;
};

TEST_F(RunnerConsumers, JunitFixtureIsWellFormedAndKeepsTheOutput) {
  const Fixture f;
  StringSink out;
  drive_run(*make_junit_reporter(out, settings(true, true)), f);
  // The first line holds tests, failures, errors and skipped. Every case is compared with
  // beta_hostile's output, so epsilon_slow's own text counts as other-output. zeta_chatty shows
  // none although it wrote some and show_output is on: a passed case carries no output element.
  // Python prints the 5 ns as 5e-09.
  check_junit(out.text, hostile_in_xml,
              "test 6 3 0 1\n"
              "  integration zeta_chatty 0.0025  no-output\n"
              "  integration beta_hostile \"<&>\" output 0.012 Failure:assert output-as-written\n"
              "  integration alpha_pass 0.001001  no-output\n"
              "  integration gamma_ignored 0.0 Skipped: no-output\n"
              "  integration delta_returned_status 5e-09 Failure:assert no-output\n"
              "  integration epsilon_slow 1.5 Failure:timeout other-output\n");
}

TEST_F(RunnerConsumers, JsonFixtureLinesAllParse) {
  const Fixture f;
  StringSink out;
  drive_run(*make_json_reporter(out, settings(true, true)), f, 7);
  // The notice for epsilon_slow becomes a "timeout" event that does not end the case; its "failed"
  // event follows later. Cases without output have no stdout field, and zeta_chatty's output is
  // there because show_output is on.
  check_json(out.text, hostile_lossy,
             "suite started  \n"
             "test started alpha_pass \n"
             "test started beta_hostile \"<&>\" output \n"
             "test started gamma_ignored \n"
             "test started delta_returned_status \n"
             "test started epsilon_slow \n"
             "test started zeta_chatty \n"
             "test timeout epsilon_slow \n"
             "test ok zeta_chatty  other-stdout\n"
             "test failed beta_hostile \"<&>\" output  stdout-as-written\n"
             "test ok alpha_pass \n"
             "test ignored gamma_ignored \n"
             "test failed delta_returned_status \n"
             "test failed epsilon_slow  other-stdout\n"
             "suite failed  \n");
}

TEST_F(RunnerConsumers, MegabyteOfHostileOutputSurvivesBothFormats) {
  const Fixture f;
  std::string raw;
  std::string lossy;
  std::string in_xml;
  // The three texts grow by whole blocks until the raw one reaches 1,048,576 bytes. Each block
  // starts and ends with a newline, so no byte sequence spans a seam and the expected texts can
  // simply be repeated as well.
  while (raw.size() < (1u << 20)) {
    raw += hostile_raw;
    lossy += hostile_lossy;
    in_xml += hostile_in_xml;
  }
  const CaseResult big{f.hostile, Outcome::failed, "", raw, milliseconds(3)};
  RunSummary s;
  s.total = 1;
  s.failed = 1;

  StringSink xml;
  // show_output is off here and in the JSON half, yet the output must arrive: a failed case
  // carries it regardless.
  auto junit = make_junit_reporter(xml, settings(false, false));
  junit->run_start(1, std::nullopt);
  junit->case_result(big);
  junit->run_end(s);
  check_junit(xml.text, in_xml,
              "test 1 1 0 0\n"
              "  integration beta_hostile \"<&>\" output 0.003 Failure:assert output-as-written\n");

  StringSink lines;
  auto json = make_json_reporter(lines, settings(false, false));
  // No case_start is sent, so the expected lines below go straight from the suite's start to the
  // result.
  json->run_start(1, std::nullopt);
  json->case_result(big);
  json->run_end(s);
  check_json(lines.text, lossy,
             "suite started  \n"
             "test failed beta_hostile \"<&>\" output  stdout-as-written\n"
             "suite failed  \n");
}

// --- text helpers --------------------------------------------------------------------------

TEST(RunnerText, LossyUtf8ReplacesEachMaximalInvalidPart) {
  // One replacement stands for the longest start of a valid sequence, or for a single byte that
  // cannot begin or continue one. So e2 82 before "x" gives one, the stray 80 after it another,
  // while c0 af gives two because c0 never leads a character.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain \xc3\xa9 \xf0\x9f\x98\x80", "plain \xc3\xa9 \xf0\x9f\x98\x80"},
      {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},                          // overlong
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},          // surrogate
      {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // > U+10FFFF
      {"a\xf0\x9f\x98", "a\xef\xbf\xbd"},                                // cut at the end
      {"\xe2\x82x\x80", "\xef\xbf\xbdx\xef\xbf\xbd"},
      // Each lead byte's range at both ends: the last of a range passes, the next does not.
      {"\xdf\xbf \xe0\xa0\x80 \xed\x9f\xbf \xef\xbf\xbd \xf4\x8f\xbf\xbf",
       "\xdf\xbf \xe0\xa0\x80 \xed\x9f\xbf \xef\xbf\xbd \xf4\x8f\xbf\xbf"},
      {"\xc1\xbf", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"\xe0\x9f\xbf", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"\xf5\x80\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const auto& [in, expected] : cases) {
    std::string out;
    append_utf8_lossy(out, in);
    EXPECT_EQ(out, expected);
  }
}

// Case output reaches every report through one decoder: a sequence cut by the end of the
// output reads nothing past it, and an overlong four-byte form never passes through.
TEST(RunnerText, EveryReportDecodesCutAndOverlongSequencesAlike) {
  const std::string euro = "a\xe2\x82\xac";
  // The view ends after e2 82, but the byte ac still follows in the string behind it. A decoder
  // that ignores the length would read a whole euro sign instead of giving one replacement.
  const std::string_view cut(euro.data(), 3);  // the byte after would complete it
  const std::string fffd = "\xef\xbf\xbd";
  // After f0 the second byte must be at least 90. Both 80 and 8f fall below that, so the lead byte
  // fails alone and the three bytes after it are replaced one by one, four in all; 8f is the last
  // value refused.
  const std::pair<std::string_view, std::string> cases[] = {
      {cut, "a" + fffd},
      {"\xf0\x80\x80\x80", fffd + fffd + fffd + fffd},
      {"\xf0\x8f\xbf\xbf", fffd + fffd + fffd + fffd},
  };
  for (const auto& [in, expected] : cases) {
    std::string lossy;
    append_utf8_lossy(lossy, in);
    EXPECT_EQ(lossy, expected);
    std::string json;
    append_json_string(json, in);
    EXPECT_EQ(json, "\"" + expected + "\"");
    std::string xml;
    append_xml_escaped(xml, in);
    EXPECT_EQ(xml, expected);
    std::string attribute;
    append_xml_attribute(attribute, in);
    EXPECT_EQ(attribute, expected);
  }
}

TEST(RunnerText, JsonXmlAndSeconds) {
  std::string json;
  // The length 15 is given because the text contains a NUL, where a plain C string would end and
  // lose the last two bytes. Count again when the literal changes.
  append_json_string(json, std::string("a\"b\\c\n\r\t\b\f\x01\x1f\x7f\0\xff", 15));
  EXPECT_EQ(json, "\"a\\\"b\\\\c\\n\\r\\t\\b\\f\\u0001\\u001f\\u007f\\u0000\xef\xbf\xbd\"");

  std::string data;
  append_xml_escaped(data, "a<b>&\"'\n\t\r\x1b]]>");
  // Newline and tab stay as they are in element text, but a bare carriage return would be read
  // back as a newline, so it becomes a character reference. XML 1.0 cannot carry ESC even as a
  // reference, so it becomes visible text. Escaping ">" also breaks up "]]>".
  EXPECT_EQ(data, "a&lt;b&gt;&amp;&quot;&apos;\n\t&#13;\\u001b]]&gt;");
  std::string attribute;
  append_xml_attribute(attribute, "x\ny\tz");
  // In an attribute a parser turns a literal newline or tab into a space, so here these two need
  // references as well.
  EXPECT_EQ(attribute, "x&#10;y&#9;z");

  // Seconds are written as plain decimals without an exponent or trailing zeros: 12,500 us is
  // 0.0125 and 90 s has no point. A negative time is written as 0.
  const std::vector<std::pair<nanoseconds, std::string>> times = {
      {nanoseconds(0), "0"},           {milliseconds(1500), "1.5"}, {nanoseconds(1), "0.000000001"},
      {microseconds(12500), "0.0125"}, {std::chrono::seconds(90), "90"}, {nanoseconds(-5), "0"},
  };
  for (const auto& [time, expected] : times) {
    std::string s;
    append_seconds(s, time);
    EXPECT_EQ(s, expected);
  }
}

}  // namespace
}  // namespace runner
