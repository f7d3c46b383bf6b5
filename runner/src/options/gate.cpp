// The experimental gate: -Z unstable-options opens it; the table says what it guards.
#include <string>

#include "options/option_checks.hpp"

namespace runner {
namespace {

/// The refusal names an option by its long name, so an experimental one needs one.
constexpr bool experimental_rows_have_long_names() {
  for (const OptionSpec& spec : option_table) {
    if (spec.experimental && spec.long_name.empty()) return false;
  }
  return true;
}
static_assert(experimental_rows_have_long_names());

}  // namespace

std::string not_available(std::string_view what, std::string_view name) {
  return "The \"" + std::string(name) + "\" " + std::string(what) +
         " is only accepted with experimental options enabled (-Z unstable-options)";
}

Step open_gate(Checker& c) {
  const std::string* z = c.m.first(OptionId::unstable);
  if (z == nullptr) return std::nullopt;
  const char* unstable = c.getenv("TEST_UNSTABLE");
  if (unstable == nullptr || std::string_view(unstable) != "1") {
    return std::string("the option `Z` is only accepted in experimental builds (TEST_UNSTABLE=1)");
  }
  if (*z != "unstable-options") return std::string("Unrecognized option to `Z`");
  c.allowed = true;
  return std::nullopt;
}

Step experimental_gate(const Checker& c) {
  if (c.allowed) return std::nullopt;
  // Table order, not command-line order: the same words give the same message.
  for (const OptionSpec& spec : option_table) {
    if (!spec.experimental || !c.m.has(spec.id)) continue;
    if (spec.placeholder.empty()) return not_available("flag", spec.long_name);
    if (auto problem = value_problem(spec.id, *c.m.first(spec.id))) return problem;
    return not_available("option", spec.long_name);
  }
  return std::nullopt;
}

}  // namespace runner
