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
BASELINE_BIN (optional), BEFORE_BIN (optional: a build from before the runner's core was rebuilt,
for the per-case budget row), COLD_MILLION_ROUNDS (default 3), COLD_REUSE (1: the timings of
the last run, saved in RESULTS, summed up again without timing anything).
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import time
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
    # COLD_REUSE=1 prints the summary again from a run's saved timings.
    if os.environ.get("COLD_REUSE") == "1" and out.exists():
        return json.loads(out.read_text())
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


def peak_rss_each(command, env=None):
    """Runs `command` once unpinned; (supervisor KiB, largest worker KiB) from VmHWM, polled.

    A process's high-water mark only grows, so the last reading before it ends is its peak
    within one polling step; its children are found through /proc's children lists."""
    proc = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            env={**os.environ, **(env or {})})
    peaks = {}

    def hwm(pid):
        try:
            for line in Path(f"/proc/{pid}/status").read_text().splitlines():
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        except OSError:
            return None
        return None

    def children(pid):
        found = []
        for task in Path(f"/proc/{pid}/task").glob("*"):
            try:
                found += [int(c) for c in (task / "children").read_text().split()]
            except OSError:
                pass
        return found

    while proc.poll() is None:
        for pid in [proc.pid] + children(proc.pid):
            value = hwm(pid)
            if value is not None:
                peaks[pid] = max(peaks.get(pid, 0), value)
        time.sleep(0.005)
    workers = [v for pid, v in peaks.items() if pid != proc.pid]
    return peaks.get(proc.pid, 0), max(workers, default=0)


