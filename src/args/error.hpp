#pragma once
// Parse errors are plain values: the engine never prints and never exits.

#include <string>
#include <string_view>

namespace args {

/// The seven ways a parse can end without a match result.
enum class ErrorKind {
  display_help,
  display_version,
  unknown_subcommand,
  unknown_argument,
  missing_required_argument,
  invalid_value,
  missing_subcommand,
};

/// The kind's name as tools print it, e.g. "unknown-subcommand".
std::string_view kind_name(ErrorKind kind) noexcept;

/// A refused command line, or a help/version request carrying the text to show.
struct Error {
  ErrorKind kind;
  /// Bare message; for display-help and display-version the text to show.
  std::string message;
  /// Usage lines of the command the error belongs to; empty when none apply.
  std::string usage;

  friend bool operator==(const Error&, const Error&) = default;
};

}  // namespace args
