// The report tells the truth under every event: a table of misbehaving fixture registries,
// each run in every format on one worker and on two, the formats' counts held together.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "runner_exec_support.hpp"

namespace runner {
namespace {

using namespace exec_test;
using namespace std::chrono_literals;

/// What the three report forms of one run agree on.
struct Counts {
  int passed = -1;
  int failed = -1;
  bool operator==(const Counts&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Counts& c) {
  return out << c.passed << " passed, " << c.failed << " failed";
}

/// The counts of a pretty summary line.
Counts pretty_counts(const std::string& out) {
  static const std::regex summary(R"(test result: (ok|FAILED)\. (\d+) passed; (\d+) failed;)");
  std::smatch m;
  if (!std::regex_search(out, m, summary)) return {};
  return {std::stoi(m[2]), std::stoi(m[3])};
}

/// Every JSON line parsed; every case result counted; the run end's counts checked against
/// them. Prints "passed failed".
constexpr const char* json_counts = R"(import sys, json
lines = open(sys.argv[1], encoding='utf-8').read().split('\n')
assert lines[-1] == '', 'the stream ends with a line end'
events = [json.loads(line) for line in lines[:-1]]
end = events[-1]
assert end['type'] == 'suite' and end['event'] in ('ok', 'failed'), end
results = [e for e in events if e['type'] == 'test' and e['event'] in ('ok', 'failed')]
started = {e['name'] for e in events if e['type'] == 'test' and e['event'] == 'started'}
assert all(r['name'] in started for r in results), 'a result without its start'
passed = sum(r['event'] == 'ok' for r in results)
failed = sum(r['event'] == 'failed' for r in results)
assert (passed, failed) == (end['passed'], end['failed']), (passed, failed, end)
assert (end['event'] == 'ok') == (failed == 0), end
print(passed, failed)
)";

/// The JUnit document through junitparser. Prints "passed failed".
constexpr const char* junit_counts = R"(import sys, junitparser
suites = list(junitparser.JUnitXml.fromfile(sys.argv[1]))
assert len(suites) == 1
cases = list(suites[0])
failed = sum(1 for c in cases if c.result)
assert suites[0].failures == failed
print(len(cases) - failed, failed)
)";

struct TruthRow {
  std::string name;
  std::string suite;
  std::vector<std::string> env;
  std::vector<std::string> args;
  /// Substrings of the pretty report, each once, in this order.
  std::vector<std::string> says;
  /// Substrings the pretty report never holds.
  std::vector<std::string> never;
  Counts counts;
  /// With RUNNER_FIXTURE_TALLY: how many cases really ran (each exactly once).
  int ran = -1;
  /// The whole run ends within this (a generous bound on a loaded machine).
  std::chrono::milliseconds within = 5s;
  /// Whether `says` comes in its order; failures are listed as they finish, so the blocks
  /// of cases that can finish on two workers need not.
  bool in_order = true;
};

void PrintTo(const TruthRow& row, std::ostream* out) { *out << row.name; }

const std::vector<std::string> descriptors_says = {
    "---- a_then stdout ----\nout of a\nerr of a\n\nthread 'a_then' (",
    "---- b_then stdout ----\nout of b\nerr of b\n\nthread 'b_then' (",
    "---- c_then stdout ----\nout of c\nerr of c\n\nthread 'c_then' (",
    "---- d_then stdout ----\nout of d\nerr of d\n\nthread 'd_then' (",
    "---- e_then stdout ----\nout of e\nerr of e\n\nthread 'e_then' (",
    "---- f_then stdout ----\nout of f\nerr of f\n\nthread 'f_then' ("};
const std::vector<std::string> without_kcmp = {"LD_PRELOAD=" KCMP_FAILS_LIB,
                                               "ASAN_OPTIONS=verify_asan_link_order=0"};

class ReportTruth : public ::testing::TestWithParam<TruthRow> {};

// Misbehaving cases beside good ones, in every format, on one worker and on two: the pretty
// report says what happened, the three formats agree on the counts, the machine formats stay
// readable, each case ran exactly once, and nothing outside a case delays the run.
TEST_P(ReportTruth, EveryFormatTellsWhatHappened) {
  const TruthRow& row = GetParam();
  if (!have("command -v xmllint") || !have("/usr/bin/python3 -c 'import junitparser'")) {
    GTEST_SKIP() << "xmllint or python3-junitparser missing";
  }
  const auto report = scratch(row.name + ".report");
  const auto script = scratch(row.name + ".py");
  const auto tally_path = scratch(row.name + ".tally");
  std::vector<std::string> env = row.env;
  env.push_back("TEST_UNSTABLE=1");
  env.push_back("RUNNER_FIXTURE_TALLY=" + tally_path.string());
  const auto read_counts = [&](const char* reader, const std::string& text) {
    write_text(report, text);
    write_text(script, reader);
    int status = 0;
    const std::string seen = shell("/usr/bin/python3 " + script.string() + " " + report.string(), status);
    EXPECT_EQ(status, 0) << text;
    std::istringstream in(seen);
    Counts c;
    in >> c.passed >> c.failed;
    return c;
  };
  for (const char* threads : {"1", "2"}) {
    for (const std::string format : {"pretty", "json", "junit"}) {
      SCOPED_TRACE(std::string(threads) + " workers, " + format);
      std::vector<std::string> args = {"--test-threads", threads, "-Zunstable-options",
                                       "--format", format};
      args.insert(args.end(), row.args.begin(), row.args.end());
      const auto start = std::chrono::steady_clock::now();
      const Process p = run_fixture(row.suite, env, args);
      EXPECT_LT(std::chrono::steady_clock::now() - start, row.within);
      EXPECT_EQ(p.status, row.counts.failed > 0 ? 101 : 0) << p.out << p.err;
      if (format == "pretty") {
        EXPECT_EQ(pretty_counts(p.out), row.counts) << p.out;
        std::size_t at = 0;
        for (const std::string& said : row.says) {
          const std::size_t found = p.out.find(said, at);
          EXPECT_NE(found, std::string::npos) << "missing or out of order: " << said << "\n" << p.out;
          if (found == std::string::npos) continue;
          EXPECT_EQ(p.out.find(said, found + 1), std::string::npos) << "twice: " << said;
          if (row.in_order) at = found + said.size();
        }
        for (const std::string& absent : row.never) {
          EXPECT_EQ(p.out.find(absent), std::string::npos) << absent << "\n" << p.out;
        }
      } else if (format == "json") {
        EXPECT_EQ(read_counts(json_counts, p.out), row.counts);
      } else {
        EXPECT_EQ(read_counts(junit_counts, p.out), row.counts);
        int status = 0;
        shell("xmllint --noout " + report.string() + " 2>&1", status);
        EXPECT_EQ(status, 0) << p.out;
      }
      const std::vector<std::string> ran = take_tally(tally_path);
      if (row.ran >= 0) {
        EXPECT_EQ(static_cast<int>(ran.size()), row.ran);
        EXPECT_EQ(std::set<std::string>(ran.begin(), ran.end()).size(), ran.size())
            << "a case ran twice";
      }
    }
  }
  std::filesystem::remove(report);
  std::filesystem::remove(script);
}

// A board found overwritten is said once on standard error too, with the reason, whatever
// the report's format.
TEST(ReportTruthLines, AnOverwrittenBoardIsSaidOnStandardError) {
  const Process p = run_fixture("scribble", {"RUNNER_FIXTURE_NEXT=1000"});
  EXPECT_EQ(p.status, 101) << p.out << p.err;
  const std::string line =
      "error: the next case to take is 1000 of 1; the run board was overwritten, the run stops\n";
  const std::size_t at = p.err.find(line);
  ASSERT_NE(at, std::string::npos) << p.err;
  EXPECT_EQ(p.err.find(line, at + 1), std::string::npos) << p.err;
}

INSTANTIATE_TEST_SUITE_P(
    Misbehaving, ReportTruth,
    ::testing::Values(
        // A case's children crash, call exit() or return from the case; a later case ends
        // its process by _exit(3): each is its own, and the children touch nothing of the
        // worker.
        TruthRow{"forked_children", "forks", {}, {},
                 {"test d_child_returns ... FAILED",
                  "---- c_exits_3 stdout ----\nc wrote this\nerror: the case ended its worker "
                  "process with exit status 3 before returning\n",
                  "---- d_child_returns stdout ----\n\nthread 'd_child_returns' ("},
                 {"signal"}, {3, 2}, -1, 5s, false},
        // A daemon left behind keeps every descriptor; a later crash is seen at once, as a
        // crash, within the time limit.
        TruthRow{"daemon", "daemon", {"TEST_TIMEOUT_MS=1500"}, {},
                 {"---- b_writes_then_aborts stdout ----\nb wrote this\nerror: the case crashed "
                  "its worker process with signal 6 (SIGABRT"},
                 {"time limit"}, {2, 1}, -1, 2500ms},
        // Output written every way lands in the case's own block, and only there, never in
        // the report stream; C stdio output comes before the failure report.
        TruthRow{"every_way", "every_way", {}, {"--show-output"},
                 {"---- a_prints_every_way stdout ----\nfrom printf\nfrom fprintf\nfrom cout\n"
                  "from write\nfrom a child process\n\n\nsuccesses:\n",
                  "---- b_prints_then_fails stdout ----\nunflushed before the failure\n\nthread "
                  "'b_prints_then_fails' ("},
                 {}, {1, 1}},
        // 300 passing cases then a crash: every case ran once, none again.
        TruthRow{"no_case_twice", "tally_crash", {}, {}, {"test result: FAILED. 300 passed; 1 failed"},
                 {}, {300, 1}, 301},
        // Fail-fast: no case starts once the first failure is known (the one in flight
        // beside it finishes).
        TruthRow{"fail_fast", "fail_fast", {}, {"--fail-fast"}, {}, {"c_tallies", "d_tallies"},
                 {1, 1}, 2},
        // So also when the case's worker was killed, which only the supervisor sees (the
        // killed case tallies nothing).
        TruthRow{"fail_fast_kill", "fail_fast_kill", {}, {"--fail-fast"},
                 {"error: the case crashed its worker process with signal 9 (SIGKILL"},
                 {"c_tallies", "d_tallies"}, {1, 1}, 1},
        // So also when the failure is a returned text rather than a failed check.
        TruthRow{"fail_fast_text", "fail_fast_text", {}, {"--fail-fast"}, {},
                 {"c_tallies", "d_tallies"}, {1, 1}, 2},
        // Past the critical time a passing case fails for its time; a case that failed on its
        // own stays a plain failure, whatever its time.
        TruthRow{"ensure_time", "ensure_time", {"TEST_TIME_WARN_MS=10", "TEST_TIME_CRITICAL_MS=50"},
                 {"--ensure-time"},
                 {"a_sleeps_100ms ... FAILED (time limit exceeded) <",
                  "b_sleeps_100ms_then_fails ... FAILED <", "slow and wrong"},
                 {"c_tallies ... FAILED"}, {1, 2}, 3, 5s, false},
        // The backtrace note comes once per run, also after a worker process was replaced.
        TruthRow{"note_once", "note_once", {}, {},
                 {"note: set the environment variable TEST_BACKTRACE=1 to see a backtrace"}, {},
                 {0, 3}},
        // A thread a case left running crashes its worker while a later case runs there: the
        // reason says so.
        TruthRow{"stray_thread", "stray", {}, {},
                 {"error: a thread left running by a case crashed the worker process with signal "
                  "6 (SIGABRT"},
                 {}, {2, 1}},
        // The stray's mark goes with its worker: a later crash on a case's own thread, in
        // the slot the stray's worker had, is that case's own.
        TruthRow{"stray_then_crash", "stray_then_crash", {}, {},
                 {"error: a thread left running by a case crashed the worker process with signal "
                  "6 (SIGABRT",
                  "---- d_aborts stdout ----\nerror: the case crashed its worker process with "
                  "signal 6 (SIGABRT"},
                 {}, {2, 2}},
        // Cases that move, cut, redirect or close descriptors 1 and 2, or the worker's own:
        // each spoils at most its own output; the next case writes into the capture again.
        TruthRow{"descriptors", "descriptors", {}, {}, descriptors_says, {}, {6, 6}, -1, 10s, false},
        // So they do where kcmp is refused (a kernel without it, a filter): the worker tells
        // its descriptors apart by the files they refer to.
        TruthRow{"descriptors_without_kcmp", "descriptors", without_kcmp, {}, descriptors_says, {},
                 {6, 6}, -1, 10s, false},
        // A seek 5 GiB ahead: what the case wrote on either side, no zeros for the gap, and a
        // note that the output was moved.
        TruthRow{"seek_far", "seeks_far", {}, {},
                 {"---- g_seeks_far_then_fails stdout ----\nbefore the seek\nafter the seek\n\n"
                  "thread 'g_seeks_far_then_fails' (",
                  "failed after a seek\n",
                  "note: the case moved, cut or redirected its standard output or error"},
                 {std::string(1, '\0')}, {1, 1}},
        // A hole at the start of a case's output, and one that runs to the file's end: what
        // the case wrote, no zeros, the note.
        TruthRow{"holes", "holes", {}, {"--show-output"},
                 {"---- a_seeks_first stdout ----\nafter a seek first\n",
                  "---- b_ends_in_a_hole stdout ----\nbefore a hole\nnote: the case moved"},
                 {std::string(1, '\0')}, {1, 1}, -1, 5s, false},
        // Failure texts however many and however long: 1,000 of 1,200 bytes (more than 1 MiB
        // together), one of 3 MiB, and one that an expected failure returns.
        TruthRow{"failure_texts", "texts", {}, {},
                 {"---- t_100999 stdout ----\nnote: a failure text returned by the case, one of "
                  "many " + std::string(1139, '.') + " kept whole\n",
                  "---- u_huge stdout ----\nnote: a long text begins...", "the long text ends here\n"},
                 {"marked as expected to fail"}, {1, 1001}, -1, 30s},
        // A case that writes over the run board: its result cannot be told, and no value read
        // there is believed; the run ends, whole, with the reason.
        TruthRow{"scribble_zeros", "scribble", {"RUNNER_FIXTURE_BYTE=0"}, {},
                 {"error: the case's result is unknown: a case wrote over the run board ("}, {},
                 {0, 1}},
        TruthRow{"scribble_ones", "scribble", {"RUNNER_FIXTURE_BYTE=1"}, {},
                 {"error: the case's result is unknown: a case wrote over the run board ("}, {},
                 {0, 1}},
        TruthRow{"scribble_ff", "scribble", {"RUNNER_FIXTURE_BYTE=255"}, {},
                 {"error: the case's result is unknown: a case wrote over the run board ("}, {},
                 {0, 1}},
        // Three workers replaced after cases that closed their descriptors (each found at the
        // failure after it): the run goes on, and the case after the third runs.
        TruthRow{"closes_thrice", "closes_thrice", {}, {},
                 {"test d_then ... ok\n", "---- a_then stdout ----\nout of a\nerr of a\n",
                  "---- b_then stdout ----\nout of b\nerr of b\n",
                  "---- c_then stdout ----\nout of c\nerr of c\n"},
                 {"kept ending"}, {4, 3}, -1, 5s, false},
        // The first case of a worker moves the position back on an empty capture: the next
        // case's output is whole from its first byte.
        TruthRow{"seeks_back_first", "seeks_back_first", {}, {},
                 {"---- b_then stdout ----\nout of b\nerr of b\n"}, {}, {1, 1}},
        // A case that leaves its line in a buffered standard error: the line is its own.
        TruthRow{"buffered_stderr", "buffered_stderr", {}, {},
                 {"---- a_buffers_stderr stdout ----\nheld in a buffered stderr\n",
                  "---- b_then stdout ----\nout of b\nerr of b\n"},
                 {}, {0, 2}, -1, 5s, false},
        // Only the next position, past the registry: that alone is believed no more.
        TruthRow{"scribble_next", "scribble", {"RUNNER_FIXTURE_NEXT=1000"}, {},
                 {"error: the case's result is unknown: a case wrote over the run board (the "
                  "next case to take is 1000 of 1)"},
                 {}, {0, 1}},
        // A stream the case left unflushed is flushed as part of the case: a stream that stops
        // the process there stops the case, which the time limit ends like a hung one; the
        // next case runs on a fresh worker.
        TruthRow{"stopped_by_its_stream", "stops_between", {"TEST_TIMEOUT_MS=500"}, {},
                 {"test a_leaves_a_stopping_stream ... FAILED (time limit exceeded)"}, {},
                 {1, 1}, -1, 10s, false},
        // The run board cannot be mapped: every case fails with the reason, as without workers.
        TruthRow{"no_board", "basic",
                 {"LD_PRELOAD=" MMAP_FAILS_LIB, "ASAN_OPTIONS=verify_asan_link_order=0"}, {},
                 {"test alpha ... FAILED\n",
                  "---- alpha stdout ----\nerror: the case could not run: the run board could not "
                  "be mapped (Cannot allocate memory)\n",
                  "test result: FAILED. 0 passed; 3 failed"},
                 {"test result: ok"}, {0, 3}},
        // Every worker ends before it takes a case: after the third, the cases fail with the
        // worker's exit status (not the raw wait status), never "ok".
        TruthRow{"workers_end", "basic",
                 {"LD_PRELOAD=" WORKERS_END_LIB, "ASAN_OPTIONS=verify_asan_link_order=0"}, {},
                 {"test alpha ... FAILED\n",
                  "---- alpha stdout ----\nerror: the worker process kept ending (exit status 3) "
                  "before the case could finish\n",
                  "test result: FAILED. 0 passed; 3 failed"},
                 {"test result: ok", "768"}, {0, 3}},
        // Sleeps, a nanosleep, a poll and a select of 200 ms each run their whole time and
        // return 0: nothing of the runner interrupts a case.
        TruthRow{"timed_waits", "timed_waits", {}, {}, {"test result: ok. 4 passed"},
                 {"returned", "remaining", "left time"}, {4, 0}},
        // A case that execs a program ends its worker with that program's status, never by a
        // signal of the runner's.
        TruthRow{"execs", "execs", {}, {},
                 {"---- b_execs_true stdout ----\nerror: the case ended its worker process with "
                  "exit status 0"},
                 {"signal"}, {2, 1}},
        // A child the case starts gets the default SIGTERM, and ends by it.
        TruthRow{"sigterm_child", "sigterm_child", {}, {}, {}, {"ignored SIGTERM"}, {1, 0}},
        // A process a case left running is named under that case; the run's end ends it and
        // the daemon that left the case's session (the closing note is on standard error).
        TruthRow{"left_behind", "left_behind", {}, {"--show-output"},
                 {"---- a_leaves_a_sleep stdout ----\nnote: the case left 1 process running: ",
                  "---- e_leaves_a_sleep_then_fails stdout ----\nnote: the case left 1 process "
                  "running: ",
                  "a text after leaving a process"},
                 {"c_leaves_a_daemon stdout"}, {3, 2}, -1, 5s, false},
        // No worker process can be started: every case fails with the reason, never "ok".
        TruthRow{"no_worker", "basic",
                 {"LD_PRELOAD=" FORK_FAILS_LIB, "ASAN_OPTIONS=verify_asan_link_order=0"}, {},
                 {"test alpha ... FAILED\n",
                  "---- alpha stdout ----\nerror: the case could not run: no worker process could "
                  "be started (Resource temporarily unavailable)\n",
                  "test result: FAILED. 0 passed; 3 failed"},
                 {"test result: ok"}, {0, 3}}),
    [](const ::testing::TestParamInfo<TruthRow>& info) { return info.param.name; });

}  // namespace
}  // namespace runner
