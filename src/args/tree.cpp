/*
 * Builds, reads and checks a tree of commands kept as nodes in one array, where a command's id is
 * its index and every link is an id. Command handles append nodes and hang them on a parent's
 * child chain, step by step or a whole table at once. A node points at shared constant settings
 * until a setter gives it a copy of its own. Building rejects a few misuses as it goes, while
 * validate() checks the finished tree and so belongs after the last declaration.
 */
#include "args/tree.hpp"

#include <algorithm>
#include <memory>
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
  // An absent flag already stores false, so a default or a required mark would have no meaning.
  if (d.kind == ValueKind::flag && (d.default_value || d.required)) {
    defect(command, "a flag has no default and is never required");
  }
  if (d.many && (!d.is_positional() || d.kind != ValueKind::text)) {
    defect(command, "only text positionals take several values");
  }
  // With the check above, this also limits trailing to text positionals.
  if (d.trailing && !d.many) defect(command, "only a list positional is trailing");
  // The help names are reserved on every command, the version names on the root alone, so a
  // subcommand may declare its own "version" or 'V'.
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
    // Reported on the later argument: after a list FILES, a positional OUT fails here, while an
    // option declared after FILES passes.
    if (d.is_positional() && other.is_positional() && other.many) {
      defect(command, "a list positional must be the last positional");
    }
  }
}

}  // namespace

// Texts and tables compare by content, not address, and whether the settings are owned or shared
// does not count. A command built by setters can therefore equal one built from a constant.
bool operator==(const CommandData& a, const CommandData& b) {
  return a.name == b.name && a.about == b.about && a.version == b.version &&
         a.group_id == b.group_id && a.has_group == b.has_group && a.hidden == b.hidden &&
         a.show_help_when_empty == b.show_help_when_empty &&
         a.subcommand_required == b.subcommand_required && a.alias_of == b.alias_of &&
         a.parent == b.parent && a.first_child == b.first_child && a.last_child == b.last_child &&
         a.next_sibling == b.next_sibling && a.next_alias == b.next_alias &&
         std::ranges::equal(a.args, b.args) && std::ranges::equal(a.members, b.members);
}

// Commands are compared id by id, so the same commands created in another order make unequal
// trees.
bool operator==(const Tree& a, const Tree& b) {
  if (a.nodes_.size() != b.nodes_.size()) return false;
  for (std::size_t i = 0; i < a.nodes_.size(); ++i) {
    const auto id = static_cast<CommandId>(i);
    if (!(a.command(id) == b.command(id))) return false;
  }
  return true;
}

Tree::Tree(std::string_view root_name, std::size_t command_capacity) {
  // Reserving comes first so that adding nodes up to this capacity moves none of them; the root is
  // the first node added and so gets id 0.
  nodes_.reserve(command_capacity);
  add_node(root_name, &blank_settings);
}

Tree::Tree(const CommandDecl& root, std::size_t command_capacity) {
  nodes_.reserve(command_capacity);
  add_node(root.name, &root.settings);
}

void Tree::defect(std::string_view command, const char* what) { args::defect(command, what); }

// Moves the nodes to a heap block at least twice the old capacity: from 48, a request for 49 gives
// 96 and one for 200 gives 200. Every Node pointer or reference taken before is dangling
// afterwards.
void Tree::Nodes::grow(std::size_t count) {
  const std::size_t capacity = std::max(count, 2 * capacity_);
  std::unique_ptr<Node[]> grown(new Node[capacity]);
  // Must precede the assignment to heap_, which frees the old block that begin_ may still point
  // into.
  std::memcpy(static_cast<void*>(grown.get()), begin_, size_ * sizeof(Node));
  heap_ = std::move(grown);
  begin_ = heap_.get();
  capacity_ = capacity;
}

void Tree::too_many_commands() {
  throw std::logic_error("internal consistency: too many commands in one tree");
}

