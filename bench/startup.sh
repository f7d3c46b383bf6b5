#!/usr/bin/env bash
# Whole-process measure of cli_parse's default run beside an empty C++ program built the way a
# user would (g++ -O2, default dynamic linking) and one that only starts the standard streams:
# wall-clock medians with hyperfine, peak resident memory with /usr/bin/time.
# Usage: bench/startup.sh [build-dir] [results-dir]   (defaults: build/bench, <build-dir>/results)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/bench}"
results="${2:-$build/results}"
exe="$build/bin/cli_parse"
[[ -x "$exe" ]] || { echo "no $exe; build the bench preset first" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "hyperfine is needed (apt-get install hyperfine)" >&2; exit 1; }
mkdir -p "$results"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

echo 'int main() {}' > "$work/empty_main.cpp"
printf '#include <iostream>\nint main() { std::cout << std::flush; }\n' > "$work/streams_main.cpp"
g++ -O2 "$work/empty_main.cpp" -o "$work/empty_main"
g++ -O2 "$work/streams_main.cpp" -o "$work/streams_main"

runs="${STARTUP_RUNS:-500}"
hyperfine -N --warmup 50 --runs "$runs" --export-json "$results/startup.json" \
  -n empty_main "$work/empty_main" \
  -n streams_main "$work/streams_main" \
  -n cli_parse "$exe" > "$results/startup.txt" 2>&1

# Instructions executed, start-up included: repeatable where wall-clock times are noisy.
instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" 2>&1 >/dev/null |
    sed -n 's/.*Collected : //p' | tr -d ','
}
if command -v valgrind >/dev/null; then
  {
    echo "{"
    echo "  \"empty_main\": $(instructions "$work/empty_main"),"
    echo "  \"streams_main\": $(instructions "$work/streams_main"),"
    echo "  \"cli_parse\": $(instructions "$exe")"
    echo "}"
  } > "$results/instructions.json"
fi

# Peak RSS: the median of 21 runs of each.
peak_rss() {
  for _ in $(seq 21); do /usr/bin/time -f '%M' "$1" 2>&1 >/dev/null | tail -n 1; done | sort -n | sed -n 11p
}
{
  echo "{"
  echo "  \"empty_main_kib\": $(peak_rss "$work/empty_main"),"
  echo "  \"streams_main_kib\": $(peak_rss "$work/streams_main"),"
  echo "  \"cli_parse_kib\": $(peak_rss "$exe")"
  echo "}"
} > "$results/peak_rss.json"

python3 - "$results" <<'PY'
import json, os, sys
results = sys.argv[1]
runs = {r["command"]: r for r in json.load(open(f"{results}/startup.json"))["results"]}
rss = json.load(open(f"{results}/peak_rss.json"))
path = f"{results}/instructions.json"
instr = json.load(open(path)) if os.path.exists(path) else {}
base = runs["empty_main"]["median"]
for name in ("empty_main", "streams_main", "cli_parse"):
    r = runs[name]
    count = f"  {instr[name]:>9,} instructions" if name in instr else ""
    print(f"{name:13s} median {r['median'] * 1e3:6.3f} ms  ({r['median'] / base:4.2f}x empty)  "
          f"user {r['user'] * 1e3:5.3f} ms  sys {r['system'] * 1e3:5.3f} ms  "
          f"peak RSS {rss[name + '_kib'] / 1024:4.2f} MiB{count}")
PY
