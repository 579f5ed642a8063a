#!/usr/bin/env python3
"""The window at scale: its rescan of many up-to-date pairs and its "Обновить всё" over one
pair of many small files, each at two sizes, with time and peak memory.

Times come from `window-scale`, measured around the window's handler; peak memory (maximum
resident set size of the whole process, Qt included) from `/usr/bin/time -v`. Each step is run
at a small and a large size, and the script prints the ratio large / small of each figure next
to the ratio of the sizes: a step whose cost grows no faster than its input shows a time ratio
at or below the size ratio.

Environment: BUILD_DIR (default build/release), DATA_DIR (default build/window-scale-data; keep
it on a real disk, not tmpfs; removed at the end), PAIRS (default 250,1000), FILES (default
50000,200000).
"""

import os
import re
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD_DIR = os.path.join(ROOT, os.environ.get("BUILD_DIR", "build/release"))
DATA_DIR = os.path.join(ROOT, os.environ.get("DATA_DIR", "build/window-scale-data"))
PAIRS = [int(n) for n in os.environ.get("PAIRS", "250,1000").split(",")]
FILES = [int(n) for n in os.environ.get("FILES", "50000,200000").split(",")]
PROGRAM = os.path.join(BUILD_DIR, "bench", "window-scale")
RESCAN_GOAL_MS = 1000


def sh(cmd, **kw):
    return subprocess.run(cmd, shell=True, check=True, **kw)


def build():
    if shutil.which("/usr/bin/time") is None:
        sys.exit("/usr/bin/time is missing (Debian package time)")
    sh("cmake --preset release -B '%s' >/dev/null" % BUILD_DIR, cwd=ROOT)
    sh("cmake --build '%s' --target window-scale" % BUILD_DIR, cwd=ROOT)


def measured(*args):
    """Runs window-scale under /usr/bin/time -v: its figures (name -> ms) and peak memory."""
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    run = subprocess.run(["/usr/bin/time", "-v", PROGRAM] + list(args), env=env,
                         capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit("window-scale %s failed:\n%s%s" % (" ".join(args), run.stdout, run.stderr))
    figures = {m.group(1): float(m.group(2))
               for m in re.finditer(r"^([a-z -]+) ms: ([0-9.]+)", run.stdout, re.M)}
    peak = re.search(r"Maximum resident set size \(kbytes\): (\d+)", run.stderr)
    figures["peak MiB"] = int(peak.group(1)) / 1024
    return figures


def fresh(name):
    d = os.path.join(DATA_DIR, name)
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)
    return d


def row(label, small, large, size_ratio, keys):
    for key in keys:
        a, b = small[key], large[key]
        ratio = b / a if a > 0 else float("inf")
        print("  %-22s %10.1f %10.1f   x%5.2f (size x%.1f)" % (label + " " + key, a, b, ratio,
                                                               size_ratio))


def main():
    build()
    os.makedirs(DATA_DIR, exist_ok=True)
    fs = subprocess.run(["stat", "-f", "-c", "%T", DATA_DIR], capture_output=True,
                        text=True).stdout.strip()
    print("data: %s (%s)" % (DATA_DIR, fs))
    if fs == "tmpfs":
        print("warning: DATA_DIR is on tmpfs; the figures say nothing about a disk")
    try:
        rescans = []
        for n in PAIRS:
            d = fresh("pairs-%d" % n)
            sh("'%s' make-pairs '%s' %d && sync" % (PROGRAM, d, n))
            rescans.append(measured("rescan", d))
            shutil.rmtree(d)
        updates = []
        for n in FILES:
            d = fresh("files-%d" % n)
            sh("'%s' make-files '%s' %d && sync" % (PROGRAM, d, n))
            first = measured("update", d)   # a fresh copy into the empty target
            again = measured("update", d)   # the other way round, everything up to date
            updates.append((first, again))
            shutil.rmtree(d)
    finally:
        shutil.rmtree(DATA_DIR, ignore_errors=True)

    print("\n%-24s %10s %10s   %s" % ("step", "small", "large", "large / small"))
    print("rescan, pairs %d / %d:" % (PAIRS[0], PAIRS[-1]))
    row("rescan", rescans[0], rescans[-1], PAIRS[-1] / PAIRS[0],
        ["start-up", "rescan", "peak MiB"])
    print("one pair, files %d / %d:" % (FILES[0], FILES[-1]))
    size = FILES[-1] / FILES[0]
    row("fresh", updates[0][0], updates[-1][0], size, ["scan", "update", "peak MiB"])
    row("up-to-date", updates[0][1], updates[-1][1], size, ["scan", "update", "peak MiB"])

    worst = rescans[-1]["rescan"]
    print("\nrescan of %d up-to-date pairs: %.1f ms (goal < %d ms: %s)" %
          (PAIRS[-1], worst, RESCAN_GOAL_MS, "met" if worst < RESCAN_GOAL_MS else "NOT met"))


if __name__ == "__main__":
    main()
