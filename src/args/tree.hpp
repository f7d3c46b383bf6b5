#pragma once
// Declarations of a command tree: plain data viewing string literals, kept in a few flat
// vectors so that building a whole tree costs a handful of allocations.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace args {

/// How a given value is converted and validated.
enum class ValueKind : std::uint8_t {
  text,  ///< taken unchanged (empty allowed), must be valid UTF-8
  flag,  ///< no value; presence sets true, absence stores false
  u64,   ///< optional "+", decimal digits, at most 2^64-1
  u32,   ///< same form, at most 2^32-1
  path,  ///< any non-empty bytes
};

/// One argument declaration. Every text views storage that outlives the tree and every
/// match result made with it (string literals in practice); nothing here is parse state.
/// A positional has neither long nor short name; an option has one and a non-flag kind.
struct Arg {
  std::string_view id{};           ///< identifier the match result is queried by
  std::string_view placeholder{};  ///< shown for positionals and options, e.g. "SESSION_ID"
  ValueKind kind = ValueKind::text;
  bool required = false;         ///< absence is a missing-required-argument error
  std::string_view help{};       ///< one line; empty when none
  std::string_view long_name{};  ///< "--name"; empty when none
  char short_name = '\0';        ///< "-c"; '\0' when none
  std::optional<std::string_view> default_value{};  ///< converted like a given value
  bool many = false;      ///< positional taking one or more values into a list
  bool trailing = false;  ///< list that, once begun, takes every remaining word

  /// True for an argument without long and short name.
  bool is_positional() const noexcept { return long_name.empty() && short_name == '\0'; }

  friend bool operator==(const Arg&, const Arg&) = default;
};

/// Index of a command inside its tree; 0 is the root.
using CommandId = std::uint16_t;
/// Marks "no command" in the links between commands.
inline constexpr CommandId no_command = 0xFFFF;

/// The stored settings of one command (or of one hidden alias entry).
struct CommandData {
  std::string_view name{};
  std::string_view about{};
  std::string_view version{};
  std::string_view group_id{};  ///< empty when the command declares no group
  bool has_group = false;
  bool hidden = false;
  bool show_help_when_empty = false;
  bool subcommand_required = false;
  CommandId alias_of = no_command;  ///< for an alias entry: the command it selects
  CommandId parent = no_command;
  CommandId first_child = no_command;
  CommandId last_child = no_command;
  CommandId next_sibling = no_command;
  CommandId next_alias = no_command;  ///< chain of this command's aliases, unattached
  std::uint16_t first_arg = 0;
  std::uint16_t arg_count = 0;
  std::uint16_t first_member = 0;
  std::uint16_t member_count = 0;

  friend bool operator==(const CommandData&, const CommandData&) = default;
};

/// Room to reserve up front so that building never reallocates.
struct Capacity {
  std::size_t commands = 8;
  std::size_t args = 16;
  std::size_t members = 16;
};

class Tree;

/// A handle to one command of a tree, used to declare it. Valid while the tree is alive
/// and not moved.
class Command {
 public:
  /// Sets the one-line about text.
  Command& about(std::string_view text);
  /// Sets the version text (the root's version flag shows it).
  Command& version(std::string_view text);
  /// Leaves the command out of its parent's help listing.
  Command& hidden(bool on = true);
  /// Adds a hidden second name selecting this command; attached along with it.
  Command& alias(std::string_view name);
  /// With no word after the command, the parse ends with this command's help.
  Command& show_help_when_empty(bool on = true);
  /// The command must be followed by one of its subcommands.
  Command& subcommand_required(bool on = true);
  /// Declares the command's argument group: an id and member ids; it constrains nothing.
  Command& group(std::string_view id, std::initializer_list<std::string_view> members);
  /// Declares an argument; a command's arguments are declared together, in order.
  Command& arg(const Arg& declaration);
  /// Creates a new, unattached command in the same tree.
  Command new_command(std::string_view name) const;
  /// Attaches a finished command (and its aliases) as the last subcommand of this one.
  Command& subcommand(Command child);

  /// The command's index in its tree.
  CommandId id() const noexcept { return id_; }

 private:
  friend class Tree;
  Command(Tree& tree, CommandId id) : tree_(&tree), id_(id) {}
  CommandData& data() const;

  Tree* tree_;
  CommandId id_;
};

/// A complete command tree: the root (index 0) and everything declared under it.
class Tree {
 public:
  /// Creates a tree holding only the root command `root_name`.
  explicit Tree(std::string_view root_name, Capacity capacity = {});

  /// Handle of the root command.
  Command root() noexcept { return Command(*this, 0); }
  /// Settings of command `id`.
  const CommandData& command(CommandId id) const { return commands_[id]; }
  /// Arguments of command `id` in declaration order.
  std::span<const Arg> args(CommandId id) const;
  /// Member ids of the argument group of command `id`.
  std::span<const std::string_view> group_members(CommandId id) const;
  /// The command an entry selects: itself, or the command it is an alias of.
  CommandId resolve(CommandId id) const;
  /// The attached subcommand or alias entry of `parent` named exactly `name`.
  std::optional<CommandId> find_subcommand(CommandId parent, std::string_view name) const;
  /// True when `id` has attached subcommands.
  bool has_subcommands(CommandId id) const { return commands_[id].first_child != no_command; }

  friend bool operator==(const Tree&, const Tree&) = default;

 private:
  friend class Command;
  CommandId add_command(std::string_view name);

  std::vector<CommandData> commands_;
  std::vector<Arg> args_;
  std::vector<std::string_view> members_;
};

}  // namespace args
