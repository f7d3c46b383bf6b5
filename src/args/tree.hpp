#pragma once
// Declarations of a command tree. Argument declarations and command settings are plain
// constant data (tables viewing string literals); the tree keeps small nodes (a name, a
// pointer to the settings, the links) inside itself, so that building a fresh tree for every
// parse allocates nothing and costs a few stores per command.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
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

/// What one command declares besides its name and its place in a tree.
struct CommandSettings {
  std::string_view about{};
  std::string_view version{};
  std::string_view group_id{};  ///< empty when the command declares no group
  std::span<const std::string_view> members{};  ///< member ids of its argument group
  std::span<const Arg> args{};                  ///< the command's argument table
  bool has_group = false;
  bool hidden = false;
  bool show_help_when_empty = false;
  bool subcommand_required = false;
};

/// A command declared as constant data: the tree keeps a pointer to its settings, so a
/// build stores a few words per command. It must outlive every tree it is added to.
struct CommandDecl {
  std::string_view name{};
  std::string_view alias{};  ///< hidden second name; empty when none
  CommandSettings settings{};
};

/// The stored settings of one command (or of one hidden alias entry), with its links: a
/// value put together from the tree on each call.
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

/// Everything one subcommand declares, for creating and attaching it in one step; the tree
/// keeps a copy of it.
struct SubcommandDecl {
  std::string_view name{};
  std::string_view about{};
  std::string_view group_id{};  ///< empty when the command declares no group
  std::span<const std::string_view> members{};
  std::span<const Arg> args{};
  bool hidden = false;
  std::string_view alias{};  ///< hidden second name; empty when none
};

namespace detail {
/// Settings of every alias entry and of a command before any setter ran.
inline constexpr CommandSettings alias_settings{.hidden = true};
inline constexpr CommandSettings blank_settings{};
}  // namespace detail

/// One command as a tree stores it: 32 bytes, so that a build writes little per command.
struct TreeNode {
  const char* name_data = nullptr;
  const CommandSettings* settings = &detail::blank_settings;
  std::uint16_t name_size = 0;
  CommandId alias_of = no_command;
  CommandId parent = no_command;
  CommandId first_child = no_command;
  CommandId last_child = no_command;
  CommandId next_sibling = no_command;
  CommandId next_alias = no_command;
  bool owned = false;  ///< settings point into the tree, not to shared constants

  /// The command's own name.
  constexpr std::string_view name() const { return {name_data, name_size}; }
};

/// A command node named `name` with `settings`, under `parent`, not yet linked to siblings.
constexpr TreeNode command_node(std::string_view name, const CommandSettings* settings,
                                CommandId parent) {
  TreeNode node;
  node.name_data = name.data();
  node.name_size = static_cast<std::uint16_t>(name.size());
  node.settings = settings;
  node.parent = parent;
  return node;
}

/// The hidden entry under `parent` that selects command `of` by its second name `alias`.
constexpr TreeNode alias_node(std::string_view alias, CommandId of, CommandId parent) {
  TreeNode node = command_node(alias, &detail::alias_settings, parent);
  node.alias_of = of;
  return node;
}

/// Number of tree entries a table of declarations adds: its commands and their aliases.
constexpr std::size_t entries(std::span<const CommandDecl> decls) {
  std::size_t count = decls.size();
  for (const CommandDecl& decl : decls) count += decl.alias.empty() ? 0 : 1;
  return count;
}

/// The nodes of a whole tree, worked out at compile time from constant declarations by the
/// steps a build takes at run time, so with the same ids and links: a Tree made from it
/// (Tree(image, capacity)) copies them at once instead of adding command by command.
/// `Count` is the number of entries, the root and alias entries included.
template <std::size_t Count>
class TreeImage {
 public:
  /// An image holding only the root that constant `root` declares (its alias is ignored).
  constexpr explicit TreeImage(const CommandDecl& root) {
    if (Count == 0 || root.name.size() > 0xFFFF) too_large();
    nodes_[0] = command_node(root.name, &root.settings, no_command);
  }

