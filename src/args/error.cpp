/*
 * Maps each error kind to a fixed hyphenated string; the returned views point at string literals
 * and so never dangle.
 */
#include "args/error.hpp"

namespace args {

std::string_view kind_name(ErrorKind kind) noexcept {
  switch (kind) {
    case ErrorKind::display_help:
      return "display-help";
    case ErrorKind::display_version:
      return "display-version";
    case ErrorKind::unknown_subcommand:
      return "unknown-subcommand";
    case ErrorKind::unknown_argument:
      return "unknown-argument";
    case ErrorKind::missing_required_argument:
      return "missing-required-argument";
    case ErrorKind::invalid_value:
      return "invalid-value";
    case ErrorKind::missing_subcommand:
      return "missing-subcommand";
  }
  // Reached only by a value that is none of the enumerators.
  return "unknown-error-kind";
}

}  // namespace args
