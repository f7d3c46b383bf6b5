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
# build/bench-baseline and timed in the same rounds (interleaved, pinned); the summary prints
# its figure beside each row. BEFORE_REF (optional, e.g. the main before the runner's core was
# rebuilt) is built in build/bench-before for the per-case budget row.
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
# A tree of REF built beside this one in DIR with the bench preset; its bin directory is
# printed. Its registries get a million-case size too, as this tree's have.
build_beside() {
  local ref="$1" dir="$2" commit
  commit="$(git -C "$root" rev-parse "$ref^{commit}")"
  # Built before from the same commit: kept (a rerun needs no second build).
  if [ "$(cat "$dir/.bench-commit" 2>/dev/null)" = "$commit" ] && [ -x "$dir/build/bench/bin/cli_parse" ]; then
    echo "$dir/build/bench/bin"
    return
  fi
  rm -rf "$dir" && mkdir -p "$dir"
  git -C "$root" archive "$ref" | tar -x -C "$dir"
  sed -i 's/^foreach(count 0 10000 100000)$/foreach(count 0 10000 100000 1000000)/' \
    "$dir/bench/peers/CMakeLists.txt"
  # Only what the summary times of it.
  (cd "$dir" && cmake --preset bench >/dev/null && cmake --build --preset bench -j "$jobs" \
    --target cli_parse parse_bench runner_registry_0 runner_registry_10000 runner_registry_100000 \
    runner_registry_1000000) >&2
  echo "$commit" > "$dir/.bench-commit"
  echo "$dir/build/bench/bin"
}
baseline_bin=""
[ -n "${BASELINE_REF:-}" ] && baseline_bin="$(build_beside "$BASELINE_REF" "$root/build/bench-baseline")"
before_bin=""
[ -n "${BEFORE_REF:-}" ] && before_bin="$(build_beside "$BEFORE_REF" "$root/build/bench-before")"
BASELINE_BIN="$baseline_bin" BEFORE_BIN="$before_bin" \
  python3 bench/cold.py "$build/bin" "$results" | tee "$results/summary.txt"
