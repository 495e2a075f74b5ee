#!/usr/bin/env python3
"""Benchmark of ``quillon._parser_rs.session_activity_probe``.

(1) Probe time against ``stream_parse`` time on the same file (one file,
    prefetch 1, ``recv`` until None): the probe reads and parses every line
    the way the stream does, then classifies instead of building Python
    objects.  Measured on the largest accepted transcript of the bench corpus
    and on one generated session of about 50 MB.  Target: probe / stream
    <= 0.5.
(2) The interpreter lock is released while a probe works: a second Python
    thread counting in a loop keeps >= 80 % of its solo rate while four
    threads probe the 50 MB session back to back.  Four threads hashing with
    hashlib (which releases the lock as well) are the peer: what they take
    from the counting thread is what the machine's cores take, not the lock.

    python3 bench/bench_probe.py [--corpus DIR] [--repeat N] [--seconds S] [--rounds N]
"""

from __future__ import annotations

import argparse
import hashlib
import statistics
import sys
import threading
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import gen_corpus  # noqa: E402

import quillon._parser_rs as native  # noqa: E402

BIG_SESSION = gen_corpus.REPO_ROOT / "build" / "bench-probe" / "session-50mb.jsonl"
BIG_SESSION_BYTES = 50 * 1024 * 1024
PROBE_TARGET = 0.5
COUNTER_TARGET = 0.8


def largest_accepted(manifest: dict) -> Path:
    files = [f for f in manifest["files"] if not f["rejected"]]
    return Path(max(files, key=lambda f: f["bytes"])["path"])


def ensure_big_session(path: Path) -> Path:
    if not path.exists() or path.stat().st_size < BIG_SESSION_BYTES * 0.9:
        path.parent.mkdir(parents=True, exist_ok=True)
        gen_corpus.generate_file((0, 7, BIG_SESSION_BYTES, path, {}))
    return path


def best_times(works, repeat: int) -> list[float]:
    """Best wall time of each work; the works take turns, so that a change in
    the machine's load meets all of them alike."""
    best = [float("inf")] * len(works)
    for _ in range(repeat):
        for i, work in enumerate(works):
            t0 = time.perf_counter()
            work()
            best[i] = min(best[i], time.perf_counter() - t0)
    return best


def stream_whole_file(path: Path) -> int:
    stream = native.stream_parse([(str(path), 0.0)], 1)
    events = 0
    while (batch := stream.recv()) is not None:
        events += len(batch[2])
    return events


def compare_with_stream(path: Path, repeat: int) -> float:
    size_mb = path.stat().st_size / 1e6
    events = stream_whole_file(path)  # also warms the page cache and the pools
    found = native.session_activity_probe(str(path))
    probe_s, stream_s = best_times([lambda: native.session_activity_probe(str(path)), lambda: stream_whole_file(path)],
                                   repeat)
    ratio = probe_s / stream_s
    print(f"{path.name}: {size_mb:.1f} MB, {events} events, {len(found['pending'])} pending")
    print(f"  probe   {probe_s * 1e3:8.1f} ms  ({size_mb / probe_s:7.1f} MB/s)")
    print(f"  stream  {stream_s * 1e3:8.1f} ms  ({size_mb / stream_s:7.1f} MB/s)")
    print(f"  probe / stream = {ratio:.3f}  (target <= {PROBE_TARGET}: {'MET' if ratio <= PROBE_TARGET else 'NOT MET'})")
    return ratio


def count_for(seconds: float) -> float:
    """Counts in a loop on a thread of its own for `seconds`; the rate per second."""
    result = {}

    def counter():
        n = 0
        end = time.perf_counter() + seconds
        while time.perf_counter() < end:
            for _ in range(1000):
                n += 1
        result["rate"] = n / seconds

    thread = threading.Thread(target=counter)
    thread.start()
    thread.join()
    return result["rate"]


def count_beside(work, seconds: float, workers: int = 4) -> float:
    """The counting rate while `workers` threads run `work` back to back."""
    stop = threading.Event()

    def loop():
        while not stop.is_set():
            work()

    threads = [threading.Thread(target=loop) for _ in range(workers)]
    for t in threads:
        t.start()
    time.sleep(0.2)  # every worker is inside its work
    rate = count_for(seconds)
    stop.set()
    for t in threads:
        t.join()
    return rate


def counter_beside_probes(path: Path, seconds: float, rounds: int) -> float:
    """Median over rounds of (rate beside four probing threads) / (solo rate),
    with four threads hashing 50 MB buffers (hashlib releases the lock too) as
    the peer that shows what the machine itself takes away."""
    data = bytes(BIG_SESSION_BYTES)
    probe_ratios, hash_ratios = [], []
    for _ in range(rounds):
        solo = count_for(seconds)
        probe_ratios.append(count_beside(lambda: native.session_activity_probe(str(path)), seconds) / solo)
        hash_ratios.append(count_beside(lambda: hashlib.sha256(data).digest(), seconds) / solo)
    ratio, peer = statistics.median(probe_ratios), statistics.median(hash_ratios)
    print(f"counting thread, rate beside four working threads / solo rate (median of {rounds} rounds):")
    print(f"  beside probes of {path.name}  {ratio:.3f}  (rounds: {', '.join(f'{r:.2f}' for r in probe_ratios)})")
    print(f"  beside sha256 of 50 MB (peer)   {peer:.3f}  (rounds: {', '.join(f'{r:.2f}' for r in hash_ratios)})")
    print(f"  probes: target >= {COUNTER_TARGET}: {'MET' if ratio >= COUNTER_TARGET else 'NOT MET'}")
    return ratio


def main(argv=None) -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--corpus", type=Path, default=gen_corpus.DEFAULT_OUT, help="bench corpus (default: %(default)s)")
    ap.add_argument("--repeat", type=int, default=5, help="timed passes per figure; the best counts (default: 5)")
    ap.add_argument("--seconds", type=float, default=2.0, help="length of each counting run (default: 2)")
    ap.add_argument("--rounds", type=int, default=3, help="rounds of counting runs (default: 3)")
    args = ap.parse_args(argv)

    manifest = gen_corpus.generate(args.corpus, 300, 1, jobs=4)
    big = ensure_big_session(BIG_SESSION)
    ratios = [compare_with_stream(largest_accepted(manifest), args.repeat), compare_with_stream(big, args.repeat)]
    counter = counter_beside_probes(big, args.seconds, args.rounds)
    met = all(r <= PROBE_TARGET for r in ratios) and counter >= COUNTER_TARGET
    print("all targets MET" if met else "some target NOT MET")
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