CommandData Tree::command(CommandId id) const {
  const Node& node = nodes_[id];
  const CommandSettings& s = *node.settings;
  return CommandData{.name = node.name(),
                     .about = s.about,
                     .version = s.version,
                     .group_id = s.group_id,
                     .has_group = s.has_group,
                     .hidden = s.hidden,
                     .show_help_when_empty = s.show_help_when_empty,
                     .subcommand_required = s.subcommand_required,
                     .alias_of = node.alias_of,
                     .parent = node.parent,
                     .first_child = node.first_child,
                     .last_child = node.last_child,
                     .next_sibling = node.next_sibling,
                     .next_alias = node.next_alias,
                     .args = s.args,
                     .members = s.members};
}

// Returns the entry's own id, which for a second name is the alias entry; resolve() turns it into
// the command. With first child 5 among 9 nodes it scans 5 to 8, then 1 to 4; index 0 is left out
// because the root is never a child.
std::optional<CommandId> Tree::find_subcommand(CommandId parent, std::string_view name) const {
  // A sequential scan filtered by parent beats walking the sibling chain, whose every step
  // waits for the previous load; sibling names are unique, so the first hit is the one. It
  // starts at the first child, where a table build puts all of them, and wraps around for
  // children created before it.
  const std::size_t start = nodes_[parent].first_child;
  if (start == no_command) return std::nullopt;
  for (std::size_t c = start; c < nodes_.size(); ++c) {
    const Node& entry = nodes_[c];
    if (entry.parent == parent && same_name(entry.name(), name)) {
      return static_cast<CommandId>(c);
    }
  }
  for (std::size_t c = 1; c < start; ++c) {
    const Node& entry = nodes_[c];
    if (entry.parent == parent && same_name(entry.name(), name)) {
      return static_cast<CommandId>(c);
    }
  }
  return std::nullopt;
}

// Copies on first write: later setters find node.owned set and reuse the same copy. Each copy has
// its own heap allocation, so the returned reference survives growth of both owned_ and the nodes.
CommandSettings& Command::own_settings() const {
  Tree::Node& node = tree_->nodes_[id_];
  if (!node.owned) {
    tree_->owned_.push_back(std::make_unique<CommandSettings>(*node.settings));
    node.settings = tree_->owned_.back().get();
    node.owned = true;
  }
  // Owned settings are the tree's own, so writing to them changes no shared constant.
  return const_cast<CommandSettings&>(*node.settings);
}

Command& Command::group(std::string_view id, std::span<const std::string_view> members) {
  CommandSettings& c = own_settings();
  if (c.has_group) {
    Tree::defect(tree_->name(id_), "a command declares at most one argument group");
  }
  c.has_group = true;
  c.group_id = id;
  c.members = members;
  return *this;
}

Command& Command::args(std::span<const Arg> declarations) {
  CommandSettings& c = own_settings();
  // An empty table counts as none declared, so a second call is refused only after a non-empty
  // one.
  if (!c.args.empty()) {
    Tree::defect(tree_->name(id_), "a command's arguments are declared as one table");
  }
  c.args = declarations;
  return *this;
}

Command& Command::subcommand(Command child) {
  Tree::Nodes& all = tree_->nodes_;
  const CommandId child_id = child.id_;
  // The tree is compared first because child_id is an index into the child's own tree and means
  // nothing in another.
  if (child.tree_ != tree_ || child_id == 0 || all[child_id].parent != no_command ||
      all[child_id].alias_of != no_command) {
    Tree::defect(all[id_].name(), "only a new, unattached command of this tree can be attached");
  }
  tree_->attach(id_, child_id);
  return *this;
}

Command& Command::subcommand(const SubcommandDecl& decl) {
  Command child = new_command(decl.name);
  CommandSettings& s = child.own_settings();
  s.about = decl.about;
  s.group_id = decl.group_id;
  s.has_group = !decl.group_id.empty();
  s.members = decl.members;
  s.args = decl.args;
  s.hidden = decl.hidden;
  // Has to come before attaching: alias() refuses an attached command, and attach() links the
  // aliases it finds chained at that moment.
  if (!decl.alias.empty()) child.alias(decl.alias);
  return subcommand(child);
}

