#include "args/fail.hpp"

#include <utility>

#include "args/text.hpp"

namespace args::fail {
namespace {

std::string with_suggestion(std::string message, std::string_view suggestion) {
  if (!suggestion.empty()) {
    message += " (did you mean ";
    message += text::quoted(suggestion);
    message += "?)";
  }
  return message;
}

}  // namespace

Error display_help(std::string help, std::string usage) {
  return Error{ErrorKind::display_help, std::move(help), std::move(usage)};
}

Error display_version(std::string version) {
  return Error{ErrorKind::display_version, std::move(version), {}};
}

Error unknown_subcommand(std::string_view word, std::string_view suggestion, std::string usage) {
  return Error{ErrorKind::unknown_subcommand,
               with_suggestion("unrecognized subcommand " + text::quoted(word), suggestion),
               std::move(usage)};
}

Error unknown_argument(std::string_view word, std::string_view suggestion, std::string usage) {
  return Error{ErrorKind::unknown_argument,
               with_suggestion("unexpected argument " + text::quoted(word), suggestion),
               std::move(usage)};
}

Error repeated_argument(std::string_view shown, std::string usage) {
  return Error{ErrorKind::unknown_argument,
               "the argument " + text::quoted(shown) + " cannot be given more than once",
               std::move(usage)};
}

Error missing_required(std::string_view shown, std::string usage) {
  return Error{ErrorKind::missing_required_argument,
               "the required argument " + text::quoted(shown) + " was not provided",
               std::move(usage)};
}

Error invalid_value(std::string_view value, std::string_view shown, std::string_view expected,
                    std::string usage) {
  return Error{ErrorKind::invalid_value,
               "invalid value " + text::quoted(value) + " for " + text::quoted(shown) + ": " +
                   std::string(expected),
               std::move(usage)};
}

Error missing_value(std::string_view shown, std::string usage) {
  return Error{ErrorKind::invalid_value,
               "a value is required for " + text::quoted(shown) + " but none was supplied",
               std::move(usage)};
}

Error flag_with_value(std::string_view shown, std::string_view value, std::string usage) {
  return Error{ErrorKind::invalid_value,
               "the flag " + text::quoted(shown) + " takes no value, but " + text::quoted(value) +
                   " was given",
               std::move(usage)};
}

Error missing_subcommand(std::string_view path, std::string usage) {
  return Error{ErrorKind::missing_subcommand,
               text::quoted(path) + " requires a subcommand but none was provided",
               std::move(usage)};
}

}  // namespace args::fail
