#pragma once
// The vesk command grammar. Every parse builds its own tree: a copy of the nodes these
// operations give, worked out at compile time.

#include "vesk/args/tree.hpp"
#include "vesk/cli/records.hpp"

namespace vesk {

/// Builds the complete tree of record `Record`; only `Cli` has one.
template <class Record>
args::Tree build_command();
/// Adds the subcommands whose records are `Record` to `command` and returns it.
template <class Record>
args::Command add_subcommands(args::Command command);

/// The root "vesk" with all its subcommands; two calls give equal trees.
template <>
args::Tree build_command<Cli>();
/// Adds the 28 top-level subcommands, in the order of the `Commands` variants.
template <>
args::Command add_subcommands<Commands>(args::Command command);
/// Adds the 15 subcommands of "live", in the order of the `LiveCommands` variants.
template <>
args::Command add_subcommands<LiveCommands>(args::Command command);

}  // namespace vesk
