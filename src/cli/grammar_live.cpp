// The subcommands of "live", added step by step from their constant table.

#include "cli/grammar.hpp"
#include "cli/grammar_live.hpp"

namespace vesk {

template <>
args::Command add_subcommands<LiveCommands>(args::Command live) {
  return live.add_all(live_grammar::live_commands);
}

}  // namespace vesk
