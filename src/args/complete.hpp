#pragma once
// Shell completions and a manual page written from a command tree, so that they offer
// exactly what the parser accepts. Hidden commands and alias entries are never offered or
// listed, though the completions still follow them to complete what comes after.

#include <span>
#include <string>
#include <string_view>

#include "vesk/args/tree.hpp"

namespace args {

/// A bash completion script for the root's name: source it, or install it under
/// bash-completion/completions/<name>.
std::string bash_completion(const Tree& tree);

/// A zsh completion function (#compdef): install it as _<name> in a directory of $fpath,
/// or source it after compinit.
std::string zsh_completion(const Tree& tree);

/// A fish completion script: install it as <name>.fish in a completions directory.
std::string fish_completion(const Tree& tree);

/// A tagged paragraph of a manual page: an exit status and when the program ends with it, or
/// an example's command line and what it does.
struct ManualEntry {
  std::string_view tag;
  std::string_view text;
};

/// What a manual page tells beyond its tree.
struct ManualInfo {
  /// Shown in the footer, e.g. "2026-01-31".
  std::string_view date;
  /// DESCRIPTION after the root's about text: what the program does; blank lines part
  /// paragraphs.
  std::string_view description{};
  /// EXIT STATUS: a paragraph before the statuses (may be empty), then each status with its
  /// meaning; the section is left out when both are empty.
  std::string_view exit_status{};
  std::span<const ManualEntry> exit_statuses{};
  /// EXAMPLES: command lines, each after what it does.
  std::span<const ManualEntry> examples{};
  /// SEE ALSO, as "name(section)".
  std::span<const std::string_view> see_also{};
};

/// A manual page in section 1 (man(7) markup): synopsis, description, options and every
/// visible command with its arguments and options, each with what its synopsis does not
/// show (its help text, the kind of number, a default), then exit statuses, examples and
/// companion pages.
std::string manual_page(const Tree& tree, const ManualInfo& info);

/// The same page with only a date (the footer) beyond the tree.
std::string manual_page(const Tree& tree, std::string_view date);

}  // namespace args
