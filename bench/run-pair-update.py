#!/usr/bin/env python3
"""Times `pair-update` against `cp -pu` and `rsync --update` on the same directories, and
`pair-update --subdirs` against `rsync -r --update` on trees.

Each run (ours and both peers) is one shell command followed by `sync`, started on a freshly
reset target with nothing dirty left from the reset. The runs alternate between the commands,
and each goal is checked on the median of the per-run ratios ours_i / peer_i.

Environment: BUILD_DIR (default build/release), DATA_DIR (default build/bench-data),
RUNS (counted runs per command, default 7), SCENARIOS (comma-separated subset).
"""

import os
import re
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD_DIR = os.path.join(ROOT, os.environ.get("BUILD_DIR", "build/release"))
DATA_DIR = os.path.join(ROOT, os.environ.get("DATA_DIR", "build/bench-data"))
RUNS = max(7, int(os.environ.get("RUNS", "7")))
PROGRAM = os.path.join(BUILD_DIR, "bench", "pair-update")
DATA_VERSION = "2"

OLD = 1_600_000_000  # 2020-09-13
NEW = 1_650_000_000  # 2022-04-15


def sh(cmd, **kw):
    return subprocess.run(cmd, shell=True, check=True, **kw)


def ensure_tools():
    missing = [pkg for tool, pkg in (("rsync", "rsync"), ("/usr/bin/time", "time"))
               if shutil.which(tool) is None]
    if missing:
        if os.geteuid() != 0:
            sys.exit("missing %s; install as root" % " ".join(missing))
        sh("apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "
           + " ".join(missing))


def build():
    sh("cmake --preset release -B '%s' >/dev/null" % BUILD_DIR, cwd=ROOT)
    sh("cmake --build '%s' --target pair-update" % BUILD_DIR, cwd=ROOT)


def put(path, data, mtime):
    with open(path, "wb") as f:
        f.write(data)
    os.utime(path, (mtime, mtime))


# --- scenarios: each makes src/ and target.orig/ (or an empty target) under its directory ---

def gen_fresh_small(d):
    os.makedirs(d + "/src")
    for i in range(10_000):
        put("%s/src/doc-%05d.txt" % (d, i), os.urandom(4096), NEW)
    os.makedirs(d + "/target.orig")


def gen_fresh_large(d):
    os.makedirs(d + "/src")
    for i in range(4):
        with open("%s/src/image-%d.bin" % (d, i), "wb") as f:
            for _ in range(256):
                f.write(os.urandom(1 << 20))
        os.utime("%s/src/image-%d.bin" % (d, i), (NEW, NEW))
    os.makedirs(d + "/target.orig")


def gen_up_to_date(d):
    os.makedirs(d + "/src")
    os.makedirs(d + "/target.orig")
    for i in range(100_000):
        data = os.urandom(64)
        put("%s/src/note-%06d.txt" % (d, i), data, OLD + i)
        put("%s/target.orig/note-%06d.txt" % (d, i), data, OLD + i)


def gen_half_stale(d):
    os.makedirs(d + "/src")
    os.makedirs(d + "/target.orig")
    for i in range(10_000):  # older in the target; every 1000th with other letter case
        name = "stale-%05d.dat" % i
        put("%s/src/%s" % (d, name), os.urandom(4096), NEW)
        tname = name.upper() if i % 1000 == 0 else name
        put("%s/target.orig/%s" % (d, tname), os.urandom(4096), OLD)
    for i in range(10_000):  # equal
        data = os.urandom(4096)
        put("%s/src/same-%05d.dat" % (d, i), data, OLD)
        put("%s/target.orig/same-%05d.dat" % (d, i), data, OLD)
    for i in range(1_000):
        put("%s/target.orig/mine-%04d.dat" % (d, i), os.urandom(4096), OLD)
        put("%s/src/new-%04d.dat" % (d, i), os.urandom(4096), NEW)
    # The source is stamped, as the scan's source is: it last received after the target's
    # files were written, so these are routine replacements, not edits made on both sides
    # (those would go to the trash). Stamping it from an empty directory copies nothing.
    os.makedirs(d + "/empty")
    sh("'%s' '%s/empty' '%s/src' >/dev/null" % (PROGRAM, d, d))
    os.rmdir(d + "/empty")


