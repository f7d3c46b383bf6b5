#pragma once
// Declarations of a command tree. Argument declarations are plain constant data (tables of
// `Arg` viewing string literals); the tree is one reserved vector of commands that view
// those tables, so that building a fresh tree for every parse costs one allocation.

#include <cstddef>
#include <cstdint>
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

/// One argument declaration. A command views a table of them, and every text views a
/// literal, so tables and texts must outlive the tree and every match result made with
/// it; nothing here is parse state.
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
  constexpr bool is_positional() const noexcept { return long_name.empty() && short_name == '\0'; }

  friend bool operator==(const Arg&, const Arg&) = default;
};

/// Exact equality of two names, testing length and first byte before the bytes; most
/// names a lookup passes differ in one of those.
constexpr bool same_name(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() && (a.empty() || a[0] == b[0]) && a == b;
}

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
  CommandId next_alias = no_command;            ///< chain of this command's aliases
  std::span<const Arg> args{};                  ///< the command's argument table
  std::span<const std::string_view> members{};  ///< member ids of its argument group

  /// Equal settings, links, argument declarations and group members.
  friend bool operator==(const CommandData& a, const CommandData& b);
};

/// Everything one subcommand declares, for creating and attaching it in one step.
struct SubcommandDecl {
  std::string_view name{};
  std::string_view about{};
  std::string_view group_id{};  ///< empty when the command declares no group
  std::span<const std::string_view> members{};
  std::span<const Arg> args{};
  bool hidden = false;
  std::string_view alias{};  ///< hidden second name; empty when none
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
  /// Declares the command's argument group: an id and member ids (a table that outlives
  /// the tree); it constrains nothing.
  Command& group(std::string_view id, std::span<const std::string_view> members);
  /// Declares the command's arguments, in order, as one table that outlives the tree.
  Command& args(std::span<const Arg> declarations);
  /// Creates a new, unattached command in the same tree.
  Command new_command(std::string_view name) const;
  /// Attaches a finished command (and its aliases) as the last subcommand of this one.
  Command& subcommand(Command child);
  /// Creates a subcommand with the settings of `decl` and attaches it (and its alias) as the
  /// last subcommand of this one: new_command, the setters and subcommand() in one step
  /// that stores each setting once.
  Command& subcommand(const SubcommandDecl& decl);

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
  /// Creates a tree holding only the root command `root_name`, with room for
  /// `command_capacity` commands (alias entries included) before it reallocates.
  explicit Tree(std::string_view root_name, std::size_t command_capacity = 8);

  /// Handle of the root command.
  Command root() noexcept { return Command(*this, 0); }
  /// Settings of command `id`.
  const CommandData& command(CommandId id) const { return commands_[id]; }
  /// Arguments of command `id` in declaration order.
  std::span<const Arg> args(CommandId id) const { return commands_[id].args; }
  /// Member ids of the argument group of command `id`.
  std::span<const std::string_view> group_members(CommandId id) const {
    return commands_[id].members;
  }
  /// The command an entry selects: itself, or the command it is an alias of.
  CommandId resolve(CommandId id) const;
  /// The attached subcommand or alias entry of `parent` named exactly `name`.
  std::optional<CommandId> find_subcommand(CommandId parent, std::string_view name) const;
  /// True when `id` has attached subcommands.
  bool has_subcommands(CommandId id) const { return commands_[id].first_child != no_command; }

  friend bool operator==(const Tree&, const Tree&) = default;

 private:
  friend class Command;
  friend void validate(const Tree& tree);

  CommandId add_command(std::string_view name) {
    if (commands_.size() >= no_command) too_many_commands();
    // Copying a constant blank is cheaper than value-initializing in place, which the
    // compiler turns into a slow string store instruction.
    static constexpr CommandData blank{};
    commands_.push_back(blank);
    commands_.back().name = name;
    return static_cast<CommandId>(commands_.size() - 1);
  }
  [[noreturn]] static void too_many_commands();
  /// Throws the std::logic_error of a malformed declaration of `command`.
  [[noreturn]] static void defect(std::string_view command, const char* what);

