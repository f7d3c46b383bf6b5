// The runner's run entry called in this test's process with a console of its own: string
// sinks, a fixed clock (golden reports), a made-up environment. The cases run on the calling
// thread, or, supervised with several workers, in worker processes that it starts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "entry/run_core.hpp"
#include "runner/runtime.hpp"
#include "core/runtime_private.hpp"
#include "core/thread_record.hpp"

namespace runner {
namespace {

using namespace std::chrono_literals;

EntryResult passes() { return std::nullopt; }

EntryResult prints() {
  std::cout << "line from a passing case\n";
  std::cerr << "and one on the error stream\n";
  return std::nullopt;
}

EntryResult fails() {
  std::cout << "written before the check\n";
  fail("assertion `left == right` failed\n  left: 1\n right: 2",
       SourceLocation{"tests/runner_exec_test.cpp", 10, 5});
}

EntryResult returns_text() {
  return "the test returned a termination value with a non-zero status code (1) which indicates "
         "a failure";
}

EntryResult throws_std() { throw std::out_of_range("index 7 is out of range"); }

EntryResult prints_bad_utf8() {
  std::cout << "bad \xff byte and a cut \xe2\x82";
  fail("after bad bytes", SourceLocation{"tests/runner_exec_test.cpp", 20, 3});
}

EntryResult sleeps() {
  std::this_thread::sleep_for(300ms);
  return std::nullopt;
}

// The sites these cases and their failures name are made up: the golden reports hold them.
CaseDescriptor make_case(std::string_view name, CaseEntry entry) {
  CaseDescriptor d;
  d.name = name;
  d.source_path = "tests/runner_exec_test.cpp";
  d.start_line = 30;
  d.start_column = 4;
  d.end_line = 30;
  d.end_column = static_cast<std::uint32_t>(4 + name.size());
  d.kind = CaseKind::integration;
  d.entry = entry;
  return d;
}

CaseDescriptor expected_to_fail(std::string_view name, CaseEntry entry) {
  CaseDescriptor d = make_case(name, entry);
  d.expected_failure = ExpectedFailure::yes_with_message;
  d.expected_message = "left == right";
  return d;
}

CaseDescriptor ignored_case(std::string_view name, std::optional<std::string_view> message) {
  CaseDescriptor d = make_case(name, passes);
  d.ignored = true;
  d.ignore_message = message;
  return d;
}

/// Every outcome of the pretty report, in registry (byte) order of the names.
const std::vector<CaseDescriptor> mixed = {
    make_case("a_passes", passes),
    make_case("b_prints", prints),
    make_case("c_fails", fails),
    ignored_case("d_ignored", "not on this machine"),
    make_case("e_returns_text", returns_text),
    make_case("f_throws", throws_std),
    make_case("g_prints_bad_utf8", prints_bad_utf8),
};

/// The clock of a golden run: every run takes 0.04 s.
std::atomic<int> clock_calls{0};
std::chrono::nanoseconds fixed_clock() {
  return clock_calls++ == 0 ? std::chrono::nanoseconds{0} : std::chrono::nanoseconds{40ms};
}

std::map<std::string, std::string> fake_env;
const char* lookup_env(const char* name) {
  const auto it = fake_env.find(name);
  return it == fake_env.end() ? nullptr : it->second.c_str();
}

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

Outcome run_in_process(const std::vector<CaseDescriptor>& cases, std::vector<std::string_view> args,
                       std::map<std::string, std::string> env = {},
                       std::chrono::nanoseconds long_running = 60s, bool supervise = false) {
  std::vector<const CaseDescriptor*> registry;
  for (const CaseDescriptor& c : cases) registry.push_back(&c);
  args.insert(args.begin(), "runner_exec_test");
  fake_env = std::move(env);
  clock_calls = 0;
  detail::forget_failures();
  StringSink out;
  StringSink err;
  detail::Console console{out, err, lookup_env, fixed_clock, false, long_running, supervise};
  const int status = detail::run_main(registry, args, console);
  return {status, out.text, err.text};
}

/// Thread ids differ from run to run.
std::string without_thread_ids(const std::string& text) {
  static const std::regex id(R"(thread '([^']*)' \([0-9]+\))");
  return std::regex_replace(text, id, "thread '$1' (ID)");
}

std::string golden_path(const std::string& name) {
  return std::string(CLI_PARSE_SOURCE_DIR) + "/tests/golden/runner/" + name;
}

/// Compares with the golden file; RUNNER_UPDATE_GOLDEN=1 rewrites it instead.
void expect_golden(const std::string& name, const std::string& actual) {
  const std::string path = golden_path(name);
  if (std::getenv("RUNNER_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(path, std::ios::binary) << actual;
  }
  std::ifstream file(path, std::ios::binary);
  ASSERT_TRUE(file) << "missing golden file " << path;
  std::stringstream expected;
  expected << file.rdbuf();
  EXPECT_EQ(actual, expected.str()) << "golden file " << path;
}

class RunCore : public ::testing::Test {
 protected:
  void SetUp() override { ::unsetenv("TEST_BACKTRACE"); }
};

// One worker (from the environment variable): registry order, the name written before each
// case, every outcome, the failures block and the summary.
TEST_F(RunCore, PrettyReportInRegistryOrder) {
  const Outcome r = run_in_process(mixed, {}, {{"TEST_THREADS", "1"}});
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(r.err, "");
  expect_golden("pretty_in_order.txt", without_thread_ids(r.out));
}

// Outputs of passed cases and colours (on only when asked for: the sink is no terminal).
TEST_F(RunCore, PrettyReportWithSuccessesAndColour) {
  const Outcome r =
      run_in_process(mixed, {"--test-threads", "1", "--show-output", "--color", "always"});
  EXPECT_EQ(r.status, 101);
  expect_golden("pretty_show_output_colour.txt", without_thread_ids(r.out));
  const Outcome plain = run_in_process(mixed, {"--test-threads", "1", "--show-output"});
  EXPECT_EQ(plain.out.find('\x1b'), std::string::npos);
}

TEST_F(RunCore, SingleCaseRegistries) {
  const std::string summary_tail = " measured; 0 filtered out; finished in 0.04s\n\n";
  struct Row {
    CaseDescriptor only;
    int status;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {make_case("only_passes", passes), 0,
       "\nrunning 1 test\ntest only_passes ... ok\n\n"
       "test result: ok. 1 passed; 0 failed; 0 ignored; 0" + summary_tail},
      {ignored_case("only_ignored", "needs a network"), 0,
       "\nrunning 1 test\ntest only_ignored ... ignored, needs a network\n\n"
       "test result: ok. 0 passed; 0 failed; 1 ignored; 0" + summary_tail +
       "test: only_ignored, ignore_message: needs a network\n\n"},
      {make_case("only_returns_text", returns_text), 101,
       "\nrunning 1 test\ntest only_returns_text ... FAILED\n\nfailures:\n\n"
       "---- only_returns_text stdout ----\nnote: the test returned a termination value with a "
       "non-zero status code (1) which indicates a failure\n\nfailures:\n    only_returns_text\n\n"
       "test result: FAILED. 0 passed; 1 failed; 0 ignored; 0" + summary_tail},
      // Marked as expected to fail: failing with the expected text passes, passing fails.
      {expected_to_fail("fails_as_expected", fails), 0,
       "\nrunning 1 test\ntest fails_as_expected - should fail ... ok\n\n"
       "test result: ok. 1 passed; 0 failed; 0 ignored; 0" + summary_tail},
      {expected_to_fail("passes_unexpectedly", passes), 101,
       "\nrunning 1 test\ntest passes_unexpectedly - should fail ... FAILED\n\nfailures:\n\n"
       "---- passes_unexpectedly stdout ----\nnote: the case passed but was marked as expected to "
       "fail\n\nfailures:\n    passes_unexpectedly\n\n"
       "test result: FAILED. 0 passed; 1 failed; 0 ignored; 0" + summary_tail},
  };
  for (const Row& row : rows) {
    for (const char* threads : {"1", "4"}) {
      const Outcome r = run_in_process({row.only}, {"--test-threads", threads});
      EXPECT_EQ(r.status, row.status) << row.only.name;
      EXPECT_EQ(r.out, row.expected) << row.only.name << " with " << threads << " workers";
    }
  }
}

// With several workers (in worker processes) each line is written whole when its case
// completes, its name only then: a slow first case is reported after the quick ones, and once
// as long-running (mark shortened here).
TEST_F(RunCore, SeveralWorkersReportInCompletionOrder) {
  const std::vector<CaseDescriptor> cases = {make_case("a_sleeps", sleeps),
                                             make_case("b_passes", passes),
                                             make_case("c_passes", passes)};
  const Outcome r = run_in_process(cases, {"--test-threads", "2"}, {}, 100ms, true);
  EXPECT_EQ(r.status, 0);
  const std::string notice = "test a_sleeps has been running for over 60 seconds\n";
  // Lines are looked for from their start: a name written at the case's start as well would
  // give "test b_passes ... test b_passes ... ok".
  const auto at = [&](const std::string& s) { return r.out.find('\n' + s); };
  ASSERT_NE(at(notice), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(notice, at(notice) + 2), std::string::npos) << "reported twice";
  ASSERT_NE(at("test a_sleeps ... ok\n"), std::string::npos) << r.out;
  EXPECT_LT(at("test b_passes ... ok\n"), at("test a_sleeps ... ok\n"));
  EXPECT_LT(at("test c_passes ... ok\n"), at(notice));
  EXPECT_LT(at(notice), at("test a_sleeps ... ok\n"));
  EXPECT_NE(at("test result: ok. 3 passed; 0 failed;"), std::string::npos);

  // The option's one worker (over the variable's four) reports the same cases in registry
  // order, the whole report.
  const Outcome one = run_in_process(cases, {"--test-threads", "1"}, {{"TEST_THREADS", "4"}});
  EXPECT_EQ(one.out,
            "\nrunning 3 tests\ntest a_sleeps ... ok\ntest b_passes ... ok\ntest c_passes ... ok\n"
            "\ntest result: ok. 3 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; "
            "finished in 0.04s\n\n");
}

// A program that runs the runner more than once (a library's caller) keeps no descriptor of a
// finished run open, supervised or not.
TEST_F(RunCore, ARunLeavesNoDescriptorOpen) {
  const auto open_descriptors = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                         std::filesystem::directory_iterator());
  };
  const std::vector<CaseDescriptor> cases = {make_case("a_passes", passes),
                                             make_case("b_passes", passes)};
  // One worker without capture also opens the pipe that answers a case's forks.
  const std::vector<std::vector<std::string_view>> ways = {{"--test-threads", "2"},
                                                           {"--test-threads", "1", "--nocapture"}};
  for (const bool supervise : {true, false}) {
    for (const auto& args : ways) {
      // A first run may open what a process keeps for good (a runtime's own files).
      run_in_process(cases, args, {}, 60s, supervise);
      const auto before = open_descriptors();
      for (int i = 0; i < 3; ++i) {
        const Outcome r = run_in_process(cases, args, {}, 60s, supervise);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
      }
      EXPECT_EQ(open_descriptors(), before)
          << (supervise ? "supervised, " : "in this process, ") << args.size() << " words";
    }
  }
}

// In this process the cases run on the calling thread: a failure names that thread's own id,
// and after the run the thread has its own name back.
TEST_F(RunCore, CasesRunOnTheCallingThreadAndGiveItsNameBack) {
  std::string report;
  std::string after;
  long tid = 0;
  std::thread([&] {
    tid = static_cast<long>(::gettid());
    detail::set_thread_record_name("caller");
    report = run_in_process({make_case("c_fails", fails)}, {"--test-threads", "1"}).out;
    after = std::string(detail::thread_name());
  }).join();
  EXPECT_NE(report.find("thread 'c_fails' (" + std::to_string(tid) + ") failed at"), std::string::npos)
      << report;
  EXPECT_EQ(after, "caller");
}

// Without capture the case's output goes straight through and its failure report goes to
// standard error, so nothing is kept for the failures block.
TEST_F(RunCore, NoCaptureLeavesOutputAlone) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const Outcome r = run_in_process({make_case("c_fails", fails)}, {"--test-threads", "1", "--no-capture"});
  const std::string direct_out = ::testing::internal::GetCapturedStdout();
  const std::string direct_err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(r.status, 101);
  EXPECT_NE(direct_out.find("written before the check\n"), std::string::npos);
  EXPECT_NE(direct_err.find("thread 'c_fails' ("), std::string::npos) << direct_err;
  EXPECT_EQ(r.out.find("---- c_fails stdout ----"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("failures:\n    c_fails\n"), std::string::npos) << r.out;
}

// With fail-fast no case starts after the first failure.
TEST_F(RunCore, FailFastStopsAtTheFirstFailure) {
  const Outcome r = run_in_process(
      mixed, {"-Zunstable-options", "--fail-fast", "--test-threads", "1"}, {{"TEST_UNSTABLE", "1"}});
  EXPECT_EQ(r.status, 101);
  EXPECT_NE(r.out.find("test c_fails ... FAILED\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("test d_ignored"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("test result: FAILED. 2 passed; 1 failed; 0 ignored;"), std::string::npos)
      << r.out;
}

// A listing shows the run's decision on each case, not the mark it was declared with: its
// ignored count and each case's "ignore" follow --ignored and --include-ignored.
TEST_F(RunCore, JsonListingShowsTheRunsIgnoreDecision) {
  const std::map<std::string, std::string> env = {{"TEST_UNSTABLE", "1"}};
  const auto listed = [&](std::vector<std::string_view> extra) {
    std::vector<std::string_view> args = {"--list", "-Zunstable-options", "--format", "json"};
    args.insert(args.end(), extra.begin(), extra.end());
    const Outcome r = run_in_process(mixed, args, env);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  };
  const std::string d_ignored = R"("name": "d_ignored", "ignore": )";
  const std::string plain = listed({});
  EXPECT_NE(plain.find(d_ignored + "true"), std::string::npos) << plain;
  EXPECT_NE(plain.find(R"("total": 7, "ignored": 1 })"), std::string::npos) << plain;
  for (const std::string_view mode : {"--ignored", "--include-ignored"}) {
    const std::string out = listed({mode});
    EXPECT_NE(out.find(d_ignored + "false"), std::string::npos) << mode << "\n" << out;
    EXPECT_EQ(out.find(R"("ignore": true)"), std::string::npos) << mode << "\n" << out;
    EXPECT_NE(out.find(R"("ignored": 0 })"), std::string::npos) << mode << "\n" << out;
  }
}

// A case that is only compiled says so on its line, and passes.
TEST_F(RunCore, CompileOnlyCaseHasItsOwnLine) {
  CaseDescriptor compiled = make_case("compiled_only", nullptr);
  compiled.no_run = true;
  const Outcome r = run_in_process({compiled, make_case("runs", passes)}, {"--test-threads", "1"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\ntest compiled_only - compile only ... ok\ntest runs ... ok\n"),
            std::string::npos)
      << r.out;
}

// The log file of a timed run carries each case's time on every result line.
TEST_F(RunCore, TimedLogFileLinesCarryTheirTimes) {
  const std::string path = ::testing::TempDir() + "runner_exec_log_" + std::to_string(::getpid());
  const Outcome r = run_in_process({make_case("a_passes", passes), make_case("c_fails", fails)},
                                   {"-Zunstable-options", "--report-time", "--test-threads", "1",
                                    "--logfile", path},
                                   {{"TEST_UNSTABLE", "1"}});
  EXPECT_EQ(r.status, 101);
  std::ifstream in(path, std::ios::binary);
  std::stringstream logged;
  logged << in.rdbuf();
  EXPECT_EQ(logged.str(), "ok a_passes <0.000s>\nfailed c_fails <0.000s>\n");
  std::remove(path.c_str());
}

// A case that runs long in a worker process is noticed once, in every console format and in
// JSON (the mark shortened here), before its result.
TEST_F(RunCore, LongRunningNoticeFromAWorkerProcessInEveryFormat) {
  const std::vector<CaseDescriptor> cases = {make_case("a_sleeps", sleeps),
                                             make_case("b_passes", passes)};
  const std::map<std::string, std::string> env = {{"TEST_UNSTABLE", "1"}};
  const std::string pretty = "test a_sleeps has been running for over 60 seconds\n";
  const std::vector<std::pair<std::vector<std::string_view>, std::string>> rows = {
      {{}, pretty},
      {{"--format", "terse"}, pretty},
      {{"-Zunstable-options", "--format", "json"},
       R"({ "type": "test", "event": "timeout", "name": "a_sleeps" })" "\n"},
  };
  for (const auto& [format, notice] : rows) {
    std::vector<std::string_view> args = {"--test-threads", "2"};
    args.insert(args.end(), format.begin(), format.end());
    const Outcome r = run_in_process(cases, args, env, 100ms, true);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::size_t at = r.out.find(notice);
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(notice, at + 1), std::string::npos) << "noticed twice:\n" << r.out;
    EXPECT_EQ(notice.find('{') == 0 || at == 0 || r.out[at - 1] == '\n', true) << "its own line";
    EXPECT_LT(at, r.out.find("a_sleeps", at + notice.size())) << "before the result:\n" << r.out;
    // One worker shows the running case's name already: no notice.
    args[1] = "1";
    const Outcome one = run_in_process(cases, args, env, 100ms, true);
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out.find(notice), std::string::npos) << one.out;
  }
}

}  // namespace
}  // namespace runner
