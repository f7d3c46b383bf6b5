// A small check executable of the runner's own, run end to end by runner_exec_test. The
// environment variable RUNNER_FIXTURE picks its registry (default "basic"); a name that no
// file's table holds ends it with status 2 before the runner starts.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "runner/runner.hpp"
#include "runner/runtime.hpp"
#include "runner_fixture.hpp"

// The running case's name, as the runner keeps it for its own reports.
#include "core/thread_record.hpp"

namespace fixture {

using runner::CaseDescriptor;
using runner::EntryResult;

CaseDescriptor make_case(std::string_view name, runner::CaseEntry entry) {
  CaseDescriptor d;
  d.name = name;
  d.source_path = "tests/runner_fixture.cpp";
  d.start_line = 1;
  d.start_column = 4;
  d.end_line = 1;
  d.end_column = static_cast<std::uint32_t>(4 + name.size());
  d.kind = runner::CaseKind::integration;
  d.entry = entry;
  return d;
}

void run(std::vector<CaseDescriptor> cases) {
  std::vector<const CaseDescriptor*> registry;
  for (const CaseDescriptor& c : cases) registry.push_back(&c);
  runner::run_tests(registry);
}

void tally() {
  const char* path = std::getenv("RUNNER_FIXTURE_TALLY");
  if (path == nullptr) return;
  const std::string line = std::string(runner::detail::thread_name()) + "\n";
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  static_cast<void>(::write(fd, line.data(), line.size()));
  ::close(fd);
}

EntryResult passes() { return std::nullopt; }

EntryResult fails_with_message() { runner::fail("deliberate failure"); }

EntryResult tallies() {
  tally();
  return std::nullopt;
}

namespace {

/// The suite named `name` in any file's table, or null.
const Suite* find_suite(std::string_view name) {
  for (const std::span<const Suite> table :
       std::array{plain_suites(), fault_suites(), truth_suites(), resource_suites(), world_suites(), writer_suites()}) {
    for (const Suite& suite : table) {
      if (suite.name == name) return &suite;
    }
  }
  return nullptr;
}

}  // namespace
}  // namespace fixture

int main(int argc, char** argv) {
  const char* chosen = std::getenv("RUNNER_FIXTURE");
  const std::string_view name = chosen ? chosen : "basic";
  const fixture::Suite* suite = fixture::find_suite(name);
  if (suite == nullptr) {
    // A misspelt name must neither pass as a run of nothing nor pass for a failing run (101).
    std::cerr << "runner_fixture: no suite named \"" << name << "\" (RUNNER_FIXTURE)\n";
    return 2;
  }
  return runner::start(argc, argv, suite->body);
}
