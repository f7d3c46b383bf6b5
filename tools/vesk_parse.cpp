// vesk-parse: a dry run of how vesk reads a command line. `vesk-parse WORD...` parses
// "vesk" followed by the words and shows the record, the help or version text, or the
// error. Exit status: 0 shown, 2 refused, 1 output could not be written, 70 internal fault.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "args/error.hpp"
#include "cli/parse.hpp"
#include "cli/render.hpp"

namespace {

constexpr int status_refused = 2;
constexpr int status_write_failed = 1;
constexpr int status_internal = 70;

/// Writes `text` to `stream` and flushes it; false when any part failed.
bool write_all(std::FILE* stream, std::string_view text) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  return std::fflush(stream) == 0 && written && std::ferror(stream) == 0;
}

/// What to show, where, and the exit status that goes with it.
struct Outcome {
  std::FILE* stream;
  std::string text;
  int status;
};

Outcome describe(vesk::ParseResult& result) {
  if (const auto* cli = std::get_if<vesk::Cli>(&result)) {
    // An accepted line always names a subcommand; anything else is a model fault.
    if (!cli->command) return {stderr, "vesk-parse: internal error: no command\n", status_internal};
    return {stdout, vesk::render(*cli->command) + "\n", 0};
  }
  const args::Error& error = std::get<args::Error>(result);
  if (error.kind == args::ErrorKind::display_help ||
      error.kind == args::ErrorKind::display_version) {
    return {stdout, error.message + "\n", 0};
  }
  std::string text(args::kind_name(error.kind));
  text += ": ";
  text += error.message;
  text += '\n';
  if (!error.usage.empty()) {
    text += error.usage;
    text += '\n';
  }
  return {stderr, std::move(text), status_refused};
}

}  // namespace

int main(int argc, char** argv) {
  // A closed pipe must surface as a failed write, not as a signal.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    std::vector<std::string_view> words;
    words.reserve(static_cast<std::size_t>(argc > 0 ? argc : 1));
    words.emplace_back("vesk");
    for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);

    vesk::ParseResult result = vesk::parse_command_line(words);
    const Outcome outcome = describe(result);
    if (!write_all(outcome.stream, outcome.text) && outcome.stream == stdout) {
      const int error = errno;
      write_all(stderr, std::string("vesk-parse: cannot write to standard output: ") +
                            std::strerror(error) + "\n");
      return status_write_failed;
    }
    return outcome.status;
  } catch (const std::exception& fault) {
    write_all(stderr, std::string("vesk-parse: internal error: ") + fault.what() + "\n");
  } catch (...) {
    write_all(stderr, "vesk-parse: internal error\n");
  }
  return status_internal;
}