# Trees: 100,000 files in 2,000 directories, 40 at the top with 49 each below them, 50 files
# in every one.
TREE_TOP, TREE_SUB, TREE_FILES = 40, 49, 50


def tree_dirs():
    for a in range(TREE_TOP):
        top = "dir-%02d" % a
        yield top
        for b in range(TREE_SUB):
            yield "%s/sub-%02d" % (top, b)


def gen_tree(d, target, size, newer_every=0):
    """The source tree; with `target` a copy of it as target.orig, the same bytes and times
    except every `newer_every`th file, which is older there with other bytes."""
    os.makedirs(d + "/src")
    os.makedirs(d + "/target.orig")
    i = 0
    for rel in tree_dirs():
        os.makedirs("%s/src/%s" % (d, rel))
        if target:
            os.makedirs("%s/target.orig/%s" % (d, rel))
        for k in range(TREE_FILES):
            name = "%s/file-%02d.txt" % (rel, k)
            data = os.urandom(size)
            put("%s/src/%s" % (d, name), data, NEW if newer_every else OLD + i)
            if target:
                if newer_every and i % newer_every == 0:
                    put("%s/target.orig/%s" % (d, name), os.urandom(size), OLD)
                else:
                    put("%s/target.orig/%s" % (d, name), data, NEW if newer_every else OLD + i)
            i += 1
    for rel in reversed(list(tree_dirs())):  # the directories' times, after their contents
        for side in ("src", "target.orig") if target else ("src",):
            os.utime("%s/%s/%s" % (d, side, rel), (OLD, OLD))
    # The source is stamped, as the scan's source is (see gen_half_stale).
    os.makedirs(d + "/empty")
    sh("'%s' '%s/empty' '%s/src' >/dev/null" % (PROGRAM, d, d))
    os.rmdir(d + "/empty")


def gen_tree_fresh(d):
    gen_tree(d, False, 1024)


def gen_tree_up_to_date(d):
    gen_tree(d, True, 64)


def gen_tree_tenth_newer(d):
    gen_tree(d, True, 1024, newer_every=10)


SCENARIOS = [
    # name, generator, peer the goal is set against, goal ratio, whole tree
    ("fresh-small", gen_fresh_small, "cp", 0.8, False),
    ("fresh-large", gen_fresh_large, "cp", 1.05, False),
    ("up-to-date", gen_up_to_date, "rsync", 0.6, False),
    ("half-stale", gen_half_stale, "rsync", 1.0, False),
    ("tree-fresh", gen_tree_fresh, "rsync", 1.0, True),
    ("tree-up-to-date", gen_tree_up_to_date, "rsync", 0.6, True),
    ("tree-tenth-newer", gen_tree_tenth_newer, "rsync", 1.0, True),
]


def prepare_data(name, gen):
    d = os.path.join(DATA_DIR, name)
    marker = os.path.join(d, ".complete")
    if os.path.exists(marker) and open(marker).read() == DATA_VERSION:
        return d
    shutil.rmtree(d, ignore_errors=True)
    print("generating %s ..." % name, flush=True)
    gen(d)
    with open(marker, "w") as f:
        f.write(DATA_VERSION)
    return d


def commands(d, tree):
    src, tgt = d + "/src", d + "/target"
    if tree:
        # rsync keeps times and modes as ours does; without them it would copy every file again
        # at the next run.
        return {
            "ours": "'%s' --subdirs '%s' '%s' >/dev/null; sync" % (PROGRAM, src, tgt),
            "rsync": "rsync -lptgoD -r --update '%s/' '%s/'; sync" % (src, tgt),
        }
    return {
        "ours": "'%s' '%s' '%s' >/dev/null; sync" % (PROGRAM, src, tgt),
        "cp": "find '%s' -maxdepth 1 -type f -exec cp -pu -t '%s' {} +; sync" % (src, tgt),
        "rsync": "rsync -lptgoD -r --exclude='*/' --update '%s/' '%s/'; sync" % (src, tgt),
    }


def reset(d):
    """Puts the target back as generated (contents, times, names) and flushes the reset."""
    if os.path.isdir(d + "/target"):
        sh("rsync -a --delete '%s/target.orig/' '%s/target/' && sync" % (d, d))
    else:
        sh("cp -a '%s/target.orig' '%s/target' && sync" % (d, d))


def timed(cmd):
    start = time.perf_counter()
    sh(cmd)
    return time.perf_counter() - start


