// The floor: a matcher that walks a tree built once, allocates nothing and writes no
// message, over the same 43 vectors; once bare and once copying the values into an owned
// record. It is what a parse costs without building a tree, without texts for errors and
// without the typed records; no parse of the program works like this.

#include <benchmark/benchmark.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "case_vectors.hpp"
#include "workloads.hpp"
#include "cli/grammar.hpp"

namespace {

constexpr std::size_t max_args = 16;

/// What the floor matcher found: the command and a view of each argument's value.
struct FloorMatch {
  args::CommandId command = 0;
  std::array<std::string_view, max_args> values{};
  std::array<std::uint64_t, max_args> numbers{};
  std::uint32_t present = 0;
  std::string_view list_first{};  // a trailing list is the rest of argv from here
  std::size_t list_count = 0;
};

/// The same values owned: what a caller would keep.
struct OwnedRecord {
  args::CommandId command = 0;
  std::array<std::string, max_args> texts{};
  std::array<std::uint64_t, max_args> numbers{};
  std::uint32_t present = 0;
  std::vector<std::string> list;
};

bool store(const args::Arg& arg, std::string_view value, std::size_t i, FloorMatch& m) {
  if (arg.kind == args::ValueKind::u64 || arg.kind == args::ValueKind::u32) {
    std::uint64_t n = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (error != std::errc() || end != value.data() + value.size()) return false;
    if (arg.kind == args::ValueKind::u32 && n > 0xFFFFFFFFu) return false;
    m.numbers[i] = n;
  }
  m.values[i] = value;
  m.present |= 1u << i;
  return true;
}

/// Matches `argv` against `tree`; false where a parse would fail.
bool floor_match(const args::Tree& tree, std::span<const std::string_view> argv, FloorMatch& m) {
  m = FloorMatch{};
  std::span<const args::Arg> declared = tree.args(0);
  std::size_t next_positional = 0;
  std::size_t words = 0;
  for (std::size_t w = 1; w < argv.size(); ++w) {
    const std::string_view word = argv[w];
    ++words;
    if (word.size() > 2 && word.starts_with("--")) {
      const std::string_view name = word.substr(2);
      std::size_t i = 0;
      while (i < declared.size() && declared[i].long_name != name) ++i;
      if (i == declared.size()) return false;
      if (declared[i].kind == args::ValueKind::flag) {
        m.present |= 1u << i;
        m.numbers[i] = 1;
      } else if (w + 1 == argv.size() || !store(declared[i], argv[++w], i, m)) {
        return false;
      }
      continue;
    }
    if (tree.has_subcommands(m.command)) {
      const auto entry = tree.find_subcommand(m.command, word);
      if (!entry) return false;
      m.command = tree.resolve(*entry);
      declared = tree.args(m.command);
      next_positional = 0;
      words = 0;
      continue;
    }
    while (next_positional < declared.size() && !declared[next_positional].is_positional()) {
      ++next_positional;
    }
    if (next_positional == declared.size()) return false;
    if (declared[next_positional].many) {
      m.list_first = word;
      m.list_count = argv.size() - w;
      m.present |= 1u << next_positional;
      break;
    }
    if (!store(declared[next_positional], word, next_positional, m)) return false;
    ++next_positional;
  }
  if (words == 0 && tree.command(m.command).show_help_when_empty) return false;
  for (std::size_t i = 0; i < declared.size(); ++i) {
    if (m.present & (1u << i)) continue;
    if (declared[i].default_value) {
      if (!store(declared[i], *declared[i].default_value, i, m)) return false;
    } else if (declared[i].required) {
      return false;
    }
  }
  return true;
}

void own(const FloorMatch& m, std::span<const std::string_view> argv, OwnedRecord& r) {
  r.command = m.command;
  r.present = m.present;
  r.numbers = m.numbers;
  for (std::size_t i = 0; i < max_args; ++i) {
    if (m.present & (1u << i)) r.texts[i].assign(m.values[i]);
  }
  for (std::size_t i = argv.size() - m.list_count; i < argv.size(); ++i) {
    r.list.emplace_back(argv[i]);
  }
}

void floor_match_only(benchmark::State& state) {
  const args::Tree tree = vesk::build_command<vesk::Cli>();
  const auto& vectors = bench::case_vectors();
  for (auto _ : state) {
    for (const bench::CaseVector& v : vectors) {
      FloorMatch m;
      benchmark::DoNotOptimize(floor_match(tree, v.argv, m));
      benchmark::DoNotOptimize(m);
    }
  }
  state.counters["per_parse"] = benchmark::Counter(
      static_cast<double>(vectors.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(floor_match_only)->Name("floor/match_mean43");

void floor_owned(benchmark::State& state) {
  const args::Tree tree = vesk::build_command<vesk::Cli>();
  const auto& vectors = bench::case_vectors();
  for (auto _ : state) {
    for (const bench::CaseVector& v : vectors) {
      FloorMatch m;
      if (floor_match(tree, v.argv, m)) {
        OwnedRecord r;
        own(m, v.argv, r);
        benchmark::DoNotOptimize(r);
      }
    }
  }
  state.counters["per_parse"] = benchmark::Counter(
      static_cast<double>(vectors.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(floor_owned)->Name("floor/owned_mean43");

// Counted as the benchmark runs it: the tree is built once, outside the count's difference.
const bool floor_counted = bench::add_workload("floor_owned", [] {
  static const args::Tree tree = vesk::build_command<vesk::Cli>();
  for (const bench::CaseVector& v : bench::case_vectors()) {
    FloorMatch m;
    if (floor_match(tree, v.argv, m)) {
      OwnedRecord r;
      own(m, v.argv, r);
      benchmark::DoNotOptimize(r);
    }
  }
});

}  // namespace
