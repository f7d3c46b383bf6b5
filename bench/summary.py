#!/usr/bin/env python3
"""Prints the benchmark medians of bench/run.sh beside the performance targets."""
import json
import sys
from pathlib import Path


def medians(path):
    """Benchmark name -> median aggregate (or the single run when not repeated)."""
    out = {}
    for b in json.loads(Path(path).read_text())["benchmarks"]:
        name = b.get("run_name", b["name"])
        if b.get("aggregate_name", "median") == "median":
            out[name] = b
    return out


def check(ok):
    return "met" if ok else "NOT met"


def main(results):
    results = Path(results)
    parse = medians(results / "parse.json")
    per = {name: b["per_parse"] * 1e9 for name, b in parse.items() if "per_parse" in b}
    vesk = per["vesk/parse_mean43"]
    print("Parse (CPU time per parse, median; mean over the 43 case vectors)")
    for name in ("vesk/parse_mean43", "vesk/split/build_match_mean43", "vesk/split/match_mean43",
                 "floor/match_mean43", "floor/owned_mean43", "peer/reused_tree_mean43",
                 "peer/fresh_tree_mean43"):
        if name in per:
            print(f"  {name:30s} {per[name]:12.1f} ns")
    build = parse.get("vesk/build_command")
    if build:
        print(f"  {'vesk/build_command':30s} {build['cpu_time']:12.1f} ns")
    print(f"  target <= 1 us per parse: {vesk / 1000:.3f} us, {check(vesk <= 1000)}")
    if "peer/reused_tree_mean43" in per:
        reused = per["peer/reused_tree_mean43"] / vesk
        fresh = per["peer/fresh_tree_mean43"] / vesk
        print(f"  target >= 5x faster than the peer reusing its tree: {reused:.1f}x, "
              f"{check(reused >= 5)}")
        print(f"  target >= 400x faster than the peer building it: {fresh:.0f}x, "
              f"{check(fresh >= 400)}")
    else:
        print("  peer not built (apt-get install libcli11-dev): ratios not measured")
    floor = vesk / per["floor/owned_mean43"]
    print(f"  target within 10x of the floor (owned record): {floor:.1f}x, {check(floor <= 10)}")

    runner = medians(results / "runner.json")
    print("Runner (wall-clock per trivial case, median)")
    per_case = {}
    for name, b in runner.items():
        cases = int(name.split("cases:")[1].split("/")[0])
        workers = int(name.split("workers:")[1].split("/")[0])
        per_case[(cases, workers)] = b["per_case"] * 1e9
    for (cases, workers), ns in sorted(per_case.items()):
        print(f"  {cases:7d} cases, {workers} worker(s): {ns:8.1f} ns")
    for workers in (1, 2):
        big = per_case.get((100000, workers))
        mid = per_case.get((10000, workers))
        if big and mid:
            print(f"  {workers} worker(s): target <= 1 us per case at 100,000: {big / 1000:.3f} us, "
                  f"{check(big <= 1000)}; 100,000 vs 10,000 per case: {big / mid:.2f}x")

    startup = results / "startup.json"
    if startup.exists():
        runs = {r["command"]: r for r in json.loads(startup.read_text())["results"]}
        rss = json.loads((results / "peak_rss.json").read_text())
        base = runs["empty_main"]["median"]
        exe = runs["cli_parse"]["median"]
        print("Whole process (default run of cli_parse, wall clock median)")
        for name in ("empty_main", "streams_main", "cli_parse"):
            print(f"  {name:13s} {runs[name]['median'] * 1e3:7.3f} ms  "
                  f"peak RSS {rss[name + '_kib'] / 1024:.2f} MiB")
        counts = results / "instructions.json"
        if counts.exists():
            instr = json.loads(counts.read_text())
            print("  instructions executed: " +
                  ", ".join(f"{name} {count:,}" for name, count in instr.items()))
        print(f"  target <= 1.5x an empty main: {exe / base:.2f}x, {check(exe / base <= 1.5)}")
        mib = rss["cli_parse_kib"] / 1024
        print(f"  target peak RSS <= 3 MiB: {mib:.2f} MiB, {check(mib <= 3)}")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "build/bench/results")
