// The parse entry on each check case's vector and on all of them, building the tree alone,
// and rendering a large record. Every parse builds its own tree, as the cases do.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "args/match.hpp"
#include "case_vectors.hpp"
#include "workloads.hpp"
#include "cli/grammar.hpp"
#include "cli/parse.hpp"
#include "cli/render.hpp"

namespace {

void parse_one(benchmark::State& state, const std::vector<std::string_view>* argv) {
  for (auto _ : state) {
    vesk::ParseResult result = vesk::parse_command_line(*argv);
    benchmark::DoNotOptimize(result);
  }
}

// The mean over the 43 vectors: one iteration parses each once; `per_parse` is the time of one.
void parse_all(benchmark::State& state) {
  const auto& vectors = bench::case_vectors();
  for (auto _ : state) {
    for (const bench::CaseVector& v : vectors) {
      vesk::ParseResult result = vesk::parse_command_line(v.argv);
      benchmark::DoNotOptimize(result);
    }
  }
  state.counters["per_parse"] = benchmark::Counter(
      static_cast<double>(vectors.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(parse_all)->Name("vesk/parse_mean43");

const bool parse_counted = bench::add_workload("vesk", [] {
  for (const bench::CaseVector& v : bench::case_vectors()) {
    vesk::ParseResult result = vesk::parse_command_line(v.argv);
    benchmark::DoNotOptimize(result);
  }
});

// Where a parse's time goes: matching alone against a tree built once (a diagnostic, not a
// parse: every parse builds its own), and building plus matching without extraction.
void match_only(benchmark::State& state) {
  const args::Tree tree = vesk::build_command<vesk::Cli>();
  const auto& vectors = bench::case_vectors();
  for (auto _ : state) {
    for (const bench::CaseVector& v : vectors) {
      args::MatchOutcome outcome = args::match(tree, v.argv);
      benchmark::DoNotOptimize(outcome);
    }
  }
  state.counters["per_parse"] = benchmark::Counter(
      static_cast<double>(vectors.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(match_only)->Name("vesk/split/match_mean43");

void build_and_match(benchmark::State& state) {
  const auto& vectors = bench::case_vectors();
  for (auto _ : state) {
    for (const bench::CaseVector& v : vectors) {
      const args::Tree tree = vesk::build_command<vesk::Cli>();
      args::MatchOutcome outcome = args::match(tree, v.argv);
      benchmark::DoNotOptimize(outcome);
    }
  }
  state.counters["per_parse"] = benchmark::Counter(
      static_cast<double>(vectors.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(build_and_match)->Name("vesk/split/build_match_mean43");

void build_only(benchmark::State& state) {
  for (auto _ : state) {
    args::Tree tree = vesk::build_command<vesk::Cli>();
    benchmark::DoNotOptimize(tree);
  }
}
BENCHMARK(build_only)->Name("vesk/build_command");

/// A "live context-save" whose summary has `words` items, some needing escapes.
vesk::Commands large_record(std::size_t words) {
  vesk::live::ContextSave save{.self_id = "selfid", .summary = {}};
  const std::string_view samples[] = {"plain", "with \"quotes\"", "tab\there", "caf\u00e9",
                                      "line\nbreak", "\u200bzero-width", "emoji \U0001F600"};
  for (std::size_t i = 0; i < words; ++i) {
    save.summary.emplace_back(samples[i % std::size(samples)]);
  }
  return vesk::Commands{vesk::cmd::Live{vesk::LiveCommands{std::move(save)}}};
}

void render_large(benchmark::State& state) {
  const vesk::Commands record = large_record(static_cast<std::size_t>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = vesk::render(record);
    bytes += text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(render_large)->Name("vesk/render_context_save")->Arg(1000);

std::map<std::string_view, bench::Workload>& workloads() {
  static std::map<std::string_view, bench::Workload> all;
  return all;
}

}  // namespace

bool bench::add_workload(std::string_view name, Workload workload) {
  workloads()[name] = workload;
  return true;
}

bool bench::run_workload(std::string_view name, std::size_t times) {
  const auto found = workloads().find(name);
  if (found == workloads().end()) return false;
  for (std::size_t i = 0; i < times; ++i) found->second();
  return true;
}

int main(int argc, char** argv) {
  // parse_bench --count NAME N: the workload alone, for instruction counts.
  if (argc == 4 && std::strcmp(argv[1], "--count") == 0) {
    return bench::run_workload(argv[2], std::strtoull(argv[3], nullptr, 10)) ? 0 : 2;
  }
  for (const bench::CaseVector& v : bench::case_vectors()) {
    // Short runs: 43 of them, each a detail of the mean measured above.
    benchmark::RegisterBenchmark(("vesk/parse/" + std::string(v.name)).c_str(), parse_one, &v.argv)
        ->MinTime(0.05);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
