#pragma once
// What vesk-parse tells about itself, shared by the program and its manual page: how it is
// called, and its exit statuses.

#include <string_view>

#include "cli/front_end.hpp"

namespace vesk_parse {

/// Exit status when the model itself failed.
inline constexpr int status_internal = 70;

/// The synopsis after the program name.
inline constexpr std::string_view arguments = "[WORD]...";

/// What vesk-parse does, one line (its manual page's NAME).
inline constexpr std::string_view about = "show how vesk reads a command line";

/// One exit status and when vesk-parse ends with it.
struct ExitStatus {
  int status;
  std::string_view meaning;
};

inline constexpr ExitStatus exit_statuses[] = {
    {vesk::status_shown,
     "The command line was accepted and its record shown, or help or version was shown, on "
     "standard output."},
    {vesk::status_write_failed, "Standard output could not be written."},
    {vesk::status_refused,
     "The command line was refused: the kind of error and its message, then the usage line, "
     "on standard error."},
    {status_internal, "An internal fault of the model (a message on standard error)."},
};

}  // namespace vesk_parse
