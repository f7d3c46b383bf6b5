#!/usr/bin/env python3
"""The whole-process measure and the summary against the targets.

Runs the paired timer (bench/cold_timer.cpp) pinned to one CPU over fresh processes, in
random order within each round: cli_parse's default run against each peer framework's 43-case
program and both empty mains, linked -static and dynamically; then every framework's registry
of 0, 10,000 and 100,000 trivial cases, each a fresh process that runs its registry once.
Ratios are medians of per-round ratios, so the machine's drift between rounds cancels out;
per-case costs are (median t(N) - median t(empty registry)) / N.
Adds the parse's instruction counts (callgrind) and prints every ratio beside its target,
taking the parse times from parse.json (parse_bench run interleaved by bench/run.sh).

With BASELINE_BIN set to the bin directory of another build of the bench preset (the landed
main, built beside this one by bench/run.sh), its default run, unsupervised run and
registries are timed in the same rounds, and the budget rows compare the two side by side.

Usage: cold.py BIN_DIR RESULTS_DIR
Environment: COLD_ROUNDS (default 300), COLD_REGISTRY_ROUNDS (default 11), COLD_CPU (default 1),
BASELINE_BIN (optional).
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
from pathlib import Path

FRAMEWORKS = ("gtest", "doctest", "catch2")
LABEL = {"gtest": "GoogleTest", "doctest": "doctest", "catch2": "Catch2", "runner": "our runner"}


def pinned():
    """The command prefix that pins a measured program to COLD_CPU (default 1)."""
    return ["taskset", "-c", os.environ.get("COLD_CPU", "1")] if shutil.which("taskset") else []


def timed(bin_dir, results, group, commands, rounds, warmup):
    """Runs the timer on `commands` (name -> command line); name -> {ns: [...], rss_kib: [...]}."""
    def program(command):  # the first word that is not a VAR=value
        return next(w for w in command.split() if "=" not in w)
    commands = {n: c for n, c in commands.items() if Path(program(c)).exists()}
    out = results / f"cold_{group}.json"
    subprocess.run(pinned() + [str(bin_dir / "cold_timer"), str(rounds), str(warmup), str(out)] +
                   [f"{n}={c}" for n, c in commands.items()], check=True)
    return json.loads(out.read_text())


def ratio(runs, a, b):
    """Median over rounds of time(a) / time(b)."""
    return statistics.median(x / y for x, y in zip(runs[a]["ns"], runs[b]["ns"]))


def ms(runs, name):
    return statistics.median(runs[name]["ns"]) / 1e6


def verdict(ok):
    return "met" if ok else "NOT met"


def callgrind_per_parse(bin_dir, workload, times):
    """Instructions of one parse: (count(1 + times passes) - count(1 pass)) / (times * 43)."""
    def count(n):
        done = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
                               str(bin_dir / "parse_bench"), "--count", workload, str(n)],
                              capture_output=True, text=True)
        if done.returncode != 0:
            return None
        for line in done.stderr.splitlines():
            if "Collected :" in line:
                return int(line.split(":")[-1].strip().replace(",", ""))
        return None
    one, more = count(1), count(1 + times)
    return None if one is None or more is None else (more - one) / (times * 43)


def machine_costs(bin_dir, results, runs=3):
    """Key -> median ns over `runs` runs of the pinned machine_costs program, or {}."""
    program = bin_dir / "machine_costs"
    if not program.exists():
        return {}
    samples = {}
    for _ in range(runs):
        out = subprocess.run(pinned() + [str(program)], capture_output=True, text=True, check=True).stdout
        for line in out.splitlines():
            key, value = line.split()
            samples.setdefault(key, []).append(float(value))
    costs = {key: statistics.median(v) for key, v in samples.items()}
    (results / "machine_costs.json").write_text(json.dumps(costs, indent=2))
    return costs


def parse_times(results):
    """Benchmark name -> median per_parse (ns) from an interleaved parse_bench run."""
    path = results / "parse.json"
    if not path.exists():
        return {}
    samples = {}
    for b in json.loads(path.read_text())["benchmarks"]:
        if b.get("run_type") == "iteration" and "per_parse" in b:
            samples.setdefault(b["run_name"], []).append(b["per_parse"] * 1e9)
    return {name: statistics.median(v) for name, v in samples.items()}


def main(bin_dir, results):
    bin_dir, results = Path(bin_dir), Path(results)
    results.mkdir(parents=True, exist_ok=True)
    rows = []  # (measure, figure, target, verdict)

    # 1. Default runs: 43 cases, fresh processes.
    start = {"empty_static": "empty_main_static", "empty_dynamic": "empty_main_dynamic",
             "runner_static": "cli_parse", "runner_dynamic": "cli_parse_dynamic",
             "runner_list": "cli_parse --list", "fork_static": "fork_main_static"}
    for fw in FRAMEWORKS:
        for link in ("static", "dynamic"):
            start[f"{fw}_{link}"] = f"{fw}_43_{link}"
    start = {n: " ".join([str(bin_dir / c.split()[0])] + c.split()[1:]) for n, c in start.items()}
    # Diagnostics: the same run unsupervised, and the floor a supervised run starts from.
    start["runner_in_process"] = ("TEST_UNSTABLE=1 " + str(bin_dir / "cli_parse") +
                                  " -Z unstable-options --force-run-in-process")
    # Pinned to one CPU the runner takes one worker; unpinned it takes one per CPU.
    cpus = os.cpu_count() or 1
    if cpus > 1:
        start["runner_workers"] = f"TEST_THREADS={cpus} " + str(bin_dir / "cli_parse")
    # The empty registries are timed here, among processes of their size: after a run of
    # 100,000 cases the next small process is slowed by what the machine is still doing.
    start["runner_0"] = str(bin_dir / "runner_registry_0")
    for fw in FRAMEWORKS:
        start[f"{fw}_0"] = f"BENCH_CASES=0 {bin_dir / (fw + '_many_static')}"
    base = Path(os.environ["BASELINE_BIN"]) if os.environ.get("BASELINE_BIN") else None
    if base:
        start["base_static"] = str(base / "cli_parse")
        start["base_in_process"] = ("TEST_UNSTABLE=1 " + str(base / "cli_parse") +
                                    " -Z unstable-options --force-run-in-process")
        start["base_0"] = str(base / "runner_registry_0")
    runs = timed(bin_dir, results, "start", start, int(os.environ.get("COLD_ROUNDS", "300")), 20)
    print("Whole process, 43 cases (median wall clock; ratio = median of per-round ratios)")
    for link in ("static", "dynamic"):
        for name in ["empty", "runner"] + list(FRAMEWORKS):
            key = f"{name}_{link}"
            if key in runs:
                print(f"  {key:16s} {ms(runs, key):6.3f} ms  {ratio(runs, key, 'empty_static'):5.2f}x "
                      f"static empty main  peak RSS {statistics.median(runs[key]['rss_kib']) / 1024:.2f} MiB")
    for key, label in (("runner_list", "runner --list"), ("runner_in_process", "runner in-process"),
                       ("fork_static", "empty + 1 fork"),
                       ("runner_workers", f"runner {cpus} workers")):
        if key in runs:
            print(f"  {label:17s}{ms(runs, key):6.3f} ms  "
                  f"{ratio(runs, key, 'empty_static'):5.2f}x static empty main  (diagnostic)")
    r = ratio(runs, "runner_static", "empty_static")
    rows.append(("default run / static empty main", f"{r:.2f}x", "<= 1.25x", verdict(r <= 1.25)))
    if "fork_static" in runs:
        r = ratio(runs, "fork_static", "empty_static")
        rows.append(("  floor: a static empty main that forks and reaps", f"{r:.2f}x", "", ""))
    if "runner_in_process" in runs:
        r = ratio(runs, "runner_in_process", "empty_static")
        rows.append(("  the default run unsupervised (in-process)", f"{r:.2f}x", "", ""))
    for fw in FRAMEWORKS:
        for link in ("static", "dynamic"):
            if f"{fw}_{link}" in runs:
                r = ratio(runs, f"{fw}_{link}", f"runner_{link}")
                rows.append((f"{LABEL[fw]} 43 cases ({link}) / default run ({link})",
                             f"{r:.2f}x", "> 1x", verdict(r > 1)))
    rss = statistics.median(runs["runner_static"]["rss_kib"]) / 1024
    rows.append(("peak RSS of the default run", f"{rss:.2f} MiB", "<= 1.5 MiB", verdict(rss <= 1.5)))
    # Budget: what supervision adds to the unsupervised run, against a bare fork and reap
    # (pinned, the run takes one worker: one fork).
    if "runner_in_process" in runs and "fork_static" in runs:
        fork = ratio(runs, "fork_static", "empty_static") - 1
        for prefix, label in (("runner", "this build"), ("base", "baseline")):
            if f"{prefix}_in_process" not in runs:
                continue
            key = "runner_static" if prefix == "runner" else "base_static"
            cost = ratio(runs, key, "empty_static") - ratio(runs, f"{prefix}_in_process", "empty_static")
            rows.append((f"budget: supervision / (fork + reap), {label}", f"{cost / fork:.2f}x",
                         "<= 1.25x", verdict(cost / fork <= 1.25)))
    if "base_static" in runs:
        r = ratio(runs, "runner_static", "base_static")
        rows.append(("budget: default run, this build / baseline", f"{r:.2f}x", "", ""))
        rss_base = statistics.median(runs["base_static"]["rss_kib"]) / 1024
        rows.append(("  peak RSS of the baseline's default run", f"{rss_base:.2f} MiB", "", ""))

    # 2. Registries: per case, (median t(N) - median t(empty registry)) / N.
    empty = {name: ms(runs, f"{name}_0") * 1e6 for name in ("runner", "base") + FRAMEWORKS
             if f"{name}_0" in runs}
    sizes = (10000, 100000)
    registry = {}
    for n in sizes:
        registry[f"runner_{n}"] = str(bin_dir / f"runner_registry_{n}")
        if base:
            registry[f"base_{n}"] = str(base / f"runner_registry_{n}")
        for fw in FRAMEWORKS:
            registry[f"{fw}_{n}"] = f"BENCH_CASES={n} {bin_dir / (fw + '_many_static')}"
    runs = timed(bin_dir, results, "registry", registry,
                 int(os.environ.get("COLD_REGISTRY_ROUNDS", "11")), 1)
    per_case = {}
    print("Whole process, registries of trivial cases (static; per case = (t(N) - t(0)) / N, medians)")
    LABEL["base"] = "baseline"
    for name in ("runner", "base") + FRAMEWORKS:
        if name not in empty:
            continue
        for n in sizes:
            per_case[(name, n)] = (ms(runs, f"{name}_{n}") * 1e6 - empty[name]) / n
        print(f"  {LABEL[name]:11s} empty {empty[name] / 1e6:7.3f} ms   "
              f"10,000: {per_case[(name, 10000)]:7.1f} ns/case   100,000: {per_case[(name, 100000)]:7.1f} ns/case")
    ours = per_case[("runner", 100000)]
    rows.append(("per case at 100,000, whole process", f"{ours / 1000:.3f} us", "<= 0.3 us",
                 verdict(ours <= 300)))
    if ("gtest", 100000) in per_case:
        r = per_case[("gtest", 100000)] / ours
        rows.append(("GoogleTest per case / ours at 100,000", f"{r:.1f}x", ">= 2.5x", verdict(r >= 2.5)))
    lin = ours / per_case[("runner", 10000)]
    rows.append(("per case at 100,000 / at 10,000 (linear)", f"{lin:.2f}", "0.8-1.25",
                 verdict(0.8 <= lin <= 1.25)))

    # What the machine charges for the steps no test process avoids, and the ceilings they set.
    costs = machine_costs(bin_dir, results)
    if costs:
        print("Machine costs (diagnostic; pinned, medians of 3 runs): "
              f"system call {costs['syscall'] / 1000:.2f} us, naming the calling thread "
              f"{costs['name_thread'] / 1000:.2f} us, a fresh page {costs['fresh_page'] / 1000:.1f} us, "
              f"fork + exit + reap {costs['fork_reap'] / 1e6:.3f} ms, first thread started and "
              f"joined {costs['first_thread'] / 1e6:.3f} ms (later ones {costs['later_thread'] / 1000:.0f} us)")
        rows.append(("  floor: naming each case's thread, per case", f"{costs['name_thread'] / 1000:.3f} us",
                     "", "(a system call)"))
        if ("base", 100000) in per_case:
            allowed = per_case[("base", 100000)] + costs["syscall"]
            rows.append(("budget: per case at 100,000 <= baseline + one system call",
                         f"{ours / 1000:.3f} us", f"<= {allowed / 1000:.3f} us", verdict(ours <= allowed)))
        if ("gtest", 100000) in per_case:
            r = per_case[("gtest", 100000)] / costs["name_thread"]
            rows.append(("  ceiling: GoogleTest per case / naming one thread", f"{r:.1f}x", "", ""))

    # 3. The parse: times from the interleaved parse_bench run, instructions from callgrind.
    times = parse_times(results)
    vesk = times.get("vesk/parse_mean43")
    if vesk:
        rows.append(("parse, mean of the 43 vectors (fresh tree, extraction)",
                     f"{vesk / 1000:.3f} us", "<= 0.35 us", verdict(vesk <= 350)))
        for name, label, target, ok in (
                ("peer/fresh_tree_mean43", "fair CLI11 fresh / parse", ">= 400x", lambda r: r >= 400),
                ("peer/reused_tree_mean43", "fair CLI11 reused / parse", ">= 5x", lambda r: r >= 5),
                ("floor/owned_mean43", "parse / floor (owned record)", "<= 4x", None)):
            if name not in times:
                continue
            r = vesk / times[name] if ok is None else times[name] / vesk
            rows.append((label + " (time)", f"{r:.1f}x", target, verdict(r <= 4 if ok is None else ok(r))))
    if shutil.which("valgrind"):
        counts = {w: callgrind_per_parse(bin_dir, w, n) for w, n in
                  (("vesk", 40), ("floor_owned", 40), ("peer_reused", 10), ("peer_fresh", 2))}
        (results / "parse_instructions.json").write_text(json.dumps(counts, indent=2))
        print("Parse, instructions per parse (callgrind): " +
              ", ".join(f"{w} {c:,.0f}" for w, c in counts.items() if c))
        if counts["vesk"]:
            for w, label in (("peer_fresh", "fair CLI11 fresh / parse"),
                             ("peer_reused", "fair CLI11 reused / parse"),
                             ("floor_owned", "parse / floor (owned record)")):
                if counts.get(w):
                    r = counts["vesk"] / counts[w] if w == "floor_owned" else counts[w] / counts["vesk"]
                    rows.append((label + " (instructions)", f"{r:.1f}x", "", ""))

    print()
    width = max(len(r[0]) for r in rows)
    print(f"{'measure':{width}s}  {'figure':>10s}  {'target':>11s}")
    for measure, figure, target, result in rows:
        print(f"{measure:{width}s}  {figure:>10s}  {target:>11s}  {result}")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
