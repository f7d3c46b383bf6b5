#pragma once
// What vesk-parse tells about itself, shared by the program and its manual page: how it is
// called, its version, the note that names vesk's help and version as vesk's, and its exit
// statuses.

#include <string>
#include <string_view>

#include "cli/front_end.hpp"

namespace vesk_parse {

/// Exit status when the model itself failed.
inline constexpr int status_internal = 70;

/// vesk-parse's own version: the package's (the project version of CMakeLists.txt, which
/// vesk_parse_test holds it to), not the version of the vesk it reads for.
inline constexpr std::string_view version = "1.0";

/// The synopsis after the program name.
inline constexpr std::string_view arguments = "[WORD]...";

/// What vesk-parse does, one line (its manual page's NAME).
inline constexpr std::string_view about = "show how vesk reads a command line";

/// The line written to standard error after vesk's help or (with `version_shown`) vesk's
/// version, so that standard output stays vesk's answer alone and a reader still learns
/// whose answer it is and how vesk-parse itself is used.
inline std::string note(bool version_shown) {
  std::string text = "vesk-parse: that ";
  if (version_shown) {
    text += "version is vesk's; this is vesk-parse ";
    text += version;
  } else {
    text += "help is vesk's; vesk-parse ";
    text += arguments;
    text += " shows how vesk reads \"vesk WORD...\" (see vesk-parse(1))";
  }
  return text + '\n';
}

/// One exit status and when vesk-parse ends with it.
struct ExitStatus {
  int status;
  std::string_view meaning;
};

inline constexpr ExitStatus exit_statuses[] = {
    {vesk::status_shown,
     "The command line was accepted and its record shown, or vesk's help or version was shown, "
     "on standard output."},
    {vesk::status_write_failed, "Standard output could not be written."},
    {vesk::status_refused,
     "The command line was refused: the kind of error and its message, then the usage line, "
     "on standard error."},
    {status_internal, "An internal fault of the model (a message on standard error)."},
};

}  // namespace vesk_parse
