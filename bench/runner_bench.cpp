// The runner with synthetic registries of trivial cases, through its in-process entry: the
// real option parsing, selection, workers, capture and pretty report, with the report
// written to /dev/null. `per_case` is the wall-clock cost of one case.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "entry/run_core.hpp"
#include "runner/case.hpp"
#include "reports/sinks.hpp"

namespace {

runner::EntryResult trivial_case() { return std::nullopt; }

/// `count` passing cases named in byte order, kept alive for the whole program.
struct SyntheticRegistry {
  explicit SyntheticRegistry(std::size_t count) {
    names.reserve(count);
    descriptors.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "synthetic_%07zu", i);
      names.emplace_back(name);
    }
    for (const std::string& name : names) {
      runner::CaseDescriptor d;
      d.name = name;
      d.source_path = "bench/runner_bench.cpp";
      d.kind = runner::CaseKind::unit;
      d.entry = &trivial_case;
      descriptors.push_back(d);
    }
    for (const runner::CaseDescriptor& d : descriptors) registry.push_back(&d);
  }

  std::vector<std::string> names;
  std::vector<runner::CaseDescriptor> descriptors;
  std::vector<const runner::CaseDescriptor*> registry;
};

const char* no_env(const char*) { return nullptr; }

void run_registry(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const std::string workers = std::to_string(state.range(1));
  const SyntheticRegistry synthetic(count);
  const std::vector<std::string_view> args = {"runner_bench", "--test-threads", workers};
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  int status = 0;
  for (auto _ : state) {
    runner::detail::FdSink out(null_fd);
    runner::detail::FdSink err(STDERR_FILENO);
    runner::detail::Console console{out, err, no_env};
    status |= runner::detail::run_main(synthetic.registry, args, console);
  }
  ::close(null_fd);
  if (status != 0) state.SkipWithError("a synthetic run failed");
  state.counters["per_case"] = benchmark::Counter(
      static_cast<double>(count),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(run_registry)
    ->Name("runner/trivial_cases")
    ->ArgNames({"cases", "workers"})
    ->ArgsProduct({{1000, 10000, 100000}, {1, 2}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
