#!/usr/bin/env python3
"""What patterns of entries to leave out cost: `pair-update` on an up-to-date pair of 100,000
files with 20 typical patterns (none of which matches) against the same with none, runs
alternating; then `exclusions-bench`, the matcher's time per call on pathological inputs.

Environment: BUILD_DIR (default build/release), DATA_DIR (default /var/tmp/tarvel-exclusions,
on a real disk), RUNS (counted runs of each, default 9).
"""

import os
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD_DIR = os.path.join(ROOT, os.environ.get("BUILD_DIR", "build/release"))
DATA_DIR = os.environ.get("DATA_DIR", "/var/tmp/tarvel-exclusions")
RUNS = max(5, int(os.environ.get("RUNS", "9")))
PROGRAM = os.path.join(BUILD_DIR, "bench", "pair-update")
MATCHER_BENCH = os.path.join(BUILD_DIR, "bench", "exclusions-bench")
DATA_VERSION = "1"
OLD = 1_600_000_000  # 2020-09-13
GOAL = 1.1

PATTERNS = [
    "~$*", ".~lock.*#", "Thumbs.db", ".DS_Store", "*.tmp", "*.bak", "build/", "/out/",
    "node_modules/", "*.o", "*.pyc", "*.swp", "*~", "desktop.ini", "*.log", "__pycache__/",
    ".git/", "cache/", ".cache/", "docs/*.pdf",
]


def sh(cmd, **kw):
    return subprocess.run(cmd, shell=True, check=True, **kw)


def build():
    sh("cmake --preset release -B '%s' >/dev/null" % BUILD_DIR, cwd=ROOT)
    sh("nice cmake --build '%s' -j 2 --target pair-update exclusions-bench" % BUILD_DIR, cwd=ROOT)


def prepare_data():
    marker = os.path.join(DATA_DIR, ".complete")
    if os.path.exists(marker) and open(marker).read() == DATA_VERSION:
        return
    sh("rm -rf '%s'" % DATA_DIR)
    print("generating %s ..." % DATA_DIR, flush=True)
    for side in ("src", "target"):
        os.makedirs(os.path.join(DATA_DIR, side))
    for i in range(100_000):
        data = os.urandom(64)
        for side in ("src", "target"):
            path = "%s/%s/note-%06d.txt" % (DATA_DIR, side, i)
            with open(path, "wb") as f:
                f.write(data)
            os.utime(path, (OLD + i, OLD + i))
    with open(marker, "w") as f:
        f.write(DATA_VERSION)
    sh("sync")


def run(patterns):
    cmd = [PROGRAM]
    for p in patterns:
        cmd += ["--exclude", p]
    cmd += [DATA_DIR + "/src", DATA_DIR + "/target"]
    start = time.perf_counter()
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    elapsed = time.perf_counter() - start
    if out.strip() != "result: true":
        sys.exit("unexpected output: %r" % out)
    return elapsed


def main():
    build()
    prepare_data()
    run([])  # warm-up: the listing in the cache for both
    run(PATTERNS)
    times = {"none": [], "20": []}
    ratios = []
    for _ in range(RUNS):
        a = run([])
        b = run(PATTERNS)
        times["none"].append(a)
        times["20"].append(b)
        ratios.append(b / a)
    print("up-to-date, 100,000 files, %d alternating runs each:" % RUNS)
    for key, label in (("none", "no patterns"), ("20", "20 patterns")):
        t = times[key]
        print("  %-12s median %.3f s  (min %.3f, max %.3f)" % (
            label, statistics.median(t), min(t), max(t)))
    median = statistics.median(ratios)
    print("  20 patterns / none: median ratio %.3f  (min %.3f, max %.3f)  goal <= %.1f: %s" % (
        median, min(ratios), max(ratios), GOAL, "met" if median <= GOAL else "NOT met"))
    print()
    sh("'%s'" % MATCHER_BENCH)


if __name__ == "__main__":
    main()
