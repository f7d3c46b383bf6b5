// vesk-parse: a dry run of how vesk reads a command line. `vesk-parse WORD...` parses
// "vesk" followed by the words and shows the record, the help or version text, or the
// error; after vesk's help or version a note on standard error says whose they are.
// Exit status: 0 shown, 2 refused, 1 output could not be written, 70 internal fault.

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
#include "cli/front_end.hpp"
#include "cli/parse.hpp"
#include "cli/render.hpp"
#include "vesk_parse_usage.hpp"

namespace {

using vesk_parse::status_internal;

/// Writes `text` to `stream` and flushes it; false when any part failed.
bool write_all(std::FILE* stream, std::string_view text) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  return std::fflush(stream) == 0 && written && std::ferror(stream) == 0;
}

/// True when the words after the program name ask vesk for its version rather than a help.
bool asks_version(int argc, char** argv) {
  std::vector<std::string_view> words{"vesk"};
  for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
  const vesk::ParseResult result = vesk::parse_command_line(words);
  const auto* error = std::get_if<args::Error>(&result);
  return error != nullptr && error->kind == args::ErrorKind::display_version;
}

}  // namespace

int main(int argc, char** argv) {
  // A closed pipe must surface as a failed write, not as a signal.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    // Help, version and refusals are answered as any vesk front end answers them.
    const vesk::Invocation line = vesk::read_command_line(argc, argv, "vesk");
    if (!line.cli) {
      // Help or version went to standard output as vesk's; the note follows on standard
      // error. The front end does not say which it showed: the words are read again.
      if (line.status == vesk::status_shown) {
        write_all(stderr, vesk_parse::note(asks_version(argc, argv)));
      }
      return line.status;
    }
    // An accepted line always names a subcommand; anything else is a model fault.
    if (!line.cli->command) {
      write_all(stderr, "vesk-parse: internal error: no command\n");
      return status_internal;
    }
    if (!write_all(stdout, vesk::render(*line.cli->command) + "\n")) {
      const int error = errno;
      write_all(stderr, std::string("vesk-parse: cannot write to standard output: ") +
                            std::strerror(error) + "\n");
      return vesk::status_write_failed;
    }
    return 0;
  } catch (const std::exception& fault) {
    write_all(stderr, std::string("vesk-parse: internal error: ") + fault.what() + "\n");
  } catch (...) {
    write_all(stderr, "vesk-parse: internal error\n");
  }
  return status_internal;
}
