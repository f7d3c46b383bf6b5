#!/usr/bin/env bash
# Builds the bench preset and runs every benchmark: parse entry beside the peer and the floor,
# tree building, rendering, the runner at 1,000-100,000 cases, and the whole-process start-up.
# Results (JSON and text) go to build/bench/results; a summary against the targets ends it.
# Set BENCH_REPETITIONS (default 5) to change how many runs each median is taken over.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
cmake --preset bench >/dev/null
cmake --build --preset bench
build="$root/build/bench"
results="$build/results"
mkdir -p "$results"
reps="${BENCH_REPETITIONS:-5}"
common=(--benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true
        --benchmark_out_format=json)
"$build/bin/parse_bench" "${common[@]}" --benchmark_out="$results/parse.json" | tee "$results/parse.txt"
"$build/bin/runner_bench" "${common[@]}" --benchmark_out="$results/runner.json" | tee "$results/runner.txt"
if command -v hyperfine >/dev/null; then
  bench/startup.sh "$build" "$results"
else
  echo "hyperfine not installed (apt-get install hyperfine): whole-process measure skipped"
  rm -f "$results/startup.json"
fi
echo
python3 bench/summary.py "$results" | tee "$results/summary.txt"
