#pragma once
// The shape of a tree as the completion and manual-page writers walk it.

#include <string>
#include <string_view>
#include <vector>

#include "args/tree.hpp"

namespace args::outline {

/// One subcommand entry as a user types it.
struct Entry {
  std::string_view name;
  std::string_view about;
  CommandId target;  ///< the command it selects (the alias's command for an alias)
  bool offered;      ///< visible: not hidden and not an alias
};

/// A command reachable from the root, hidden ones included.
struct Node {
  CommandId id;
  std::string path;            ///< names from the root, space-separated ("vesk live start")
  bool hidden;                 ///< hidden itself or below a hidden command
  std::vector<Entry> entries;  ///< its subcommands in declaration order, "help" included
};

/// Every command reachable from the root, depth first in declaration order.
std::vector<Node> commands(const Tree& tree);

/// True when `id` answers the implicit "help" subcommand.
bool has_help_command(const Tree& tree, CommandId id);

inline void append(std::string& out, std::string_view text) { out += text; }
inline void append(std::string& out, char c) { out += c; }

/// Joins texts and characters by appending; g++ 12 at -O3 misreads chains of "literal +
/// string" as overlapping copies (-Wrestrict).
template <class... Parts>
std::string cat(const Parts&... parts) {
  std::string out;
  (append(out, parts), ...);
  return out;
}

/// True when `arg` is an option that takes a value.
inline bool takes_value(const Arg& arg) { return !arg.is_positional() && arg.kind != ValueKind::flag; }

/// The shown name of a value: the placeholder, else the id.
inline std::string_view value_name(const Arg& arg) {
  return arg.placeholder.empty() ? arg.id : arg.placeholder;
}

}  // namespace args::outline
