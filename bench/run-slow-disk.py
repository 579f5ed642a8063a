#!/usr/bin/env python3
"""The window's update to and from a slow removable disk.

The disk is an ext4 image on the throttling FUSE pass-through (tests/support/throttle-fs.py),
attached to a loop device: the kernel's page cache in front of it behaves as in front of a USB
stick, and the data reaches the image at RATE bytes a second. `window-scale update` runs the
real window (offscreen) and reports, from the status bar's paints, how long the update went on
after its figures last moved and the longest time the bar went without a paint.

Scenarios: one large file (LARGE_MIB, default 1024) from the computer onto the disk, then the
same file back from the disk (its cache dropped first); SMALL_FILES (default 10,000) files of
16 KiB onto the disk, timed against `cp -p` followed by `sync` in the same run, alternating
for RUNS rounds (default 3).

Run as root (mounts, loop devices). Environment: BUILD_DIR (default build/release), DATA_DIR
(default build/slow-disk-data; a real disk), RATE (default 60e6), LARGE_MIB, SMALL_FILES, RUNS.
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
DATA_DIR = os.path.join(ROOT, os.environ.get("DATA_DIR", "build/slow-disk-data"))
RATE = float(os.environ.get("RATE", "60e6"))
LARGE_MIB = int(os.environ.get("LARGE_MIB", "1024"))
SMALL_FILES = int(os.environ.get("SMALL_FILES", "10000"))
SMALL_BYTES = 16 * 1024
RUNS = max(1, int(os.environ.get("RUNS", "3")))
PROGRAM = os.path.join(BUILD_DIR, "bench", "window-scale")
THROTTLE_FS = os.path.join(ROOT, "tests", "support", "throttle-fs.py")
NEW = 1_650_000_000


def sh(cmd, **kw):
    return subprocess.run(cmd, shell=True, check=True, **kw)


def ensure_tools():
    if os.geteuid() != 0:
        sys.exit("run as root: the slow disk needs mounts and a loop device")
    ok = subprocess.run(["/usr/bin/python3", "-c", "import fusepy"],
                        capture_output=True).returncode == 0
    if not ok:
        sh(os.path.join(ROOT, "scripts", "install-deps.sh") + " test")


def build():
    sh("cmake --preset release -B '%s' >/dev/null" % BUILD_DIR, cwd=ROOT)
    sh("cmake --build '%s' --target window-scale" % BUILD_DIR, cwd=ROOT)


class SlowDisk:
    def __init__(self, base, image_bytes):
        self.back = base + "/back"
        self.fuse = base + "/fuse"
        self.path = base + "/disk"
        self.loop = None
        for d in (self.back, self.fuse, self.path):
            os.makedirs(d, exist_ok=True)
        image = self.back + "/disk.img"
        with open(image, "wb") as f:
            f.truncate(image_bytes)
        sh("mkfs.ext4 -q -F -E lazy_itable_init=1,lazy_journal_init=1,nodiscard '%s'" % image)
        sh("/usr/bin/python3 '%s' --rate %.0f '%s' '%s'" % (THROTTLE_FS, RATE, self.back,
                                                            self.fuse))
        self.loop = subprocess.run(["losetup", "--find", "--show", self.fuse + "/disk.img"],
                                   capture_output=True, text=True, check=True).stdout.strip()
        self.mount()

    def mount(self):
        sh("mount -t ext4 '%s' '%s'" % (self.loop, self.path))

    def drop_cache(self):
        """Unmounted and mounted again: nothing of it is left in the cache."""
        sh("umount '%s'" % self.path)
        self.mount()

    def close(self):
        subprocess.run(["umount", self.path])
        if self.loop:
            subprocess.run(["losetup", "--detach", self.loop])
        subprocess.run(["umount", self.fuse])


def update(workdir, src, dst):
    """Our update of one fresh pair through the window; its figures in seconds."""
    sh("'%s' make-pair '%s' '%s' '%s'" % (PROGRAM, workdir, src, dst))
    sh("sync")
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    out = subprocess.run([PROGRAM, "update", workdir], capture_output=True, text=True, env=env)
    if out.returncode != 0:
        sys.exit("window-scale update failed:\n%s%s" % (out.stdout, out.stderr))

    def figure(name):
        return float(re.search(r"^%s: ([\d.]+)" % name, out.stdout, re.M).group(1)) / 1000

    return {"total": figure("update ms"), "tail": figure("last progress step to end ms"),
            "gap": figure("largest repaint gap ms")}


def check_same(src, dst):
    for n in os.listdir(src):
        if n == "Tarvel.ini":
            continue
        s, t = os.lstat(os.path.join(src, n)), os.lstat(os.path.join(dst, n))
        if s.st_size != t.st_size or s.st_mtime_ns != t.st_mtime_ns:
            sys.exit("%s not brought over" % n)


def make_large(path):
    with open(path, "wb") as f:
        for _ in range(LARGE_MIB):
            f.write(os.urandom(1 << 20))
    os.utime(path, (NEW, NEW))


def make_small(d):
    os.makedirs(d)
    for i in range(SMALL_FILES):
        p = "%s/page-%05d.txt" % (d, i)
        with open(p, "wb") as f:
            f.write(os.urandom(SMALL_BYTES))
        os.utime(p, (NEW, NEW))


def show(name, f):
    print("  %-28s total %7.2f s   last progress step to end %5.2f s   largest repaint gap "
          "%4.0f ms" % (name, f["total"], f["tail"], f["gap"] * 1000), flush=True)


def main():
    ensure_tools()
    build()
    shutil.rmtree(DATA_DIR, ignore_errors=True)
    local = DATA_DIR + "/local"
    os.makedirs(local)
    print("generating %d MiB and %d files of %d KiB ..." % (LARGE_MIB, SMALL_FILES,
                                                            SMALL_BYTES // 1024), flush=True)
    os.makedirs(local + "/large-src")
    make_large(local + "/large-src/image.bin")
    make_small(local + "/small-src")
    image = (LARGE_MIB << 20) + 2 * RUNS * SMALL_FILES * (SMALL_BYTES + 4096) + (512 << 20)
    disk = SlowDisk(DATA_DIR + "/slow", image)
    try:
        print("slow disk: ext4 at %.0f MB/s (%s)\n" % (RATE / 1e6, disk.loop), flush=True)
        print("one file of %d MiB" % LARGE_MIB)
        to = update(DATA_DIR + "/w-large-to", local + "/large-src", disk.path + "/large")
        check_same(local + "/large-src", disk.path + "/large")
        show("computer -> slow disk", to)
        disk.drop_cache()
        back = update(DATA_DIR + "/w-large-from", disk.path + "/large", local + "/large-back")
        check_same(disk.path + "/large", local + "/large-back")
        show("slow disk -> computer", back)

        print("\n%d files of %d KiB, computer -> slow disk" % (SMALL_FILES, SMALL_BYTES // 1024))
        ours, cps = [], []
        for i in range(RUNS):
            for who in (("ours", "cp") if i % 2 == 0 else ("cp", "ours")):
                dst = "%s/small-%s-%d" % (disk.path, who, i)
                if who == "ours":
                    f = update("%s/w-small-%d" % (DATA_DIR, i), local + "/small-src", dst)
                    check_same(local + "/small-src", dst)
                    ours.append(f)
                    show("ours, round %d" % (i + 1), f)
                else:
                    os.makedirs(dst)
                    sh("sync")
                    start = time.perf_counter()
                    sh("cp -p '%s'/* '%s'/ && sync" % (local + "/small-src", dst))
                    cps.append(time.perf_counter() - start)
                    print("  %-28s total %7.2f s" % ("cp -p, sync; round %d" % (i + 1),
                                                      cps[-1]), flush=True)
        ratios = [o["total"] / c for o, c in zip(ours, cps)]
        print("  median: ours %.2f s (last step to end %.2f s, largest gap %.0f ms), "
              "cp + sync %.2f s, ratio %.2f" % (
                  statistics.median(o["total"] for o in ours),
                  statistics.median(o["tail"] for o in ours),
                  max(o["gap"] for o in ours) * 1000, statistics.median(cps),
                  statistics.median(ratios)))
    finally:
        disk.close()
        shutil.rmtree(DATA_DIR, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
