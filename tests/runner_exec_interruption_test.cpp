// Stop signals (SIGINT, SIGTERM, SIGHUP) to a running fixture, to it alone or to its whole
// process group: the cases in flight fail as interrupted and the reports stay whole.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "runner_exec_support.hpp"

namespace runner {
namespace {

using namespace exec_test;
using namespace std::chrono_literals;

/// The "sleepy" suite, sent `sig` once `sleepers` of its 30-second cases are running: a fixed
/// delay can end before a busy machine has started the run, and kill it outright.
Process interrupt_sleepy(std::vector<std::string> env, const std::vector<std::string>& args,
                         int sig, std::size_t sleepers) {
  const auto tally = scratch("sleepy.tally");
  std::filesystem::remove(tally);
  env.push_back("RUNNER_FIXTURE_TALLY=" + tally.string());
  Process p = run_fixture("sleepy", env, args, Stdout::pipe, std::pair{50ms, sig},
                          [&] { return lines_in(tally) >= sleepers; });
  std::filesystem::remove(tally);
  return p;
}

// SIGTERM or SIGINT mid-run: the cases in flight fail as interrupted, the reports are whole.
TEST(Interruption, StopsTheRunWithWholeReports) {
  const auto path = scratch("interrupted.xml");
  const Process junit = interrupt_sleepy(
      {"TEST_UNSTABLE=1"}, {"--test-threads", "2", "-Zunstable-options", "--format=junit"}, SIGTERM, 2);
  EXPECT_EQ(junit.status, 101) << junit.err;
  EXPECT_NE(junit.out.find("interrupted by signal 15 (SIGTERM"), std::string::npos) << junit.out;
  EXPECT_TRUE(junit.out.ends_with("</testsuite></testsuites>\n")) << junit.out;
  // The count is of the cases the document holds (zeta never ran), with one error for the
  // stop; all but alpha were in flight.
  std::size_t held = 0;
  for (auto at = junit.out.find("<testcase "); at != std::string::npos;
       at = junit.out.find("<testcase ", at + 1)) {
    ++held;
  }
  EXPECT_EQ(held, 3u) << junit.out;
  EXPECT_NE(junit.out.find(R"(errors="1" failures="2" tests="3")"), std::string::npos) << junit.out;
  if (have("command -v xmllint")) {
    write_text(path, junit.out);
    int status = 0;
    shell("xmllint --noout " + path.string() + " 2>&1", status);
    EXPECT_EQ(status, 0) << junit.out;
    std::filesystem::remove(path);
  }
  const Process json = interrupt_sleepy(
      {"TEST_UNSTABLE=1"}, {"--test-threads", "2", "-Zunstable-options", "--format=json"}, SIGINT, 2);
  EXPECT_EQ(json.status, 101);
  EXPECT_TRUE(json.out.ends_with("\n") &&
              json.out.find(R"({ "type": "suite", "event": "failed", "passed": 1, "failed": 2,)",
                            json.out.rfind("\n", json.out.size() - 2)) != std::string::npos)
      << json.out;
  const Process pretty = interrupt_sleepy({}, {"--test-threads", "1"}, SIGINT, 1);
  EXPECT_EQ(pretty.status, 101);
  EXPECT_NE(pretty.out.find("test sleeps_long ... FAILED\n"), std::string::npos) << pretty.out;
  EXPECT_NE(pretty.out.find("test result: FAILED. 1 passed; 1 failed;"), std::string::npos)
      << pretty.out;
}

// A stop signal sent to the whole process group (as a terminal or a service manager does)
// reaches the workers too; they leave it to the supervisor: the cases in flight fail as
// interrupted, not as crashed, and the report is whole.
TEST(Interruption, ASignalToTheWholeGroupIsTheSupervisorsToHandle) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    const Process p = interrupt_sleepy({}, {"--test-threads", "2"}, -sig, 2);
    EXPECT_EQ(p.status, 101) << sig << "\n" << p.out << p.err;
    const std::string line = "error: the run was interrupted by signal " + std::to_string(sig);
    const std::size_t first = p.out.find(line);
    EXPECT_NE(first, std::string::npos) << p.out;
    EXPECT_NE(p.out.find(line, first + 1), std::string::npos) << "both cases in flight\n" << p.out;
    EXPECT_EQ(p.out.find("crashed"), std::string::npos) << p.out;
    EXPECT_NE(p.out.find("test result: FAILED. 1 passed; 2 failed;"), std::string::npos) << p.out;
  }
}

