#pragma once
// The engine's errors, one factory per situation; each owns its wording. `usage` is the
// usage block of the command the error belongs to; words are shown quoted on one line.

#include <string>
#include <string_view>

#include "args/error.hpp"

namespace args::fail {

/// Help was asked for; `help` is the text to show.
Error display_help(std::string help, std::string usage);
/// The version was asked for; `version` is the text to show.
Error display_version(std::string version);
/// `word` names no subcommand; `suggestion` is a close visible name or empty.
Error unknown_subcommand(std::string_view word, std::string_view suggestion, std::string usage);
/// `word` is no declared option or flag, or a surplus free word.
Error unknown_argument(std::string_view word, std::string_view suggestion, std::string usage);
/// The option or flag shown as `shown` was given a second time.
Error repeated_argument(std::string_view shown, std::string usage);
/// The required argument shown as `shown` was not given.
Error missing_required(std::string_view shown, std::string usage);
/// `value` given for `shown` is not of its kind; `expected` says what would be.
Error invalid_value(std::string_view value, std::string_view shown, std::string_view expected,
                    std::string usage);
/// The option shown as `shown` ended the line or was followed by another option.
Error missing_value(std::string_view shown, std::string usage);
/// The flag shown as `shown` was written with "=value".
Error flag_with_value(std::string_view shown, std::string_view value, std::string usage);
/// The command `path` must be followed by a subcommand.
Error missing_subcommand(std::string_view path, std::string usage);

}  // namespace args::fail