def verify(d, tree):
    """After our run: every source file is in the target (any letter case) with its size and
    modification time; for a tree, in every directory."""
    for rel in (["."] + list(tree_dirs())) if tree else ["."]:
        by_fold = {n.lower(): n for n in os.listdir("%s/target/%s" % (d, rel))}
        for n in os.listdir("%s/src/%s" % (d, rel)):
            if rel == "." and n == "Tarvel.ini":  # the stamp is written anew, not copied
                continue
            s = os.lstat("%s/src/%s/%s" % (d, rel, n))
            if tree and os.path.isdir("%s/src/%s/%s" % (d, rel, n)):
                continue
            t = os.lstat("%s/target/%s/%s" % (d, rel, by_fold[n.lower()]))
            if s.st_size != t.st_size or s.st_mtime_ns != t.st_mtime_ns:
                sys.exit("%s: %s/%s not brought up to date" % (d, rel, n))


def peak_rss_kib(d, tree, src=None, tgt=None):
    reset(d)
    cmd = ["/usr/bin/time", "-v", PROGRAM] + (["--subdirs"] if tree else [])
    cmd += [src or d + "/src", tgt or d + "/target"]
    out = subprocess.run(cmd, capture_output=True, text=True, check=True).stderr
    return int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", out).group(1))


def main():
    ensure_tools()
    build()
    os.makedirs(DATA_DIR, exist_ok=True)
    fs = subprocess.run(["df", "--output=fstype", DATA_DIR], capture_output=True,
                        text=True).stdout.split()[-1]
    if fs == "tmpfs":
        print("warning: %s is on tmpfs; the flush costs nothing there" % DATA_DIR)
    wanted = os.environ.get("SCENARIOS")
    print("runs per command: %d; data in %s (%s)" % (RUNS, DATA_DIR, fs))
    all_met = True
    for name, gen, peer, goal, tree in SCENARIOS:
        if wanted and name not in wanted.split(","):
            continue
        d = prepare_data(name, gen)
        cmds = commands(d, tree)
        # Warm-up of each command, untimed; ours is checked for doing the job.
        for key in cmds:
            reset(d)
            sh(cmds[key])
            if key == "ours":
                verify(d, tree)
        times = {k: [] for k in cmds}
        for i in range(RUNS):
            order = list(cmds) if i % 2 == 0 else list(reversed(list(cmds)))
            for key in order:
                reset(d)
                times[key].append(timed(cmds[key]))
        rss = peak_rss_kib(d, tree)
        print("\n%s" % name)
        for key in cmds:
            print("  %-6s median %8.3f s  (min %.3f, max %.3f)" % (
                key, statistics.median(times[key]), min(times[key]), max(times[key])))
        if tree:
            # The memory goal: no more than an update of the widest directory alone takes.
            widest = "dir-00/sub-00"
            shutil.rmtree(d + "/one-target", ignore_errors=True)
            os.makedirs(d + "/one-target")
            one = peak_rss_kib(d, False, "%s/src/%s" % (d, widest), d + "/one-target")
            met = rss <= one + 1024
            all_met &= met
            print("  ours peak memory %.1f MiB; one directory of %d files alone %.1f MiB"
                  "  goal <= that + 1 MiB: %s" % (rss / 1024, TREE_FILES, one / 1024,
                                                  "met" if met else "NOT met"))
        for other in [k for k in ("cp", "rsync") if k in cmds]:
            ratios = [a / b for a, b in zip(times["ours"], times[other])]
            line = "  ours/%-5s median ratio %.3f  (min %.3f, max %.3f)" % (
                other, statistics.median(ratios), min(ratios), max(ratios))
            if other == peer:
                met = statistics.median(ratios) <= goal
                all_met &= met
                line += "  goal <= %.2f: %s" % (goal, "met" if met else "NOT met")
            print(line)
        if not tree:
            print("  ours peak memory %.1f MiB" % (rss / 1024) + (
                "  goal <= 24 MiB: %s" % ("met" if rss <= 24 * 1024 else "NOT met")
                if name == "up-to-date" else ""))
        if name == "up-to-date":
            all_met &= rss <= 24 * 1024
    print("\nall goals met" if all_met else "\nsome goals not met")
    return 0 if all_met else 1


if __name__ == "__main__":
    sys.exit(main())