def main(bin_dir, results):
    bin_dir, results = Path(bin_dir), Path(results)
    results.mkdir(parents=True, exist_ok=True)
    # (measure, figure, the landed main's figure, target, verdict)
    rows = []

    def row(measure, figure, base="", target="", result=""):
        rows.append((measure, figure, base, target, result))

    base = Path(os.environ["BASELINE_BIN"]) if os.environ.get("BASELINE_BIN") else None
    before = Path(os.environ["BEFORE_BIN"]) if os.environ.get("BEFORE_BIN") else None

    # 1. Default runs: 43 cases, fresh processes.
    start = {"empty_static": "empty_main_static", "empty_dynamic": "empty_main_dynamic",
             "runner_static": "cli_parse", "runner_dynamic": "cli_parse_dynamic",
             "runner_list": "cli_parse --list", "fork_static": "fork_main_static"}
    for fw in FRAMEWORKS:
        for link in ("static", "dynamic"):
            start[f"{fw}_{link}"] = f"{fw}_43_{link}"
    start = {n: " ".join([str(bin_dir / c.split()[0])] + c.split()[1:]) for n, c in start.items()}
    in_process = " -Z unstable-options --force-run-in-process"
    # Diagnostics: the same run unsupervised, and the floor a supervised run starts from.
    start["runner_in_process"] = "TEST_UNSTABLE=1 " + str(bin_dir / "cli_parse") + in_process
    # Pinned to one CPU the runner takes one worker; unpinned it takes one per CPU.
    cpus = os.cpu_count() or 1
    if cpus > 1:
        start["runner_workers"] = f"TEST_THREADS={cpus} " + str(bin_dir / "cli_parse")
    # The empty registries are timed here, among processes of their size: after a run of
    # 100,000 cases the next small process is slowed by what the machine is still doing.
    start["runner_0"] = str(bin_dir / "runner_registry_0")
    for fw in FRAMEWORKS:
        start[f"{fw}_0"] = f"BENCH_CASES=0 {bin_dir / (fw + '_many_static')}"
    for prefix, other in (("base", base), ("before", before)):
        if other:
            start[f"{prefix}_static"] = str(other / "cli_parse")
            start[f"{prefix}_in_process"] = "TEST_UNSTABLE=1 " + str(other / "cli_parse") + in_process
            start[f"{prefix}_0"] = str(other / "runner_registry_0")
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
                       ("runner_workers", f"runner {cpus} workers"),
                       ("base_static", "landed main"), ("base_in_process", "landed, in-process"),
                       ("before_static", "before rebuild")):
        if key in runs:
            print(f"  {label:17s}{ms(runs, key):6.3f} ms  "
                  f"{ratio(runs, key, 'empty_static'):5.2f}x static empty main  (diagnostic)")

    def vs_empty(key, fmt="{:.2f}x"):
        return fmt.format(ratio(runs, key, "empty_static")) if key in runs else ""

    r = ratio(runs, "runner_static", "empty_static")
    row("default run / static empty main", f"{r:.2f}x", vs_empty("base_static"))
    if "base_static" in runs:
        r = ratio(runs, "runner_static", "base_static")
        row("  default run, this build / landed main", f"{r:.3f}x")
    row("  floor: a static empty main that forks and reaps", vs_empty("fork_static"))
    row("  the default run unsupervised (in-process)", vs_empty("runner_in_process"),
        vs_empty("base_in_process"))
    # Budget: what supervision adds to the unsupervised run, against a bare fork and reap
    # (pinned, the run takes one worker: one fork).
    if "runner_in_process" in runs and "fork_static" in runs:
        fork = ratio(runs, "fork_static", "empty_static") - 1
        cost = {}
        for prefix in ("runner", "base"):
            if f"{prefix}_in_process" in runs:
                cost[prefix] = (ratio(runs, f"{prefix}_static", "empty_static") -
                                ratio(runs, f"{prefix}_in_process", "empty_static")) / fork
        row("budget: supervision / (fork + reap)", f"{cost['runner']:.2f}x",
            f"{cost['base']:.2f}x" if "base" in cost else "", "<= 1.25x",
            verdict(cost["runner"] <= 1.25))
    for fw in FRAMEWORKS:
        if f"{fw}_static" in runs and "runner_in_process" in runs:
            r = ratio(runs, f"{fw}_static", "runner_in_process")
            b = ratio(runs, f"{fw}_static", "base_in_process") if "base_in_process" in runs else None
            row(f"budget: {LABEL[fw]} 43 cases / in-process run (static)", f"{r:.2f}x",
                f"{b:.2f}x" if b else "", "> 1x", verdict(r > 1))
    for fw in FRAMEWORKS:
        for link in ("static", "dynamic"):
            if f"{fw}_{link}" in runs:
                r = ratio(runs, f"{fw}_{link}", f"runner_{link}")
                b = ratio(runs, f"{fw}_{link}", "base_static") if link == "static" and base else None
                row(f"  {LABEL[fw]} 43 cases ({link}) / default run ({link})", f"{r:.2f}x",
                    f"{b:.2f}x" if b else "")
    rss = statistics.median(runs["runner_static"]["rss_kib"]) / 1024
    rss_base = (f"{statistics.median(runs['base_static']['rss_kib']) / 1024:.2f} MiB"
                if "base_static" in runs else "")
    row("budget: peak RSS of the default run", f"{rss:.2f} MiB", rss_base, "<= 1.5 MiB",
        verdict(rss <= 1.5))

    # 2. Registries: per case, (median t(N) - median t(empty registry)) / N.
    names = ("runner", "base", "before") + FRAMEWORKS
    empty = {name: ms(runs, f"{name}_0") * 1e6 for name in names if f"{name}_0" in runs}
    dirs = {"runner": bin_dir, "base": base, "before": before}
    sizes = (10000, 100000)
    registry = {}
    for n in sizes:
        for name, d in dirs.items():
            if d:
                registry[f"{name}_{n}"] = str(d / f"runner_registry_{n}")
        for fw in FRAMEWORKS:
            registry[f"{fw}_{n}"] = f"BENCH_CASES={n} {bin_dir / (fw + '_many_static')}"
    runs = timed(bin_dir, results, "registry", registry,
                 int(os.environ.get("COLD_REGISTRY_ROUNDS", "11")), 1)
    # A million cases: ours and the landed main's only (the peers take minutes), fewer rounds.
    million = {f"{name}_1000000": str(d / "runner_registry_1000000")
               for name, d in dirs.items() if d and (d / "runner_registry_1000000").exists()}
    if million:
        runs.update(timed(bin_dir, results, "million", million,
                          int(os.environ.get("COLD_MILLION_ROUNDS", "3")), 0))
    per_case = {}
    print("Whole process, registries of trivial cases (static; per case = (t(N) - t(0)) / N, medians)")
    LABEL.update(base="landed main", before="before rebuild")
    for name in names:
        if name not in empty:
            continue
        for n in sizes + (1000000,):
            if f"{name}_{n}" in runs:
                per_case[(name, n)] = (ms(runs, f"{name}_{n}") * 1e6 - empty[name]) / n
        print(f"  {LABEL[name]:14s} empty {empty[name] / 1e6:7.3f} ms   " +
              "   ".join(f"{n:,}: {per_case[(name, n)]:7.1f} ns/case"
                         for n in sizes + (1000000,) if (name, n) in per_case))

    def us(name, n):
        return f"{per_case[(name, n)] / 1000:.3f} us" if (name, n) in per_case else ""

    ours = per_case[("runner", 100000)]
    # Each case's thread is named from its start: one system call a case that the landed main
    # left unnamed now pays, at this machine's price, measured in the same run.
    costs = machine_costs(bin_dir, results)
    if costs and ("base", 100000) in per_case:
        for n in sorted({100000, max(n for (name, n) in per_case if name == "runner")}):
            if ("base", n) not in per_case:
                continue
            allowed = per_case[("base", n)] + costs["name_thread"] + 200
            row(f"budget: per case at {n:,} <= landed + naming + 0.2 us", us("runner", n),
                us("base", n), f"<= {allowed / 1000:.3f} us", verdict(per_case[("runner", n)] <= allowed))
    if ("before", 100000) in per_case:
        allowed = per_case[("before", 100000)] + 200
        row("budget: per case at 100,000 <= before the rebuild + 0.2 us", us("runner", 100000),
            us("base", 100000), f"<= {allowed / 1000:.3f} us", verdict(ours <= allowed))
        row("  per case at 100,000 before the rebuild", us("before", 100000))
    else:
        row("per case at 100,000, whole process", us("runner", 100000), us("base", 100000))
    if ("gtest", 100000) in per_case:
        r = per_case[("gtest", 100000)] / ours
        b = per_case[("gtest", 100000)] / per_case[("base", 100000)] if ("base", 100000) in per_case else None
        row("budget: GoogleTest per case / ours at 100,000", f"{r:.1f}x", f"{b:.1f}x" if b else "",
            ">= 3x", verdict(r >= 3))
    largest = 1000000 if ("runner", 1000000) in per_case else 100000

    # Linear means t(N) = fixed + N * slope: the slope over the upper sizes against the slope
    # over the lower ones. (t(N) - t(0)) / N also holds the run's fixed costs (a worker's
    # start, the board's first pages), which weigh more at 10,000 the cheaper a case gets.
    def slope(name, low, high):
        return ((per_case[(name, high)] * high - per_case[(name, low)] * low) / (high - low)
                if (name, low) in per_case and (name, high) in per_case else None)

    def bend(name):
        lower, upper = slope(name, 10000, 100000), slope(name, 100000, largest)
        return upper / lower if lower and upper and largest > 100000 else None

    lin, lin_base = bend("runner"), bend("base")
    if lin is not None:
        row(f"budget: cost of a case, 100,000-{largest:,} / 10,000-100,000 (linear)",
            f"{lin:.2f}", f"{lin_base:.2f}" if lin_base else "", "0.8-1.25",
            verdict(0.8 <= lin <= 1.25))
    fixed = per_case[("runner", largest)] / per_case[("runner", 10000)]
    fixed_base = (f"{per_case[('base', largest)] / per_case[('base', 10000)]:.2f}"
                  if ("base", largest) in per_case and ("base", 10000) in per_case else "")
    row(f"  per case at {largest:,} / at 10,000, fixed costs included", f"{fixed:.2f}",
        fixed_base)
    if largest == 1000000:
        row("  per case at 1,000,000", us("runner", 1000000), us("base", 1000000))
        # Memory at a million cases: each process's own peak, one unpinned run each.
        peaks = {name: peak_rss_each([str(d / "runner_registry_1000000")])
                 for name, d in dirs.items() if d and (d / "runner_registry_1000000").exists()}
        for i, who in enumerate(("supervisor", "worker")):
            ours_kib = peaks["runner"][i]
            base_kib = peaks["base"][i] if "base" in peaks else None
            allowed = base_kib + 40 * 1000000 / 1024 if base_kib is not None else None
            row(f"budget: peak RSS at 1,000,000 cases, {who}", f"{ours_kib / 1024:.1f} MiB",
                f"{base_kib / 1024:.1f} MiB" if base_kib is not None else "",
                f"<= {allowed / 1024:.1f} MiB" if allowed else "<= landed + 40 B/case",
                verdict(ours_kib <= allowed) if allowed else "")

    # What the machine charges for the steps no test process avoids, and the ceilings they set.
    if costs:
        print("Machine costs (diagnostic; pinned, medians of 3 runs): "
              f"system call {costs['syscall'] / 1000:.2f} us, naming the calling thread "
              f"{costs['name_thread'] / 1000:.2f} us, a fresh page {costs['fresh_page'] / 1000:.1f} us, "
              f"fork + exit + reap {costs['fork_reap'] / 1e6:.3f} ms, first thread started and "
              f"joined {costs['first_thread'] / 1e6:.3f} ms (later ones {costs['later_thread'] / 1000:.0f} us)")
        row("  floor: one system call", f"{costs['syscall'] / 1000:.3f} us")
        row("  floor: naming a thread (a system call)", f"{costs['name_thread'] / 1000:.3f} us")

    # 3. The parse: times from the interleaved parse_bench run, instructions from callgrind.
    times = parse_times(results)
    vesk = times.get("vesk/parse_mean43")
    if vesk:
        row("parse, mean of the 43 vectors (fresh tree, extraction)", f"{vesk / 1000:.3f} us")
        for name, label, target, ok in (
                ("peer/fresh_tree_mean43", "fair CLI11 fresh / parse", ">= 400x", lambda r: r >= 400),
                ("peer/reused_tree_mean43", "fair CLI11 reused / parse", ">= 5x", lambda r: r >= 5),
                ("floor/owned_mean43", "budget: parse / floor (owned record)", "<= 2.5x",
                 lambda r: r <= 2.5)):
            if name in times:
                r = vesk / times[name] if name.startswith("floor") else times[name] / vesk
                row(label + " (time)", f"{r:.2f}x", "", target, verdict(ok(r)))
    if shutil.which("valgrind"):
        counts = {w: callgrind_per_parse(bin_dir, w, n) for w, n in
                  (("vesk", 40), ("floor_owned", 40), ("peer_reused", 10), ("peer_fresh", 2))}
        base_counts = ({w: callgrind_per_parse(base, w, 40) for w in ("vesk", "floor_owned")}
                       if base else {})
        (results / "parse_instructions.json").write_text(
            json.dumps({"this build": counts, "landed main": base_counts}, indent=2))
        print("Parse, instructions per parse (callgrind): " +
              ", ".join(f"{w} {c:,.0f}" for w, c in counts.items() if c))
        if counts["vesk"]:
            row("parse, instructions per parse", f"{counts['vesk']:,.0f}",
                f"{base_counts['vesk']:,.0f}" if base_counts.get("vesk") else "")
            for w, label in (("peer_fresh", "fair CLI11 fresh / parse"),
                             ("peer_reused", "fair CLI11 reused / parse")):
                if counts.get(w):
                    row(label + " (instructions)", f"{counts[w] / counts['vesk']:.1f}x")
            if counts.get("floor_owned"):
                r = counts["vesk"] / counts["floor_owned"]
                b = (base_counts["vesk"] / base_counts["floor_owned"]
                     if base_counts.get("vesk") and base_counts.get("floor_owned") else None)
                row("budget: parse / floor (owned record) (instructions)", f"{r:.2f}x",
                    f"{b:.2f}x" if b else "", "<= 2.5x", verdict(r <= 2.5))
                row("  floor: instructions per owned-record parse", f"{counts['floor_owned']:,.0f}")
    print()
    widths = [max(len(r[i]) for r in rows + [HEADER]) for i in range(5)]
    for r in [HEADER] + rows:
        print(f"{r[0]:{widths[0]}s}  {r[1]:>{widths[1]}s}  {r[2]:>{widths[2]}s}  "
              f"{r[3]:>{widths[3]}s}  {r[4]}")


HEADER = ("measure", "this build", "landed main", "target", "")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
