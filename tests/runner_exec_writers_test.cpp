// Several writers over one capture at once: every line of each is kept whole, in every
// format; a case's own stream and a case that tries to seal its capture.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "runner_exec_support.hpp"

namespace runner {
namespace {

using namespace exec_test;

/// How many whole lines "<tag> <5 digits>" the report holds (in JSON its text's escaped line
/// ends read as line ends, and its text starting on a line of its own). By hand: a sanitized
/// build's regex would take minutes over these reports.
std::size_t whole_lines(const std::string& out, char tag, bool json) {
  std::size_t count = 0;
  std::size_t line_start = 0;
  for (std::size_t at = 0; at <= out.size(); ++at) {
    const bool escaped_end = json && out.compare(at, 2, "\\n") == 0;
    const bool opening = json && out.compare(at, 11, "\"stdout\": \"") == 0;
    if (at < out.size() && out[at] != '\n' && !escaped_end && !opening) continue;
    const std::string_view line(out.data() + line_start, at - line_start);
    if (line.size() == 7 && line[0] == tag && line[1] == ' ' &&
        line.substr(2).find_first_not_of("0123456789") == std::string_view::npos) {
      ++count;
    }
    if (escaped_end) ++at;
    if (opening) at += 10;
    line_start = at + 1;
  }
  return count;
}

// Two threads' raw writes, standard output beside standard error, a case beside its child:
// 20,000 lines each, none lost, none torn, on one worker and on two.
TEST(ConcurrentWriters, EveryLineOfEveryWriterIsKept) {
#ifdef RUNNER_SANITIZED
  const int runs = 1;  // each run is many times slower there
#else
  const int runs = 3;
#endif
  for (const char* suite : {"two_threads", "two_streams", "with_child"}) {
    for (const char* threads : {"1", "2"}) {
      for (const char* format : {"pretty", "json"}) {
        for (int run = 0; run < runs; ++run) {
          const Process p = run_fixture(suite, {"TEST_UNSTABLE=1"},
                                        {"--test-threads", threads, "-Zunstable-options",
                                         "--format", format});
          SCOPED_TRACE(std::string(suite) + ", " + threads + " workers, " + format);
          ASSERT_EQ(p.status, 101) << p.err;
          const bool json = std::string(format) == "json";
          ASSERT_EQ(whole_lines(p.out, 'A', json), 20000u) << "run " << run;
          ASSERT_EQ(whole_lines(p.out, 'B', json), 20000u) << "run " << run;
        }
      }
    }
  }
}

// A failure text returned while the case's own thread goes on writing is whole: its room is
// taken in one step, whatever the thread writes around it.
TEST(ConcurrentWriters, AFailureTextIsWholeWhileTheCaseStillWrites) {
  const std::string text = "text begins " + std::string(8192, 'T') + " text ends";
  for (const char* threads : {"1", "2"}) {
    for (int run = 0; run < 20; ++run) {
      const Process p = run_fixture("text_while_writing", {}, {"--test-threads", threads});
      ASSERT_EQ(p.status, 101) << p.err;
      ASSERT_NE(p.out.find(text), std::string::npos)
          << threads << " workers, run " << run << ": the text is torn\n"
          << p.out.substr(p.out.find("---- a_returns"), 400);
    }
  }
}

// Reading failure texts back costs time linear in what is read: 20,000 failures with 10 KB
// texts take well within twice ten times 2,000 (reading them was quadratic: 30 s against
// 0.24 s; at 10,000 the bend is too slight to tell from a busy machine).
TEST(ConcurrentWriters, ReadingManyTextsIsLinear) {
#ifdef RUNNER_SANITIZED
  GTEST_SKIP() << "a time bound means nothing in a sanitized build";
#endif
  const auto timed = [](const char* count) {
    const auto start = std::chrono::steady_clock::now();
    const Process p = run_fixture("many_texts", {"TEST_UNSTABLE=1", std::string("RUNNER_FIXTURE_COUNT=") + count},
                                  {"--test-threads", "1", "-Zunstable-options", "--format", "json"});
    EXPECT_EQ(p.status, 101) << p.err;
    EXPECT_NE(p.out.find(std::string(R"("failed": )") + count), std::string::npos) << p.out.substr(p.out.size() - 300);
    return std::chrono::steady_clock::now() - start;
  };
  const auto small_time = timed("2000");
  EXPECT_LT(timed("20000"), small_time * 20);
}

// A stream the case opened over its output and left unflushed: its lines are the case's.
TEST(ConcurrentWriters, AStreamTheCaseLeftUnflushedIsItsOutput) {
  const Process p = run_fixture("own_stream", {});
  EXPECT_EQ(p.status, 101) << p.err;
  const std::size_t block = p.out.find("---- a_own_stream stdout ----\nmarker 000\n");
  ASSERT_NE(block, std::string::npos) << p.out;
  EXPECT_NE(p.out.find("marker 428\n", block), std::string::npos) << p.out;
}

// A case cannot seal the capture against the cases after it.
TEST(ConcurrentWriters, ACaseCannotSealItsCapture) {
  const Process p = run_fixture("seals", {}, {"--show-output"});
  EXPECT_EQ(p.status, 101) << p.err;
  EXPECT_NE(p.out.find("---- a_seals_its_output stdout ----\nsealing was refused\n"),
            std::string::npos)
      << p.out;
  EXPECT_NE(p.out.find("---- b_writes_after stdout ----\nwritten after the seal\n"),
            std::string::npos)
      << p.out;
}

}  // namespace
}  // namespace runner
