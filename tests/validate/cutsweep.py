#!/usr/bin/env python3
"""Power cuts swept over the program's rewriting roads.

A road is a run of the program (console mode, and for a carried-over queue
the boot-time runner after it) on image disks made here by sfdisk, sgdisk,
mkfs.fat, mkntfs, mtools and ntfs-3g's tools. The run is first made uncut
with the cut harness tracing it (ZELTRIX_CUT_TRACE): that gives its writes in
order and the state it plans. Then, for every sampled write k, the run is
ended just before its k-th write (ZELTRIX_CUT_AT, as at power loss), the
program is started again (at most twice: the road's next starts), and the
outside tools judge the disks:
  - the layout, the volumes' sizes, every file put in before (hashed as
    mtools and ntfscat read it) and the road's own facts (boot-execute list,
    boot store devices, mounted devices, work left in the hand-off file) are
    those before the run or those the run plans, nothing in between;
  - sfdisk -V / sgdisk -v, fsck.fat -n, ntfsfix -n and ntfsresize -i -f are
    clean, and a volume never reaches past its partition;
  - no run says it is done while the state is still the old one.

Groups: fat and ntfs (console moves and resizes), host (a host-folder queue
on GPT), carry-fat and carry-ntfs (a move and a grow of the image Windows'
C: carried over a restart), copy (queued partition copies of FAT32 and NTFS
into free space: of the source's size, larger, smaller).

Sampling: a road of more writes than --limit (160) is swept at about that
many: every write of the first and last ones, the writes around every phase
boundary (where the writes move to another disk, file or region), and an
even spread elsewhere; --full takes every write. A failing point keeps its
folder for the first --keep-failed (3) failures, its logs after that.

Usage: cutsweep.py BINDIR WORKDIR GROUP [--full] [--limit K] [--jobs N] [--road NAME] [--points K,K..]
                   [--keep] [--keep-failed N]
Prints one line per road: writes, points swept and how they ended.
"""
import argparse
import concurrent.futures
import hashlib
import json
import re
import tempfile
import threading
import os
import random
import shutil
import subprocess
import sys
import time
from dataclasses import dataclass, field
from pathlib import Path

CUT_RC = -9  # SIGKILL: the harness's power cut


# ---------------------------------------------------------------- helpers

def sh(cmd, cwd=None, env=None, check=True, timeout=300, stdin=None):
    # Nothing waits for an answer: a tool that asks reads an empty input.
    kw = {"input": stdin} if stdin is not None else {"stdin": subprocess.DEVNULL}
    try:
        r = subprocess.run(cmd, shell=isinstance(cmd, str), cwd=cwd, env=env, capture_output=True, timeout=timeout,
                           **kw)
    except subprocess.TimeoutExpired as e:
        return subprocess.CompletedProcess(cmd, 124, e.stdout or b"", (e.stderr or b"") + b"\n(timed out)")
    if check and r.returncode != 0:
        raise RuntimeError(f"{cmd!r} ended with {r.returncode}:\n{r.stdout.decode(errors='replace')}"
                           f"{r.stderr.decode(errors='replace')}")
    return r


def out_text(r):
    return (r.stdout + r.stderr).decode("utf-8", errors="replace").replace("\r", "")


def seeded_bytes(seed, n):
    return random.Random(seed).randbytes(n)


def sha(data):
    return hashlib.sha256(data).hexdigest()[:16]


def copy_tree(src, dst):
    if dst.exists():
        shutil.rmtree(dst)
    sh(["cp", "-r", "--sparse=always", "--reflink=auto", str(src), str(dst)])


PROGRAMS = ("Zeltrix", "kvzxrun", "cfg.ini", "lang")


def copy_state(src, dst):
    """A point's folder as it stands, without the programs beside it (they
    are linked in again where the folder is used)."""
    copy_tree(src, dst)
    for name in PROGRAMS:
        p = dst / "bin" / name
        if p.is_symlink() or p.is_file():
            p.unlink()
        elif p.is_dir():
            shutil.rmtree(p)


def read_slice(img, start, count, bs):
    with open(img, "rb") as f:
        f.seek(start * bs)
        return f.read(count * bs)


def write_slice_file(img, start, count, bs, out):
    # With holes where the image reads zeros: the judges read the slice of
    # every volume at every point, most of it empty.
    with open(img, "rb") as src, open(out, "wb") as dst:
        src.seek(start * bs)
        left = count * bs
        while left > 0:
            chunk = src.read(min(left, 1 << 20))
            if not chunk:
                break
            if chunk.count(0) == len(chunk):
                dst.seek(len(chunk), os.SEEK_CUR)
            else:
                dst.write(chunk)
            left -= len(chunk)
        dst.truncate()


def table_of(img):
    r = sh(["sfdisk", "-J", str(img)], check=False)
    if r.returncode != 0:
        return None
    t = json.loads(r.stdout)["partitiontable"]
    parts = []
    for p in t.get("partitions", []):
        num = int("".join(ch for ch in p["node"][len(str(img)):] if ch.isdigit()))
        parts.append((num, p["start"], p["size"], p["type"].lower()))
    return {"label": t["label"], "parts": sorted(parts)}


def table_problems(img, label):
    if label == "gpt":
        r = sh(["sgdisk", "-v", str(img)], check=False)
        return [] if b"No problems found" in r.stdout else ["sgdisk -v: " + out_text(r).strip()[-300:]]
    r = sh(["sfdisk", "-V", str(img)], check=False)
    return [] if r.returncode == 0 else ["sfdisk -V: " + out_text(r).strip()[-300:]]


# ---------------------------------------------------------------- volumes

@dataclass
class Volume:
    """A volume the road keeps: its disk, its partition number, its file
    system ("fat" or "ntfs") and the files put in it."""
    disk: int
    part: int
    fs: str
    files: dict = field(default_factory=dict)  # name -> sha of its bytes


def fs_sectors(data, fs):
    """The volume's own size in sectors, from its boot sector."""
    if fs == "ntfs":
        return int.from_bytes(data[0x28:0x30], "little") + 1
    n = int.from_bytes(data[0x13:0x15], "little")
    return n if n else int.from_bytes(data[0x20:0x24], "little")


def fat_problems(part):
    r = sh(["fsck.fat", "-n", str(part)], check=False, timeout=60)
    text = out_text(r)
    bad = r.returncode != 0 or "differences between boot sector" in text or "Dirty bit" in text
    return ["fsck.fat -n: " + text.strip()[-400:]] if bad else []


