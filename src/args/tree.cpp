#include "args/tree.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace args {
namespace {

[[noreturn]] void defect(std::string_view command, const std::string& what) {
  throw std::logic_error("internal consistency: command '" + std::string(command) + "': " + what);
}

/// Throws when `d` is malformed or clashes with an earlier argument of its command.
void check_declaration(std::string_view command, bool is_root, const Arg& d,
                       std::span<const Arg> earlier) {
  if (d.id.empty()) defect(command, "an argument needs an id");
  if (d.kind == ValueKind::flag && d.is_positional()) defect(command, "a flag needs a name");
  if (d.kind == ValueKind::flag && (d.default_value || d.required)) {
    defect(command, "a flag has no default and is never required");
  }
  if (d.many && (!d.is_positional() || d.kind != ValueKind::text)) {
    defect(command, "only text positionals take several values");
  }
  if (d.trailing && !d.many) defect(command, "only a list positional is trailing");
  if (d.long_name == "help" || d.short_name == 'h' ||
      (is_root && (d.long_name == "version" || d.short_name == 'V'))) {
    defect(command, "help and version names are provided by the parser");
  }
  for (const Arg& other : earlier) {
    if (other.id == d.id) defect(command, "duplicate argument id '" + std::string(d.id) + "'");
    if (!d.long_name.empty() && other.long_name == d.long_name) {
      defect(command, "duplicate long name '" + std::string(d.long_name) + "'");
    }
    if (d.short_name != '\0' && other.short_name == d.short_name) {
      defect(command, "duplicate short name");
    }
    if (d.is_positional() && other.is_positional() && other.many) {
      defect(command, "a list positional must be the last positional");
    }
  }
}

}  // namespace

bool operator==(const CommandData& a, const CommandData& b) {
  return a.name == b.name && a.about == b.about && a.version == b.version &&
         a.group_id == b.group_id && a.has_group == b.has_group && a.hidden == b.hidden &&
         a.show_help_when_empty == b.show_help_when_empty &&
         a.subcommand_required == b.subcommand_required && a.alias_of == b.alias_of &&
         a.parent == b.parent && a.first_child == b.first_child && a.last_child == b.last_child &&
         a.next_sibling == b.next_sibling && a.next_alias == b.next_alias &&
         std::ranges::equal(a.args, b.args) && std::ranges::equal(a.members, b.members);
}

Tree::Tree(std::string_view root_name, std::size_t command_capacity) {
  commands_.reserve(command_capacity);
  add_command(root_name);
}

void Tree::defect(std::string_view command, const char* what) { args::defect(command, what); }

void Tree::too_many_commands() {
  throw std::logic_error("internal consistency: too many commands in one tree");
}

CommandId Tree::resolve(CommandId id) const {
  const CommandId target = commands_[id].alias_of;
  return target == no_command ? id : target;
}

std::optional<CommandId> Tree::find_subcommand(CommandId parent, std::string_view name) const {
  // A sequential scan filtered by parent beats walking the sibling chain, whose every step
  // waits for the previous load; sibling names are unique, so the first hit is the one.
  for (std::size_t c = 1; c < commands_.size(); ++c) {
    const CommandData& entry = commands_[c];
    if (entry.parent == parent && same_name(entry.name, name)) return static_cast<CommandId>(c);
  }
  return std::nullopt;
}

Command& Command::alias(std::string_view name) {
  if (data().alias_of != no_command) defect(data().name, "an alias cannot have aliases");
  if (data().parent != no_command) defect(data().name, "aliases must precede attaching");
  const CommandId entry = tree_->add_command(name);
  CommandData& alias_data = tree_->commands_[entry];
  alias_data.alias_of = id_;
  alias_data.hidden = true;
  // Keep declaration order: append to the end of the chain.
  CommandId* link = &data().next_alias;
  while (*link != no_command) link = &tree_->commands_[*link].next_alias;
  *link = entry;
  return *this;
}

void validate(const Tree& tree) {
  std::size_t reachable = 1;
  for (std::size_t i = 0; i < tree.commands_.size(); ++i) {
    const auto id = static_cast<CommandId>(i);
    const CommandData& c = tree.command(id);
    if (id != 0 && c.parent == no_command) defect(c.name, "declared but never attached");
    const std::span<const Arg> args = tree.args(id);
    for (std::size_t a = 0; a < args.size(); ++a) {
      check_declaration(c.name, id == 0, args[a], args.first(a));
    }
    for (std::string_view member : tree.group_members(id)) {
      if (std::none_of(args.begin(), args.end(), [&](const Arg& a) { return a.id == member; })) {
        defect(c.name, "group member '" + std::string(member) + "' is no argument");
      }
    }
    for (CommandId child = c.first_child; child != no_command;
         child = tree.command(child).next_sibling) {
      ++reachable;
      const std::string_view name = tree.command(child).name;
      if (name.empty()) defect(c.name, "a subcommand needs a name");
      for (CommandId other = tree.command(child).next_sibling; other != no_command;
           other = tree.command(other).next_sibling) {
        if (tree.command(other).name == name) {
          defect(c.name, "duplicate subcommand name '" + std::string(name) + "'");
        }
      }
    }
  }
  if (reachable != tree.commands_.size()) defect(tree.command(0).name, "unreachable commands");
}

}  // namespace args
