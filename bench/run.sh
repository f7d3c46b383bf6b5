#!/usr/bin/env bash
# Builds the bench preset and runs every measure; results go to build/bench/results.
#  1. parse_bench pinned to one CPU with random interleaving: the parse beside the fair peer
#     parser and the floor (and the parse's split into build, match and extraction);
#  2. the whole-process measure (bench/cold.py): cli_parse's default run against every peer
#     framework's 43-case program and empty mains, static and dynamic, registries of 10,000 and
#     100,000 trivial cases, the parse's instruction counts; it ends with the table of targets;
#  3. runner_bench: warm in-process figures, a diagnostic only (a warm heap, repeated runs).
# BENCH_REPETITIONS (default 9) sets parse_bench's repetitions; see bench/cold.py for its own.
# BASELINE_REF (a commit, e.g. the landed main) is built beside this tree in
# build/bench-baseline and timed in the same rounds (interleaved, pinned); the budget rows of
# the summary compare the two.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
# No more compile jobs than the machine has processors, for this tree and the baseline alike.
jobs="$(nproc)"
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$jobs"
build="$root/build/bench"
results="$build/results"
mkdir -p "$results"
reps="${BENCH_REPETITIONS:-9}"
pin=()
command -v taskset >/dev/null && pin=(taskset -c "${COLD_CPU:-1}")
"${pin[@]}" "$build/bin/parse_bench" --benchmark_repetitions="$reps" \
  --benchmark_enable_random_interleaving=true --benchmark_min_time=0.2 \
  --benchmark_filter='mean43|build|render' \
  --benchmark_out_format=json --benchmark_out="$results/parse.json" | tee "$results/parse.txt"
echo
echo "Diagnostic only: the runner in-process on a warm heap, repeated (not a user's run)"
"${pin[@]}" "$build/bin/runner_bench" --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true | tee "$results/runner_warm.txt"
echo
baseline_bin=""
if [ -n "${BASELINE_REF:-}" ]; then
  baseline="$root/build/bench-baseline"
  rm -rf "$baseline" && mkdir -p "$baseline"
  git -C "$root" archive "$BASELINE_REF" | tar -x -C "$baseline"
  (cd "$baseline" && cmake --preset bench >/dev/null && cmake --build --preset bench -j "$jobs")
  baseline_bin="$baseline/build/bench/bin"
fi
BASELINE_BIN="$baseline_bin" python3 bench/cold.py "$build/bin" "$results" | tee "$results/summary.txt"
