// End-to-end runs of runner_fixture for what only a real process shows: environment, exit
// status, broken standard output, a terminal, crashes, backtraces, output of many cases.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "runner_exec_support.hpp"

namespace runner {
namespace {

using namespace exec_test;

TEST(EndToEnd, PassingRunReturnsZeroAndFailingRunExits101) {
  const Process ok = run_fixture("basic", {});
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_NE(ok.out.find("test result: ok. 3 passed; 0 failed;"), std::string::npos) << ok.out;
  const Process failing = run_fixture("failing", {});
  EXPECT_EQ(failing.status, 101);
  EXPECT_NE(failing.out.find("test result: FAILED. 1 passed; 1 failed;"), std::string::npos);
  // A failed check outside any case is reported for the main thread.
  const Process main_fails = run_fixture("main_fails", {});
  EXPECT_EQ(main_fails.status, 101);
  EXPECT_NE(main_fails.err.find("\nthread 'main' ("), std::string::npos) << main_fails.err;
  EXPECT_NE(main_fails.err.find(":\nthe suite could not start\n"), std::string::npos)
      << main_fails.err;
}

// A suite name the fixture does not know (misspelt, a fault kind it lacks, empty) ends it
// before any case with status 2: neither a run of nothing that passes nor a failing run.
TEST(EndToEnd, AnUnknownSuiteNameIsAnError) {
  for (const std::string suite : {"basci", "fault_nonesuch", ""}) {
    const Process p = run_fixture(suite, {});
    EXPECT_EQ(p.status, 2) << suite;
    EXPECT_EQ(p.out, "") << suite;
    EXPECT_EQ(p.err, "runner_fixture: no suite named \"" + suite + "\" (RUNNER_FIXTURE)\n");
  }
}

TEST(EndToEnd, BadWorkerCountEndsTheRunBeforeAnyCase) {
  for (const std::string value : {"0", "abc", "-1", ""}) {
    const Process p = run_fixture("basic", {"TEST_THREADS=" + value});
    EXPECT_EQ(p.status, 101) << value;
    EXPECT_EQ(p.out, "") << value;
    EXPECT_NE(p.err.find("\nthread 'main' ("), std::string::npos) << p.err;
    EXPECT_NE(p.err.find("TEST_THREADS is \"" + value + "\", but it should be a positive integer"),
              std::string::npos)
        << p.err;
  }
  // The option wins over the variable.
  EXPECT_EQ(run_fixture("basic", {"TEST_THREADS=abc"}, {"--test-threads", "2"}).status, 0);
  // Both read a number the same way: a leading '+' is accepted, a lone one is not.
  EXPECT_EQ(run_fixture("basic", {"TEST_THREADS=+2"}).status, 0);
  EXPECT_EQ(run_fixture("basic", {}, {"--test-threads", "+2"}).status, 0);
  EXPECT_EQ(run_fixture("basic", {"TEST_THREADS=+"}).status, 101);
}

TEST(EndToEnd, WriteErrorsOnStandardOutputExit101) {
  struct Row {
    Stdout mode;
    std::string suite;
    std::vector<std::string> args;
    std::string description;
  };
  const std::vector<Row> rows = {
      {Stdout::dev_full, "basic", {}, "No space left on device"},
      {Stdout::dev_full, "basic", {"--list"}, "No space left on device"},
      {Stdout::closed, "basic", {}, "Bad file descriptor"},
      {Stdout::closed, "basic", {"--list"}, "Bad file descriptor"},
      {Stdout::dev_full, "basic", {"--help"}, "No space left on device"},
      {Stdout::closed, "basic", {"--help"}, "Bad file descriptor"},
      {Stdout::reader_gone, "basic", {}, "Broken pipe"},
      {Stdout::reader_gone, "basic", {"--list"}, "Broken pipe"},
      // Like `| head -c1`: the header is read, the reader leaves while a case sleeps.
      {Stdout::read_one_byte, "slow", {"--test-threads", "1"}, "Broken pipe"},
  };
  for (const Row& row : rows) {
    const Process p = run_fixture(row.suite, {}, row.args, row.mode);
    EXPECT_EQ(p.status, 101) << row.description;
    EXPECT_EQ(p.err, "error: io error when listing tests: " + row.description + "\n");
  }
}

// On a terminal "auto" colours the report, but not when case output goes straight to it.
TEST(EndToEnd, AutoColourOnATerminalOnlyWithCapture) {
  const Process captured = run_on_terminal("basic", {"--color", "auto"});
  EXPECT_EQ(captured.status, 0) << captured.out;
  EXPECT_NE(captured.out.find("\x1b["), std::string::npos) << captured.out;
  const Process direct = run_on_terminal("basic", {"--color", "auto", "--no-capture"});
  EXPECT_EQ(direct.status, 0) << direct.out;
  EXPECT_NE(direct.out.find("test result: ok. 3 passed"), std::string::npos) << direct.out;
  EXPECT_EQ(direct.out.find('\x1b'), std::string::npos) << direct.out;
}

// A worker killed on a terminal: the result line stays whole, and the crash line, written by
// the supervisor alone, comes after it, once, with the signal's own words.
TEST(EndToEnd, ACrashLineOnATerminalComesBetweenWholeLines) {
  const Process p = run_on_terminal("fault_kill", {"--test-threads", "1", "--color", "never"});
  EXPECT_EQ(p.status, 101) << p.out;
  const std::size_t result = p.out.find("test faulty_kill ... FAILED\r\n");
  EXPECT_NE(result, std::string::npos) << p.out;
  const std::string crash = "error: thread 'faulty_kill' crashed with signal SIGKILL (killed)\r\n";
  const std::size_t at = p.out.find(crash);
  ASSERT_NE(at, std::string::npos) << p.out;
  EXPECT_EQ(p.out.find(crash, at + 1), std::string::npos) << p.out;
  EXPECT_GT(at, result) << p.out;
  EXPECT_NE(p.out.find("with signal 9 (SIGKILL: killed)"), std::string::npos) << p.out;
}

// 200 MiB written by passing cases is neither read by the supervisor (no report shows it) nor
// kept: a later case on the same worker finds its capture file given back.
TEST(EndToEnd, OutputThatNoReportShowsCostsNoMemory) {
  for (const char* threads : {"1", "2"}) {
    SCOPED_TRACE(std::string("workers: ") + threads);
    const Process p = run_fixture("big_output", {}, {"--test-threads", threads});
    EXPECT_EQ(p.status, 0) << p.out;
    EXPECT_NE(p.out.find("test result: ok. 3 passed"), std::string::npos) << p.out;
    EXPECT_LT(p.max_rss_kib, 64 * 1024) << "the supervisor held the output";
  }
}

// Once standard output has failed no case starts: here not even the header could be written.
// Supervised, the supervisor starts no worker process; in one process, the workers stop.
TEST(EndToEnd, NoCaseStartsAfterTheConsoleFailed) {
  for (const bool in_process : {false, true}) {
    for (const char* threads : {"1", "2"}) {
      std::vector<std::string> args = {"--test-threads", threads};
      if (in_process) args.insert(args.end(), {"-Zunstable-options", "--force-run-in-process"});
      const Process p = run_fixture("marks", {"TEST_UNSTABLE=1"}, args, Stdout::dev_full);
      EXPECT_EQ(p.status, 101);
      EXPECT_EQ(p.err, "error: io error when listing tests: No space left on device\n")
          << threads << " workers" << (in_process ? ", in one process" : "");
    }
  }
  EXPECT_EQ(run_fixture("marks", {}, {"--no-capture"}).err, "a case started\na case started\n")
      << "where output works the marks show";
}

// Without capture, what a case writes through C stdio comes before its result word.
TEST(EndToEnd, NoCaptureStdioOutputPrecedesTheResult) {
  for (const char* threads : {"1", "2"}) {
    const Process p = run_fixture("stdio", {}, {"--no-capture", "--test-threads", threads});
    EXPECT_EQ(p.status, 0) << p.err;
    const std::size_t printed = p.out.find("from printf\n");
    const std::size_t result = p.out.find("ok\n", p.out.find("test prints_with_stdio ... "));
    ASSERT_NE(printed, std::string::npos) << p.out;
    EXPECT_LT(printed, result) << threads << " workers:\n" << p.out;
  }
}

// Two cases on two workers writing to std::cout at the same time keep their own output, and
// an output of a single byte is whole.
TEST(EndToEnd, ConcurrentCasesKeepTheirOwnOutput) {
  const Process p = run_fixture("output", {}, {"--test-threads", "2", "--show-output"});
  ASSERT_EQ(p.status, 0) << p.err;
  const auto block = [&](const std::string& name) {
    const std::string head = "---- " + name + " stdout ----\n";
    const std::size_t from = p.out.find(head);
    if (from == std::string::npos) return std::string();
    const std::size_t begin = from + head.size();
    return p.out.substr(begin, p.out.find("\n\n", begin) - begin + 1);
  };
  for (const char tag : {'a', 'b'}) {
    std::string expected;
    for (int i = 0; i < 2000; ++i) expected += tag + std::to_string(i) + "\n";
    expected += std::string(1, tag) + "-err\n";
    EXPECT_EQ(block(std::string("writes_") + tag), expected) << "output of writes_" << tag;
  }
  EXPECT_EQ(block("prints_hello"), "hello from a case\n");
  EXPECT_EQ(block("writes_one_byte"), "x\n");  // read back as one piece of one byte
}

// Cases that write one line with one quick system call, each between two silent cases too
// quick to have made one: every line is its own case's, on one worker and on two.
TEST(EndToEnd, QuickCasesKeepTheirOwnOutput) {
  for (const char* threads : {"1", "2"}) {
    const Process p = run_fixture("quick_writers", {}, {"--test-threads", threads, "--show-output"});
    ASSERT_EQ(p.status, 0) << p.err;
    for (int i = 0; i < 300; ++i) {
      const std::string block = "---- w_" + std::to_string(1000 + i) + " stdout ----\nw" +
                                std::to_string(i) + "\n\n";
      EXPECT_NE(p.out.find(block), std::string::npos) << threads << " workers: " << block;
    }
    EXPECT_EQ(p.out.find("---- s_"), std::string::npos) << p.out;
    EXPECT_EQ(p.out.find("---- z_"), std::string::npos) << p.out;
  }
}

// One worker: every line is the case's name and then its result, in registry order, also
// when the worker runs on through many cases while the supervisor looks. A look that finds
// the worker past the first case not yet reported is a race, which only a run long enough
// for many looks meets: the cases are many and quick, and the run is made more than once.
TEST(EndToEnd, OneWorkerWritesWholeLinesInRegistryOrder) {
#ifdef RUNNER_SANITIZED
  const int runs = 1;
#else
  const int runs = 3;
#endif
  for (int run = 0; run < runs; ++run) {
    const Process p = run_fixture("many", {"RUNNER_FIXTURE_COUNT=200000"}, {"--test-threads", "1"});
    ASSERT_EQ(p.status, 0) << p.err;
    std::istringstream lines(p.out);
    std::string line;
    std::getline(lines, line);
    std::getline(lines, line);
    ASSERT_EQ(line, "running 200000 tests");
    for (int i = 0; i < 200000; ++i) {
      ASSERT_TRUE(std::getline(lines, line));
      ASSERT_EQ(line, "test case_" + std::to_string(1000000 + i) + " ... ok") << "run " << run;
    }
  }
}

// Each of 200 quick cases finds its thread named after it (the kernel's 15 bytes) from its
// first instruction, on one worker and on two.
TEST(EndToEnd, EachCaseHasItsThreadNamedFromItsStart) {
  for (const char* threads : {"1", "2"}) {
    const Process p = run_fixture("thread_name", {}, {"--test-threads", threads});
    EXPECT_EQ(p.status, 0) << p.out;
  }
}

TEST(EndToEnd, ThrownValuesFailOnlyTheirCase) {
  const Process p = run_fixture("throws", {});
  EXPECT_EQ(p.status, 101);
  for (const char* line : {"test alpha ... ok\n", "test zeta ... ok\n", "test throws_int ... FAILED\n",
                           "test throws_runtime_error ... FAILED\n"}) {
    EXPECT_NE(p.out.find(line), std::string::npos) << line;
  }
  const std::size_t int_block = p.out.find("---- throws_int stdout ----\n\nthread 'throws_int' (");
  ASSERT_NE(int_block, std::string::npos) << p.out;
  EXPECT_NE(p.out.find("failed at tests/runner_fixture.cpp:1:4:\nthe case threw an exception of "
                       "a type not derived from std::exception\n",
                       int_block),
            std::string::npos)
      << p.out;
  EXPECT_NE(p.out.find("---- throws_runtime_error stdout ----"), std::string::npos);
  EXPECT_NE(p.out.find("\nruntime error from a case\n"), std::string::npos);
  EXPECT_NE(p.out.find("test result: FAILED. 2 passed; 2 failed; 0 ignored;"), std::string::npos);
}

TEST(EndToEnd, CrashNamesTheCaseAndSignal) {
#ifdef RUNNER_SANITIZED
  GTEST_SKIP() << "the sanitizer keeps its own fatal-signal handlers";
#endif
  // A stack overflow too: the handler runs on the worker's alternate signal stack. A signal
  // without a name of its own (real-time, SIGRTMIN + 4) is named by its number, once.
  struct Crash {
    const char* suite;
    const char* line;
  };
  for (const auto& [suite, line] :
       {Crash{"crash", "error: thread 'dereferences_null' crashed with signal SIGSEGV (invalid memory access)\n"},
        Crash{"overflow", "error: thread 'overflows_stack' crashed with signal SIGSEGV (invalid memory access)\n"},
        Crash{"fault_realtime", "error: thread 'faulty_realtime' crashed with signal 38\n"}}) {
    for (const char* threads : {"1", "2"}) {
      const Process p = run_fixture(suite, {}, {"--test-threads", threads});
      EXPECT_EQ(p.status, 101) << suite;
      EXPECT_NE(p.err.find(line), std::string::npos) << p.err;
    }
  }
}

TEST(EndToEnd, BacktraceOnRequestNamesTheFunctions) {
  const Process quiet = run_fixture("backtrace", {});
  EXPECT_NE(quiet.out.find("\nnote: set the environment variable TEST_BACKTRACE=1 to see a backtrace\n"),
            std::string::npos)
      << quiet.out;
  EXPECT_EQ(quiet.out.find("stack backtrace:"), std::string::npos);

  const Process p = run_fixture("backtrace", {"TEST_BACKTRACE=1"});
  EXPECT_EQ(p.status, 101);
  const std::size_t trace = p.out.find("value was not 7\nstack backtrace:\n");
  ASSERT_NE(trace, std::string::npos) << p.out;
  const std::size_t inner = p.out.find("check_deep_value", trace);
  const std::size_t outer = p.out.find("backtrace_probe_case", inner);
  EXPECT_NE(inner, std::string::npos) << p.out;
  EXPECT_NE(outer, std::string::npos) << p.out;
  EXPECT_EQ(p.out.find("note: set the environment variable"), std::string::npos);
  // The runner's own frames below the case are left out.
  EXPECT_EQ(p.out.find("runner::detail", trace), std::string::npos) << p.out;

  // 0 turns both off: no backtrace and no note about one.
  const Process off = run_fixture("backtrace", {"TEST_BACKTRACE=0"});
  EXPECT_EQ(off.status, 101);
  EXPECT_NE(off.out.find("value was not 7\n"), std::string::npos) << off.out;
  EXPECT_EQ(off.out.find("stack backtrace:"), std::string::npos) << off.out;
  EXPECT_EQ(off.out.find("note: "), std::string::npos) << off.out;
}

// Two results found by one look of the supervisor go out in the order the cases finished,
// not in registry order.
TEST(EndToEnd, ResultsFoundTogetherKeepTheirCompletionOrder) {
  const auto tally = scratch("held_look.tally");
  std::filesystem::remove(tally);
  const Process p =
      run_fixture("held_look", {"RUNNER_FIXTURE_TALLY=" + tally.string()}, {"--test-threads", "2"});
  EXPECT_EQ(p.status, 0) << p.out << p.err;
  const std::size_t second = p.out.find("\ntest a_finishes_second ... ok\n");
  const std::size_t first = p.out.find("\ntest b_stops_the_supervisor ... ok\n");
  ASSERT_NE(second, std::string::npos) << p.out;
  EXPECT_LT(first, second) << p.out;
  std::filesystem::remove(tally);
}

}  // namespace
}  // namespace runner
