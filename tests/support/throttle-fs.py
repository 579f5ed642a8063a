#!/usr/bin/python3
"""A slow disk: the directory ROOT mounted at MOUNTPOINT through FUSE, every byte read or written
going through one queue at RATE bytes a second, as through a slow USB stick's one channel.

    throttle-fs.py [--rate BYTES_PER_SECOND] [--foreground] ROOT MOUNTPOINT

Returns once the file system is mounted (the daemon stays behind; `umount MOUNTPOINT` ends it).
The kernel keeps no cache of its files (direct_io), so each read reaches the queue again.

The file `.throttle-stats` in the mount's top directory reads "written N\nread M\n": the bytes
that have passed the queue so far, so a test can see how much has reached the "disk".

A disk's own file system with a real page cache goes on top of it: an image file kept here,
attached to a loop device and mounted, writes back at the queue's rate (see throttled_disk.h).
Needs python3-fusepy (Debian's name for the module is `fusepy`).
"""

import argparse
import errno
import os
import threading
import time

import fusepy

STATS = "/.throttle-stats"
STATS_SIZE = 64  # the text is padded to this, so the file has a fixed size


class Throttle:
    """One queue: each transfer waits for those before it, then takes bytes / rate seconds."""

    def __init__(self, rate):
        self.rate = float(rate)
        self.lock = threading.Lock()
        self.free_at = 0.0
        self.written = 0
        self.read = 0

    def take(self, nbytes, writing):
        with self.lock:
            start = max(time.monotonic(), self.free_at)
            self.free_at = start + nbytes / self.rate
            done_at = self.free_at
        delay = done_at - time.monotonic()
        if delay > 0:
            time.sleep(delay)
        with self.lock:
            if writing:
                self.written += nbytes
            else:
                self.read += nbytes

    def text(self):
        with self.lock:
            s = "written %d\nread %d\n" % (self.written, self.read)
        return s.ljust(STATS_SIZE).encode()


class ThrottleFs(fusepy.Operations):
    def __init__(self, root, rate):
        self.root = os.path.realpath(root)
        self.throttle = Throttle(rate)

    def _full(self, path):
        return os.path.join(self.root, path.lstrip("/"))

    def __call__(self, op, path, *args):
        try:
            return super().__call__(op, path, *args)
        except OSError as e:
            raise fusepy.FuseOSError(e.errno or errno.EIO)

    # --- the stats file ---

    def getattr(self, path, fh=None):
        if path == STATS:
            now = time.time()
            return {"st_mode": 0o100444, "st_nlink": 1, "st_size": STATS_SIZE,
                    "st_atime": now, "st_mtime": now, "st_ctime": now}
        st = os.lstat(self._full(path))
        return {key: getattr(st, key) for key in (
            "st_mode", "st_nlink", "st_uid", "st_gid", "st_size", "st_atime", "st_mtime",
            "st_ctime", "st_blocks")}

    def open(self, path, flags):
        if path == STATS:
            return 0
        return os.open(self._full(path), flags)

    def read(self, path, size, offset, fh):
        if path == STATS:
            return self.throttle.text()[offset:offset + size]
        data = os.pread(fh, size, offset)
        self.throttle.take(len(data), False)
        return data

    def write(self, path, data, offset, fh):
        n = os.pwrite(fh, data, offset)
        self.throttle.take(n, True)
        return n

    def release(self, path, fh):
        if path != STATS:
            os.close(fh)
        return 0

    # --- plain pass-through ---

    def readdir(self, path, fh):
        names = [".", ".."] + os.listdir(self._full(path))
        if path == "/":
            names.append(STATS[1:])
        return names

    def create(self, path, mode, fi=None):
        return os.open(self._full(path), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, mode)

    def flush(self, path, fh):
        return 0

    def fsync(self, path, datasync, fh):
        if path != STATS:
            if datasync:
                os.fdatasync(fh)
            else:
                os.fsync(fh)
        return 0

    def truncate(self, path, length, fh=None):
        if fh is not None:
            os.ftruncate(fh, length)
        else:
            os.truncate(self._full(path), length)

    def unlink(self, path):
        os.unlink(self._full(path))

    def mkdir(self, path, mode):
        os.mkdir(self._full(path), mode)

    def rmdir(self, path):
        os.rmdir(self._full(path))

    def rename(self, old, new):
        os.rename(self._full(old), self._full(new))

    def link(self, target, source):
        os.link(self._full(source), self._full(target))

    def symlink(self, target, source):
        os.symlink(source, self._full(target))

    def readlink(self, path):
        return os.readlink(self._full(path))

    def chmod(self, path, mode):
        os.chmod(self._full(path), mode)

    def chown(self, path, uid, gid):
        os.chown(self._full(path), uid, gid)

    def utimens(self, path, times=None):
        os.utime(self._full(path), times)

    def access(self, path, amode):
        if path != STATS and not os.access(self._full(path), amode):
            raise fusepy.FuseOSError(errno.EACCES)

    def statfs(self, path):
        st = os.statvfs(self._full(path))
        return {key: getattr(st, key) for key in (
            "f_bavail", "f_bfree", "f_blocks", "f_bsize", "f_favail", "f_ffree", "f_files",
            "f_flag", "f_frsize", "f_namemax")}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rate", type=float, default=60e6, help="bytes per second")
    parser.add_argument("--foreground", action="store_true")
    parser.add_argument("root")
    parser.add_argument("mountpoint")
    args = parser.parse_args()
    fusepy.FUSE(ThrottleFs(args.root, args.rate), args.mountpoint,
                foreground=args.foreground, nothreads=False, direct_io=True, big_writes=True,
                max_write=1 << 20, fsname="throttle-fs")


if __name__ == "__main__":
    main()