  std::vector<CommandData> commands_;
};

/// Checks every declaration of `tree` and throws std::logic_error naming the first defect
/// (malformed or clashing arguments, reserved help/version names, a list positional that is
/// not last, group members that are no arguments, duplicate or unattached subcommands).
/// Building does not check, so that a tree built for every parse costs little; a grammar's
/// tests run this once on it.
void validate(const Tree& tree);

// The setters are inline: a tree is built for every parse, and a call per setting adds up.
inline CommandData& Command::data() const { return tree_->commands_[id_]; }

inline Command& Command::about(std::string_view text) {
  data().about = text;
  return *this;
}

inline Command& Command::version(std::string_view text) {
  data().version = text;
  return *this;
}

inline Command& Command::hidden(bool on) {
  data().hidden = on;
  return *this;
}

inline Command& Command::show_help_when_empty(bool on) {
  data().show_help_when_empty = on;
  return *this;
}

inline Command& Command::subcommand_required(bool on) {
  data().subcommand_required = on;
  return *this;
}

inline Command& Command::group(std::string_view id, std::span<const std::string_view> members) {
  CommandData& c = data();
  if (c.has_group) Tree::defect(c.name, "a command declares at most one argument group");
  c.has_group = true;
  c.group_id = id;
  c.members = members;
  return *this;
}

inline Command& Command::args(std::span<const Arg> declarations) {
  CommandData& c = data();
  if (!c.args.empty()) Tree::defect(c.name, "a command's arguments are declared as one table");
  c.args = declarations;
  return *this;
}

inline Command Command::new_command(std::string_view name) const {
  return Command(*tree_, tree_->add_command(name));
}

inline Command& Command::subcommand(Command child) {
  std::vector<CommandData>& all = tree_->commands_;
  const CommandId child_id = child.id_;
  if (child.tree_ != tree_ || child_id == 0 || all[child_id].parent != no_command ||
      all[child_id].alias_of != no_command) {
    Tree::defect(all[id_].name, "only a new, unattached command of this tree can be attached");
  }
  CommandId entry = child_id;
  CommandData& parent = all[id_];
  do {
    all[entry].parent = id_;
    if (parent.last_child == no_command) {
      parent.first_child = entry;
    } else {
      all[parent.last_child].next_sibling = entry;
    }
    parent.last_child = entry;
    entry = all[entry].next_alias;  // aliases follow the command they select
  } while (entry != no_command);
  return *this;
}

// Always inlined: a grammar calls it once per subcommand with constants, which then become
// plain stores.
[[gnu::always_inline]] inline Command& Command::subcommand(const SubcommandDecl& decl) {
  std::vector<CommandData>& all = tree_->commands_;
  const bool aliased = !decl.alias.empty();
  if (all.size() + (aliased ? 2 : 1) > no_command) Tree::too_many_commands();
  const auto child = static_cast<CommandId>(all.size());
  all.push_back(CommandData{.name = decl.name,
                            .about = decl.about,
                            .group_id = decl.group_id,
                            .has_group = !decl.group_id.empty(),
                            .hidden = decl.hidden,
                            .parent = id_,
                            .next_alias = aliased ? static_cast<CommandId>(child + 1) : no_command,
                            .args = decl.args,
                            .members = decl.members});
  CommandId last = child;
  if (aliased) {
    // The alias entry follows the command it selects, as alias() and subcommand() leave it.
    last = static_cast<CommandId>(child + 1);
    all.push_back(CommandData{.name = decl.alias, .hidden = true, .alias_of = child, .parent = id_});
    all[child].next_sibling = last;
  }
  CommandData& parent = all[id_];
  if (parent.last_child == no_command) {
    parent.first_child = child;
  } else {
    all[parent.last_child].next_sibling = child;
  }
  parent.last_child = last;
  return *this;
}

}  // namespace args
