#pragma once
// What the runner_exec tests share: running runner_fixture (on pipes or on a pseudo-terminal)
// and reading what it wrote, scratch files, shell probes, and whether this is a sanitized build.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Sanitized builds keep their own fatal-signal handlers and end-of-process checks: tests that
// depend on the runner's own skip themselves there.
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

namespace runner::exec_test {

/// Where the fixture's standard output goes: `merged` shares standard error's pipe.
/// unread: a pipe that stays open and is never read, so that writes to it block.
enum class Stdout { pipe, dev_full, closed, reader_gone, read_one_byte, merged, unread };

/// How a run of the fixture ended and what it wrote.
struct Process {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
  /// The peak resident memory of the process and the children it waited for, in KiB.
  long max_rss_kib = 0;
};

/// This process's environment without the runner's variables, choosing `suite`.
std::vector<std::string> fixture_environment(const std::string& suite);

/// Runs runner_fixture with `suite`, extra environment and arguments; reads both streams.
/// A negative signal number goes to the whole process group of the run, which then has a
/// group of its own.
Process run_fixture(const std::string& suite, const std::vector<std::string>& env_extra,
                    const std::vector<std::string>& args = {}, Stdout mode = Stdout::pipe,
                    std::optional<std::pair<std::chrono::milliseconds, int>> signal_after = {},
                    const std::function<bool()>& signal_when = {}, int signal_times = 1);

/// Runs runner_fixture with `suite` and `args` on a new pseudo-terminal; `out` is all it wrote.
/// With `typed`, its text is typed at the terminal once its condition holds (checked between
/// reads; "\x03" is a user's Ctrl-C), with `env_extra` in the environment.
Process run_on_terminal(const std::string& suite, std::vector<std::string> args,
                        const std::vector<std::string>& env_extra = {},
                        std::optional<std::pair<std::function<bool()>, std::string>> typed = {});

/// Runs `command` through the shell; returns its standard output and stores its status.
std::string shell(const std::string& command, int& status);

/// Whether the shell command `probe` succeeds (its output thrown away).
bool have(const std::string& probe);

/// The number of line ends in the file at `path` (0 when there is none).
std::size_t lines_in(const std::filesystem::path& path);

/// A path in the test's temporary directory, unique to this process.
std::filesystem::path scratch(const std::string& name);

/// Writes `text` to `path` as it is.
void write_text(const std::filesystem::path& path, const std::string& text);

/// The lines of a tally file, then the file removed.
std::vector<std::string> take_tally(const std::filesystem::path& path);

}  // namespace runner::exec_test