def ntfs_problems(part):
    probs = []
    r = sh(["ntfsfix", "-n", str(part)], check=False)
    if r.returncode != 0:
        probs.append("ntfsfix -n: " + out_text(r).strip()[-300:])
    r = sh(["ntfsresize", "-i", "-f", "--no-progress-bar", str(part)], check=False)
    if r.returncode != 0:
        probs.append("ntfsresize -i -f: " + out_text(r).strip()[-300:])
    return probs


def fat_read(img, offset, name):
    r = sh(["mtype", "-i", f"{img}@@{offset}", "::/" + name], check=False,
           env=dict(os.environ, MTOOLS_SKIP_CHECK="1"))
    return r.stdout if r.returncode == 0 else None


def ntfs_read(part, name):
    r = sh(["ntfscat", "-f", str(part), name], check=False)
    return r.stdout if r.returncode == 0 else None


def volume_facts(vol, img, bs, table, scratch):
    """(state, problems) of one volume where the table puts it now."""
    ent = [p for p in (table["parts"] if table else []) if p[0] == vol.part]
    if not ent:
        return {"extent": None}, [f"partition {vol.part} of disk {vol.disk} is gone"]
    _, start, size, _ = ent[0]
    boot = read_slice(img, start, 1, bs)
    n = fs_sectors(boot, vol.fs)
    state = {"extent": (start, size), "fs_sectors": n}
    probs = []
    if n > size or n <= 0:
        return state, [f"the {vol.fs} volume at {start} says {n} sectors, its partition {size}"]
    part = scratch / f"d{vol.disk}p{vol.part}.bin"
    write_slice_file(img, start, size, bs, part)
    if vol.fs == "fat":
        probs += fat_problems(part)
    else:
        probs += ntfs_problems(part)
    for name, want in sorted(vol.files.items()):
        data = fat_read(img, start * bs, name) if vol.fs == "fat" else ntfs_read(part, name)
        if data is None or sha(data) != want:
            probs.append(f"{name} reads back {'nothing' if data is None else 'other bytes'}")
    part.unlink()
    return state, probs


def fill_fat(img, offset, files, scratch):
    """Puts the seeded files on a FAT volume (folders made on the way)."""
    made = set()
    out = {}
    for i, (name, size) in enumerate(files):
        parts = name.split("/")
        for d in range(1, len(parts)):
            folder = "/".join(parts[:d])
            if folder not in made:
                sh(["mmd", "-i", f"{img}@@{offset}", "::/" + folder])
                made.add(folder)
        data = seeded_bytes(i + 1, size)
        src = scratch / "content.bin"
        src.write_bytes(data)
        sh(["mcopy", "-i", f"{img}@@{offset}", str(src), "::/" + name])
        out[name] = sha(data)
    return out


def fill_ntfs(part, files, scratch):
    out = {}
    for i, (name, size) in enumerate(files):
        data = seeded_bytes(i + 1, size)
        src = scratch / "content.bin"
        src.write_bytes(data)
        sh(["ntfscp", "-q", "-f", str(part), str(src), name])
        out[name] = sha(data)
    return out


FAT_FILES = [
    ("big.bin", 3 << 20),
    ("A file with a long name.bin", 700000),
    ("folder/Another long name in a folder.dat", 40000),
    ("folder/small.txt", 1500),
    ("empty.txt", 0),
    ("odd.bin", 123457),
]
NTFS_FILES = [
    ("big.bin", 3 << 20),
    ("A file with a long name.bin", 700000),
    ("small.txt", 1500),
    ("empty.txt", 0),
    ("odd.bin", 123457),
]


