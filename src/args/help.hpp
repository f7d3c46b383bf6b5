#pragma once
// Help, usage and version texts. Rendered only when a parse asks for them or fails.

#include <span>
#include <string>
#include <string_view>

#include "vesk/args/tree.hpp"

namespace args {

/// About texts of what every tree answers without declaring it: "--help", the root's
/// "--version", and the "help" subcommand of a command with subcommands.
inline constexpr std::string_view help_about = "Show this help";
inline constexpr std::string_view version_about = "Show the version";
inline constexpr std::string_view help_command_about =
    "Show this help, or the help of the named subcommand";

/// Name shown in usage and help: the last path component of argv[0] when it is valid
/// UTF-8 and not empty, else the root command's name.
std::string program_name(const Tree& tree, std::span<const std::string_view> argv);

/// The usage line of command `id`, e.g. "Usage: vesk poll [OPTIONS] <ID> [MODE]".
std::string usage_line(const Tree& tree, CommandId id, std::string_view program);

/// Usage lines for an error of command `id`: the usage line and a pointer to help.
std::string error_usage(const Tree& tree, CommandId id, std::string_view program);

/// Usage lines of the root for errors found after matching, named after argv[0].
std::string root_error_usage(const Tree& tree, std::span<const std::string_view> argv);

/// The full help of command `id`: about, usage, subcommands, arguments, options.
std::string help_text(const Tree& tree, CommandId id, std::string_view program);

/// The version text of the root, e.g. "vesk 1.9.11".
std::string version_text(const Tree& tree);

}  // namespace args
