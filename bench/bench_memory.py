#!/usr/bin/env python3
"""Memory of stream_parse: is it bounded by the prefetch, not by the pool?

For each corpus shape and each prefetch k it runs, in a fresh subprocess,
one stream whose consumer sleeps 20 ms per batch (so batches queue up and
the workers run ahead as far as the permits let them), and reports:

  peak   the highest resident set size while the stream ran, sampled
         every 2 ms, minus the resident size before the stream started
  after  the resident size once the stream has ended and its batches are
         gone, minus that same baseline

next to the bound 2 * k * largest file + 100 MB for the peak and 50 MB for
what stays afterwards.  Shapes (generated once under build/bench-memory):

  many-lines   64 files of 16 MiB, each of many transcript lines
  one-line     64 files of 8 MiB, each a single transcript line
  corpus       the benchmark corpus of run_bench.py (build/bench-corpus)

    python3 bench/bench_memory.py [--k 1 16 64] [--shapes many-lines one-line corpus]
"""
from __future__ import annotations

import argparse
import json
import os
import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
OUT = ROOT / "build" / "bench-memory"
CORPUS = ROOT / "build" / "bench-corpus"
MiB = 1 << 20


def entry(i: int, text: str) -> bytes:
    return json.dumps({
        "type": "user", "uuid": f"u-{i}", "parentUuid": None, "sessionId": "s",
        "timestamp": "2025-01-02T03:04:05.123Z", "cwd": "/w", "version": "1.0",
        "message": {"role": "user", "content": text},
    }).encode() + b"\n"


def make_shapes() -> dict[str, list[str]]:
    shapes = {}
    many = OUT / "many-lines"
    one = OUT / "one-line"
    for folder, count, size, per_line in ((many, 64, 16 * MiB, 4096), (one, 64, 8 * MiB, None)):
        folder.mkdir(parents=True, exist_ok=True)
        for f in range(count):
            path = folder / f"f{f:02}.jsonl"
            if path.exists() and path.stat().st_size >= size - 4096:
                continue
            with path.open("wb") as out:
                if per_line is None:
                    out.write(entry(0, "x" * (size - 300)))
                else:
                    written, i = 0, 0
                    while written < size - per_line:
                        line = entry(i, ("word %d " % i) * (per_line // 10))
                        out.write(line)
                        written += len(line)
                        i += 1
        shapes[folder.name] = sorted(str(p) for p in folder.glob("*.jsonl"))
    if CORPUS.is_dir():
        shapes["corpus"] = sorted(str(p) for p in CORPUS.rglob("*.jsonl"))
    return shapes


CHILD = r"""
import gc, json, os, sys, threading, time
import quillon._parser_rs as m

paths, k = json.loads(sys.argv[1]), int(sys.argv[2])
page = os.sysconf("SC_PAGE_SIZE")

def rss():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * page

# The pool and the first class lookups are made before the baseline.
warm = m.stream_parse([(paths[0], 0.0)], 1)
while warm.recv() is not None:
    pass
del warm
gc.collect()
base = rss()
peak = base
running = True

def sample():
    global peak
    while running:
        peak = max(peak, rss())
        time.sleep(0.002)

sampler = threading.Thread(target=sample)
sampler.start()
stream = m.stream_parse([(p, 0.0) for p in paths], k)
batches = 0
while (batch := stream.recv()) is not None:
    batches += 1
    del batch
    time.sleep(0.02)
del stream
running = False
sampler.join()
gc.collect()
time.sleep(0.2)
print(json.dumps({"batches": batches, "peak": peak - base, "after": rss() - base}))
"""


def run(paths: list[str], k: int) -> dict:
    done = subprocess.run([sys.executable, "-c", CHILD, json.dumps(paths), str(k)],
                          capture_output=True, text=True, timeout=1800)
    if done.returncode != 0:
        raise SystemExit(f"child failed: {done.stderr}")
    return json.loads(done.stdout)


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--k", type=int, nargs="+", default=[1, 16, 64])
    ap.add_argument("--shapes", nargs="+", default=["many-lines", "one-line", "corpus"])
    args = ap.parse_args()
    shapes = make_shapes()
    print(f"{'shape':<11} {'k':>3} {'batches':>7} {'peak MiB':>9} {'bound':>7} {'after MiB':>9} {'bound':>6}  verdict")
    failed = False
    for name in args.shapes:
        if name not in shapes:
            print(f"{name}: not available, skipped")
            continue
        paths = shapes[name]
        largest = max(os.path.getsize(p) for p in paths)
        for k in args.k:
            r = run(paths, k)
            peak_bound = (2 * k * largest + 100e6) / MiB
            after_bound = 50e6 / MiB
            ok = r["peak"] / MiB <= peak_bound and r["after"] / MiB <= after_bound
            failed |= not ok
            print(f"{name:<11} {k:>3} {r['batches']:>7} {r['peak'] / MiB:>9.0f} {peak_bound:>7.0f} "
                  f"{r['after'] / MiB:>9.0f} {after_bound:>6.0f}  {'within' if ok else 'OVER'}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
