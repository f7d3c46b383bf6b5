// The fixture's cases with several writers at once over one capture: threads, standard
// output beside standard error, a case beside its child; a stream of the case's own over its
// output; a case that tries to seal the capture.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <thread>

#include "runner/runner.hpp"
#include "runner/runtime.hpp"
#include "runner_fixture.hpp"

namespace fixture {
namespace {

using runner::EntryResult;

constexpr int lines_each = 20000;

/// 20,000 lines "<tag> <n>\n" through write(2) on `fd`.
void write_lines(int fd, char tag) {
  for (int i = 0; i < lines_each; ++i) {
    char line[16];
    const int n = std::snprintf(line, sizeof line, "%c %05d\n", tag, i);
    static_cast<void>(::write(fd, line, static_cast<std::size_t>(n)));
  }
}

/// 20,000 lines "<tag> <n>\n" through a C stream.
void print_lines(std::FILE* stream, char tag) {
  for (int i = 0; i < lines_each; ++i) std::fprintf(stream, "%c %05d\n", tag, i);
  std::fflush(stream);
}

/// Runs `a` and `b` on two threads at once, then fails so that the report shows the lines.
template <typename A, typename B>
EntryResult on_two_threads(A a, B b) {
  std::thread first(a);
  std::thread second(b);
  first.join();
  second.join();
  return "the lines are written";
}

EntryResult two_threads_write() {
  return on_two_threads([] { write_lines(STDOUT_FILENO, 'A'); },
                        [] { write_lines(STDOUT_FILENO, 'B'); });
}

EntryResult stdout_beside_stderr() {
  return on_two_threads([] { print_lines(stdout, 'A'); }, [] { print_lines(stderr, 'B'); });
}

EntryResult case_beside_child() {
  const pid_t child = ::fork();
  if (child == 0) {
    write_lines(STDOUT_FILENO, 'B');
    ::_exit(0);
  }
  write_lines(STDOUT_FILENO, 'A');
  int status = 0;
  ::waitpid(child, &status, 0);
  return "the lines are written";
}

/// Leaves 429 lines in a stream of its own over its output, never flushed or closed.
EntryResult own_stream_left_unflushed() {
  std::FILE* own = ::fdopen(::dup(STDOUT_FILENO), "w");
  if (own == nullptr) return "no stream";
  static char buffer[1 << 16];
  std::setvbuf(own, buffer, _IOFBF, sizeof buffer);
  for (int i = 0; i < 429; ++i) std::fprintf(own, "marker %03d\n", i);
  return "the markers are in the stream";
}

/// Tries to seal the capture against writes and growth.
EntryResult seals_its_output() {
  const int refused = ::fcntl(STDOUT_FILENO, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW);
  std::printf("sealing %s\n", refused == 0 ? "worked" : "was refused");
  return std::nullopt;
}

EntryResult writes_after() {
  std::printf("written after the seal\n");
  return "shown";
}

/// Returns an 8 KB failure text while a thread of its own goes on writing for 30 ms.
EntryResult returns_text_while_its_thread_writes() {
  std::thread([] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
    while (std::chrono::steady_clock::now() < until) {
      static_cast<void>(::write(STDOUT_FILENO, "a line of the thread\n", 21));
    }
  }).detach();
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return "text begins " + std::string(8192, 'T') + " text ends";
}

EntryResult sleeps_50ms() {
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return std::nullopt;
}

EntryResult returns_10_kb() { return std::string(10 * 1024, 'x'); }

/// RUNNER_FIXTURE_COUNT cases (default 2,000), each failing with a 10 KB text.
std::vector<std::string> text_names;
std::vector<runner::CaseDescriptor> text_cases;

void many_texts() {
  const char* count = std::getenv("RUNNER_FIXTURE_COUNT");
  const int n = count ? std::atoi(count) : 2000;
  for (int i = 0; i < n; ++i) text_names.push_back("t_" + std::to_string(1000000 + i));
  for (const std::string& name : text_names) text_cases.push_back(make_case(name, returns_10_kb));
  run(text_cases);
}

const Suite suites[] = {
    {"two_threads", [] { run({make_case("a_two_threads_write", two_threads_write)}); }},
    {"two_streams", [] { run({make_case("a_stdout_beside_stderr", stdout_beside_stderr)}); }},
    {"with_child", [] { run({make_case("a_case_beside_child", case_beside_child)}); }},
    {"own_stream",
     [] { run({make_case("a_own_stream", own_stream_left_unflushed), make_case("b_passes", passes)}); }},
    {"text_while_writing",
     [] {
       run({make_case("a_returns_text_while_its_thread_writes", returns_text_while_its_thread_writes),
            make_case("b_sleeps_50ms", sleeps_50ms)});
     }},
    {"many_texts", many_texts},
    {"seals",
     [] { run({make_case("a_seals_its_output", seals_its_output), make_case("b_writes_after", writes_after)}); }},
};

}  // namespace

std::span<const Suite> writer_suites() { return suites; }

}  // namespace fixture
