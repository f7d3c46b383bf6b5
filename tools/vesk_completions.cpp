// vesk-completions: writes vesk's shell completions and manual page, built from the same
// tree every parse builds. `vesk-completions DIR DATE` writes DIR/vesk.bash, DIR/_vesk,
// DIR/vesk.fish and DIR/vesk.1 (DATE in its footer). Run by the build; exit status 1 when a
// file cannot be written.

#include <cstdio>
#include <exception>
#include <fstream>
#include <string>
#include <string_view>

#include "args/complete.hpp"
#include "cli/grammar.hpp"

namespace {

/// The manual page's DESCRIPTION after the root's about text.
constexpr std::string_view vesk_description =
    "Through vesk an agent session registers a perch (a listener inbox), polls it, sends "
    "messages to other perches or rings them and waits for the reply, lists and stops "
    "perches, runs long-lived live agents with their saved state, schedules alarms and runs "
    "a health check. The commands that handle hook events and the internal wrappers are "
    "hidden: they parse but are neither listed here nor completed.\n\n"
    "This page, the shell completions and the help texts are written from the grammar every "
    "parse uses. vesk-parse shows how vesk reads a command line without acting on it; "
    "cli_parse checks the command-line model.";

/// The companion pages installed with this one.
constexpr std::string_view vesk_see_also[] = {"cli_parse(1)", "vesk-parse(1)"};

bool write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (out) return true;
  std::fprintf(stderr, "vesk-completions: cannot write %s\n", path.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vesk-completions DIR DATE\n");
    return 2;
  }
  try {
    const std::string dir = argv[1];
    const args::Tree tree = vesk::build_command<vesk::Cli>();
    bool written = write_file(dir + "/vesk.bash", args::bash_completion(tree));
    written = write_file(dir + "/_vesk", args::zsh_completion(tree)) && written;
    written = write_file(dir + "/vesk.fish", args::fish_completion(tree)) && written;
    const args::ManualInfo manual{
        .date = argv[2], .description = vesk_description, .see_also = vesk_see_also};
    written = write_file(dir + "/vesk.1", args::manual_page(tree, manual)) && written;
    return written ? 0 : 1;
  } catch (const std::exception& fault) {
    std::fprintf(stderr, "vesk-completions: %s\n", fault.what());
  }
  return 1;
}
