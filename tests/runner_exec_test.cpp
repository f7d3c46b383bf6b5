// The runner's execution core and pretty report: golden runs in-process with a fixed clock,
// and end-to-end runs of runner_fixture for what only a real process shows (environment,
// exit status, broken standard output, crashes, backtraces).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "entry/run_core.hpp"
#include "runner/runtime.hpp"
#include "run_command.hpp"
#include "core/runtime_private.hpp"
#include "core/thread_record.hpp"

extern char** environ;

namespace runner {
namespace {

using namespace std::chrono_literals;

// ---- in-process runs -------------------------------------------------------------------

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

class InProcess : public ::testing::Test {
 protected:
  void SetUp() override { ::unsetenv("TEST_BACKTRACE"); }
};

// One worker (from the environment variable): registry order, the name written before each
// case, every outcome, the failures block and the summary.
TEST_F(InProcess, PrettyReportInRegistryOrder) {
  const Outcome r = run_in_process(mixed, {}, {{"TEST_THREADS", "1"}});
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(r.err, "");
  expect_golden("pretty_in_order.txt", without_thread_ids(r.out));
}

// Outputs of passed cases and colours (on only when asked for: the sink is no terminal).
TEST_F(InProcess, PrettyReportWithSuccessesAndColour) {
  const Outcome r =
      run_in_process(mixed, {"--test-threads", "1", "--show-output", "--color", "always"});
  EXPECT_EQ(r.status, 101);
  expect_golden("pretty_show_output_colour.txt", without_thread_ids(r.out));
  const Outcome plain = run_in_process(mixed, {"--test-threads", "1", "--show-output"});
  EXPECT_EQ(plain.out.find('\x1b'), std::string::npos);
}

TEST_F(InProcess, SingleCaseRegistries) {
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
TEST_F(InProcess, SeveralWorkersReportInCompletionOrder) {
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

// In this process the cases run on the calling thread: a failure names that thread's own id,
// and after the run the thread has its own name back.
TEST_F(InProcess, CasesRunOnTheCallingThreadAndGiveItsNameBack) {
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
TEST_F(InProcess, NoCaptureLeavesOutputAlone) {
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
TEST_F(InProcess, FailFastStopsAtTheFirstFailure) {
  const Outcome r = run_in_process(
      mixed, {"-Zunstable-options", "--fail-fast", "--test-threads", "1"}, {{"TEST_UNSTABLE", "1"}});
  EXPECT_EQ(r.status, 101);
  EXPECT_NE(r.out.find("test c_fails ... FAILED\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("test d_ignored"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("test result: FAILED. 2 passed; 1 failed; 0 ignored;"), std::string::npos)
      << r.out;
}

// The log file of a timed run carries each case's time on every result line.
// A listing shows the run's decision on each case, not the mark it was declared with: its
// ignored count and each case's "ignore" follow --ignored and --include-ignored.
TEST_F(InProcess, JsonListingShowsTheRunsIgnoreDecision) {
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
TEST_F(InProcess, CompileOnlyCaseHasItsOwnLine) {
  CaseDescriptor compiled = make_case("compiled_only", nullptr);
  compiled.no_run = true;
  const Outcome r = run_in_process({compiled, make_case("runs", passes)}, {"--test-threads", "1"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\ntest compiled_only - compile only ... ok\ntest runs ... ok\n"),
            std::string::npos)
      << r.out;
}

TEST_F(InProcess, TimedLogFileLinesCarryTheirTimes) {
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

// ---- end-to-end runs of runner_fixture ---------------------------------------------------

/// Where the fixture's standard output goes: `merged` shares standard error's pipe.
/// unread: a pipe that stays open and is never read, so that writes to it block.
enum class Stdout { pipe, dev_full, closed, reader_gone, read_one_byte, merged, unread };

struct Process {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
  /// The peak resident memory of the process and the children it waited for, in KiB.
  long max_rss_kib = 0;
};

/// This process's environment without the runner's variables, choosing `suite`.
std::vector<std::string> fixture_environment(const std::string& suite) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    if (entry.starts_with("TEST_") || entry.starts_with("RUNNER_")) continue;
    env.emplace_back(entry);
  }
  env.push_back("RUNNER_FIXTURE=" + suite);
  return env;
}

/// Runs runner_fixture with `suite`, extra environment and arguments; reads both streams.
/// A negative signal number goes to the whole process group of the run, which then has a
/// group of its own.
Process run_fixture(const std::string& suite, const std::vector<std::string>& env_extra,
                    const std::vector<std::string>& args = {}, Stdout mode = Stdout::pipe,
                    std::optional<std::pair<std::chrono::milliseconds, int>> signal_after = {},
                    const std::function<bool()>& signal_when = {}, int signal_times = 1) {
  std::vector<std::string> env = fixture_environment(suite);
  env.insert(env.end(), env_extra.begin(), env_extra.end());
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_text = {RUNNER_FIXTURE_EXE};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out_pipe[2];
  int err_pipe[2];
  EXPECT_EQ(::pipe2(out_pipe, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(err_pipe, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  switch (mode) {
    case Stdout::dev_full:
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
      break;
    case Stdout::closed:
      posix_spawn_file_actions_addclose(&actions, 1);
      break;
    case Stdout::merged:
      posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 1);
      break;
    default:
      posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
      break;
  }
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  // Gone before the child starts: on a busy machine a quick child could otherwise write
  // everything into the pipe before the reader leaves, and rightly succeed.
  if (mode == Stdout::reader_gone) ::close(out_pipe[0]);
  const bool to_group = signal_after && signal_after->second < 0;
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (to_group) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  Process result;
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << argv[0];
    return result;
  }
  if (signal_after) {
    // A machine busy with other work can start the child late: the signal waits for the
    // point the test needs, up to 20 s, before its delay.
    for (const auto until = std::chrono::steady_clock::now() + 20s;
         signal_when && !signal_when() && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(5ms);
    }
    for (int i = 0; i < signal_times; ++i) {
      std::this_thread::sleep_for(signal_after->first);
      if (to_group) {
        ::kill(-pid, -signal_after->second);
      } else {
        ::kill(pid, signal_after->second);
      }
    }
  }
  if (mode == Stdout::read_one_byte) {
    char first = 0;
    EXPECT_EQ(::read(out_pipe[0], &first, 1), 1);
    result.out.push_back(first);
    ::close(out_pipe[0]);
  }
  const bool reading_out = mode == Stdout::pipe || mode == Stdout::dev_full || mode == Stdout::closed;
  std::vector<pollfd> fds = {{err_pipe[0], POLLIN, 0}};
  if (reading_out) fds.push_back({out_pipe[0], POLLIN, 0});
  std::string* sinks[] = {&result.err, &result.out};
  // A run that never ends fails its test instead of holding up the suite.
  const auto give_up = std::chrono::steady_clock::now() + 120s;
  while (!fds.empty()) {
    if (::poll(fds.data(), fds.size(), 1000) == 0 && std::chrono::steady_clock::now() > give_up) {
      ADD_FAILURE() << "the run did not end within two minutes";
      ::kill(pid, SIGKILL);
      for (const pollfd& fd : fds) ::close(fd.fd);
      break;
    }
    for (std::size_t i = fds.size(); i-- > 0;) {
      if (fds[i].revents == 0) continue;
      char buf[4096];
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[fds[i].fd == err_pipe[0] ? 0 : 1]->append(buf, static_cast<std::size_t>(n));
      } else {
        ::close(fds[i].fd);
        fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
  }
  if (!reading_out && mode != Stdout::reader_gone && mode != Stdout::read_one_byte) {
    // merged: everything arrived on the error pipe; unread: never read, now closed
    ::close(out_pipe[0]);
  }
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.max_rss_kib = usage.ru_maxrss;
  return result;
}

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

/// Runs runner_fixture with `suite` and `args` on a new pseudo-terminal; `out` is all it wrote.
Process run_on_terminal(const std::string& suite, std::vector<std::string> args) {
  std::vector<std::string> env = fixture_environment(suite);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = RUNNER_FIXTURE_EXE;
  std::vector<char*> argv = {program.data()};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Process result;
  int terminal = -1;
  const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid == 0) {
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  if (pid < 0) {
    ADD_FAILURE() << "no pseudo-terminal";
    return result;
  }
  char buf[4096];
  ssize_t n = 0;
  while ((n = ::read(terminal, buf, sizeof buf)) > 0) {
    result.out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(terminal);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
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

// Two cases on two workers writing to std::cout at the same time keep their own output.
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
}

// One worker: every line is the case's name and then its result, in registry order, also
// when the worker runs many cases between two looks of the supervisor.
TEST(EndToEnd, OneWorkerWritesWholeLinesInRegistryOrder) {
  const Process p = run_fixture("many", {"RUNNER_FIXTURE_COUNT=20000"}, {"--test-threads", "1"});
  ASSERT_EQ(p.status, 0) << p.err;
  std::istringstream lines(p.out);
  std::string line;
  std::getline(lines, line);
  std::getline(lines, line);
  ASSERT_EQ(line, "running 20000 tests");
  for (int i = 0; i < 20000; ++i) {
    ASSERT_TRUE(std::getline(lines, line));
    ASSERT_EQ(line, "test case_" + std::to_string(1000000 + i) + " ... ok");
  }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define RUNNER_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define RUNNER_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define RUNNER_THREAD_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define RUNNER_THREAD_SANITIZED 1
#endif
#endif

// A case that lasts runs on a thread whose OS-level name is the case's, on one worker and on
// two (a quick one costs no naming call).
TEST(EndToEnd, EachCaseThatLastsHasItsThreadNamed) {
#ifdef RUNNER_SANITIZED
  GTEST_SKIP() << "sanitized builds leave a worker's thread unnamed: the request would stall "
               << "a sanitizer's crash report";
#endif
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
  // A stack overflow too: the handler runs on the worker's alternate signal stack.
  for (const auto& [suite, name] : {std::pair{"crash", "dereferences_null"},
                                    std::pair{"overflow", "overflows_stack"}}) {
    for (const char* threads : {"1", "2"}) {
      const Process p = run_fixture(suite, {}, {"--test-threads", threads});
      EXPECT_EQ(p.status, 101) << name;
      EXPECT_NE(p.err.find(std::string("thread '") + name + "' crashed with signal SIGSEGV"),
                std::string::npos)
          << p.err;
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

// ---- faults that end the worker process ---------------------------------------------------

/// Runs `command` through the shell; returns its standard output and stores its status.
std::string shell(const std::string& command, int& status) {
  auto [output, ended] = run_command(command);
  status = ended;
  return output;
}

bool have(const std::string& probe) {
  int status = 0;
  shell(probe + " >/dev/null 2>&1", status);
  return status == 0;
}

std::size_t lines_in(const std::filesystem::path& path) {
  std::ifstream in(path);
  return static_cast<std::size_t>(std::count(std::istreambuf_iterator<char>(in), {}, '\n'));
}

std::filesystem::path scratch(const std::string& name) {
  return std::filesystem::path(::testing::TempDir()) /
         ("runner_exec_" + std::to_string(::getpid()) + "_" + name);
}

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

void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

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
        Fault{"hang", "error: the case ran past the time limit of 200 ms (TEST_TIMEOUT_MS) and was stopped"}),
    [](const ::testing::TestParamInfo<Fault>& info) { return info.param.kind; });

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
  for (const int sig : {SIGTERM, SIGHUP}) {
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

/// The lines of a tally file, then the file removed.
std::vector<std::string> take_tally(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::filesystem::remove(path);
  return lines;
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

// A case that runs long in a worker process is noticed once, in every console format and in
// JSON (the mark shortened here), before its result.
TEST_F(InProcess, LongRunningNoticeFromAWorkerProcessInEveryFormat) {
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

// One worker: the name of a case that hangs is on the terminal while it runs, long before
// it ends (here: stopped by the time limit).
TEST(Supervision, AHungFirstCaseIsAnnouncedWhileItRuns) {
  std::vector<std::string> env = fixture_environment("hangs_first");
  env.push_back("TEST_TIMEOUT_MS=2500");
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = RUNNER_FIXTURE_EXE;
  std::string threads_option = "--test-threads";
  std::string one = "1";
  char* argv[] = {program.data(), threads_option.data(), one.data(), nullptr};
  int terminal = -1;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid == 0) {
    ::execve(argv[0], argv, envp.data());
    ::_exit(127);
  }
  ASSERT_GT(pid, 0) << "no pseudo-terminal";
  std::string seen;
  std::optional<std::chrono::steady_clock::duration> shown;
  char buf[4096];
  ssize_t n = 0;
  while ((n = ::read(terminal, buf, sizeof buf)) > 0) {
    seen.append(buf, static_cast<std::size_t>(n));
    if (!shown && seen.find("test a_hangs_for_3s ... ") != std::string::npos) {
      shown = std::chrono::steady_clock::now() - start;
    }
  }
  ::close(terminal);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(shown.has_value()) << seen;
  EXPECT_LT(*shown, 1500ms) << "shown only when the case ended:\n" << seen;
  EXPECT_NE(seen.find("FAILED (time limit exceeded)"), std::string::npos) << seen;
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

// ---- the report tells the truth under every event ------------------------------------------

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
  /// Whether `says` comes in its order; cases that finish on two workers need not.
  bool in_order = true;
};

void PrintTo(const TruthRow& row, std::ostream* out) { *out << row.name; }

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
                 {"signal"}, {3, 2}},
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
        TruthRow{"descriptors", "descriptors", {}, {},
                 {"---- a_then stdout ----\nout of a\nerr of a\n\nthread 'a_then' (",
                  "---- b_then stdout ----\nout of b\nerr of b\n\nthread 'b_then' (",
                  "---- c_then stdout ----\nout of c\nerr of c\n\nthread 'c_then' (",
                  "---- d_then stdout ----\nout of d\nerr of d\n\nthread 'd_then' (",
                  "---- e_then stdout ----\nout of e\nerr of e\n\nthread 'e_then' (",
                  "---- f_then stdout ----\nout of f\nerr of f\n\nthread 'f_then' ("},
                 {}, {6, 6}, -1, 10s, false},
        // A seek 5 GiB ahead: what the case wrote on either side, no zeros for the gap, and a
        // note that the output was moved.
        TruthRow{"seek_far", "seeks_far", {}, {},
                 {"---- g_seeks_far_then_fails stdout ----\nbefore the seek\nafter the seek\n\n"
                  "thread 'g_seeks_far_then_fails' (",
                  "failed after a seek\n",
                  "note: the case moved, cut or redirected its standard output or error"},
                 {std::string(1, '\0')}, {1, 1}},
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
        // A worker that takes no next case (stopped by what a case left behind) is ended by
        // the time limit like a hung case; every result stands.
        TruthRow{"stopped_between_cases", "stops_between", {"TEST_TIMEOUT_MS=500"}, {}, {}, {},
                 {2, 0}, -1, 10s},
        // The run board cannot be mapped: every case fails with the reason, as without workers.
        TruthRow{"no_board", "basic",
                 {"LD_PRELOAD=" MMAP_FAILS_LIB, "ASAN_OPTIONS=verify_asan_link_order=0"}, {},
                 {"test alpha ... FAILED\n",
                  "---- alpha stdout ----\nerror: the case could not run: the run board could not "
                  "be mapped (Cannot allocate memory)\n",
                  "test result: FAILED. 0 passed; 3 failed"},
                 {"test result: ok"}, {0, 3}},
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
