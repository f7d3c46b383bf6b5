// The fixture's cases that touch what the runner keeps for them: descriptors 1 and 2 and the
// capture behind them, the worker's own descriptors, long failure texts, output by the
// hundred mebibytes, a stream that stops the worker, and the run board in shared memory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "runner/runner.hpp"
#include "runner/runtime.hpp"
#include "runner_fixture.hpp"

namespace fixture {
namespace {

using runner::CaseDescriptor;
using runner::EntryResult;

/// Opens /dev/null for writing.
int dev_null() { return ::open("/dev/null", O_WRONLY | O_CLOEXEC); }

EntryResult seeks_back() {
  std::cout << "written, then the position moves back" << std::endl;
  ::lseek(STDOUT_FILENO, 0, SEEK_SET);
  return std::nullopt;
}

/// Moves the position back before writing anything: on a fresh worker the capture is empty.
EntryResult seeks_back_first() {
  ::lseek(STDOUT_FILENO, 0, SEEK_SET);
  return std::nullopt;
}

EntryResult truncates() {
  static_cast<void>(::ftruncate(STDOUT_FILENO, 0));
  ::lseek(STDOUT_FILENO, 0, SEEK_SET);
  return std::nullopt;
}

EntryResult redirects_stdout() {
  const int fd = dev_null();
  ::dup2(fd, STDOUT_FILENO);
  ::close(fd);
  return std::nullopt;
}

EntryResult redirects_stderr() {
  const int fd = dev_null();
  ::dup2(fd, STDERR_FILENO);
  ::close(fd);
  return std::nullopt;
}

EntryResult reopens_stdout() {
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return "freopen failed";
  return std::nullopt;
}

EntryResult closes_every_other_descriptor() {
  ::close_range(3, ~0U, 0);
  return std::nullopt;
}

EntryResult seeks_far_then_fails() {
  std::cout << "before the seek" << std::endl;
  ::lseek(STDOUT_FILENO, std::int64_t{5} << 30, SEEK_CUR);
  std::cout << "after the seek" << std::endl;
  runner::fail("failed after a seek");
}

/// Seeks forward before it writes anything: its output starts with a hole.
EntryResult seeks_first_then_fails() {
  ::lseek(STDOUT_FILENO, std::int64_t{1} << 20, SEEK_CUR);
  std::cout << "after a seek first" << std::endl;
  runner::fail("failed after a seek");
}

/// Seeks forward after its line and makes the file that long: as its worker's last case, its
/// output ends in a hole that runs to the file's end.
EntryResult ends_in_a_hole() {
  std::cout << "before a hole" << std::endl;
  const off_t at = ::lseek(STDOUT_FILENO, std::int64_t{1} << 20, SEEK_CUR);
  if (at < 0 || ::ftruncate(STDOUT_FILENO, at) != 0) return "could not make the hole";
  return std::nullopt;
}

/// Writes a line to each stream and fails: the case after one that touched descriptors.
template <char tag>
EntryResult writes_both_and_fails() {
  std::cout << "out of " << tag << std::endl;
  std::cerr << "err of " << tag << std::endl;
  runner::fail(std::string("failed after ") + tag);
}

/// Makes standard error fully buffered and leaves a line in its buffer: the runner flushes
/// it as this case's output, not the next one's.
EntryResult buffers_stderr_and_fails() {
  static char buffer[4096];
  std::setvbuf(stderr, buffer, _IOFBF, sizeof buffer);
  std::fputs("held in a buffered stderr\n", stderr);
  return "failed with its stderr buffered";
}

/// A failure text of 1,200 bytes, returned rather than thrown.
EntryResult returns_a_text() {
  return "a failure text returned by the case, one of many " + std::string(1139, '.') +
         " kept whole";
}

EntryResult returns_a_huge_text() {
  std::string text = "a long text begins";
  text.append(3 << 20, '.');
  text += "the long text ends here";
  return text;
}

/// Marked as expected to fail with this text: it returns it.
EntryResult returns_the_expected_text() { return "expected: the returned text"; }

/// Writes `mib` MiB to standard output in 1 MiB pieces.
void write_mib(int mib) {
  const std::string piece(1 << 20, 'w');
  for (int i = 0; i < mib; ++i) {
    std::size_t done = 0;
    while (done < piece.size()) {
      const ssize_t n = ::write(STDOUT_FILENO, piece.data() + done, piece.size() - done);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }
}

EntryResult writes_100_mib() {
  write_mib(100);
  return std::nullopt;
}

/// Passes once this worker's capture file holds less than 64 MiB: the output of the cases
/// before it, delivered, was given back.
EntryResult finds_the_capture_released() {
  for (int i = 0; i < 500; ++i) {
    struct stat info {};
    if (::fstat(STDOUT_FILENO, &info) != 0) return "cannot read the capture file";
    if (info.st_blocks * 512 < (std::int64_t{64} << 20)) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "the capture file still holds the output of earlier cases";
}

/// A stream whose first write stops the process: the worker flushes it as the case ends.
ssize_t stop_on_write(void*, const char*, std::size_t size) {
  ::raise(SIGSTOP);
  return static_cast<ssize_t>(size);
}

EntryResult leaves_a_stopping_stream() {
  FILE* stream = ::fopencookie(nullptr, "w", {nullptr, stop_on_write, nullptr, nullptr});
  if (stream == nullptr) return "fopencookie failed";
  std::fputc('x', stream);  // left in the stream's buffer
  return std::nullopt;
}

/// Fills every shared anonymous mapping of the process (the run board) with the byte in
/// RUNNER_FIXTURE_BYTE, once the supervisor has seen the case start; with RUNNER_FIXTURE_NEXT
/// it writes that number over the board's first eight bytes only (the next case to take).
EntryResult scribbles_on_the_board() {
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const char* byte_text = std::getenv("RUNNER_FIXTURE_BYTE");
  const int byte = byte_text ? std::atoi(byte_text) : 0;
  const char* next_text = std::getenv("RUNNER_FIXTURE_NEXT");
  FILE* maps = std::fopen("/proc/self/maps", "r");
  if (maps == nullptr) return "cannot read /proc/self/maps";
  char line[512];
  int filled = 0;
  while (std::fgets(line, sizeof line, maps) != nullptr) {
    unsigned long from = 0;
    unsigned long to = 0;
    char perms[5] = {};
    if (std::sscanf(line, "%lx-%lx %4s", &from, &to, perms) != 3) continue;
    if (std::string_view(perms) != "rw-s" || std::strstr(line, "/dev/zero") == nullptr) continue;
    if (next_text != nullptr) {
      const std::uint64_t next = std::strtoull(next_text, nullptr, 10);
      std::memcpy(reinterpret_cast<void*>(from), &next, sizeof next);
    } else {
      std::memset(reinterpret_cast<void*>(from), byte, to - from);
    }
    ++filled;
  }
  std::fclose(maps);
  if (filled == 0) return "no shared mapping found";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  return std::nullopt;
}

/// 1,000 cases that return a long failure text, one that returns a huge one, and one that
/// returns the text it is expected to fail with.
void texts() {
  static std::vector<std::string> names;
  static std::vector<CaseDescriptor> cases;
  for (int i = 0; i < 1000; ++i) names.push_back("t_" + std::to_string(100000 + i));
  for (const std::string& name : names) cases.push_back(make_case(name, returns_a_text));
  cases.push_back(make_case("u_huge", returns_a_huge_text));
  CaseDescriptor expected = make_case("v_expected", returns_the_expected_text);
  expected.expected_failure = runner::ExpectedFailure::yes_with_message;
  expected.expected_message = "the returned text";
  cases.push_back(expected);
  run(cases);
}

const Suite suites[] = {
    // Each case that closes the worker's own descriptors costs that worker, not the run, and
    // a run that goes on between them never reads as workers that keep ending.
    {"closes_thrice",
     [] {
       run({make_case("a_closes", closes_every_other_descriptor),
            make_case("a_then", writes_both_and_fails<'a'>),
            make_case("b_closes", closes_every_other_descriptor),
            make_case("b_then", writes_both_and_fails<'b'>),
            make_case("c_closes", closes_every_other_descriptor),
            make_case("c_then", writes_both_and_fails<'c'>), make_case("d_then", passes)});
     }},
    {"seeks_back_first",
     [] {
       run({make_case("a_seeks_back_first", seeks_back_first),
            make_case("b_then", writes_both_and_fails<'b'>)});
     }},
    {"buffered_stderr",
     [] {
       run({make_case("a_buffers_stderr", buffers_stderr_and_fails),
            make_case("b_then", writes_both_and_fails<'b'>)});
     }},
    {"descriptors",
     [] {
       run({make_case("a_seeks_back", seeks_back), make_case("a_then", writes_both_and_fails<'a'>),
            make_case("b_truncates", truncates), make_case("b_then", writes_both_and_fails<'b'>),
            make_case("c_redirects_stdout", redirects_stdout),
            make_case("c_then", writes_both_and_fails<'c'>),
            make_case("d_redirects_stderr", redirects_stderr),
            make_case("d_then", writes_both_and_fails<'d'>),
            make_case("e_reopens_stdout", reopens_stdout),
            make_case("e_then", writes_both_and_fails<'e'>),
            make_case("f_closes_every_other_descriptor", closes_every_other_descriptor),
            make_case("f_then", writes_both_and_fails<'f'>)});
     }},
    {"holes",
     [] {
       run({make_case("a_seeks_first", seeks_first_then_fails),
            make_case("b_ends_in_a_hole", ends_in_a_hole)});
     }},
    {"seeks_far",
     [] {
       run({make_case("g_seeks_far_then_fails", seeks_far_then_fails),
            make_case("h_passes", passes)});
     }},
    {"texts", texts},
    {"big_output",
     [] {
       run({make_case("a_writes_100_mib", writes_100_mib),
            make_case("b_writes_100_mib", writes_100_mib),
            make_case("c_finds_the_capture_released", finds_the_capture_released)});
     }},
    {"stops_between",
     [] {
       run({make_case("a_leaves_a_stopping_stream", leaves_a_stopping_stream),
            make_case("b_passes", passes)});
     }},
    {"scribble", [] { run({make_case("scribbles_on_the_board", scribbles_on_the_board)}); }},
};

}  // namespace

std::span<const Suite> resource_suites() { return suites; }

}  // namespace fixture
