// A case's processes: what it leaves running is named and ended with the run; a case that
// execs ends its worker with that program's status, every time.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "runner_exec_support.hpp"

namespace runner {
namespace {

using namespace exec_test;
using namespace std::chrono_literals;

/// The process ids a closing note names.
std::vector<int> ended_pids(const std::string& err) {
  static const std::regex note(R"(note: the run ended (\d+) process(?:es)? that its cases left running: (.*)\n)");
  std::smatch m;
  if (!std::regex_search(err, m, note)) return {};
  std::vector<int> pids;
  static const std::regex named(R"((\d+) \([^)]*\))");
  const std::string list = m[2];
  for (std::sregex_iterator it(list.begin(), list.end(), named), end; it != end; ++it) {
    pids.push_back(std::stoi((*it)[1]));
  }
  EXPECT_EQ(static_cast<int>(pids.size()), std::stoi(m[1])) << err;
  return pids;
}

// The sleeps cases left and the daemon that left its session are both found, said once on
// standard error (the case that left its own child by name), and gone soon after the run.
TEST(LeftBehind, ProcessesACaseLeftAreNamedAndEnded) {
  for (const char* threads : {"1", "2"}) {
    SCOPED_TRACE(std::string(threads) + " workers");
    const auto start = std::chrono::steady_clock::now();
    const Process p = run_fixture("left_behind", {}, {"--test-threads", threads});
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_EQ(p.status, 101) << p.out << p.err;
    for (const char* name : {"a_leaves_a_sleep", "e_leaves_a_sleep_then_fails"}) {
      EXPECT_NE(p.err.find("note: the case '" + std::string(name) + "' left 1 process running: "),
                std::string::npos)
          << p.err;
    }
    const std::vector<int> pids = ended_pids(p.err);
    ASSERT_EQ(pids.size(), 3u) << p.err;
    // Ended within the grace, and reaped: nothing of the run is left 2 s after it.
    const auto gone_by = std::chrono::steady_clock::now() + 2s;
    for (const int pid : pids) {
      while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < gone_by) {
        std::this_thread::sleep_for(10ms);
      }
      EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid))) << pid;
    }
  }
}

// Late in a worker's run, after quick cases taught it what a call costs, a case that started
// a process is still searched.
TEST(LeftBehind, ACaseLateInTheRunIsSearchedToo) {
  const Process p = run_fixture("left_late", {}, {"--test-threads", "1"});
  EXPECT_EQ(p.status, 0) << p.out << p.err;
  EXPECT_NE(p.err.find("note: the case 'b_leaves_a_sleep' left 1 process running: "),
            std::string::npos)
      << p.err;
  EXPECT_EQ(ended_pids(p.err).size(), 1u) << p.err;
}

// A run whose cases leave nothing says nothing of processes.
TEST(LeftBehind, ACleanRunSaysNothing) {
  const Process p = run_fixture("sigterm_child", {});
  EXPECT_EQ(p.status, 0) << p.out << p.err;
  EXPECT_EQ(p.err.find("note:"), std::string::npos) << p.err;
}

// exec of /bin/true from a case: its exit status, never a signal, run after run.
TEST(LeftBehind, ACaseThatExecsEndsItsWorkerWithThatStatus) {
  for (const char* threads : {"1", "2"}) {
    for (int run = 0; run < 20; ++run) {
      const Process p = run_fixture("execs", {}, {"--test-threads", threads});
      ASSERT_EQ(p.status, 101) << p.out << p.err;
      ASSERT_NE(p.out.find("error: the case ended its worker process with exit status 0"),
                std::string::npos)
          << threads << " workers, run " << run << "\n" << p.out;
      ASSERT_EQ(p.out.find("signal"), std::string::npos) << p.out;
      ASSERT_NE(p.out.find("2 passed; 1 failed"), std::string::npos) << p.out;
    }
  }
}

}  // namespace
}  // namespace runner
