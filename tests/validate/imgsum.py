#!/usr/bin/env python3
"""Prints a digest of each image file's bytes, one line per file ("DIGEST  PATH").

Two files get the same digest exactly when they hold the same bytes: the
digest covers the length and every 1 MiB block that is not all zero, with its
offset. Only the parts the file system holds data for are read (holes read as
zeros), so a mostly empty image of a gigabyte costs what its data costs: md5sum
of the whole image was most of the time of the end-to-end scripts.
"""
import errno
import hashlib
import os
import sys

BLOCK = 1 << 20
ZERO = bytes(BLOCK)


def data_runs(fd, size):
    """The [first, end) runs of the file that may hold anything but zeros."""
    runs = []
    at = 0
    try:
        while at < size:
            try:
                first = os.lseek(fd, at, os.SEEK_DATA)
            except OSError as e:
                if e.errno == errno.ENXIO:
                    break
                raise
            end = os.lseek(fd, first, os.SEEK_HOLE)
            runs.append((first, end))
            at = end
    except OSError:
        return [(0, size)]
    return runs


def digest(path):
    h = hashlib.md5()
    with open(path, "rb") as f:
        fd = f.fileno()
        size = os.fstat(fd).st_size
        h.update(b"%d\n" % size)
        done = 0
        for first, end in data_runs(fd, size):
            pos = max(done, first - first % BLOCK)
            while pos < end:
                block = os.pread(fd, BLOCK, pos)
                if not block:
                    break
                if block != ZERO[: len(block)]:
                    h.update(b"%d\n" % pos)
                    h.update(block)
                pos += BLOCK
            done = max(done, pos)
    return h.hexdigest()


def main(argv):
    if len(argv) < 2:
        print("usage: imgsum.py FILE...", file=sys.stderr)
        return 2
    rc = 0
    for path in argv[1:]:
        try:
            print(f"{digest(path)}  {path}")
        except OSError as e:
            print(f"imgsum.py: {path}: {e.strerror}", file=sys.stderr)
            rc = 1
    return rc


if __name__ == "__main__":
    sys.exit(main(sys.argv))
