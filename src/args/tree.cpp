#include "args/tree.hpp"

#include <stdexcept>
#include <string>

namespace args {
namespace {

[[noreturn]] void defect(std::string_view command, std::string_view what) {
  throw std::logic_error("internal consistency: command '" + std::string(command) +
                         "': " + std::string(what));
}

}  // namespace

Tree::Tree(std::string_view root_name, Capacity capacity) {
  commands_.reserve(capacity.commands);
  args_.reserve(capacity.args);
  members_.reserve(capacity.members);
  add_command(root_name);
}

CommandId Tree::add_command(std::string_view name) {
  if (commands_.size() >= no_command) defect(name, "too many commands in one tree");
  commands_.push_back(CommandData{.name = name});
  return static_cast<CommandId>(commands_.size() - 1);
}

std::span<const Arg> Tree::args(CommandId id) const {
  const CommandData& c = commands_[id];
  return std::span<const Arg>(args_).subspan(c.first_arg, c.arg_count);
}

std::span<const std::string_view> Tree::group_members(CommandId id) const {
  const CommandData& c = commands_[id];
  return std::span<const std::string_view>(members_).subspan(c.first_member, c.member_count);
}

CommandId Tree::resolve(CommandId id) const {
  const CommandId target = commands_[id].alias_of;
  return target == no_command ? id : target;
}

std::optional<CommandId> Tree::find_subcommand(CommandId parent, std::string_view name) const {
  for (CommandId c = commands_[parent].first_child; c != no_command;
       c = commands_[c].next_sibling) {
    if (commands_[c].name == name) return c;
  }
  return std::nullopt;
}

CommandData& Command::data() const { return tree_->commands_[id_]; }

Command& Command::about(std::string_view text) {
  data().about = text;
  return *this;
}

Command& Command::version(std::string_view text) {
  data().version = text;
  return *this;
}

Command& Command::hidden(bool on) {
  data().hidden = on;
  return *this;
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

Command& Command::show_help_when_empty(bool on) {
  data().show_help_when_empty = on;
  return *this;
}

Command& Command::subcommand_required(bool on) {
  data().subcommand_required = on;
  return *this;
}

Command& Command::group(std::string_view id, std::initializer_list<std::string_view> members) {
  CommandData& c = data();
  if (c.has_group) defect(c.name, "a command declares at most one argument group");
  c.has_group = true;
  c.group_id = id;
  c.first_member = static_cast<std::uint16_t>(tree_->members_.size());
  c.member_count = static_cast<std::uint16_t>(members.size());
  tree_->members_.insert(tree_->members_.end(), members.begin(), members.end());
  return *this;
}

Command& Command::arg(const Arg& declaration) {
  CommandData& c = data();
  std::vector<Arg>& all = tree_->args_;
  if (c.arg_count == 0) {
    c.first_arg = static_cast<std::uint16_t>(all.size());
  } else if (c.first_arg + c.arg_count != all.size()) {
    defect(c.name, "arguments of a command must be declared together");
  }
  const Arg& d = declaration;
  if (d.id.empty()) defect(c.name, "an argument needs an id");
  if (d.kind == ValueKind::flag && d.is_positional()) defect(c.name, "a flag needs a name");
  if (d.kind == ValueKind::flag && (d.default_value || d.required)) {
    defect(c.name, "a flag has no default and is never required");
  }
  if (d.many && (!d.is_positional() || d.kind != ValueKind::text)) {
    defect(c.name, "only text positionals take several values");
  }
  if (d.trailing && !d.many) defect(c.name, "only a list positional is trailing");
  if (d.long_name == "help" || d.short_name == 'h' ||
      (id_ == 0 && (d.long_name == "version" || d.short_name == 'V'))) {
    defect(c.name, "help and version names are provided by the parser");
  }
  for (const Arg& other : tree_->args(id_)) {
    if (other.id == d.id) defect(c.name, "duplicate argument id");
    if (!d.long_name.empty() && other.long_name == d.long_name)
      defect(c.name, "duplicate long name");
    if (d.short_name != '\0' && other.short_name == d.short_name) {
      defect(c.name, "duplicate short name");
    }
    if (d.is_positional() && other.is_positional() && other.many) {
      defect(c.name, "a list positional must be the last positional");
    }
  }
  all.push_back(declaration);
  ++data().arg_count;
  return *this;
}

Command Command::new_command(std::string_view name) const {
  return Command(*tree_, tree_->add_command(name));
}

Command& Command::subcommand(Command child) {
  if (child.tree_ != tree_) defect(data().name, "a subcommand must belong to the same tree");
  std::vector<CommandData>& all = tree_->commands_;
  const CommandId child_id = child.id_;
  if (child_id == 0 || all[child_id].parent != no_command || all[child_id].alias_of != no_command) {
    defect(all[child_id].name, "only a new, unattached command can be attached");
  }
  auto link = [&](CommandId entry) {
    all[entry].parent = id_;
    CommandData& parent = all[id_];
    if (parent.last_child == no_command) {
      parent.first_child = entry;
    } else {
      all[parent.last_child].next_sibling = entry;
    }
    parent.last_child = entry;
  };
  link(child_id);
  for (CommandId a = all[child_id].next_alias; a != no_command; a = all[a].next_alias) link(a);
  return *this;
}

}  // namespace args
