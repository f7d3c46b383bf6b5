// Completion scripts for bash, zsh and fish, written from a command tree. Each script
// follows the words before the cursor through the tree the way the parser does (options
// and their values skipped, "--" ending options, a trailing list taking every later word)
// and offers what the parser accepts at the cursor.

#include "args/complete.hpp"

#include <cstddef>
#include <string>

#include "args/help.hpp"
#include "args/outline.hpp"

namespace args {
namespace outline {

namespace {

// Walks the tree depth first and appends a command's node before those of its subcommands. Nodes
// are reached by index because the recursive calls below grow `out` and may move its elements, so
// no reference into it may be held across them.
void collect(const Tree& tree, CommandId id, const std::string& path, bool hidden,
             std::vector<Node>& out) {
  const std::size_t at = out.size();
  out.push_back(Node{id, path, hidden, {}});
  std::vector<CommandId> below;
  for (CommandId c = tree.command(id).first_child; c != no_command;
       c = tree.command(c).next_sibling) {
    const CommandData& child = tree.command(c);
    const bool alias = child.alias_of != no_command;
    // Hidden subcommands and aliases are entered too, just not offered: the scripts must still
    // follow them when the user types them. An alias carries the id that resolve() gives, so it
    // leads on to the real command's node.
    out[at].entries.push_back(
        Entry{child.name, child.about, tree.resolve(c), !child.hidden && !alias});
    // An alias is not descended into, so it adds an entry to its parent but no node.
    if (!alias) below.push_back(c);
  }
  // The target no_command is what marks the implicit "help": implicit_help() looks for it, and the
  // bash and fish tables of subcommand ids leave such entries out.
  if (has_help_command(tree, id)) {
    out[at].entries.push_back(Entry{"help", help_command_about, no_command, true});
  }
  for (CommandId c : below) {
    const CommandData& child = tree.command(c);
    // `hidden` is passed down, so a command below a hidden one is marked hidden even when its own
    // flag is not set. The path grows by one word a level, as in "tool remote add".
    collect(tree, c, cat(path, ' ', child.name), hidden || child.hidden, out);
  }
}

}  // namespace

// Id 0 is the root, so its node comes first and its path is the program's name alone. The scripts
// start from the same id 0.
std::vector<Node> commands(const Tree& tree) {
  std::vector<Node> out;
  collect(tree, 0, std::string(tree.command(0).name), false, out);
  return out;
}

// A subcommand really named "help" turns the implicit one off. It then has an ordinary entry with
// a target of its own.
bool has_help_command(const Tree& tree, CommandId id) {
  return tree.has_subcommands(id) && !tree.find_subcommand(id, "help");
}

}  // namespace outline

namespace {

using outline::cat;
using outline::Node;

/// The text between single quotes in bash and zsh: ' closes, so it is written '\''.
std::string sh_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes in these shells, so the string is closed, an
      // escaped quote is added and the string is opened again: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

/// `text` with a backslash before each of the characters in `special`.
std::string backslashed(std::string_view text, std::string_view special) {
  // One pass over the input, so the backslashes added here are not escaped again. Callers list the
  // backslash itself in `special`, or one already in the text would be read as escaping what
  // follows: with "\:" as `special`, a:b\c becomes a\:b\\c.
  std::string out;
  for (char c : text) {
    if (special.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

/// The text between single quotes in fish, where \ and ' are escaped.
std::string fish_quote(std::string_view text) {
  return cat('\'', backslashed(text, "\\'"), '\'');
}

/// A shell function name part: the root's name with anything but letters, digits and
/// '_' replaced.
std::string identifier(std::string_view name) {
  // The result may start with a digit, or be empty for an empty name; callers put '_' in front and
  // so get a usable function name. "my-tool" gives "my_tool".
  std::string out;
  for (char c : name) {
    // Ranges are spelled out so that the result does not depend on the locale. Bytes outside ASCII
    // fail all the tests, so a letter of two bytes in UTF-8 becomes two underscores.
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                       (c >= '0' && c <= '9') || c == '_';
    out += plain ? c : '_';
  }
  return out;
}

std::string long_word(const Arg& arg) { return cat("--", arg.long_name); }
std::string short_word(const Arg& arg) { return cat('-', arg.short_name); }

/// The words of the options a command takes, help (and the root's version) included.
std::vector<std::string> option_words(const Tree& tree, const Node& node) {
  // An option with both spellings gives two words, the long one first. Positionals have no word to
  // offer and are left out.
  std::vector<std::string> words;
  for (const Arg& arg : tree.args(node.id)) {
    if (arg.is_positional()) continue;
    if (!arg.long_name.empty()) words.push_back(long_word(arg));
    if (arg.short_name != '\0') words.push_back(short_word(arg));
  }
  words.insert(words.end(), {"--help", "-h"});
  // Version words are added for the root alone, and only when it has a version text; the zsh and
  // fish writers test the same condition.
  if (node.id == 0 && !tree.command(0).version.empty()) {
    words.insert(words.end(), {"--version", "-V"});
  }
  return words;
}

/// The option words of a command that take a value; of those with a path value when
/// `paths_only`.
std::vector<std::string> value_words(const Tree& tree, const Node& node, bool paths_only) {
  std::vector<std::string> words;
  for (const Arg& arg : tree.args(node.id)) {
    // With `paths_only` the result is a subset of the full list. The bash script relies on that:
    // it first finds that a word takes a value, then looks in the path list to decide whether to
    // offer files.
    if (!outline::takes_value(arg) || (paths_only && arg.kind != ValueKind::path)) continue;
    if (!arg.long_name.empty()) words.push_back(long_word(arg));
    if (arg.short_name != '\0') words.push_back(short_word(arg));
  }
  return words;
}

/// The positionals of a command as kinds: "text" or "path", with "+" before a list and "*"
/// before a list that takes every remaining word.
std::vector<std::string> positional_kinds(const Tree& tree, const Node& node) {
  // The order of the result is the order on the command line, so the index of a kind is the number
  // of positionals before it. The scripts' `pos` counts the same way.
  std::vector<std::string> kinds;
  for (const Arg& arg : tree.args(node.id)) {
    if (!arg.is_positional()) continue;
    // Trailing is tested first, so a list that is both trailing and `many` is written with "*". A
    // trailing path list gives "*path", a plain text argument "text".
    kinds.push_back(cat(arg.trailing ? "*" : arg.many ? "+" : "",
                        arg.kind == ValueKind::path ? "path" : "text"));
  }
  return kinds;
}

// With " " as `around`, the list also starts and ends with a space, as in " --out -o ". The bash
// script can then search for " $word " and match whole words only: "--ou" is not found in it.
std::string joined(const std::vector<std::string>& words, std::string_view around = "") {
  std::string out(around);
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += ' ';
    out += words[i];
  }
  out += around;
  return out;
}

/// Index of the trailing list among the positional kinds, or -1.
int trailing_index(const std::vector<std::string>& kinds) {
  // The first "*" decides, since such a list takes all later words and nothing after it is
  // reached.
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    if (kinds[i].starts_with('*')) return static_cast<int>(i);
  }
  return -1;
}

/// One "[KEY]=VALUE" entry of a bash associative array, on its own line.
std::string bash_entry(std::string_view key, std::string_view value) {
  // The key is written without quotes, which suits the decimal command ids passed here. Keys that
  // hold a space, as in `children`, are quoted by the caller instead.
  return cat("\n    [", key, "]=", sh_quote(value));
}

}  // namespace

// Writes the tree as associative arrays keyed by command id, then a fixed function that walks the
// typed words through them. Only the tables and the function names differ from program to program.
std::string bash_completion(const Tree& tree) {
  const std::vector<Node> nodes = outline::commands(tree);
  const std::string name(tree.command(0).name);
  const std::string fn = cat('_', identifier(name));
  std::string children, offered, options, valued, files, positionals;
  for (const Node& node : nodes) {
    const std::string key = std::to_string(node.id);
    std::vector<std::string> names;
    for (const outline::Entry& entry : node.entries) {
      if (entry.target != no_command) {
        // A key joins the parent's id and the typed name, so the same name under two commands
        // stays apart: ['0 add']=2 and ['5 add']=7. The implicit "help" has no id to lead to and
        // is recognised through `offered` instead.
        children += cat("\n    [", sh_quote(cat(key, ' ', entry.name)), "]=",
                        std::to_string(entry.target));
      }
      if (entry.offered) names.emplace_back(entry.name);
    }
    // Empty lists are not written: a missing key expands to nothing in bash, which the script
    // reads as an empty list.
    if (!names.empty()) offered += bash_entry(key, joined(names));
    options += bash_entry(key, joined(option_words(tree, node)));
    if (const auto words = value_words(tree, node, false); !words.empty()) {
      valued += bash_entry(key, joined(words, " "));
    }
    if (const auto words = value_words(tree, node, true); !words.empty()) {
      files += bash_entry(key, joined(words, " "));
    }
    if (const auto kinds = positional_kinds(tree, node); !kinds.empty()) {
      positionals += bash_entry(key, joined(kinds));
    }
  }
  std::string out = cat("# bash completion for ", name,
                        ", written from its command tree by the build.\n"
                        "# Source it, or install it as bash-completion/completions/",
                        name, ".\n\n");
  // `cur` is the caller's local, visible here through bash's dynamic scoping. `read -ra` splits
  // the list without expanding file patterns, and the quotes around $cur make what was typed match
  // literally.
  out += cat(fn, R"(_add() {
  local word
  local -a words
  read -ra words <<<"$1"
  for word in "${words[@]}"; do
    [[ $word == "$cur"* ]] && COMPREPLY+=("$word")
  done
}

)");
  // The loop reads from a process substitution and not a pipe, because a pipe would run it in a
  // subshell and lose what it adds to COMPREPLY. Reading whole lines keeps names with spaces in
  // one piece.
  out += cat(fn, R"(_files() {
  local file
  compopt -o filenames 2>/dev/null
  while IFS= read -r file; do COMPREPLY+=("$file"); done < <(compgen -f -- "$cur")
}

)");
  out += cat(fn, "() {\n");
  // `cmd` starts at the root's id 0 and `pos` counts positionals. `raw` is set once options have
  // ended, `helping` once the implicit "help" was seen, and `want` holds the option whose value is
  // under the cursor.
  out += "  local cur=${COMP_WORDS[COMP_CWORD]} word next cmd=0 pos=0 raw=0 helping=0 want= kind= i\n";
  out += "  local -a kinds\n";
  out += "  # Subcommand entries (\"COMMAND NAME\"), hidden ones and aliases included.\n";
  out += cat("  local -A children=(", children, "\n  )\n");
  out += "  # What is offered: visible subcommands, options, options taking a value or a path,\n"
         "  # and the positionals' kinds (+ a list, * a list taking every remaining word).\n";
  out += cat("  local -A offered=(", offered, "\n  )\n");
  out += cat("  local -A options=(", options, "\n  )\n");
  out += cat("  local -A valued=(", valued, "\n  )\n");
  out += cat("  local -A files=(", files, "\n  )\n");
  out += cat("  local -A positionals=(", positionals, "\n  )\n");
  // Bash usually splits "--out=x" into three words, so a "=" after a valued option is stepped over
  // before its value. For "tool build --out x a" and a new word, with build as id 3, the loop sets
  // cmd to 3, skips x and counts a, so pos is 1. Subcommands are looked up only while pos is 0. A
  // trailing list sets `raw` at its first word, so later words starting with "-" count as
  // positionals. Past the last positional, a closing list's kind is used again.
  out += cat(R"(  COMPREPLY=()
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    # After the implicit "help", every word names a command (2: one that does not exist).
    if ((helping)); then
      next=${children["$cmd $word"]}
      if [[ -n $next ]]; then
        cmd=$next
      elif [[ $word != help || " ${offered[$cmd]} " != *" help "* ]]; then
        helping=2
      fi
      continue
    fi
    if ((!raw)); then
      if [[ $word == -- ]]; then raw=1; continue; fi
      if [[ $word == -?* ]]; then
        if [[ ${valued[$cmd]} == *" $word "* ]]; then
          [[ ${COMP_WORDS[i + 1]} == = ]] && ((i++))
          ((i + 1 == COMP_CWORD)) && want=$word
          ((i++))
        fi
        continue
      fi
      next=${children["$cmd $word"]}
      if ((pos == 0)) && [[ -n $next ]]; then cmd=$next; continue; fi
      if ((pos == 0)) && [[ $word == help && " ${offered[$cmd]} " == *" help "* ]]; then
        helping=1
        continue
      fi
    fi
    read -ra kinds <<<"${positionals[$cmd]}"
    ((pos < ${#kinds[@]})) && [[ ${kinds[pos]} == '*'* ]] && raw=1
    ((pos++))
  done
  if ((helping)); then
    ((helping == 1)) && )",
             fn, R"(_add "${offered[$cmd]}"
    return 0
  fi
  if [[ -n $want ]]; then
    [[ ${files[$cmd]} == *" $want "* ]] && )",
             fn, R"(_files
    return 0
  fi
  if ((!raw)) && [[ $cur == -* ]]; then
    )",
             fn, R"(_add "${options[$cmd]}"
    return 0
  fi
  ((!raw && pos == 0)) && )",
             fn, R"(_add "${offered[$cmd]}"
  read -ra kinds <<<"${positionals[$cmd]}"
  if ((pos < ${#kinds[@]})); then
    kind=${kinds[pos]}
  elif ((${#kinds[@]})) && [[ ${kinds[-1]} == [+*]* ]]; then
    kind=${kinds[-1]}
  fi
  [[ ${kind#[+*]} == path ]] && )",
             fn, R"(_files
  return 0
}

complete -F )",
             fn, ' ', name, '\n');
  return out;
}

namespace {

/// Text inside a zsh _arguments description: brackets and backslashes escaped.
std::string zsh_description(std::string_view text) {
  // An unescaped "]" would end the description early, and the rest would be read as part of the
  // option's specification.
  return cat('[', backslashed(text, "\\[]"), ']');
}

/// A message or _describe name: colons escaped.
std::string zsh_colon(std::string_view text) { return backslashed(text, "\\:"); }

std::string zsh_value(const Arg& arg) {
  // Gives ":name:action". The action _files completes paths; a single space makes zsh show the
  // name as a message and offer nothing. A path value named FILE gives ":FILE:_files".
  return cat(':', zsh_colon(outline::value_name(arg)),
             arg.kind == ValueKind::path ? ":_files" : ": ");
}

/// The arguments to _arguments for one command: its options, help (and the root's
/// version), then its positionals.
void zsh_argument_words(const Tree& tree, const Node& node, std::vector<std::string>& words) {
  for (const Arg& arg : tree.args(node.id)) {
    if (arg.is_positional()) continue;
    const std::string tail = cat(arg.help.empty() ? std::string() : zsh_description(arg.help),
                                 outline::takes_value(arg) ? zsh_value(arg) : std::string());
    if (!arg.long_name.empty() && arg.short_name != '\0') {
      // The list in parentheses names words that are no longer offered once this one is on the
      // line. Both spellings carry it, so "-o" rules out "--out" and the other way round.
      const std::string both = cat('(', short_word(arg), ' ', long_word(arg), ')');
      words.push_back(cat(both, short_word(arg), tail));
      words.push_back(cat(both, long_word(arg), tail));
    } else {
      words.push_back(cat(arg.long_name.empty() ? short_word(arg) : long_word(arg), tail));
    }
  }
  const std::string help = zsh_description(help_about);
  // "(- *)" excludes all other options and the positionals, so nothing more is suggested once help
  // is asked for.
  words.push_back(cat("(- *)-h", help));
  words.push_back(cat("(- *)--help", help));
  if (node.id == 0 && !tree.command(0).version.empty()) {
    const std::string version = zsh_description(version_about);
    words.push_back(cat("(- *)-V", version));
    words.push_back(cat("(- *)--version", version));
  }
  // A second pass, so that positionals follow the options. _arguments numbers them by the order in
  // which they are written.
  for (const Arg& arg : tree.args(node.id)) {
    if (!arg.is_positional()) continue;
    const std::string value = zsh_value(arg);
    if (arg.many) {
      words.push_back(cat('*', value));
    } else {
      // The value already starts with a colon, and a second one marks the argument as optional:
      // ":FILE:_files" is required, "::FILE:_files" is not. The "*" form above takes all remaining
      // arguments.
      words.push_back(cat(arg.required ? "" : ":", value));
    }
  }
}

/// True when the command answers the implicit "help" subcommand.
bool implicit_help(const Node& node) {
  for (const outline::Entry& entry : node.entries) {
    if (entry.target == no_command) return true;
  }
  return false;
}

/// The end of a command's function: offers its visible subcommands, or hands the words
/// after the one at `word` to the function of the subcommand it names (`prefix` and the
/// id; only subcommands that have subcommands of their own unless `leaves`); after the
/// implicit "help", to `help` when not empty.
void zsh_dispatch(std::string& out, const std::vector<Node>& nodes, const Node& node,
                  std::string_view prefix, std::size_t word, std::string_view help, bool leaves) {
  // The two states are set by the ': :->command' and '*:: :->argument' words that both callers
  // pass to _arguments. `ret` is the caller's local too; it stays 1 unless something was offered.
  out += "  case $state in\n    (command)\n      local -a entries=(";
  for (const outline::Entry& entry : node.entries) {
    if (!entry.offered) continue;
    // _describe splits name from description at the first unescaped colon, so only the name needs
    // its colons escaped.
    out += cat("\n        ", sh_quote(cat(zsh_colon(entry.name), ':', entry.about)));
  }
  out += cat("\n      )\n      _describe -t commands ", sh_quote(cat(node.path, " command")),
             " entries && ret=0\n      ;;\n    (argument)\n      case $words[",
             std::to_string(word), "] in");
  // Goes through the nodes and not the entries, so a command and its aliases share one branch:
  // ('build'|'b') _tool_c3. A node that no entry of this command leads to collects no names and is
  // skipped.
  for (const Node& child : nodes) {
    // The help functions exist only for commands with subcommands. Without this test a branch
    // would call a function that was never written.
    if (!leaves && child.entries.empty()) continue;
    std::string names;
    for (const outline::Entry& entry : node.entries) {
      if (entry.target != child.id) continue;
      if (!names.empty()) names += '|';
      names += sh_quote(entry.name);
    }
    if (names.empty()) continue;
    out += cat("\n        (", names, ") ", prefix, std::to_string(child.id), " && ret=0 ;;");
  }
  if (!help.empty()) out += cat("\n        (help) ", help, " && ret=0 ;;");
  out += "\n      esac\n      ;;\n  esac\n  return ret\n}\n";
}

}  // namespace

// Writes two sets of functions, named by command id: "_tool_c3" completes command 3 itself,
// "_tool_h3" completes the names after an implicit "help". Each hands over to the next as the
// words go down the tree.
std::string zsh_completion(const Tree& tree) {
  const std::vector<Node> nodes = outline::commands(tree);
  const std::string name(tree.command(0).name);
  const std::string fn = cat('_', identifier(name), "_c");
  const std::string help_fn = cat('_', identifier(name), "_h");
  std::string out = cat("#compdef ", name, "\n# zsh completion for ", name,
                        ", written from its command tree by the build.\n"
                        "# Install it as _",
                        name, " in a directory of $fpath, or source it after compinit.\n");
  for (const Node& node : nodes) {
    std::vector<std::string> words;
    zsh_argument_words(tree, node, words);
    const bool branches = !node.entries.empty();
    std::size_t positionals = 0;
    // The subcommand's name comes after the command's own positionals, so its place in $words is
    // this count plus one: 1 for a command without positionals.
    for (const Arg& arg : tree.args(node.id)) positionals += arg.is_positional() ? 1 : 0;
    out += cat('\n', fn, std::to_string(node.id), "() {\n");
    if (branches) {
      // -C lets _arguments change curcontext for the states, so the function needs its own copy. A
      // leaf has no states and simply returns the status of _arguments.
      out += "  local curcontext=$curcontext state state_descr line ret=1\n"
             "  local -A opt_args\n"
             "  _arguments -s -S -C";
    } else {
      out += "  _arguments -s -S";
    }
    for (const std::string& word : words) out += cat(" \\\n    ", sh_quote(word));
    if (!branches) {
      out += "\n}\n";
      continue;
    }
    out += " \\\n    ': :->command' \\\n    '*:: :->argument' && ret=0\n";
    // An implicit help entry means the node has entries, so the second loop does write the
    // function named here.
    const std::string help = implicit_help(node) ? cat(help_fn, std::to_string(node.id)) : "";
    zsh_dispatch(out, nodes, node, fn, positionals + 1, help, true);
  }
  // After the implicit "help", words name commands only: one function per command that
  // has subcommands.
  for (const Node& node : nodes) {
    if (node.entries.empty()) continue;
    out += cat('\n', help_fn, std::to_string(node.id), "() {\n",
               "  local curcontext=$curcontext state state_descr line ret=1\n"
               "  _arguments -C ': :->command' '*:: :->argument' && ret=0\n");
    // "help" may follow "help": the branch leads back to the same function, and the words after it
    // are still completed as command names.
    const std::string help = implicit_help(node) ? cat(help_fn, std::to_string(node.id)) : "";
    zsh_dispatch(out, nodes, node, help_fn, 1, help, false);
  }
  // Autoloaded from $fpath, the file's body runs as the first completion and must call the root's
  // function itself. When sourced, it only registers that function.
  out += cat("\nif [[ $zsh_eval_context[-1] == loadautofunc ]]; then\n  ", fn,
             "0 \"$@\"\nelse\n  compdef ", fn, "0 ", name, "\nfi\n");
  return out;
}

// Writes one function that reduces the typed words to four numbers, one that tests them, and then
// a `complete` line per suggestion guarded by that test.
std::string fish_completion(const Tree& tree) {
  const std::vector<Node> nodes = outline::commands(tree);
  const std::string name(tree.command(0).name);
  const std::string state = cat("__", identifier(name), "_state");
  const std::string at = cat("__", identifier(name), "_at");
  std::string keys, targets, valued, trailing, helps;
  for (const Node& node : nodes) {
    const std::string key = std::to_string(node.id);
    if (implicit_help(node)) helps += cat(' ', key);
    for (const outline::Entry& entry : node.entries) {
      if (entry.target == no_command) continue;
      // `keys` and `targets` are parallel lists: the script finds a key's index and takes the
      // target at the same index. They must grow together, or words would select the wrong
      // commands.
      keys += cat(' ', fish_quote(cat(key, ' ', entry.name)));
      targets += cat(' ', std::to_string(entry.target));
    }
    for (const std::string& word : value_words(tree, node, false)) {
      valued += cat(' ', fish_quote(cat(key, ' ', word)));
    }
    if (const int t = trailing_index(positional_kinds(tree, node)); t >= 0) {
      // A key pairs the command with the place where its trailing list begins. "3 1" means that
      // for command 3 options end once the second positional is reached.
      trailing += cat(' ', fish_quote(cat(key, ' ', std::to_string(t))));
    }
  }
  std::string out = cat("# fish completion for ", name,
                        ", written from its command tree by the build.\n# Install it as ", name,
                        ".fish in a fish completions directory.\n\n");
  out += "# Prints the command the words before the cursor select, how many positionals they\n"
         "# hold, and 1 when options have ended.\n";
  out += cat("function ", state, '\n');
  out += "    # Subcommand entries (\"COMMAND NAME\", hidden ones and aliases included) and the\n"
         "    # commands they select; options taking a value; trailing lists (\"COMMAND INDEX\").\n";
  out += cat("    set -l keys", keys, '\n');
  out += cat("    set -l targets", targets, '\n');
  out += cat("    set -l valued", valued, '\n');
  out += cat("    set -l trailing", trailing, '\n');
  out += cat("    # Commands that answer the implicit \"help\".\n    set -l helps", helps, '\n');
  // Fish keeps "--out=x" as one word, which is not in `valued`, so it is passed over alone; "--out
  // x" matches and drops the next word as well. With build as id 3, "tool build --out x a" prints
  // "3 1 0 0". The first word, the program's name, is removed before the walk.
  out += cat(R"(    set -l words (commandline -opc)
    set -e words[1]
    set -l cmd 0
    set -l pos 0
    set -l raw 0
    set -l helping 0
    while set -q words[1]
        set -l word $words[1]
        set -e words[1]
        # After the implicit "help", every word names a command (2: one that does not exist).
        if test $helping != 0
            if set -l i (contains -i -- "$cmd $word" $keys)
                set cmd $targets[$i]
            else if test "$word" != help; or not contains -- $cmd $helps
                set helping 2
            end
            continue
        end
        if test $raw = 0
            if test "$word" = --
                set raw 1
                continue
            end
            if string match -q -- '-?*' "$word"
                if contains -- "$cmd $word" $valued
                    set -e words[1]
                end
                continue
            end
            if test $pos = 0
                if set -l i (contains -i -- "$cmd $word" $keys)
                    set cmd $targets[$i]
                    continue
                end
                if test "$word" = help; and contains -- $cmd $helps
                    set helping 1
                    continue
                end
            end
        end
        if contains -- "$cmd $pos" $trailing
            set raw 1
        end
        set pos (math $pos + 1)
    end
    echo $cmd $pos $raw $helping
end

# Whether the words select command ARGV[1]; with ARGV[2], also that many positionals (N+:
# at least N, "any": any number); with ARGV[3] "commands", "options" or "values", also that
# such words can come here (options not ended, or not after "help").
function )",
             at, R"(
    set -l state (string split ' ' -- ()",
             state, R"())
    test "$state[1]" = "$argv[1]"; or return 1
    switch "$argv[3]"
        case commands
            test "$state[3]" = 0 -a "$state[4]" != 2; or return 1
        case options
            test "$state[3]" = 0 -a "$state[4]" = 0; or return 1
        case values
            test "$state[4]" = 0; or return 1
    end
    if not set -q argv[2]; or test "$argv[2]" = any
        return 0
    end
    if string match -q -- '*+' "$argv[2]"
        test "$state[2]" -ge (string trim -r -c + -- "$argv[2]")
    else
        test "$state[2]" = "$argv[2]"
    end
end

)");
  const std::string c = cat("complete -c ", fish_quote(name));
  // Turns file names off for the whole command. The lines for path values and path positionals
  // bring them back with -F.
  out += cat(c, " -f\n");
  for (const Node& node : nodes) {
    const std::string key = std::to_string(node.id);
    // Options are offered until "--" or a trailing list ends them.
    const std::string here = cat(" -n ", fish_quote(cat(at, ' ', key, " any options")));
    for (const outline::Entry& entry : node.entries) {
      if (!entry.offered) continue;
      // "0" asks that no positional came yet, since a subcommand is only recognised before the
      // first one. "commands" also holds after the implicit "help", so the same line completes
      // "tool help bu".
      out += cat(c, " -n ", fish_quote(cat(at, ' ', key, " 0 commands")), " -a ",
                 fish_quote(entry.name), " -d ", fish_quote(entry.about), '\n');
    }
    for (const Arg& arg : tree.args(node.id)) {
      if (arg.is_positional()) continue;
      // One line holds both spellings, so fish treats them as one option.
      out += cat(c, here);
      if (arg.short_name != '\0') out += cat(" -s ", fish_quote(std::string(1, arg.short_name)));
      if (!arg.long_name.empty()) out += cat(" -l ", fish_quote(arg.long_name));
      // -x: a value that is not a path gets no file names (-r alone would offer them).
      if (outline::takes_value(arg)) out += arg.kind == ValueKind::path ? " -r -F" : " -x";
      if (!arg.help.empty()) out += cat(" -d ", fish_quote(arg.help));
      out += '\n';
    }
    out += cat(c, here, " -s h -l help -d ", fish_quote(help_about), '\n');
    if (node.id == 0 && !tree.command(0).version.empty()) {
      out += cat(c, here, " -s V -l version -d ", fish_quote(version_about), '\n');
    }
    int index = 0;
    for (const Arg& arg : tree.args(node.id)) {
      if (!arg.is_positional()) continue;
      if (arg.kind == ValueKind::path) {
        // A single argument matches one exact count, a list its own place and all later ones: "1"
        // against "1+".
        const std::string count = cat(std::to_string(index), arg.many ? "+" : "");
        // The "values" test ignores whether options have ended, so paths are still offered after
        // "--" or inside a trailing list.
        out += cat(c, " -n ", fish_quote(cat(at, ' ', key, ' ', count, " values")), " -F\n");
      }
      // Counted for text positionals too, though they get no line: after a text argument, a path
      // argument has index 1, which is what the script's `pos` holds there.
      ++index;
    }
  }
  return out;
}

}  // namespace args
