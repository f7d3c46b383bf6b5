// Faults that end the worker process (crashes, exits, a kill, a hang), one fault kind per
// test: only the faulty case fails, in every report format, on one worker and on two.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "runner_exec_support.hpp"

namespace runner {
namespace {

using namespace exec_test;
using namespace std::chrono_literals;

/// Every JSON line parsed; the run-end event, then each result with whether its stdout
/// holds `needle`, sorted.
constexpr const char* json_summary = R"(import sys, json
lines = open(sys.argv[1], encoding='utf-8').read().split('\n')
assert lines[-1] == '', 'the stream ends with a line end'
events = [json.loads(line) for line in lines[:-1]]
last = events[-1]
print('end', last['type'], last['event'], last['passed'], last['failed'])
rows = [f"{e['event']} {e['name']} {sys.argv[2] in e.get('stdout', '')}"
        for e in events if e['type'] == 'test' and e['event'] in ('ok', 'failed')]
print('\n'.join(sorted(rows)))
)";

/// The JUnit document as junitparser reads it: counts, then each case's result kinds and
/// whether its system-out holds `needle`, sorted.
constexpr const char* junit_summary = R"(import sys, junitparser
xml = junitparser.JUnitXml.fromfile(sys.argv[1])
for suite in xml:
    print('suite', suite.tests, suite.failures)
    rows = [f"{c.name} {','.join(type(r).__name__ for r in c.result) or 'passed'} "
            f"{sys.argv[2] in (c.system_out or '')}" for c in suite]
    print('\n'.join(sorted(rows)))
)";

struct Fault {
  std::string kind;
  /// What the line naming the fault says.
  std::string reason;
  /// The sanitizers catch this signal themselves and end the process their own way.
  bool sanitizer_owned = false;
  /// ThreadSanitizer's _exit first runs its end-of-process checks, which stall while other
  /// threads run: the case then ends by the time limit, not by its exit.
  bool thread_sanitizer_owned = false;
};

void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.kind; }

class FaultContainment : public ::testing::TestWithParam<Fault> {};

