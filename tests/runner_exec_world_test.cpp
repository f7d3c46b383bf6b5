// The runner is invisible to the code it runs: world_probe observes its process as a plain
// program and as the one case of a run of the runner, and the two observations must match
// line by line but for the differences the table below allows, each for its reason.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runner_exec_support.hpp"

namespace runner {
namespace {

using namespace exec_test;

/// A value as a run observed it; absent when that run has no such line.
using Value = std::optional<std::string>;

/// The kernel keeps 15 bytes of a thread's name: the probe's case name is longer.
const std::string case_thread_name = std::string("world_probe_case").substr(0, 15);

/// The signals the worker notes a fault by, as the probe names their dispositions.
constexpr std::string_view fault_keys[] = {"signal.SIGILL.action", "signal.SIGABRT.action",
                                           "signal.SIGBUS.action", "signal.SIGFPE.action",
                                           "signal.SIGSEGV.action"};

/// The same signals as bits of a /proc/<pid>/status signal mask.
std::uint64_t fault_mask() {
  std::uint64_t mask = 0;
  for (const int sig : {SIGILL, SIGABRT, SIGBUS, SIGFPE, SIGSEGV}) mask |= 1ULL << (sig - 1);
  return mask;
}

/// Whether the masks `plain` and `ran` (hexadecimal) differ in the fault signals only.
bool differ_in_fault_signals(const Value& plain, const Value& ran) {
  if (!plain || !ran) return false;
  const std::uint64_t apart = std::stoull(*plain, nullptr, 16) ^ std::stoull(*ran, nullptr, 16);
  return (apart & ~fault_mask()) == 0;
}

/// A difference the runner may make: `key` (a trailing '*' matches any rest) and whether
/// the plain program's value and the case's fit it.
struct Allowed {
  std::string_view key;
  bool (*fits)(std::string_view key, const Value& plain, const Value& ran);
};

const Allowed allowed_differences[] = {
    // The worker's thread carries the case's name, as much of it as the kernel keeps.
    {"thread.name", [](std::string_view, const Value&, const Value& ran) {
       return ran == case_thread_name;
     }},
    // Under capture descriptors 1 and 2 lead into the worker's capture file.
    {"fd.1", [](std::string_view, const Value&, const Value& ran) { return ran == "memfd"; }},
    {"fd.2", [](std::string_view, const Value&, const Value& ran) { return ran == "memfd"; }},
    // The worker's own capture file and its supervisor's wake-up; no program the case
    // executes inherits them (exec.fds is not allowed to differ).
    {"fd.*", [](std::string_view, const Value& plain, const Value& ran) {
       return !plain &&
              (ran == "memfd, close-on-exec" || ran == "anon_inode:[eventfd], close-on-exec");
     }},
    // Output under capture goes out line by line: a case that crashes keeps each line it ended.
    {"stdout.line_buffered", [](std::string_view, const Value& plain, const Value& ran) {
       return plain == "no" && ran == "yes";
     }},
    // A worker never outlives its supervisor; fork clears it, so no child of the case has it.
    {"process.parent_death_signal", [](std::string_view, const Value& plain, const Value& ran) {
       return plain == "none" && ran == "SIGKILL";
     }},
    // The worker's fault note: it records which thread faulted, then restores the default
    // action and raises the signal again, so the process ends as it would have; an exec
    // drops it (exec.* is not allowed to differ).
    {"signal.*", [](std::string_view key, const Value& plain, const Value& ran) {
       const bool fault = std::find(std::begin(fault_keys), std::end(fault_keys), key) !=
                          std::end(fault_keys);
       return fault && plain == "default" && ran == "handled";
     }},
    // The same handlers, as a forked child inherits them.
    {"fork.SigCgt", [](std::string_view, const Value& plain, const Value& ran) {
       return differ_in_fault_signals(plain, ran);
     }},
#ifdef RUNNER_THREAD_SANITIZED
    // The sanitizer starts its background thread in a forked child such as the worker.
    {"threads", [](std::string_view, const Value& plain, const Value& ran) {
       return plain && ran && std::stoi(*ran) == std::stoi(*plain) + 1;
     }},
#endif
};

bool allowed(std::string_view key, const Value& plain, const Value& ran) {
  return std::any_of(std::begin(allowed_differences), std::end(allowed_differences),
                     [&](const Allowed& a) {
                       const bool matches = a.key.ends_with('*')
                                                ? key.starts_with(a.key.substr(0, a.key.size() - 1))
                                                : key == a.key;
                       return matches && a.fits(key, plain, ran);
                     });
}

/// One run of the probe: as a plain program (no arguments) or under the runner.
struct ProbeRun {
  std::string label;
  bool plain;
  std::vector<std::string> args;
  std::filesystem::path observations;
  std::filesystem::path console;
  pid_t pid = -1;
  int status = -1;
};

/// Starts the probe with this process's environment less the runner's variables; its
/// standard output and error go to the file `run.console`.
void start(ProbeRun& run) {
  std::vector<std::string> env = fixture_environment("");
  std::erase_if(env, [](const std::string& e) { return e.starts_with("RUNNER_FIXTURE="); });
  env.push_back("WORLD_PROBE_OUT=" + run.observations.string());
  if (run.plain) env.push_back("WORLD_PROBE_MODE=plain");
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_text = {WORLD_PROBE_EXE};
  argv_text.insert(argv_text.end(), run.args.begin(), run.args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, run.console.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (::posix_spawn(&run.pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
    run.pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
}

/// A run's lines: the keys in the order written, and the value of each.
struct Observations {
  std::vector<std::string> order;
  std::map<std::string, std::string> values;

  Value at(const std::string& key) const {
    const auto found = values.find(key);
    return found == values.end() ? std::nullopt : Value(found->second);
  }
};

/// The lines of a file, split at ": " into key and value; a key written twice fails.
Observations read_observations(const ProbeRun& run) {
  Observations seen;
  std::ifstream in(run.observations);
  for (std::string line; std::getline(in, line);) {
    const std::size_t colon = line.find(": ");
    const std::string key = line.substr(0, colon);
    const std::string value = colon == std::string::npos ? "" : line.substr(colon + 2);
    EXPECT_TRUE(seen.values.emplace(key, value).second)
        << run.label << " wrote " << key << " twice";
    seen.order.push_back(key);
  }
  return seen;
}

std::string shown(const Value& value) { return value ? "\"" + *value + "\"" : "(no such line)"; }

TEST(World, ACaseObservesWhatAPlainProgramDoes) {
  // A second plain run first: the probe's lines must not differ between runs by themselves.
  std::vector<ProbeRun> runs = {{"plain", true, {}, {}, {}},
                                {"plain again", true, {}, {}, {}},
                                {"one worker", false, {"--test-threads", "1"}, {}, {}},
                                {"two workers", false, {"--test-threads", "2"}, {}, {}}};
  for (std::size_t i = 0; i < runs.size(); ++i) {
    runs[i].observations = scratch("world_" + std::to_string(i) + ".txt");
    runs[i].console = scratch("world_" + std::to_string(i) + ".log");
    start(runs[i]);
    ASSERT_GT(runs[i].pid, 0) << "cannot start " << WORLD_PROBE_EXE;
  }
  // Together: each run waits about a second in its timed calls.
  for (ProbeRun& run : runs) {
    int status = 0;
    ::waitpid(run.pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  const Observations plain = read_observations(runs[0]);
  // What a plain program sees, for the checks below to mean something.
  EXPECT_EQ(plain.at("thread.name"), "world_probe");
  for (const std::string call : {"usleep", "nanosleep", "poll", "select", "sigtimedwait"}) {
    EXPECT_EQ(plain.at("timed." + call + ".full"), "yes") << call;
  }
  EXPECT_EQ(plain.at("timed.sigtimedwait.errno"), "EAGAIN");
  EXPECT_EQ(plain.at("exec.true.status"), "exited 0");

  for (const ProbeRun& run : runs) {
    std::ifstream console(run.console);
    EXPECT_EQ(run.status, 0) << run.label << " wrote:\n"
                             << std::string(std::istreambuf_iterator<char>(console), {});
    if (&run == &runs[0]) continue;
    const Observations seen = read_observations(run);
    if (!run.plain) {
      EXPECT_EQ(seen.at("thread.name"), case_thread_name) << run.label << ": the case's thread";
    }
    std::vector<std::string> keys = plain.order;
    // Descriptors of the case's process that the plain program lacks, by what they are:
    // the worker keeps one capture file and one wake-up of its own, no more.
    std::map<std::string, int> own_descriptors;
    for (const std::string& key : seen.order) {
      if (plain.values.contains(key)) continue;
      keys.push_back(key);
      if (key.starts_with("fd.")) ++own_descriptors[seen.values.at(key)];
    }
    for (const auto& [what, count] : own_descriptors) {
      EXPECT_LE(count, 1) << run.label << ": " << count << " descriptors \"" << what << "\"";
    }
    for (const std::string& key : keys) {
      const Value plain_value = plain.at(key);
      const Value seen_value = seen.at(key);
      if (plain_value == seen_value) continue;
      if (!run.plain && allowed(key, plain_value, seen_value)) continue;
      ADD_FAILURE() << run.label << ": " << key << "\n  plain program: " << shown(plain_value)
                    << "\n  " << run.label << ": " << shown(seen_value);
    }
  }
  for (const ProbeRun& run : runs) {
    std::filesystem::remove(run.observations);
    std::filesystem::remove(run.console);
  }
}

}  // namespace
}  // namespace runner
