#pragma once
// Check helpers of the cli_parse cases. A failed check aborts the running case through
// runner::fail at the position of the check that called it, with the message forms the
// runner's failure report shows.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "args/error.hpp"
#include "cli/parse.hpp"
#include "cli/render.hpp"
#include "cli/render_value.hpp"
#include "runner/case.hpp"
#include "runner/runtime.hpp"

/// Declares a case body; the name lands in column 4, where the registry says it is.
#define TC(name) static void name()

/// Aborts with "assertion failed: " and the condition as written unless it holds.
#define CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::runner::fail("assertion failed: " #condition))

namespace cli_parse {

/// The cases in registry order (defined in cli_parse.cpp).
runner::Registry registry();

namespace checks {

/// Report of a parse that returned an error where a record was expected.
inline std::string failed_result_message(const args::Error& error) {
  std::string message = "a result held an error where a value was expected: Error { kind: ";
  message += args::kind_name(error.kind);
  message += ", message: ";
  vesk::render_text(message, error.message);
  message += " }";
  return message;
}

/// Report of a parse that returned a record without a command.
inline constexpr std::string_view absent_value_message =
    "an optional value was absent where a value was expected";

/// Report of an equality check: both sides in their rendered form.
template <class T>
std::string equality_message(const T& left, const T& right) {
  std::string message = "assertion `left == right` failed\n  left: ";
  vesk::render_value(message, left);
  message += "\n right: ";
  vesk::render_value(message, right);
  return message;
}

/// Parses `argv` and returns its command; aborts when the parse fails or names none.
inline vesk::Commands parse(std::initializer_list<std::string_view> argv,
                            runner::SourceLocation where = runner::SourceLocation::current()) {
  vesk::ParseResult result = vesk::parse_command_line(argv);
  if (const auto* error = std::get_if<args::Error>(&result)) {
    runner::fail(failed_result_message(*error), where);
  }
  std::optional<vesk::Commands>& command = std::get<vesk::Cli>(result).command;
  if (!command) {
    runner::fail(std::string(absent_value_message), where);
  }
  return std::move(*command);
}

/// Aborts with the equality report unless `left == right`; `right` takes the field's type,
/// so a literal becomes the text, optional or list it is compared with.
template <class T>
void eq(const T& left, const std::type_identity_t<T>& right,
        runner::SourceLocation where = runner::SourceLocation::current()) {
  if (!(left == right)) {
    runner::fail(equality_message(left, right), where);
  }
}

/// The live subcommand of a `Live` command if it is variant `V`, else nullptr.
template <class V>
const V* live_variant(const vesk::Commands& command) {
  const auto* live = std::get_if<vesk::cmd::Live>(&command.value);
  return live == nullptr ? nullptr : std::get_if<V>(&live->command.value);
}

}  // namespace checks
}  // namespace cli_parse