  /// What Command::add(decl) does on command `parent`: appends the command and its alias
  /// entry as the last children of `parent`, and returns the command's id.
  constexpr CommandId add(CommandId parent, const CommandDecl& decl) {
    const std::size_t room = decl.alias.empty() ? 1 : 2;
    if (parent >= size_ || size_ + room > Count || Count > no_command ||
        decl.name.size() > 0xFFFF || decl.alias.size() > 0xFFFF) {
      too_large();
    }
    const auto child = static_cast<CommandId>(size_++);
    nodes_[child] = command_node(decl.name, &decl.settings, parent);
    CommandId last = child;
    if (!decl.alias.empty()) {
      // The alias entry follows the command it selects, as Command::add leaves it.
      last = static_cast<CommandId>(size_++);
      nodes_[last] = alias_node(decl.alias, child, parent);
      nodes_[child].next_alias = last;
      nodes_[child].next_sibling = last;
    }
    TreeNode& above = nodes_[parent];
    if (above.last_child == no_command) {
      above.first_child = child;
    } else {
      nodes_[above.last_child].next_sibling = child;
    }
    above.last_child = last;
    return child;
  }

  /// What Command::add_all(decls) does on command `parent`.
  constexpr void add_all(CommandId parent, std::span<const CommandDecl> decls) {
    for (const CommandDecl& decl : decls) add(parent, decl);
  }

  /// True when every one of the `Count` entries was added.
  constexpr bool complete() const { return size_ == Count; }
  /// The entries added so far, the root first.
  constexpr std::span<const TreeNode> nodes() const { return {nodes_, size_}; }

 private:
  // Not constant: an image that does not fit stops the compilation here.
  [[noreturn]] static void too_large() {
    throw std::length_error("a tree image does not fit its declarations");
  }

  TreeNode nodes_[Count]{};
  std::size_t size_ = 1;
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
  /// last subcommand of this one: new_command, the setters and subcommand() in one step.
  Command& subcommand(const SubcommandDecl& decl);
  /// Creates the subcommand that constant `decl` declares (and its alias), attaches it as
  /// the last subcommand of this one and returns it; `decl` must outlive the tree.
  Command add(const CommandDecl& decl);
  Command add(const CommandDecl&&) = delete;
  /// add() for every declaration of a constant table, in order, with one room check and
  /// one growth of the tree: the way a grammar builds a fresh tree fast.
  Command& add_all(std::span<const CommandDecl> decls);

  /// The command's index in its tree.
  CommandId id() const noexcept { return id_; }

 private:
  friend class Tree;
  Command(Tree& tree, CommandId id) : tree_(&tree), id_(id) {}
  /// The command's settings, copied into the tree first when they are shared constants.
  CommandSettings& own_settings() const;

  Tree* tree_;
  CommandId id_;
};

/// A complete command tree: the root (index 0) and everything declared under it.
class Tree {
 public:
  /// Creates a tree holding only the root command `root_name`, with room for
  /// `command_capacity` commands (alias entries included) before it reallocates.
  explicit Tree(std::string_view root_name, std::size_t command_capacity = 8);
  /// Creates a tree whose root constant `root` declares (its alias is ignored).
  Tree(const CommandDecl& root, std::size_t command_capacity);
  Tree(const CommandDecl&&, std::size_t) = delete;
  /// Creates a tree holding copies of the nodes of complete `image`, with room for
  /// `command_capacity` commands: the tree the steps that worked the image out give.
  template <std::size_t Count>
  Tree(const TreeImage<Count>& image, std::size_t command_capacity) {
    if (!image.complete()) defect(image.nodes()[0].name(), "a tree image lacks entries");
    nodes_.reserve(command_capacity);
    nodes_.append_copy(std::span<const TreeNode>(image.nodes().data(), Count));
  }

