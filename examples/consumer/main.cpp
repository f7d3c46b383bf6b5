// A vesk front end as a program starts one: read the command line, act on the record.
// read_command_line answers help and version (standard output, status 0) and refusals
// (standard error with the usage line, status 2) itself.

#include <cstdio>
#include <string>
#include <variant>

#include <vesk/cli/front_end.hpp>  // vesk::read_command_line, vesk::Invocation
#include <vesk/cli/render.hpp>     // vesk::render

namespace {

/// What this front end does with an accepted line: a real one would act on the command;
/// this one shows the record (and a field of one of them).
int act(const vesk::Cli& cli) {
  if (!cli.command) return 1;
  std::printf("%s\n", vesk::render(*cli.command).c_str());
  if (const auto* send = std::get_if<vesk::cmd::Send>(&cli.command->value)) {
    std::printf("would send to %s\n", send->target.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const vesk::Invocation line = vesk::read_command_line(argc, argv);
  return line.cli ? act(*line.cli) : line.status;
}
