// A paired timer for whole processes: runs every command once per round, in a fresh random
// order each round, and records each run's wall-clock time (spawn to reap) and peak RSS.
// Comparing runs of the same round cancels most of the machine's drift between its speeds.
//
// Usage: cold_timer ROUNDS WARMUP OUT.json NAME=COMMAND [NAME=COMMAND ...]
//   COMMAND is split on spaces; leading VAR=value words go into the child's environment.
//   Standard input, output and error of every run are /dev/null. Pin the timer (taskset)
//   to pin the runs. Descendants that outlive the measured process are waited for, untimed,
//   before the next run; their peak RSS counts in the run's.

#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Command {
  std::string name;
  std::vector<std::string> words;
  std::vector<std::string> env;
  std::vector<long long> ns;
  std::vector<long> rss_kib;
};

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find(' ', at), text.size());
    if (end > at) out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

Command parse(const char* spec) {
  const char* eq = std::strchr(spec, '=');
  if (eq == nullptr) {
    std::fprintf(stderr, "cold_timer: expected NAME=COMMAND, got '%s'\n", spec);
    std::exit(2);
  }
  Command c;
  c.name.assign(spec, eq);
  for (std::string& w : split(eq + 1)) {
    if (c.words.empty() && w.find('=') != std::string::npos) {
      c.env.push_back(std::move(w));
    } else {
      c.words.push_back(std::move(w));
    }
  }
  for (char** e = environ; *e != nullptr; ++e) c.env.emplace_back(*e);
  return c;
}

/// Runs `c` once; false when it could not start or did not exit with 0.
bool run_once(Command& c, bool keep) {
  std::vector<char*> argv;
  for (std::string& w : c.words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : c.env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return false;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return false;
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
  // A descendant still ending after its parent did (this timer is their subreaper) is no
  // longer the user's wait, but its cost must not fall on the next run measured, and its
  // memory counts in the peak.
  long rss_kib = usage.ru_maxrss;
  rusage late{};
  int late_status = 0;
  while (wait4(-1, &late_status, 0, &late) > 0) rss_kib = std::max(rss_kib, late.ru_maxrss);
  if (keep) {
    c.ns.push_back(ns.count());
    c.rss_kib.push_back(rss_kib);
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: cold_timer ROUNDS WARMUP OUT.json NAME=COMMAND...\n");
    return 2;
  }
  // Orphans of a measured process come back here, to be waited for between runs.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  const int rounds = std::atoi(argv[1]);
  const int warmup = std::atoi(argv[2]);
  std::vector<Command> commands;
  for (int i = 4; i < argc; ++i) commands.push_back(parse(argv[i]));
  std::vector<std::size_t> order(commands.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::mt19937 random(12345);
  for (int r = -warmup; r < rounds; ++r) {
    std::shuffle(order.begin(), order.end(), random);
    for (const std::size_t i : order) {
      if (!run_once(commands[i], r >= 0)) {
        std::fprintf(stderr, "cold_timer: '%s' failed\n", commands[i].name.c_str());
        return 1;
      }
    }
  }
  std::FILE* out = std::fopen(argv[3], "w");
  if (out == nullptr) return 1;
  std::fprintf(out, "{\n");
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const Command& c = commands[i];
    std::fprintf(out, "  \"%s\": {\"ns\": [", c.name.c_str());
    for (std::size_t k = 0; k < c.ns.size(); ++k) std::fprintf(out, "%s%lld", k ? "," : "", c.ns[k]);
    std::fprintf(out, "], \"rss_kib\": [");
    for (std::size_t k = 0; k < c.rss_kib.size(); ++k) {
      std::fprintf(out, "%s%ld", k ? "," : "", c.rss_kib[k]);
    }
    std::fprintf(out, "]}%s\n", i + 1 < commands.size() ? "," : "");
  }
  std::fprintf(out, "}\n");
  return std::fclose(out) == 0 ? 0 : 1;
}
