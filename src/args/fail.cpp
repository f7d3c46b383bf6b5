/*
 * Builds the Error values a parse ends with. The factories quote the words they are handed through
 * text::quoted, put them into a message and move the finished usage block in unchanged. Ten
 * factories share seven kinds, so a kind alone does not always tell which situation arose; the
 * message does.
 */
#include "args/fail.hpp"

#include <utility>

#include "args/text.hpp"

namespace args::fail {
namespace {

// Takes the message by value and appends to it in place; an empty suggestion leaves it as it came,
// so callers need no check of their own.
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

// Usage stays empty here, the one factory that takes none.
Error display_version(std::string version) {
  return Error{ErrorKind::display_version, std::move(version), {}};
}

Error unknown_subcommand(std::string_view word, std::string_view suggestion, std::string usage) {
  return Error{ErrorKind::unknown_subcommand,
               with_suggestion("no subcommand is named " + text::quoted(word), suggestion),
               std::move(usage)};
}

Error unknown_argument(std::string_view word, std::string_view suggestion, std::string usage) {
  return Error{ErrorKind::unknown_argument,
               with_suggestion(text::quoted(word) + " is not an argument of this command", suggestion),
               std::move(usage)};
}

// Shares its kind with unknown_argument(), so code that branches on the kind cannot tell a repeat
// from an unknown word.
Error repeated_argument(std::string_view shown, std::string usage) {
  return Error{ErrorKind::unknown_argument,
               text::quoted(shown) + " may be given only once",
               std::move(usage)};
}

Error missing_required(std::string_view shown, std::string usage) {
  return Error{ErrorKind::missing_required_argument,
               "missing the required argument " + text::quoted(shown),
               std::move(usage)};
}

// `expected` follows the colon unquoted, so it has to read as the end of the sentence.
Error invalid_value(std::string_view value, std::string_view shown, std::string_view expected,
                    std::string usage) {
  return Error{ErrorKind::invalid_value,
               text::quoted(value) + " is not a valid value for " + text::quoted(shown) + ": " +
                   std::string(expected),
               std::move(usage)};
}

// Has the same kind as a malformed value, as does flag_with_value().
Error missing_value(std::string_view shown, std::string usage) {
  return Error{ErrorKind::invalid_value,
               text::quoted(shown) + " needs a value",
               std::move(usage)};
}

Error flag_with_value(std::string_view shown, std::string_view value, std::string usage) {
  return Error{ErrorKind::invalid_value,
               text::quoted(shown) + " is a flag and takes no value, not " + text::quoted(value),
               std::move(usage)};
}

Error missing_subcommand(std::string_view path, std::string usage) {
  return Error{ErrorKind::missing_subcommand,
               text::quoted(path) + " needs one of its subcommands",
               std::move(usage)};
}

}  // namespace args::fail
