/*
 * Parses the arguments with vesk, prints an accepted command's rendering, and exits 0 or with the
 * reported status.
 */
#include <cstdio>

#include <vesk/cli/front_end.hpp>
#include <vesk/cli/render.hpp>

int main(int argc, char** argv) {
  const vesk::Invocation line = vesk::read_command_line(argc, argv);
  if (line.cli && line.cli->command) std::printf("%s\n", vesk::render(*line.cli->command).c_str());
  return line.cli ? 0 : line.status;
}
