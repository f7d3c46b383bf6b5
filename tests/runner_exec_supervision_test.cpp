// The supervisor of the worker processes: time limits, fail-fast at a case that ended its
// process, output of ended cases, runs forced into one process, output without capture.
#include <gtest/gtest.h>

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "runner_exec_support.hpp"

namespace runner {
namespace {

using namespace exec_test;
using namespace std::chrono_literals;

TEST(Supervision, BadTimeLimitEndsTheRunBeforeAnyCase) {
  // Not a number, or one whose nanoseconds would overflow.
  for (const std::string value : {"soon", "10000000000000", "18446744073709551616"}) {
    const Process p = run_fixture("basic", {"TEST_TIMEOUT_MS=" + value});
    EXPECT_EQ(p.status, 101) << value;
    EXPECT_EQ(p.out, "") << value;
    EXPECT_NE(p.err.find("TEST_TIMEOUT_MS is \"" + value +
                         "\", but it should be a number of milliseconds"),
              std::string::npos)
        << p.err;
  }
  EXPECT_EQ(run_fixture("basic", {"TEST_TIMEOUT_MS=0"}).status, 0) << "0: no limit";
}

// A case that ended its worker process stops the run under fail-fast, on one worker and on
// two: the cases after it never start, also while exit hooks of the program would still run.
TEST(Supervision, FailFastStopsAtACaseThatEndsItsProcess) {
  for (const char* threads : {"1", "2"}) {
    const Process p = run_fixture("fault_exit0", {"TEST_UNSTABLE=1"},
                                  {"-Zunstable-options", "--fail-fast", "--test-threads", threads});
    EXPECT_EQ(p.status, 101);
    EXPECT_NE(p.out.find("test faulty_exit0 ... FAILED\n"), std::string::npos) << p.out;
    EXPECT_EQ(p.out.find("test omega"), std::string::npos) << threads << " workers:\n" << p.out;
  }
}

// A long output of a case that ends its process is kept whole, and the line naming the fault
// starts a line of its own.
TEST(Supervision, LongOutputOfAnEndedCaseIsKeptWhole) {
  const Process p = run_fixture("flood", {}, {"--test-threads", "1"});
  EXPECT_EQ(p.status, 101);
  EXPECT_NE(p.out.find("---- floods_then_exits stdout ----\n" + std::string(100 * 1024, 'x') +
                       "\nerror: the case ended its worker process with exit status 0 before "
                       "returning\n"),
            std::string::npos)
      << p.out.substr(p.out.size() > 600 ? p.out.size() - 600 : 0);
  EXPECT_NE(p.out.find("test omega ... ok\n"), std::string::npos);
  // A result larger than one read of a pipe, with a failure text beside its output:
  // the output arrives whole and in order, the text after it.
  std::string flood = "---- floods_then_fails stdout ----\n";
  for (int i = 0; i < 20000; ++i) flood += "line " + std::to_string(i) + '\n';
  flood += "note: the flood was too high\n";
  EXPECT_NE(p.out.find(flood), std::string::npos);
}

// Forced into one process, a crash ends the whole run as it always did.
TEST(Supervision, ForceRunInProcessKeepsOneProcess) {
#ifdef RUNNER_SANITIZED
  GTEST_SKIP() << "the sanitizer keeps its own fatal-signal handlers";
#endif
  const Process p = run_fixture("crash", {"TEST_UNSTABLE=1"},
                                {"-Zunstable-options", "--force-run-in-process", "--test-threads", "1"});
  EXPECT_EQ(p.status, 101);
  EXPECT_NE(p.err.find("thread 'dereferences_null' crashed with signal SIGSEGV"), std::string::npos);
  EXPECT_EQ(p.out.find("test result:"), std::string::npos) << p.out;
  // A stack overflow too: the handler has a stack of its own to run on.
  const Process overflow = run_fixture(
      "overflow", {"TEST_UNSTABLE=1"},
      {"-Zunstable-options", "--force-run-in-process", "--test-threads", "1"});
  EXPECT_EQ(overflow.status, 101) << overflow.out << overflow.err;
  EXPECT_NE(overflow.err.find("thread 'overflows_stack' crashed with signal SIGSEGV"),
            std::string::npos)
      << overflow.err;
}

// Without capture, one worker: the case's own output follows its name on the console.
TEST(Supervision, NoCaptureWritesAfterTheCaseName) {
  const Process p =
      run_fixture("output", {}, {"--test-threads", "1", "--no-capture", "--exact", "prints_hello"});
  EXPECT_EQ(p.status, 0) << p.err;
  EXPECT_NE(p.out.find("test prints_hello ... hello from a case\nok\n"), std::string::npos) << p.out;
  // A run forced into this process has one worker, whatever the count asked for.
  const Process forced = run_fixture(
      "output", {"TEST_UNSTABLE=1", "TEST_THREADS=4"},
      {"-Zunstable-options", "--force-run-in-process", "--no-capture", "--exact", "prints_hello"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_NE(forced.out.find("test prints_hello ... hello from a case\nok\n"), std::string::npos)
      << forced.out;
}

// The ensure-time limit is a failure like any other: fail-fast starts no case after it.
TEST(Supervision, FailFastStopsAtTheEnsureTimeLimit) {
  const auto tally_path = scratch("fail_fast_time.tally");
  const Process p = run_fixture(
      "ensure_time",
      {"TEST_UNSTABLE=1", "TEST_TIME_WARN_MS=10", "TEST_TIME_CRITICAL_MS=50",
       "RUNNER_FIXTURE_TALLY=" + tally_path.string()},
      {"--test-threads", "1", "-Zunstable-options", "--ensure-time", "--fail-fast"});
  EXPECT_EQ(p.status, 101) << p.out << p.err;
  EXPECT_NE(p.out.find("test a_sleeps_100ms ... FAILED (time limit exceeded)"), std::string::npos)
      << p.out;
  EXPECT_EQ(p.out.find("b_sleeps_100ms_then_fails"), std::string::npos) << p.out;
  EXPECT_EQ(take_tally(tally_path), std::vector<std::string>{"a_sleeps_100ms"});
}

// What a case wrote to a C stream it never closed reaches its file when the worker ends.
TEST(Supervision, AFileACaseLeftOpenKeepsWhatItWrote) {
  const auto path = scratch("left_open.txt");
  std::filesystem::remove(path);
  const Process p = run_fixture("leaves_open", {"RUNNER_FIXTURE_OPEN_FILE=" + path.string()});
  EXPECT_EQ(p.status, 0) << p.out << p.err;
  std::ifstream file(path);
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  EXPECT_EQ(text, "written, never closed\n");
  std::filesystem::remove(path);
}

// Workers that end before their first case: two in a row cost nothing (the third runs
// every case), three in a row end the run with every case failed and the reason.
TEST(Supervision, TheRunGivesUpAfterTheThirdWorkerInARowEnds) {
  for (const auto& [first, ends] : {std::pair{"2", false}, std::pair{"3", true}}) {
    const auto tally = scratch("workers_end_tally");
    std::filesystem::remove(tally);
    const Process p = run_fixture(
        "basic",
        {"LD_PRELOAD=" WORKERS_END_LIB, "ASAN_OPTIONS=verify_asan_link_order=0",
         std::string("WORKERS_END_FIRST=") + first, "WORKERS_END_TALLY=" + tally.string()},
        {"--test-threads", "1"});
    if (ends) {
      EXPECT_EQ(p.status, 101) << p.out << p.err;
      EXPECT_NE(p.out.find("test result: FAILED. 0 passed; 3 failed"), std::string::npos) << p.out;
      EXPECT_NE(p.out.find("error: the worker process kept ending (exit status 3)"),
                std::string::npos)
          << p.out;
    } else {
      EXPECT_EQ(p.status, 0) << p.out << p.err;
      EXPECT_NE(p.out.find("test result: ok. 3 passed"), std::string::npos) << p.out;
    }
    std::filesystem::remove(tally);
  }
}

// The name of a case that hangs is on the terminal while it runs, long before it ends
// (here: stopped by the time limit): on one worker, and on two, where the case after it has
// its result first (JSON's start event).
TEST(Supervision, AHungFirstCaseIsAnnouncedWhileItRuns) {
  const std::pair<std::vector<std::string>, std::string> runs[] = {
      {{"--test-threads", "1"}, "test a_hangs_for_3s ... "},
      {{"--test-threads", "2", "-Zunstable-options", "--format", "json"},
       R"({ "type": "test", "event": "started", "name": "a_hangs_for_3s" })"},
  };
  for (const auto& [options, announced] : runs) {
    std::vector<std::string> env = fixture_environment("hangs_first");
    env.push_back("TEST_TIMEOUT_MS=2500");
    env.push_back("TEST_UNSTABLE=1");
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = RUNNER_FIXTURE_EXE;
    std::vector<std::string> words = options;
    std::vector<char*> argv = {program.data()};
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int terminal = -1;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid == 0) {
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    ASSERT_GT(pid, 0) << "no pseudo-terminal";
    std::string seen;
    std::optional<std::chrono::steady_clock::duration> shown;
    char buf[4096];
    ssize_t n = 0;
    while ((n = ::read(terminal, buf, sizeof buf)) > 0) {
      seen.append(buf, static_cast<std::size_t>(n));
      if (!shown && seen.find(announced) != std::string::npos) {
        shown = std::chrono::steady_clock::now() - start;
      }
    }
    ::close(terminal);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(shown.has_value()) << seen;
    EXPECT_LT(*shown, 1500ms) << "shown only when the case ended:\n" << seen;
    EXPECT_NE(seen.find("time limit"), std::string::npos) << seen;
  }
}

// Two workers: a hung case is stopped at its limit, also when another case's result
// arrives while it hangs.
TEST(Supervision, AHungCaseIsStoppedAtItsLimit) {
  const Process p = run_fixture("limit_race", {"TEST_TIMEOUT_MS=400", "TEST_UNSTABLE=1"},
                                {"--test-threads", "2", "-Zunstable-options", "--format=junit"});
  EXPECT_EQ(p.status, 101);
  EXPECT_NE(p.out.find(R"(name="b_sleeps_300ms" time=")"), std::string::npos) << p.out;
  // The time the case ran until it was stopped: stopped only when the other case's result
  // came in plus a whole limit would be 700 ms or more.
  static const std::regex hung(R"re(name="a_hangs_for_3s" time="([0-9.]+)")re");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(p.out, m, hung)) << p.out;
  EXPECT_GE(std::stod(m[1]), 0.4) << p.out;
  EXPECT_LT(std::stod(m[1]), 0.6) << "stopped late:\n" << p.out;
  EXPECT_NE(p.out.find("ran past the time limit of 400 ms"), std::string::npos) << p.out;
}

// Forced into one process, a case that calls exit() ends the run with 101 and says so.
TEST(Supervision, ForcedInProcessAnExitingCaseFailsTheRun) {
  const Process p = run_fixture("fault_exit0", {"TEST_UNSTABLE=1"},
                                {"-Zunstable-options", "--force-run-in-process"});
  EXPECT_EQ(p.status, 101);
  EXPECT_NE(p.err.find("error: the case 'faulty_exit0' ended the process with exit status 0 "
                       "before returning\n"),
            std::string::npos)
      << p.err;
}

// Without capture, on one worker, each case's output follows its name and precedes its
// result and its failure report, on one merged stream.
TEST(Supervision, NoCaptureOutputFollowsTheNameOnOneStream) {
  const Process p = run_fixture("every_way", {}, {"--test-threads", "1", "--no-capture"},
                                Stdout::merged);
  EXPECT_EQ(p.status, 101);
  const std::string& all = p.err;
  const auto at = [&](const std::string& text) { return all.find(text); };
  for (const char* text : {"test a_prints_every_way ... ", "from printf\n", "from write\n",
                           "from a child process\n", "ok\n", "test b_prints_then_fails ... ",
                           "unflushed before the failure\n", "thread 'b_prints_then_fails' (",
                           "FAILED\n"}) {
    ASSERT_NE(at(text), std::string::npos) << text << "\n" << all;
  }
  EXPECT_LT(at("test a_prints_every_way ... "), at("from printf\n")) << all;
  EXPECT_LT(at("from a child process\n"), at("ok\n")) << all;
  EXPECT_LT(at("test b_prints_then_fails ... "), at("unflushed before the failure\n")) << all;
  EXPECT_LT(at("unflushed before the failure\n"), at("thread 'b_prints_then_fails' (")) << all;
}

}  // namespace
}  // namespace runner
