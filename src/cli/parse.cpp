#include "cli/parse.hpp"

#include <utility>

#include "args/help.hpp"
#include "args/match.hpp"
#include "cli/extract.hpp"
#include "cli/grammar.hpp"

namespace vesk {

ParseResult parse_command_line(std::span<const std::string_view> argv) {
  // The tree lives only while matching; the match result owns everything it holds.
  args::MatchOutcome outcome = [&] {
    const args::Tree tree = build_command<Cli>();
    return args::match(tree, argv);
  }();
  if (auto* error = std::get_if<args::Error>(&outcome)) return std::move(*error);

  Extracted<Cli> extracted = extract_cli(std::get<args::Matches>(outcome));
  if (auto* error = std::get_if<args::Error>(&extracted)) {
    // Extraction's messages are bare; a second fresh tree gives them their usage lines.
    const args::Tree tree = build_command<Cli>();
    error->usage = args::root_error_usage(tree, argv);
    return std::move(*error);
  }
  return std::move(std::get<Cli>(extracted));
}

}  // namespace vesk