  /// Handle of the root command.
  Command root() noexcept { return Command(*this, 0); }
  /// Settings and links of command `id`.
  CommandData command(CommandId id) const;
  /// Name of command `id` (an alias entry's own name).
  std::string_view name(CommandId id) const { return nodes_[id].name(); }
  /// Settings of command `id`; an alias entry is hidden and declares nothing else.
  const CommandSettings& settings(CommandId id) const { return *nodes_[id].settings; }
  /// Arguments of command `id` in declaration order.
  std::span<const Arg> args(CommandId id) const { return nodes_[id].settings->args; }
  /// Member ids of the argument group of command `id`.
  std::span<const std::string_view> group_members(CommandId id) const {
    return nodes_[id].settings->members;
  }
  /// Parent of command `id`; no_command for the root and unattached commands.
  CommandId parent(CommandId id) const { return nodes_[id].parent; }
  /// The command an entry selects: itself, or the command it is an alias of.
  CommandId resolve(CommandId id) const {
    const CommandId target = nodes_[id].alias_of;
    return target == no_command ? id : target;
  }
  /// The attached subcommand or alias entry of `parent` named exactly `name`.
  std::optional<CommandId> find_subcommand(CommandId parent, std::string_view name) const;
  /// True when `id` has attached subcommands.
  bool has_subcommands(CommandId id) const { return nodes_[id].first_child != no_command; }

  /// Same commands with equal settings, links and declarations.
  friend bool operator==(const Tree& a, const Tree& b);

 private:
  friend class Command;
  friend void validate(const Tree& tree);

  static constexpr const CommandSettings& alias_settings = detail::alias_settings;
  static constexpr const CommandSettings& blank_settings = detail::blank_settings;
  using Node = TreeNode;

  /// Appends a node; `room` nodes must fit (checked once for a command and its alias).
  CommandId add_node(std::string_view name, const CommandSettings* settings,
                     std::size_t room = 1) {
    if (nodes_.size() + room > no_command) too_many_commands();
    if (name.size() > 0xFFFF) defect(name.substr(0, 32), "a name is longer than 65535 bytes");
    nodes_.push_back(Node{.name_data = name.data(),
                          .settings = settings,
                          .name_size = static_cast<std::uint16_t>(name.size())});
    return static_cast<CommandId>(nodes_.size() - 1);
  }
  /// Links `child` (and the alias entries chained to it) as the last children of `parent`.
  void attach(CommandId parent, CommandId child);
  [[noreturn]] static void too_many_commands();
  /// Throws the std::logic_error of a malformed declaration of `command`.
  [[noreturn]] static void defect(std::string_view command, const char* what);

  /// The nodes: room for a whole grammar inside the tree itself, so that a build allocates
  /// nothing; a larger tree moves them to the heap. Nodes are plain data, copied bytewise.
  class Nodes {
   public:
    static constexpr std::size_t inline_capacity = 48;

    Nodes() = default;
    Nodes(Nodes&& other) noexcept { take(other); }
    Nodes& operator=(Nodes&& other) noexcept {
      if (this != &other) take(other);
      return *this;
    }

    std::size_t size() const { return size_; }
    Node& operator[](std::size_t i) { return begin_[i]; }
    const Node& operator[](std::size_t i) const { return begin_[i]; }
    /// Room for `count` nodes in all.
    void reserve(std::size_t count) {
      if (count > capacity_) grow(count);
    }
    void push_back(const Node& node) {
      if (size_ == capacity_) grow(size_ + 1);
      new (begin_ + size_) Node(node);
      ++size_;
    }
    /// Appends `count` blank nodes and returns the first.
    Node* append(std::size_t count) {
      reserve(size_ + count);
      Node* const first = begin_ + size_;
      for (std::size_t i = 0; i < count; ++i) new (first + i) Node{};
      size_ += count;
      return first;
    }
    /// Appends copies of `nodes`.
    void append_copy(std::span<const Node> nodes) {
      reserve(size_ + nodes.size());
      std::memcpy(static_cast<void*>(begin_ + size_), nodes.data(), nodes.size_bytes());
      size_ += nodes.size();
    }