Command& Command::add_all(std::span<const CommandDecl> decls) {
  Tree::Nodes& all = tree_->nodes_;
  std::size_t aliases = 0;
  for (const CommandDecl& decl : decls) aliases += decl.alias.empty() ? 0 : 1;
  const std::size_t first = all.size();
  // The total may reach 65535, which makes the last id 0xFFFE and keeps 0xFFFF free to mean
  // no_command.
  if (first + decls.size() + aliases > no_command) Tree::too_many_commands();
  // Grown once to blank nodes (every link no_command), then the few fields that differ
  // written through a plain pointer: no capacity check per command.
  all.append(decls.size() + aliases);
  // Taken only after the append, which may move the nodes; nothing in the loop grows the array, so
  // the pointer and the parent reference stay valid.
  Tree::Node* const nodes = &all[0];
  Tree::Node& parent = nodes[id_];
  auto at = static_cast<CommandId>(first);
  for (const CommandDecl& decl : decls) {
    if (decl.name.size() > 0xFFFF || decl.alias.size() > 0xFFFF) {
      Tree::defect(decl.name.substr(0, 32), "a name is longer than 65535 bytes");
    }
    Tree::Node& node = nodes[at];
    node = command_node(decl.name, &decl.settings, id_);
    if (parent.last_child == no_command) {
      parent.first_child = at;
    } else {
      nodes[parent.last_child].next_sibling = at;
    }
    parent.last_child = at;
    if (!decl.alias.empty()) {
      // The alias entry follows the command it selects, as alias() and subcommand() leave it.
      const auto entry = static_cast<CommandId>(at + 1);
      nodes[entry] = alias_node(decl.alias, at, id_);
      node.next_alias = entry;
      node.next_sibling = entry;
      // The next declaration is linked behind the alias entry. On a lone root, A with alias a and
      // then B get ids 1, 2 and 3: the sibling chain runs 1, 2, 3 and last_child ends as 3.
      parent.last_child = entry;
      ++at;
    }
    ++at;
  }
  return *this;
}

Command& Command::alias(std::string_view name) {
  const Tree::Node& node = tree_->nodes_[id_];
  if (node.alias_of != no_command) Tree::defect(node.name(), "an alias cannot have aliases");
  if (node.parent != no_command) Tree::defect(node.name(), "aliases must precede attaching");
  // Adding the entry may move the nodes, so the reference above is not used again and each access
  // below indexes afresh.
  const CommandId entry = tree_->add_node(name, &Tree::alias_settings);
  // The entry's parent stays no_command until attach() follows the next_alias chain.
  tree_->nodes_[entry].alias_of = id_;
  // Keep declaration order: append to the end of the chain.
  CommandId* link = &tree_->nodes_[id_].next_alias;
  while (*link != no_command) link = &tree_->nodes_[*link].next_alias;
  *link = entry;
  return *this;
}

void validate(const Tree& tree) {
  for (std::size_t i = 0; i < tree.nodes_.size(); ++i) {
    const auto id = static_cast<CommandId>(i);
    const CommandData& c = tree.command(id);
    // Alias entries are nodes too, so this also covers those whose command was never attached.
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
      const std::string_view name = tree.command(child).name;
      if (name.empty()) defect(c.name, "a subcommand needs a name");
      // Comparing only with later siblings covers each pair once. Alias entries sit in the same
      // chain, so an alias that repeats a sibling's name is caught too; find_subcommand relies on
      // this uniqueness to stop at its first match.
      for (CommandId other = tree.command(child).next_sibling; other != no_command;
           other = tree.command(other).next_sibling) {
        if (tree.command(other).name == name) {
          defect(c.name, "duplicate subcommand name '" + std::string(name) + "'");
        }
      }
    }
  }
  // Walked from the root: commands attached to each other in a cycle all have a parent, yet
  // no word reaches them.
  std::size_t reachable = 0;
  // A command has at most one parent and sits in one sibling chain, so it is pushed at most once
  // and the walk ends.
  std::vector<CommandId> todo{0};
  while (!todo.empty()) {
    const CommandId id = todo.back();
    todo.pop_back();
    ++reachable;
    for (CommandId child = tree.command(id).first_child; child != no_command;
         child = tree.command(child).next_sibling) {
      todo.push_back(child);
    }
  }
  // If commands 1 and 2 are attached to each other, both have a parent and pass the check above,
  // but the walk counts 1 of 3 nodes.
  if (reachable != tree.nodes_.size()) defect(tree.command(0).name, "unreachable commands");
}

}  // namespace args