// The faulty case fails with its reason and what it wrote; the companion that was in flight
// beside it, and the cases not yet run, get their own results; counts and exit status are
// those of a normal failure; in every format, on one worker and on two.
TEST_P(FaultContainment, CostsOnlyTheFaultyCase) {
  const Fault& f = GetParam();
#ifdef RUNNER_SANITIZED
  if (f.sanitizer_owned) {
    GTEST_SKIP() << "the sanitizer handles " << f.kind << " itself: it prints its own report "
                 << "and ends the process, so there is no crash handler to name the case";
  }
#endif
#ifdef RUNNER_THREAD_SANITIZED
  if (f.thread_sanitizer_owned) {
    GTEST_SKIP() << "ThreadSanitizer's _exit runs its end-of-process checks first, and they "
                 << "stall while other threads run: the case ends by the time limit instead";
  }
#endif
  const bool consumers = have("command -v xmllint") &&
                         have("/usr/bin/python3 -c 'import junitparser'");
  if (!consumers) GTEST_SKIP() << "xmllint or python3-junitparser missing";
  const std::string faulty = "faulty_" + f.kind;
  // The hang meets a short limit; for the others a long one only guards against a stuck run
  // (a stack overflow on a loaded machine can take longer than 200 ms).
  const bool hangs = f.kind == "hang";
  const std::vector<std::string> env = {hangs ? "TEST_TIMEOUT_MS=200" : "TEST_TIMEOUT_MS=30000",
                                        "TEST_UNSTABLE=1"};
  // A case stopped by the supervisor for its time says so in its result word.
  const std::string failed_line =
      "test " + faulty + " ... FAILED" + (hangs ? " (time limit exceeded)" : "") + "\n";
  const std::string block = "---- " + faulty + " stdout ----\nabout to fault\n";
  const std::string summary = "test result: FAILED. 2 passed; 2 failed; 0 ignored;";
  const auto log_path = scratch(f.kind + ".log");
  const auto report_path = scratch(f.kind + ".report");
  const auto script_path = scratch(f.kind + ".py");

  for (const char* threads : {"1", "2"}) {
    SCOPED_TRACE(std::string("workers: ") + threads);
    const auto start = std::chrono::steady_clock::now();
    const Process pretty = run_fixture("fault_" + f.kind, env,
                                       {"--test-threads", threads, "--logfile", log_path.string()});
    if (hangs) {
      EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << "within a second or two";
    }
    EXPECT_EQ(pretty.status, 101) << pretty.err;
    for (const std::string& line : {failed_line, std::string("test companion ... ok\n"),
                                    std::string("test omega ... ok\n"),
                                    std::string("test fails_with_message ... FAILED\n"), block,
                                    f.reason, summary}) {
      EXPECT_NE(pretty.out.find(line), std::string::npos) << line << "\n" << pretty.out;
    }
    EXPECT_LT(pretty.out.find(block), pretty.out.find(f.reason)) << pretty.out;
    std::ifstream log(log_path);
    std::vector<std::string> logged;
    for (std::string line; std::getline(log, line);) logged.push_back(line);
    ASSERT_EQ(logged.size(), 4u);
    const auto logged_line = [&](const std::string& line) {
      return std::find(logged.begin(), logged.end(), line) != logged.end();
    };
    EXPECT_TRUE(logged_line("failed fails_with_message"));
    EXPECT_TRUE(logged_line("ok companion"));
    EXPECT_TRUE(logged_line("ok omega"));
    EXPECT_EQ(std::count_if(logged.begin(), logged.end(), [&](const std::string& line) {
                return line.starts_with("failed") && line.ends_with(" " + faulty);
              }),
              1);

    const Process terse = run_fixture("fault_" + f.kind, env, {"--test-threads", threads, "-q"});
    EXPECT_EQ(terse.status, 101);
    for (const std::string& line : {faulty + " --- FAILED\n", block, f.reason, summary}) {
      EXPECT_NE(terse.out.find(line), std::string::npos) << line << "\n" << terse.out;
    }

    // What `script` reads from `report` (kept in report_path, for xmllint too).
    const auto read_back = [&](const std::string& script, const std::string& report) {
      write_text(report_path, report);
      write_text(script_path, script);
      int status = 0;
      const std::string seen = shell("/usr/bin/python3 " + script_path.string() + " " +
                                         report_path.string() + " '" + f.reason + "'",
                                     status);
      EXPECT_EQ(status, 0) << report;
      return seen;
    };
    const Process json = run_fixture("fault_" + f.kind, env,
                                     {"--test-threads", threads, "-Zunstable-options", "--format=json"});
    EXPECT_EQ(json.status, 101);
    EXPECT_EQ(read_back(json_summary, json.out),
              "end suite failed 2 2\nfailed fails_with_message False\nfailed " + faulty +
                  " True\nok companion False\nok omega False\n")
        << json.out;

    const Process junit = run_fixture("fault_" + f.kind, env,
                                      {"--test-threads", threads, "-Zunstable-options", "--format=junit"});
    EXPECT_EQ(junit.status, 101);
    EXPECT_EQ(read_back(junit_summary, junit.out),
              "suite 4 2\ncompanion passed False\nfails_with_message Failure False\n" + faulty +
                  " Failure True\nomega passed False\n")
        << junit.out;
    int status = 0;
    shell("xmllint --noout " + report_path.string() + " 2>&1", status);
    EXPECT_EQ(status, 0) << junit.out;
  }
  std::filesystem::remove(log_path);
  std::filesystem::remove(report_path);
  std::filesystem::remove(script_path);
}

INSTANTIATE_TEST_SUITE_P(
    EveryFault, FaultContainment,
    ::testing::Values(
        Fault{"segv", "error: the case crashed its worker process with signal 11 (SIGSEGV", true},
        Fault{"bus", "error: the case crashed its worker process with signal 7 (SIGBUS", true},
        Fault{"fpe", "error: the case crashed its worker process with signal 8 (SIGFPE", true},
        Fault{"overflow", "error: the case crashed its worker process with signal 11 (SIGSEGV", true},
        Fault{"abort", "error: the case crashed its worker process with signal 6 (SIGABRT"},
        Fault{"terminate", "error: the case crashed its worker process with signal 6 (SIGABRT"},
        Fault{"exit0", "error: the case ended its worker process with exit status 0 before returning"},
        Fault{"underscore_exit3",
              "error: the case ended its worker process with exit status 3 before returning", false,
              true},
        Fault{"kill", "error: the case crashed its worker process with signal 9 (SIGKILL"},
        Fault{"realtime", "error: the case crashed its worker process with signal 38\n"},
        Fault{"hang", "error: the case ran past the time limit of 200 ms (TEST_TIMEOUT_MS) and was stopped"}),
    [](const ::testing::TestParamInfo<Fault>& info) { return info.param.kind; });

}  // namespace
}  // namespace runner
