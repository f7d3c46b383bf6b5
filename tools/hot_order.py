#!/usr/bin/env python3
"""Writes cmake/cli_parse.order: the functions a run of cli_parse executes, for the linker to
lay out together.

A fresh process pays for every 64 KiB window of the program's text that it touches, and the
worker process pays again for what it runs (a fork copies no page-table entries of the text).
Linked in the default order, a default run touched 23 of the 27 windows before the fork and
19 after it. With the functions it runs placed first, grouped by who runs them (both
processes, the supervisor only, the worker only), it touches 5-7 and 8.

The list comes from callgrind (valgrind) on the built program: a default run as started and
on one worker, and a listing; callgrind writes one profile per process, the supervisor's
first. Added to it: every IFUNC resolver (the static start-up code runs all of them) and the
routines they chose on this machine, read under gdb (valgrind's CPU picks other variants than
the real one; without gdb every variant of the string routines used is listed, last). A
symbol that a later build no longer has is skipped by the linker; a new hot function not yet
listed only lands elsewhere, so the list needs regenerating after large changes, not after
each one.

Usage: hot_order.py CLI_PARSE [OUT]   (OUT defaults to cmake/cli_parse.order)
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

# Suffix words of the string routines' CPU variants (__memmove_avx_unaligned_erms, ...).
VARIANT_WORDS = {"sse2", "sse4", "ssse3", "avx", "avx2", "evex", "evex512", "avx512", "erms",
                 "unaligned", "aligned", "rtm", "movbe"}
# The default run as started (one worker per CPU: two or more under valgrind), on one worker,
# and a listing.
RUNS = (("default", [], {}),
        ("default, one worker", [], {"TEST_THREADS": "1"}),
        ("listing", ["--list"], {}))


def executed(program, args, env):
    """Names of the functions each process of one run executed, the first process first."""
    with tempfile.TemporaryDirectory() as scratch:
        subprocess.run(["valgrind", "--tool=callgrind", "--demangle=no",
                        f"--callgrind-out-file={scratch}/cg.%p", program] + args,
                       env={**os.environ, **env}, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=False)
        profiles = sorted(Path(scratch).glob("cg.*"), key=lambda p: int(p.suffix[1:]))
        return [names(p) for p in profiles]


def names(profile):
    found = set()
    for line in profile.read_text(errors="replace").splitlines():
        m = re.match(r"^c?fn=\(\d+\) (.+)$", line)
        if m and m.group(1) != "(below main)":
            found.add(m.group(1))  # an address where callgrind has no name (an IFUNC stub)
    return found


def chosen_variants(program):
    """The routines the IFUNC resolvers chose on this machine, read at main() under gdb;
    None without gdb."""
    if not shutil.which("gdb"):
        return None
    relocations = subprocess.run(["readelf", "-rW", program], capture_output=True, text=True,
                                 check=True).stdout
    slots = [line.split()[0] for line in relocations.splitlines() if "IRELATIVE" in line]
    reads = [arg for slot in slots for arg in ("-ex", f"info symbol *(void**)0x{slot}")]
    done = subprocess.run(["gdb", "-nx", "-batch", "-ex", "break main", "-ex", "run >/dev/null"]
                          + reads + [program], capture_output=True, text=True, timeout=60)
    chosen = {m.group(1) for m in re.finditer(r"^(\S+) in section \.text", done.stdout, re.M)}
    return chosen or None


def family(name):
    """'__memmove' for '__memmove_avx_unaligned_erms'; None for a name that is no variant."""
    words = name.split("_")
    for i, word in enumerate(words):
        if word in VARIANT_WORDS and i > 2:
            return "_".join(words[:i])
    return None


def main(program, out):
    symbols = subprocess.run(["nm", "--defined-only", program], capture_output=True, text=True,
                             check=True).stdout.split("\n")
    at = {}  # "0x..." as callgrind writes an address -> the names there
    for parts in (line.split() for line in symbols):
        if len(parts) == 3 and parts[1] in "tTwWiI":
            at.setdefault(f"0x{int(parts[0], 16):016x}", []).append(parts[2])
    text = {name for names_at in at.values() for name in names_at}
    supervisor, worker, other = set(), set(), set()
    for label, args, env in RUNS:
        processes = executed(program, args, env)
        if not processes:
            sys.exit(f"hot_order: no profile from the {label} run (is valgrind installed?)")
        processes = [{n for name in p for n in at.get(name, [name])} for p in processes]
        (supervisor if len(processes) > 1 else other).update(processes[0])
        for p in processes[1:]:
            worker.update(p)
    seen = supervisor | worker | other
    resolvers = {s for s in text if s.endswith("_ifunc")}
    chosen = chosen_variants(program)
    variants = set()
    if not chosen:
        # Every variant, last: most of them never run, and placed first they would push the
        # groups apart. A routine called by its plain name ("strcmp", through its IFUNC)
        # names its family too.
        families = {f for f in map(family, seen) if f} | {"__" + n.lstrip("_") for n in seen}
        variants = {s for s in text if family(s) in families}
    groups = (("IFUNC resolvers (the static start-up code runs them all) and the routines "
               "they chose here", resolvers | (chosen or set())),
              ("run by both processes", supervisor & worker),
              ("run by the supervisor only", supervisor - worker),
              ("run by the worker process only", worker - supervisor),
              ("run by a listing only", other - supervisor - worker),
              ("every CPU variant of the string routines used", variants))
    placed = set()
    lines = ["# Hot functions of cli_parse, first in the text (tools/hot_order.py writes this)."]
    for title, group in groups:
        members = sorted(s for s in group if s in text and s not in placed)
        placed.update(members)
        lines.append(f"# {title}: {len(members)}")
        lines.extend(members)
    Path(out).write_text("\n".join(lines) + "\n")
    print(f"hot_order: {len(placed)} functions written to {out}")


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    root = Path(__file__).resolve().parent.parent
    main(sys.argv[1], sys.argv[2] if len(sys.argv) == 3 else root / "cmake" / "cli_parse.order")
