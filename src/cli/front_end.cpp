/*
 * Maps one parse result to an Invocation: an accepted line hands back its record with nothing
 * written, help and version text goes to stdout, and any other error goes to stderr as text. The
 * returned status follows from the branch taken and, for help and version, from whether the write
 * succeeded.
 */
#include "cli/front_end.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "args/error.hpp"
#include "cli/parse.hpp"

namespace vesk {
namespace {

/// Writes `text` to `stream` and flushes it; false when any part failed.
bool write_all(std::FILE* stream, std::string_view text) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  // The flush comes first so that it runs even after a short write; a full disk may show up only
  // here, once buffered bytes are pushed out.
  return std::fflush(stream) == 0 && written && std::ferror(stream) == 0;
}

}  // namespace

Invocation read_command_line(int argc, const char* const* argv, std::string_view program) {
  std::vector<std::string_view> words;
  words.reserve(static_cast<std::size_t>(argc > 0 ? argc : 1));
  // The words are views, so argv and program must stay alive through the parse.
  words.emplace_back(!program.empty() ? program : argc > 0 && argv[0] ? argv[0] : "vesk");
  for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);

  ParseResult result = parse_command_line(words);
  if (auto* cli = std::get_if<Cli>(&result)) return {std::move(*cli), status_shown};

  const args::Error& error = std::get<args::Error>(result);
  if (error.kind == args::ErrorKind::display_help ||
      error.kind == args::ErrorKind::display_version) {
    if (write_all(stdout, error.message + "\n")) return {std::nullopt, status_shown};
    // The reader went away or the disk is full: say so where it can still be seen.
    const int cause = errno;
    std::string_view self = argc > 0 && argv[0] ? argv[0] : "vesk";
    // "/usr/bin/vesk" is reported as "vesk".
    if (const auto slash = self.rfind('/'); slash != std::string_view::npos) {
      self.remove_prefix(slash + 1);
    }
    write_all(stderr, std::string(self) + ": cannot write to standard output: " +
                          std::strerror(cause) + "\n");
    return {std::nullopt, status_write_failed};
  }
  std::string text(args::kind_name(error.kind));
  text += ": ";
  text += error.message;
  text += '\n';
  if (!error.usage.empty()) {
    text += error.usage;
    text += '\n';
  }
  write_all(stderr, text);
  return {std::nullopt, status_refused};
}

}  // namespace vesk
