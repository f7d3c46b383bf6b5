#pragma once
// The runner's fixture program, over a few files by theme: each file holds its cases and the
// registries (suites) made of them; runner_fixture.cpp picks one by name.

#include <span>
#include <string_view>
#include <vector>

#include "runner/runner.hpp"

namespace fixture {

/// A registry that the environment variable RUNNER_FIXTURE names: `body` is the suite main
/// given to runner::start.
struct Suite {
  std::string_view name;
  void (*body)();
};

/// A case sited at tests/runner_fixture.cpp:1:4 (the site the tests expect).
runner::CaseDescriptor make_case(std::string_view name, runner::CaseEntry entry);

/// Runs `cases`, in this order, as the registry.
void run(std::vector<runner::CaseDescriptor> cases);

/// Appends the running case's name (its thread's name) to the file RUNNER_FIXTURE_TALLY
/// names: how often each case really ran.
void tally();

// Cases more than one file's registries use.
runner::EntryResult passes();
runner::EntryResult fails_with_message();
runner::EntryResult tallies();
/// Killed from outside as far as the runner can tell: no handler sees SIGKILL.
runner::EntryResult kill_case();

/// Cases that pass or fail on their own: results, output, threads, many cases.
std::span<const Suite> plain_suites();
/// Cases that end their process, and cases that signal or stop the supervisor.
std::span<const Suite> fault_suites();
/// Misbehaving cases beside good ones, for the truth of the report under every event.
std::span<const Suite> truth_suites();
/// Cases that touch the runner's descriptors, memory and texts.
std::span<const Suite> resource_suites();
/// Cases that wait, exec, signal children and leave processes: a plain program's world.
std::span<const Suite> world_suites();
/// Several writers at once over one capture, a case's own stream, a case that seals.
std::span<const Suite> writer_suites();

}  // namespace fixture