// A stop signal that lands as the last case ends makes an interrupted run all the same:
// whether that case still counts as passed or as interrupted, the run fails and says so.
TEST(Interruption, AtTheLastCaseStillFailsTheRun) {
  for (const std::string format : {"pretty", "json"}) {
    const Process p = run_fixture("late_signal", {"TEST_UNSTABLE=1"},
                                  {"-Zunstable-options", "--format", format});
    EXPECT_EQ(p.status, 101) << p.out << p.err;
    EXPECT_NE(p.out.find(format == "json" ? R"("event": "failed", "passed": )"
                                          : "test result: FAILED."),
              std::string::npos)
        << p.out;
  }
}

// A supervisor stuck writing its report to a reader that never reads: the first signal
// cannot finish the report, the second ends the process at once.
TEST(Interruption, ASecondSignalEndsARunBlockedOnItsReport) {
  // Signalled once the cases run, when 200,000 result lines have long filled the pipe.
  const auto tally = scratch("blocked.tally");
  std::filesystem::remove(tally);
  const Process p = run_fixture(
      "many", {"RUNNER_FIXTURE_COUNT=200000", "RUNNER_FIXTURE_TALLY=" + tally.string()},
      {"--test-threads", "2"}, Stdout::unread, std::pair{500ms, SIGTERM},
      [&] { return lines_in(tally) >= 1; }, 2);
  EXPECT_EQ(p.status, 128 + SIGTERM) << p.err;
  std::filesystem::remove(tally);
}

// The run has passed and its signal handling is over; a signal while the suite main goes
// on ends the process as it would without the runner.
TEST(Interruption, ASignalAfterThePassingRunIsNotSwallowed) {
  const auto mark = scratch("lingers.mark");
  std::filesystem::remove(mark);
  const Process p = run_fixture("passes_then_lingers", {"RUNNER_FIXTURE_TALLY=" + mark.string()},
                                {}, Stdout::pipe, std::pair{0ms, SIGTERM},
                                [&] { return lines_in(mark) >= 1; });
  EXPECT_TRUE(p.status == 128 + SIGTERM || p.status == 101) << p.status << "\n" << p.out << p.err;
  EXPECT_NE(p.out.find("test result: ok. 1 passed"), std::string::npos) << p.out;
  std::filesystem::remove(mark);
}

