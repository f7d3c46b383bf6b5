#pragma once
// A program's own command line read the way vesk's front ends answer it: help and version
// on standard output, a refusal with its usage line on standard error, the record otherwise.
// The parse itself (parse.hpp) never writes nor exits; this is the thin layer above it that
// a main uses:
//
//   int main(int argc, char** argv) {
//     vesk::Invocation line = vesk::read_command_line(argc, argv);
//     return line.cli ? act(*line.cli) : line.status;
//   }

#include <optional>
#include <string_view>

#include "vesk/cli/records.hpp"

namespace vesk {

/// Exit status after help or version was shown.
inline constexpr int status_shown = 0;
/// Exit status after a refused command line.
inline constexpr int status_refused = 2;
/// Exit status when help, version or a refusal could not be written.
inline constexpr int status_write_failed = 1;

/// What a main does next: act on `cli` when set, else exit with `status`.
struct Invocation {
  /// The accepted command line's record; empty once something was written instead.
  std::optional<Cli> cli;
  /// The exit status when `cli` is empty: status_shown, status_refused or status_write_failed.
  int status = status_shown;
};

/// Parses `argv` (argv[0] names the program in usage lines, or `program` when not empty);
/// writes help and version to standard output, a refusal ("kind: message" and the usage
/// lines) to standard error, and returns the record of an accepted line without writing.
Invocation read_command_line(int argc, const char* const* argv, std::string_view program = {});

}  // namespace vesk
