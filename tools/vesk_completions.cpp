// vesk-completions: writes vesk's shell completions and manual page, built from the same
// tree every parse builds. `vesk-completions DIR DATE` writes DIR/vesk.bash, DIR/_vesk,
// DIR/vesk.fish and DIR/vesk.1 (DATE in its footer). Run by the build; exit status 1 when a
// file cannot be written.

#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

#include "args/complete.hpp"
#include "cli/grammar.hpp"

namespace {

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
    written = write_file(dir + "/vesk.1", args::manual_page(tree, argv[2])) && written;
    return written ? 0 : 1;
  } catch (const std::exception& fault) {
    std::fprintf(stderr, "vesk-completions: %s\n", fault.what());
  }
  return 1;
}