// Finished cases keep their own results when a stop signal ends the run; only those in
// flight fail, every case ran once, and the JSON stream and the log file agree.
TEST(Interruption, FinishedCasesKeepTheirResults) {
  constexpr const char* tally_counts = R"(import sys, json
events = [json.loads(line) for line in open(sys.argv[1], encoding='utf-8')]
ok = sum(e['type'] == 'test' and e['event'] == 'ok' for e in events)
failed = [e for e in events if e['type'] == 'test' and e['event'] == 'failed']
assert all('interrupted by signal 15' in e['stdout'] for e in failed), failed
assert events[-1]['event'] == 'failed' and events[-1]['passed'] == ok
print(ok, len(failed))
)";
  for (const char* threads : {"1", "2"}) {
    SCOPED_TRACE(std::string(threads) + " workers");
    const auto tally_path = scratch("interrupted.tally");
    const auto log_path = scratch("interrupted.log");
    const Process p = run_fixture(
        "tally_slow", {"TEST_UNSTABLE=1", "RUNNER_FIXTURE_TALLY=" + tally_path.string()},
        {"--test-threads", threads, "-Zunstable-options", "--format=json", "--logfile",
         log_path.string()},
        Stdout::pipe, std::pair{100ms, SIGTERM}, [&] { return lines_in(tally_path) >= 20; });
    EXPECT_EQ(p.status, 101);
    const auto report = scratch("interrupted.jsonl");
    const auto script = scratch("interrupted.py");
    write_text(report, p.out);
    write_text(script, tally_counts);
    int status = 0;
    std::istringstream seen(shell("/usr/bin/python3 " + script.string() + " " + report.string(), status));
    EXPECT_EQ(status, 0) << p.out.substr(p.out.size() > 2000 ? p.out.size() - 2000 : 0);
    std::size_t ok = 0;
    std::size_t failed = 0;
    seen >> ok >> failed;
    EXPECT_GT(ok, 10u) << "cases finished before the signal";
    EXPECT_LE(failed, std::stoul(threads)) << "only the cases in flight fail";
    const std::vector<std::string> ran = take_tally(tally_path);
    // Every passed case ran; a case stopped in flight may be stopped before its first line.
    EXPECT_GE(ran.size(), ok) << "every passed case ran";
    EXPECT_LE(ran.size(), ok + failed) << "no case ran that was not reported";
    EXPECT_EQ(std::set<std::string>(ran.begin(), ran.end()).size(), ran.size());
    const std::vector<std::string> logged = take_tally(log_path);
    EXPECT_EQ(static_cast<std::size_t>(std::count_if(logged.begin(), logged.end(),
                                                     [](const std::string& l) { return l.starts_with("ok "); })),
              ok);
    EXPECT_EQ(logged.size(), ok + failed);
    std::filesystem::remove(report);
    std::filesystem::remove(script);
  }
}

// Ctrl-C typed at the terminal: the terminal signals the supervisor and the workers at once;
// the cases in flight fail as interrupted, not as crashed, and the report is whole.
TEST(Interruption, CtrlCAtATerminalLeavesWholeReports) {
  const auto tally = scratch("ctrl_c.tally");
  std::filesystem::remove(tally);
  const Process p = run_on_terminal("sleepy", {"--test-threads", "2", "--color", "never"},
                                    {"RUNNER_FIXTURE_TALLY=" + tally.string()},
                                    std::pair{[&] { return lines_in(tally) >= 2; }, "\x03"});
  std::filesystem::remove(tally);
  EXPECT_EQ(p.status, 101) << p.out;
  const std::string line = "error: the run was interrupted by signal 2 (SIGINT";
  const std::size_t first = p.out.find(line);
  EXPECT_NE(first, std::string::npos) << p.out;
  EXPECT_NE(p.out.find(line, first + 1), std::string::npos) << "both cases in flight\n" << p.out;
  EXPECT_EQ(p.out.find("crashed"), std::string::npos) << p.out;
  EXPECT_NE(p.out.find("test result: FAILED. 1 passed; 2 failed;"), std::string::npos) << p.out;
}

// A closed terminal (SIGHUP) stops the run like SIGINT and SIGTERM: the reports are whole.
TEST(Interruption, HangUpLeavesWholeReports) {
  const Process junit = interrupt_sleepy(
      {"TEST_UNSTABLE=1"}, {"--test-threads", "2", "-Zunstable-options", "--format=junit"}, SIGHUP, 2);
  EXPECT_EQ(junit.status, 101) << junit.err;
  EXPECT_NE(junit.out.find("interrupted by signal 1 (SIGHUP"), std::string::npos) << junit.out;
  EXPECT_TRUE(junit.out.ends_with("</testsuite></testsuites>\n")) << junit.out;
  const Process pretty = interrupt_sleepy({}, {"--test-threads", "1"}, SIGHUP, 1);
  EXPECT_EQ(pretty.status, 101);
  EXPECT_NE(pretty.out.find("test result: FAILED. 1 passed; 1 failed;"), std::string::npos) << pretty.out;
}

}  // namespace
}  // namespace runner