   private:
    Node* inline_nodes() { return reinterpret_cast<Node*>(inline_); }
    void grow(std::size_t count);
    void take(Nodes& other) noexcept {
      heap_ = std::move(other.heap_);
      size_ = other.size_;
      capacity_ = other.capacity_;
      if (heap_) {
        begin_ = heap_.get();
      } else {
        begin_ = inline_nodes();
        std::memcpy(static_cast<void*>(begin_), other.begin_, size_ * sizeof(Node));
      }
      other.size_ = 0;
      other.capacity_ = inline_capacity;
      other.begin_ = other.inline_nodes();
    }

    Node* begin_ = inline_nodes();
    std::size_t size_ = 0;
    std::size_t capacity_ = inline_capacity;
    std::unique_ptr<Node[]> heap_;
    alignas(Node) unsigned char inline_[inline_capacity * sizeof(Node)];
  };

  Nodes nodes_;
  /// Settings of commands declared step by step; stable addresses.
  std::vector<std::unique_ptr<CommandSettings>> owned_;
};

/// Checks every declaration of `tree` and throws std::logic_error naming the first defect
/// (malformed or clashing arguments, reserved help/version names, a list positional that is
/// not last, group members that are no arguments, duplicate or unattached subcommands).
/// Building does not check, so that a tree built for every parse costs little; a grammar's
/// tests run this once on it.
void validate(const Tree& tree);

inline Command& Command::about(std::string_view text) {
  own_settings().about = text;
  return *this;
}

inline Command& Command::version(std::string_view text) {
  own_settings().version = text;
  return *this;
}

inline Command& Command::hidden(bool on) {
  own_settings().hidden = on;
  return *this;
}

inline Command& Command::show_help_when_empty(bool on) {
  own_settings().show_help_when_empty = on;
  return *this;
}

inline Command& Command::subcommand_required(bool on) {
  own_settings().subcommand_required = on;
  return *this;
}

inline Command Command::new_command(std::string_view name) const {
  return Command(*tree_, tree_->add_node(name, &Tree::blank_settings));
}

inline void Tree::attach(CommandId parent_id, CommandId child) {
  CommandId entry = child;
  do {
    nodes_[entry].parent = parent_id;
    Node& parent = nodes_[parent_id];
    if (parent.last_child == no_command) {
      parent.first_child = entry;
    } else {
      nodes_[parent.last_child].next_sibling = entry;
    }
    parent.last_child = entry;
    entry = nodes_[entry].next_alias;  // aliases follow the command they select
  } while (entry != no_command);
}

// Inline: a grammar adds every command of a tree through it on every parse, so this is the
// one path of a build: two appends at most and the parent's links, without a loop.
inline Command Command::add(const CommandDecl& decl) {
  Tree& tree = *tree_;
  const bool aliased = !decl.alias.empty();
  const CommandId child = tree.add_node(decl.name, &decl.settings, aliased ? 2 : 1);
  tree.nodes_[child].parent = id_;
  CommandId last = child;
  if (aliased) {
    // The alias entry follows the command it selects, as alias() and subcommand() leave it.
    last = tree.add_node(decl.alias, &Tree::alias_settings);
    Tree::Node& entry = tree.nodes_[last];
    entry.alias_of = child;
    entry.parent = id_;
    tree.nodes_[child].next_alias = last;
    tree.nodes_[child].next_sibling = last;
  }
  Tree::Node& parent = tree.nodes_[id_];
  if (parent.last_child == no_command) {
    parent.first_child = child;
  } else {
    tree.nodes_[parent.last_child].next_sibling = child;
  }
  parent.last_child = last;
  return Command(tree, child);
}

}  // namespace args