def make_volume(img, start, sectors, fs, label, bs=512):
    """Formats [start, +sectors) of img and returns the files put in it."""
    scratch = Path(img).parent
    if fs == "fat":
        sh(["mkfs.fat", "-F", "32", "-s", "1", "-n", label, "-S", str(bs), "-h", str(start),
            "--offset", str(start), str(img), str(sectors * bs // 1024)])
        return fill_fat(img, start * bs, FAT_FILES, scratch)
    part = scratch / "vol.bin"
    sh(["truncate", "-s", str(sectors * bs), str(part)])
    sh(["mkntfs", "-q", "-F", "-Q", "-L", label, "-s", str(bs), "-p", str(start), "-H", "255", "-S", "63",
        str(part)])
    files = fill_ntfs(part, NTFS_FILES, scratch)
    sh(["dd", f"if={part}", f"of={img}", f"bs={bs}", f"seek={start}", "conv=notrunc,sparse", "status=none"])
    part.unlink()
    return files


# ---------------------------------------------------------------- roads

@dataclass
class Step:
    program: str  # "zeltrix" or "kvzxrun"
    args: list = field(default_factory=list)
    ok: tuple = (0,)  # the exit codes of an uncut run that did its work


@dataclass
class Road:
    name: str
    make: object                 # make(dir) -> list of Volume; builds the images in dir
    disks: list                  # image names, disk 0 first ("name?opts" allowed)
    steps: list                  # the run that is cut
    recover: list                # the next starts after a cut
    env: dict = field(default_factory=dict)   # extra environment, "{dir}" for the point's folder
    facts: object = None         # facts(dir, volumes) -> (state, problems) beyond the disks'
    expect: object = None        # expect(before, planned) -> problem text or None
    carried: str = ""            # a queue carried over a restart on the image Windows of this file system
    # Also cut as a disk's write cache can: the writes to a disk since its
    # last flush are lost but the newest (see reordered points in sweep).
    reorder: bool = False


def disk_facts(road, d, volumes):
    state, probs = {}, []
    scratch = d / "scratch"
    scratch.mkdir(exist_ok=True)
    tables = {}
    for i, entry in enumerate(road.disks):
        name, _, opts = entry.partition("?")
        img = d / name
        t = table_of(img)
        tables[i] = t
        state[f"table{i}"] = t["parts"] if t else None
        if t is None:
            probs.append(f"disk {i} has no table sfdisk reads")
            continue
        probs += table_problems(img, t["label"])
    for v in volumes:
        name, _, opts = road.disks[v.disk].partition("?")
        bs = 4096 if "sector=4096" in opts else 512
        s, p = volume_facts(v, d / name, bs, tables.get(v.disk), scratch)
        state[f"vol{v.disk}.{v.part}"] = s
        probs += p
    if road.facts:
        s, p = road.facts(d, volumes)
        state.update(s)
        probs += p
    shutil.rmtree(scratch, ignore_errors=True)
    return state, probs


class Runner:
    def __init__(self, bindir, road):
        self.bindir = Path(bindir)
        self.road = road

    def env(self, d, extra=None):
        e = dict(os.environ)
        for k in ("ZELTRIX_CUT_AT", "ZELTRIX_CUT_TRACE", "ZELTRIX_SYSTEM", "ZELTRIX_WINDOWS", "ZELTRIX_LETTERS"):
            e.pop(k, None)
        disks = []
        for entry in self.road.disks:
            name, sep, opts = entry.partition("?")
            disks.append(str(d / name) + sep + opts)
        e["ZELTRIX_DISKS"] = ";".join(disks)
        for k, v in self.road.env.items():
            e[k] = v.replace("{dir}", str(d))
        e["ASAN_OPTIONS"] = e.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
        if extra:
            e.update(extra)
        return e

    def prog(self, d, step):
        # Each point has its own program folder: the log and anything kept
        # beside the program stay with it.
        pdir = d / "bin"
        pdir.mkdir(exist_ok=True)
        for name in ("Zeltrix", "kvzxrun"):
            if not (pdir / name).exists():
                try:
                    os.link(self.bindir / name, pdir / name)
                except OSError:
                    shutil.copy2(self.bindir / name, pdir / name)
        for name in ("cfg.ini", "lang"):
            if not (pdir / name).is_symlink():
                os.symlink(self.bindir / name, pdir / name)
        # The log stays beside the point's own program.
        exe = pdir / ("Zeltrix" if step.program == "zeltrix" else "kvzxrun")
        return [str(exe)] + list(step.args)

    def run(self, d, step, extra=None):
        r = sh(self.prog(d, step), cwd=d, env=self.env(d, extra), check=False)
        return r.returncode, out_text(r)


def sample(trace, full, limit=160):
    """The cut points of a run of len(trace) writes: all of them when --full
    or when there are no more than limit; else about limit of them: every
    point of the first and last writes, the points around each phase
    boundary (where the writes move to another disk, file or region), and
    an even spread of the rest. The writes of undo logs go with the writes
    they keep (one record before each), so they mark no phase of their own."""
    n = len(trace)
    if full or n <= limit:
        return list(range(1, n + 1))
    edge = min(64, max(4, limit // 5))
    must = set(range(1, edge + 1)) | set(range(n - edge + 1, n + 1))
    bounds = set()
    prev = None
    for i, w in enumerate(trace, 1):
        kind, target, off, size = w
        if target.endswith(".undo"):
            continue
        if prev is None or (kind, target) != prev[:2] or (kind == "disk" and abs(off - prev[2]) > (1 << 20)):
            bounds |= {i - 1, i, i + 1}
        prev = (kind, target, off + size)
    bounds = sorted(p for p in bounds - must if 1 <= p <= n)
    room = max(0, limit - len(must))
    if len(bounds) > room:
        step = len(bounds) / max(1, room)
        bounds = [bounds[int(i * step)] for i in range(room)]
    pts = must | set(bounds)
    rest = [p for p in range(1, n + 1) if p not in pts]
    need = min(len(rest), limit - len(pts))
    if need > 0:
        step = len(rest) / need
        pts |= {rest[int(i * step)] for i in range(need)}
    return sorted(pts)


def read_trace(path):
    out = []
    if path.exists():
        for line in path.read_text(errors="replace").splitlines():
            f = line.split(" ")
            if len(f) >= 5:
                out.append((f[1], f[2], int(f[3]), int(f[4])))
    return out


def read_flushes(path):
    """The flushes of a traced run: (writes before it, kind, target)."""
    out = []
    if path.exists():
        for line in path.read_text(errors="replace").splitlines():
            f = line.split(" ")
            if len(f) == 4 and f[1] == "flush":
                out.append((int(f[0]), f[2], f[3]))
    return out


def reorder_points(trace, flushes, candidates):
    """The reordered cut points among candidates: k is one when write k-1
    went to a disk that has had writes since its last flush before it (those
    are the writes a cut could lose while write k-1 landed), or when write
    k-1 renamed or deleted a file (a journal that goes or is replaced) while
    a disk had writes since its last flush: the file system of the journal
    can keep that while the disk's cache loses them. For each, the writes
    lost."""
    out = {}
    for k in candidates:
        if k < 3 or k - 1 > len(trace):
            continue
        kind, target = trace[k - 2][0], trace[k - 2][1]
        if kind == "disk":
            targets = [target]
        elif kind in ("delete", "rename"):
            targets = sorted({t for fk, t, _, _ in trace[:k - 2] if fk == "disk"})
        else:
            continue
        lost = []
        for t in targets:
            last = max([n for n, fk, ft in flushes if (fk, ft) == ("disk", t) and n <= k - 2], default=0)
            lost += [j for j in range(last + 1, k - 1) if trace[j - 1][:2] == ("disk", t)]
        if lost:
            out[k] = sorted(lost)
    return out


def keep_logs_only(d, rw, k):
    """What a failing point beyond the first few keeps: its program's logs."""
    logs = d / "bin" / "log"
    if logs.is_dir():
        shutil.copytree(logs, rw / f"p{k}-log", dirs_exist_ok=True)
    shutil.rmtree(d, ignore_errors=True)


def sweep(road, bindir, work, jobs, full, only_points, keep, limit=160, keep_failed=3):
    rw = work / road.name
    if rw.exists():
        shutil.rmtree(rw)
    base = rw / "base"
    base.mkdir(parents=True)
    volumes = road.make(base)
    runner = Runner(bindir, road)
    before, probs = disk_facts(road, base, volumes)
    if probs:
        return road.name, [f"the images as made are not clean: {probs}"], None

    # The uncut run, traced step by step.
    ref = rw / "ref"
    copy_tree(base, ref)
    counts, traces, logs, flushes = [], [], [], []
    # What each step but the last leaves: a point cut in a later step starts
    # from there, as if the steps before it had run again.
    after = []
    for i, step in enumerate(road.steps):
        tpath = rw / f"trace{i}.txt"
        rc, text = runner.run(ref, step, {"ZELTRIX_CUT_TRACE": str(tpath)})
        t = read_trace(tpath)
        flushes += [(n + len(traces), kind, target) for n, kind, target in read_flushes(tpath)]
        counts.append(len(t))
        traces += t
        logs.append(f"step {i} ({step.program} {' '.join(step.args)}): rc {rc}\n{text}")
        if rc not in step.ok:
            return road.name, [f"the uncut run failed:\n" + "\n".join(logs)], None
        if i + 1 < len(road.steps):
            after.append(rw / f"after{i}")
            copy_state(ref, after[-1])
    planned, probs = disk_facts(road, ref, volumes)
    if probs:
        return road.name, [f"the uncut run leaves problems: {probs}\n" + "\n".join(logs)], None
    if planned == before:
        return road.name, ["the uncut run changed nothing\n" + "\n".join(logs)], None
    if road.expect:
        why = road.expect(before, planned)
        if why:
            return road.name, [f"the uncut run: {why}\n" + "\n".join(logs)], None
    if not keep:
        shutil.rmtree(ref)

    points = only_points or sample(traces, full, limit)
    kept = {"failed": 0}
    kept_lock = threading.Lock()

    def one(k):
        d = rw / f"p{k}"
        # Which step the k-th write falls in; the steps before it ran uncut.
        left, si = k, 0
        while si < len(counts) and left > counts[si]:
            left -= counts[si]
            si += 1
        copy_tree(after[si - 1] if si else base, d)
        notes = [(f"step{i} (as uncut)", 0, "") for i in range(si)]
        rc, text = runner.run(d, road.steps[si], {"ZELTRIX_CUT_AT": str(left)})
        notes.append((f"step{si} cut", rc, text))
        if rc != CUT_RC:
            return k, "bad", f"step {si} was not cut at its write {left} (rc {rc}):\n{text}", notes
        return judge(k, d, si, notes)

    def judge(k, d, si, notes):
        for j, step in enumerate(road.recover):
            rc, text = runner.run(d, step)
            notes.append((f"start{j + 1}", rc, text))
        state, probs = disk_facts(road, d, volumes)
        end = "planned" if state == planned else "before" if state == before else None
        if end is None:
            diff = {key: (before.get(key), planned.get(key), state.get(key))
                    for key in set(state) | set(planned) if state.get(key) != planned.get(key)}
            probs.append(f"neither the old state nor the planned one: (before, planned, now) {diff}")
        if end == "before":
            for tag, rc, text in notes[si + 1:]:
                if rc == 0 and ("is finished" in text or "Nothing is left to run" in text):
                    probs.append(f"{tag} reports success but the work is not done")
        if not probs and not keep:
            shutil.rmtree(d)
        elif probs and not keep:
            # A red sweep must not fill the disk: the first few failing
            # points keep their folders, the others their logs.
            with kept_lock:
                kept["failed"] += 1
                whole = kept["failed"] <= keep_failed
            if whole:
                probs.append(f"(its folder is kept: {d})")
            else:
                keep_logs_only(d, rw, k)
                probs.append(f"(its logs are kept: {rw / f'p{k}-log'})")
        return k, ("bad" if probs else end), "\n".join(probs), notes

    def image_of(target):
        return road.disks[int(target)].partition("?")[0]

    def copy_range(src, dst, off, size):
        with open(src, "rb") as f:
            f.seek(off)
            data = f.read(size)
        with open(dst, "r+b") as f:
            f.seek(off)
            f.write(data)

    def one_reordered(k):
        # The run cut before write k, and then what a disk cache could have
        # dropped at that moment undone: the writes to write k-1's disk since
        # its last flush, but write k-1 itself, are as the run found them
        # (taken from the run cut after the last of the flushed writes).
        lost = reorders[k]
        tag = f"{k}~"
        d, dflushed = rw / f"p{k}r", rw / f"p{k}f"
        copy_tree(base, d)
        copy_tree(base, dflushed)
        notes = []
        for where, at in ((d, k), (dflushed, lost[0])):
            rc, text = runner.run(where, road.steps[0], {"ZELTRIX_CUT_AT": str(at)})
            notes.append((f"step0 cut at {at}", rc, text))
            if rc != CUT_RC:
                shutil.rmtree(dflushed, ignore_errors=True)
                return tag, "bad", f"the run was not cut at its write {at} (rc {rc}):\n{text}", notes
        kind, target, off, size = traces[k - 2]
        if kind == "disk":
            with open(d / image_of(target), "rb") as f:
                f.seek(off)
                newest = f.read(size)
        for j in lost:
            _, lt, loff, lsize = traces[j - 1]
            copy_range(dflushed / image_of(lt), d / image_of(lt), loff, lsize)
        if kind == "disk":
            with open(d / image_of(target), "r+b") as f:
                f.seek(off)
                f.write(newest)
        shutil.rmtree(dflushed, ignore_errors=True)
        _, end, why, notes = judge(k, d, 1, notes)
        return tag, end, why, notes

    reorders = {}
    if road.reorder and len(road.steps) == 1:
        reorders = reorder_points(traces, flushes, only_points or sample(traces, full, limit))

    results = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for r in pool.map(one, points):
            results.append(r)
        for r in pool.map(one_reordered, sorted(reorders)):
            results.append(r)
    fails = []
    for k, end, why, notes in results:
        if end == "bad":
            if isinstance(k, str):
                n = int(k[:-1])
                lost = reorders[n]
                w = traces[n - 2]
                fails.append(f"cut before write {n} with writes {lost[0]}-{lost[-1]} of its disk lost but write "
                             f"{n - 1} ({w[0]} {w[1]} @{w[2]} +{w[3]}) landed: {why}")
                continue
            w = traces[k - 1]
            runs = "\n".join(f"  [{tag} rc {rc}] " + text.strip().replace("\n", "\n    ")[-600:]
                             for tag, rc, text in notes)
            fails.append(f"cut before write {k} ({w[0]} {w[1]} @{w[2]} +{w[3]}): {why}\n{runs}")
    summary = {
        "writes": len(traces),
        "per_step": counts,
        "swept": len(results),
        "before": sum(1 for r in results if r[1] == "before"),
        "planned": sum(1 for r in results if r[1] == "planned"),
        "bad": sum(1 for r in results if r[1] == "bad"),
        "reordered": len(reorders),
        "flushes": len(flushes),
    }
    return road.name, fails, summary


# ---------------------------------------------------------------- the roads

def plain_disk(table, vols, size_mib=256):
    """make(dir): disk 0 from an sfdisk script (or "gpt:" and sgdisk
    arguments), each (partition number, fs) of vols formatted and filled."""
    def make(d):
        img = d / "d0.img"
        sh(["truncate", "-s", f"{size_mib}M", str(img)])
        if table.startswith("gpt:"):
            sh(["sgdisk"] + table[4:].split() + [str(img)])
        else:
            sh(["sfdisk", "-q", str(img)], stdin=table.encode())
        t = table_of(img)
        out = []
        for num, fs in vols:
            _, start, size, _ = [p for p in t["parts"] if p[0] == num][0]
            out.append(Volume(0, num, fs, make_volume(img, start, size, fs, f"VOL{num}")))
        return out
    return make


# Two volumes of 64 MiB with room around them: the first at 2048, the second
# at 327680 (160 MiB), 256 MiB disk.
TWO = "label: dos\nstart=2048, size=131072, type=7\nstart=327680, size=131072, type=c\n"
TWO_FAT = "label: dos\nstart=2048, size=131072, type=c\nstart=327680, size=131072, type=7\n"


def console_road(name, table, vols, args, size_mib=256, reorder=False):
    return Road(name=name, make=plain_disk(table, vols, size_mib), disks=["d0.img"],
                steps=[Step("zeltrix", ["/hd:0"] + args + ["/q"])],
                recover=[Step("zeltrix", ["/list"]), Step("zeltrix", ["/list"])], reorder=reorder)


def fat_roads():
    return [
        # The cylinder fit grows the volume while it moves.
        console_road("fat32-move-right-near", TWO, [(2, "fat")], ["/move:1", "/right:8"]),
        console_road("fat32-move-left-near", TWO, [(2, "fat")], ["/move:1", "/left:8"]),
        # The plain copy: its data is on the disk before the table names it.
        console_road("fat32-move-right-far", TWO_FAT, [(1, "fat")], ["/move:0", "/right:80"], reorder=True),
        console_road("fat32-move-left-far", TWO, [(2, "fat")], ["/move:1", "/left:80"], reorder=True),
        # Less than the used data: the quick mover's road.
        console_road("fat32-move-right-overlap", TWO_FAT, [(1, "fat")], ["/move:0", "/right:1"]),
        console_road("fat32-move-left-overlap", TWO, [(2, "fat")], ["/move:1", "/left:1"]),
        console_road("fat32-shrink", TWO, [(2, "fat")], ["/resize:1", "/reduce-right:16"]),
        console_road("fat32-grow", TWO, [(2, "fat")], ["/resize:1", "/extend:16"]),
    ]


def ntfs_roads():
    return [
        # The journaled copy and the plain one: each orders its data before
        # the table that names it by flushes, and runs of the journal's
        # pieces by one flush each.
        console_road("ntfs-move-right-near", TWO, [(1, "ntfs")], ["/move:0", "/right:8"], reorder=True),
        console_road("ntfs-move-left-near", TWO_FAT, [(2, "ntfs")], ["/move:1", "/left:8"], reorder=True),
        console_road("ntfs-move-right-far", TWO, [(1, "ntfs")], ["/move:0", "/right:80"], reorder=True),
        console_road("ntfs-move-left-far", TWO_FAT, [(2, "ntfs")], ["/move:1", "/left:80"], reorder=True),
        # Less than the used data: the quick mover's road, which orders its
        # writes by flushes alone (it keeps no journal).
        console_road("ntfs-move-right-overlap", TWO, [(1, "ntfs")], ["/move:0", "/right:1"], reorder=True),
        console_road("ntfs-move-left-overlap", TWO_FAT, [(2, "ntfs")], ["/move:1", "/left:1"], reorder=True),
        console_road("ntfs-shrink", TWO, [(1, "ntfs")], ["/resize:0", "/reduce-right:16"]),
        # Down to 24 MiB: the files beyond move (big.bin among them), the
        # mirror moves too, and the bitmap marks their new clusters first.
        console_road("ntfs-shrink-far", TWO, [(1, "ntfs")], ["/resize:0", "/reduce-right:40"]),
        console_road("ntfs-grow", TWO, [(1, "ntfs")], ["/resize:0", "/extend:16"]),
    ]


# ---------------------------------------------------------------- the image Windows

WIN_SIG = "5eed0042"
SYS_START, SYS_SECTORS = 2048, 32768          # FAT16 system partition, active
WIN_START, WIN_SECTORS = 36864, 131072        # the Windows volume (C:), 64 MiB
# Our boot-time program's files, and the system files by which a Windows
# folder is known (stand-ins).
KVZX_FILES = ("Windows/kvzx.exe", "Windows/System32/kvzx.sys", "Windows/bootstat.dat",
              "Windows/System32/kernel32.dll", "Windows/System32/user32.dll", "Windows/System32/gdi32.dll",
              "Windows/System32/ntoskrnl.exe")


def put_file(img, offset, fs, part, src, dest):
    if fs == "fat":
        sh(["mcopy", "-o", "-i", f"{img}@@{offset}", str(src), "::/" + dest])
    else:
        sh(["ntfscp", "-q", "-f", str(part), str(src), dest])


def windows_disk(fs, winfiles):
    """make(dir): an MBR disk holding a running Windows on image disks: an
    active FAT16 system partition with the boot store, the Windows volume
    (FAT32 or NTFS) with its SYSTEM hive, our boot-time program's files and
    the seeded files."""
    def make(d):
        img = d / "d0.img"
        sh(["truncate", "-s", "256M", str(img)])
        sh(["sfdisk", "-q", str(img)], stdin=(
            f"label: dos\nlabel-id: 0x{WIN_SIG}\nstart={SYS_START}, size={SYS_SECTORS}, type=6, bootable\n"
            f"start={WIN_START}, size={WIN_SECTORS}, type={'c' if fs == 'fat' else '7'}\n").encode())
        sh(["mkfs.fat", "-F", "16", "-n", "SYSTEM", "-h", str(SYS_START), "--offset", str(SYS_START), str(img),
            str(SYS_SECTORS // 2)])
        hives = d / "hives"
        hives.mkdir()
        sh([str(winfiles), str(hives), "mbr", WIN_SIG, str(SYS_START), str(WIN_START)])
        sys_off = SYS_START * 512
        sh(["mmd", "-i", f"{img}@@{sys_off}", "::/Boot"])
        sh(["mcopy", "-i", f"{img}@@{sys_off}", str(hives / "BCD"), "::/Boot/BCD"])
        stand = d / "stand-in"
        stand.write_bytes(b"stand-in")
        sh(["mcopy", "-i", f"{img}@@{sys_off}", str(stand), "::/bootmgr"])
        files = make_volume(img, WIN_START, WIN_SECTORS, fs, "WIN")
        part = d / "win.bin"
        off = WIN_START * 512
        folders = ["Windows", "Windows/System32", "Windows/System32/config"]
        if fs == "fat":
            sh(["mmd", "-i", f"{img}@@{off}"] + ["::/" + f for f in folders])
        else:
            write_slice_file(img, WIN_START, WIN_SECTORS, 512, part)
            sh([str(winfiles), "--folders", str(part)] + folders)
        for src, dest in ((hives / "SYSTEM", "Windows/System32/config/SYSTEM"),
                          (hives / "ntdll.dll", "Windows/System32/ntdll.dll")):
            put_file(img, off, fs, part, src, dest)
        for dest in KVZX_FILES:
            put_file(img, off, fs, part, stand, dest)
        if fs == "ntfs":
            sh(["dd", f"if={part}", f"of={img}", "bs=512", f"seek={WIN_START}", "conv=notrunc,sparse",
                "status=none"])
            part.unlink()
        shutil.rmtree(hives)
        stand.unlink()
        return [Volume(0, 1, "fat"), Volume(0, 2, fs, files)]
    return make


def read_win_file(d, fs, name):
    """A file of the Windows volume where the table puts it now."""
    img = d / "d0.img"
    t = table_of(img)
    ent = [p for p in (t["parts"] if t else []) if p[0] == 2]
    if not ent:
        return None
    start, size = ent[0][1], ent[0][2]
    if fs == "fat":
        return fat_read(img, start * 512, name)
    part = d / "scratch" / "winread.bin"
    write_slice_file(img, start, size, 512, part)
    data = ntfs_read(part, name)
    part.unlink()
    return data


def hive_values(data, key):
    """The values of one key of a hive, as hivexregedit exports them."""
    if data is None:
        return None
    path = Path(tempfile.mkdtemp()) / "hive"
    path.write_bytes(data)
    r = sh(["hivexregedit", "--export", str(path), key], check=False)
    shutil.rmtree(path.parent)
    return out_text(r) if r.returncode == 0 else None


def windows_facts(fs):
    def facts(d, volumes):
        state, probs = {}, []
        (d / "scratch").mkdir(exist_ok=True)
        img = d / "d0.img"
        t = table_of(img)
        starts = {p[1] for p in (t["parts"] if t else [])}
        hive = read_win_file(d, fs, "Windows/System32/config/SYSTEM")
        boot = hive_values(hive, "\\ControlSet001\\Control\\Session Manager")
        if boot is None:
            probs.append("the SYSTEM hive cannot be read")
        else:
            entries = re.search(r'"BootExecute"=hex\(7\):([0-9a-f,]*)', boot.replace("\\\n  ", ""))
            raw = bytes(int(x, 16) for x in entries.group(1).split(",") if x) if entries else b""
            state["bootexecute"] = [x for x in raw.decode("utf-16-le", errors="replace").split("\0") if x]
        mounted = hive_values(hive, "\\MountedDevices")
        m = re.search(r'"\\\\DosDevices\\\\C:"=hex\(3\):([0-9a-f,]*)', (mounted or "").replace("\\\n  ", ""))
        if m:
            raw = bytes(int(x, 16) for x in m.group(1).split(",") if x)
            state["mounted_c"] = int.from_bytes(raw[4:12], "little") // 512 if len(raw) == 12 else raw.hex()
            if state["mounted_c"] not in starts:
                probs.append(f"MountedDevices names C: at {state['mounted_c']}, where no partition starts")
        else:
            probs.append("MountedDevices has no C: value")
        store = fat_read(img, SYS_START * 512, "Boot/BCD")
        text = hive_values(store, "\\Objects")
        if text is None:
            probs.append("the boot store cannot be read")
        else:
            text = text.replace("\\\n  ", "")
            devs = {}
            for key, val in re.findall(r'\[\\Objects\\(\{[^}]*\})\\Elements\\(?:11000001|21000001)\]\n"Element"=hex\(3\):([0-9a-f,]*)', text):
                raw = bytes(int(x, 16) for x in val.split(",") if x)
                off = int.from_bytes(raw[32:40], "little") // 512
                devs.setdefault(key, set()).add(off)
                if off not in starts:
                    probs.append(f"the store's object {key} names a partition at {off}, where none starts")
            state["store"] = sorted((k, sorted(v)) for k, v in devs.items())
        handoff = read_win_file(d, fs, "Windows/kvzx.ini")
        pending = False
        if handoff:
            first = handoff.decode("utf-16-le", errors="replace").split("\r\n")[0]
            pending = first != "Pointer=0;"
        state["pending"] = pending
        if "bootexecute" in state and ("kvzx" in state["bootexecute"]) != pending:
            probs.append(f"the boot-execute list {state['bootexecute']} while work is {'' if pending else 'not '}left")
        for name in ("Windows/System32/config/SYSTEM", "Windows/kvzx.ini"):
            for ext in (".zxold", ".zxnew", ".zxtmp"):
                if read_win_file(d, fs, name + ext) is not None:
                    probs.append(f"{name}{ext} is left on the volume")
        for ext in (".zxold", ".zxnew", ".zxtmp"):
            if fat_read(img, SYS_START * 512, "Boot/BCD" + ext) is not None:
                probs.append(f"Boot/BCD{ext} is left on the system partition")
        return state, probs
    return facts


def carried_road(name, fs, args, winfiles):
    return Road(name=name, make=windows_disk(fs, winfiles), disks=["d0.img"],
                steps=[Step("zeltrix", ["/hd:0"] + args + ["/q"], ok=(0, 1)), Step("kvzxrun", [])],
                recover=[Step("kvzxrun", []), Step("kvzxrun", [])],
                env={"ZELTRIX_SYSTEM": "disk:0:part:2;boot=disk:0:part:1"},
                facts=windows_facts(fs), carried=fs)


def carry_roads(fs, bindir):
    winfiles = Path(bindir) / "zx-winfiles"
    return [
        carried_road(f"carry-{fs}-move", fs, ["/move:1", "/right:5"], winfiles),
        carried_road(f"carry-{fs}-grow", fs, ["/resize:1", "/extend:16"], winfiles),
    ]


def multi_sz(items):
    raw = "".join(x + "\0" for x in items).encode("utf-16-le") + b"\0\0"
    return "hex(7):" + ",".join(f"{b:02x}" for b in raw)


def hive_disk(winfiles):
    """make(dir): the image Windows (FAT32 C:) with a queue carried over to
    the boot-time runner, our entry first in the boot-execute list of its
    SYSTEM hive. The one record (BitLocker turned off, which nothing before
    Windows runs) is passed: what the runner writes is the hand-off file's
    pointer and the hive's write-back without our entry."""
    windows = windows_disk("fat", winfiles)

    def make(d):
        volumes = windows(d)
        img = d / "d0.img"
        win = f"{img}@@{WIN_START * 512}"
        hive = d / "SYSTEM"
        sh(["mcopy", "-i", win, "::/Windows/System32/config/SYSTEM", str(hive)])
        reg = d / "entry.reg"
        reg.write_text("Windows Registry Editor Version 5.00\n\n"
                       "[HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001\\Control\\Session Manager]\n"
                       f'"BootExecute"={multi_sz(["kvzx", "autocheck autochk *"])}\n')
        sh(["hivexregedit", "--merge", "--prefix", "HKEY_LOCAL_MACHINE\\SYSTEM", str(hive), str(reg)])
        sh(["mcopy", "-o", "-i", win, str(hive), "::/Windows/System32/config/SYSTEM"])
        lines = ["Pointer=1;", f"DiskIndex=0;PartitionCount=2;DiskSign={WIN_SIG};", "",
                 f"Operation=31;DiskIndex=0;StartSector={WIN_START};DriveLetter=C;"]
        handoff = d / "kvzx.ini"
        handoff.write_bytes("".join(x + "\r\n" for x in lines).encode("utf-16-le"))
        sh(["mcopy", "-i", win, str(handoff), "::/Windows/kvzx.ini"])
        for f in (hive, reg, handoff):
            f.unlink()
        return volumes
    return make


def hive_roads(bindir):
    return [Road(name="carry-fat-hive", make=hive_disk(Path(bindir) / "zx-winfiles"), disks=["d0.img"],
                 steps=[Step("kvzxrun", [])], recover=[Step("kvzxrun", []), Step("kvzxrun", [])],
                 env={"ZELTRIX_SYSTEM": "disk:0:part:2;boot=disk:0:part:1"}, facts=windows_facts("fat"),
                 carried="fat")]


# ---------------------------------------------------------------- the host folder's queue

HOST_GUID = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"
HOST_SIGN = "DiskSign=0a1b2c3d4e5f607100000082000000c6;DiskGuid=3d2c1b0a5f4e71608293a4b5c6d7e8f9;"


def host_disk(d):
    """A GPT disk with two FAT32 volumes holding files, and room behind
    them; the hand-off file in a host folder standing in for the Windows
    folder: create a FAT32 volume in the room, format the first volume,
    delete the second."""
    img = d / "d0.img"
    sh(["truncate", "-s", "256M", str(img)])
    sh(["sgdisk", "-o", "-U", HOST_GUID, "-n1:2048:+40M", "-t1:0700", "-n2:83968:+40M", "-t2:0700", str(img)])
    for num, start in ((1, 2048), (2, 83968)):
        make_volume(img, start, 81920, "fat", f"VOL{num}")
    win = d / "Windows"
    win.mkdir()
    lines = ["Pointer=1;", "DiskIndex=0;PartitionCount=2;" + HOST_SIGN, "",
             "Operation=0;DiskIndex=0;StartSector=167936;TotalSector=100001;IsPrimary=1;DriveLetter=*;"
             "Label=NEWVOL;FileSysType=0;ClusterSize=0;SSD=2048;exClusterSize=0;",
             "Operation=1;DiskIndex=0;StartSector=2048;Label=CARRIED;FileSysType=0;ClusterSize=0;exClusterSize=0;",
             "Operation=2;DiskIndex=0;StartSector=83968;IsErase=0;GA=0;"]
    (win / "kvzx.ini").write_bytes("".join(x + "\r\n" for x in lines).encode("utf-16-le"))
    return []


def host_facts(d, volumes):
    """Every partition's volume: its label and its files (mtools), fsck.fat
    clean; the work left in the hand-off file; no replacement left beside it."""
    state, probs = {}, []
    img = d / "d0.img"
    t = table_of(img)
    scratch = d / "scratch"
    for num, start, size, _ in (t["parts"] if t else []):
        boot = read_slice(img, start, 1, 512)
        if boot[510:512] != b"\x55\xaa":
            state[f"p{num}"] = "no volume"
            continue
        part = scratch / f"p{num}.bin"
        write_slice_file(img, start, size, 512, part)
        probs += [f"partition {num}: {p}" for p in fat_problems(part)]
        listing = sh(["mdir", "-/", "-a", "-b", "-i", str(part), "::/"], check=False,
                     env=dict(os.environ, MTOOLS_SKIP_CHECK="1"))
        files = {}
        for name in out_text(listing).split("\n"):
            name = name.strip()
            if name and not name.endswith("/"):
                data = sh(["mtype", "-i", str(part), name], check=False,
                          env=dict(os.environ, MTOOLS_SKIP_CHECK="1")).stdout
                files[name] = sha(data)
        state[f"p{num}"] = (boot[0x47:0x52].decode("ascii", errors="replace").strip(), sorted(files.items()))
        part.unlink()
    win = d / "Windows"
    ini = win / "kvzx.ini"
    state["pending"] = ini.exists() and ini.read_bytes().decode("utf-16-le", errors="replace").split("\r\n")[0] != "Pointer=0;"
    for f in win.iterdir():
        if f.name != "kvzx.ini":
            probs.append(f"{f.name} is left in the Windows folder")
    return state, probs


def host_roads():
    return [Road(name="host-gpt-queue", make=host_disk, disks=["d0.img"], steps=[Step("kvzxrun", [])],
                 recover=[Step("kvzxrun", []), Step("kvzxrun", [])], env={"ZELTRIX_WINDOWS": "{dir}/Windows"},
                 facts=host_facts)]


# ---------------------------------------------------------------- a queued partition copy

COPY_SIGN = "5eed0077"
COPY_SRC, COPY_SECTORS = 2048, 131072          # the source volume, 64 MiB
COPY_DEST = 165888                              # the copy's place in the free space behind it


def copy_disk(fs, sectors=None):
    """make(dir): an MBR disk with one filled volume and room behind it; the
    hand-off file in a host folder standing in for the Windows folder holds
    a copy of the volume into the room (as the copy wizard queues it for a
    restart): of the source's size, or of the sectors given (the engine
    resizes the copy)."""
    def make(d):
        img = d / "d0.img"
        sh(["truncate", "-s", "256M", str(img)])
        sh(["sfdisk", "-q", str(img)], stdin=(
            f"label: dos\nlabel-id: 0x{COPY_SIGN}\n"
            f"start={COPY_SRC}, size={COPY_SECTORS}, type={'c' if fs == 'fat' else '7'}\n").encode())
        files = make_volume(img, COPY_SRC, COPY_SECTORS, fs, "SOURCE")
        win = d / "Windows"
        win.mkdir()
        lines = ["Pointer=1;", f"DiskIndex=0;PartitionCount=1;DiskSign={COPY_SIGN};", "",
                 f"Operation=12;DiskIndex=0;DestDiskIndex=0;StartSector={COPY_SRC};NewStartSector={COPY_DEST};"
                 f"NewTotalSector={(sectors or COPY_SECTORS) - 1};IsPrimary=1;DriveLetter=*;IsSbys=0;"
                 f"IsEqualSrc={0 if sectors else 1};SSD=0;MOS=0;"
                 "LIKE=0;CLR=0;"]
        (win / "kvzx.ini").write_bytes("".join(x + "\r\n" for x in lines).encode("utf-16-le"))
        return [Volume(0, 1, fs, files)]
    return make


def copy_facts(fs):
    """The copy, where the table has one: its volume clean (fsck.fat -n, or
    ntfsfix -n and ntfsresize -i -f), within its partition, and every file
    of the source in it, the same bytes; the work left in the hand-off file;
    nothing left beside it."""
    def facts(d, volumes):
        state, probs = {}, []
        img = d / "d0.img"
        t = table_of(img)
        copies = [p for p in (t["parts"] if t else []) if p[0] != 1]
        if copies:
            copy = Volume(0, copies[0][0], fs, dict(volumes[0].files))
            s, p = volume_facts(copy, img, 512, t, d / "scratch")
            state["copy"] = s
            probs += [f"the copy: {x}" for x in p]
        win = d / "Windows"
        ini = win / "kvzx.ini"
        text = ini.read_bytes().decode("utf-16-le", errors="replace") if ini.exists() else ""
        state["pending"] = bool(text) and text.split("\r\n")[0] != "Pointer=0;"
        for f in win.iterdir():
            if f.name != "kvzx.ini":
                probs.append(f"{f.name} is left in the Windows folder")
        return state, probs
    return facts


def copy_roads():
    # Of the source's size; into a larger place (FAT32) and a smaller one (NTFS).
    # Each is also cut with the disk's cache lost: the table that names the
    # copy must follow the copied volume onto the disk.
    plans = [("fat", "queued", None), ("ntfs", "queued", None), ("fat", "larger", 196608), ("ntfs", "smaller", 98304)]
    return [Road(name=f"copy-{fs}-{kind}", make=copy_disk(fs, sectors), disks=["d0.img"], steps=[Step("kvzxrun", [])],
                 recover=[Step("kvzxrun", []), Step("kvzxrun", [])], env={"ZELTRIX_WINDOWS": "{dir}/Windows"},
                 facts=copy_facts(fs), reorder=True)
            for fs, kind, sectors in plans]


GROUPS = {
    "host": lambda bindir: host_roads(),
    "fat": lambda bindir: fat_roads(),
    "ntfs": lambda bindir: ntfs_roads(),
    "carry-fat": lambda bindir: carry_roads("fat", bindir) + hive_roads(bindir),
    "carry-ntfs": lambda bindir: carry_roads("ntfs", bindir),
    "copy": lambda bindir: copy_roads(),
}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("bindir")
    ap.add_argument("work")
    ap.add_argument("group")
    ap.add_argument("--full", action="store_true", help="every write, no sampling")
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--road", action="append", help="only the roads named")
    ap.add_argument("--points", help="only these cut points (comma-separated)")
    ap.add_argument("--keep", action="store_true", help="keep the folders of every point")
    ap.add_argument("--limit", type=int, default=160, help="cut points per road without --full (about)")
    ap.add_argument("--keep-failed", type=int, default=3, help="failing points whose folders are kept whole")
    a = ap.parse_args()
    if os.environ.get("ZELTRIX_CUT_FULL") == "1":
        a.full = True
    roads = GROUPS[a.group](Path(a.bindir).resolve())
    if a.road:
        roads = [r for r in roads if r.name in a.road]
    work = Path(a.work).resolve()
    work.mkdir(parents=True, exist_ok=True)
    # The programs as they are now: a build meanwhile changes nothing here
    # (the linker writes a new file, so a hard link keeps the old one; a
    # copy where no link can be made).
    bindir = work / "bin"
    if bindir.exists():
        shutil.rmtree(bindir)
    bindir.mkdir()
    for name in ("Zeltrix", "kvzxrun", "cfg.ini", "lang"):
        src = Path(a.bindir).resolve() / name
        if src.is_dir():
            shutil.copytree(src, bindir / name)
            continue
        try:
            os.link(src, bindir / name)
        except OSError:
            shutil.copy2(src, bindir / name)
    pts = [int(x) for x in a.points.split(",")] if a.points else None
    status = 0
    t0 = time.time()
    for road in roads:
        t = time.time()
        name, fails, s = sweep(road, bindir, work, a.jobs, a.full, pts, a.keep, a.limit, a.keep_failed)
        took = time.time() - t
        if s:
            print(f"cutsweep {name}: {s['writes']} writes {s['per_step']}, {s['swept']} cut points swept: "
                  f"{s['before']} left the old state, {s['planned']} the planned one, {s['bad']} bad "
                  f"({took:.0f} s)", flush=True)
            if s["reordered"]:
                print(f"cutsweep {name}: {s['flushes']} flushes; {s['reordered']} of the points were also cut "
                      f"with the writes since their disk's last flush lost but the newest", flush=True)
        for f in fails:
            print(f"cutsweep {name}: FAIL {f}", flush=True)
        if fails:
            status = 1
    print(f"cutsweep {a.group}: {'failed' if status else 'passed'} in {time.time() - t0:.0f} s")
    return status


if __name__ == "__main__":
    sys.path.insert(0, str(Path(__file__).parent))
    sys.exit(main())
