#!/usr/bin/env python3
"""Benchmark of ``quillon._parser_rs.command_prefixes``.

On one set of generated agent command lines (tests/python/command_lines.py,
seeded) it measures, in one run:

  native      command_prefixes(lines) with the default worker pool
  threads     the same with the pool limited to 1, 2, 4 and 8 processors
              (each in its own subprocess whose CPU affinity is set before
              the pool is built: the pool has one worker per allowed CPU)
  peer        the same rules walked in Python over the py-tree-sitter
              bindings with the same bash grammar (PeerPrefixes), one thread
  bashlex     bashlex.parse on the same lines, when bashlex is installed
              (another bash parser in pure Python: a reference for speed,
              not for results)

and checks that native and peer agree on a sample of the lines.

    python3 bench/bench_command_prefixes.py [--lines N] [--seed N] [--repeat N]
                                            [--check N] [--bashlex-lines N]
                                            [--json-out FILE]
"""

from __future__ import annotations

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "python"))

from command_lines import PeerPrefixes, generate_command_lines  # noqa: E402

TARGET_RATIO = 20.0


def best_time(fn, repeat: int) -> float:
    best = float("inf")
    for _ in range(repeat):
        start = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - start)
    return best


def _threads_worker(lines_file: str, cpus: list[int], repeat: int) -> None:
    # Runs in a subprocess: the affinity must be set before the pool exists.
    os.sched_setaffinity(0, cpus)
    import quillon._parser_rs as m

    with open(lines_file, encoding="utf-8") as f:
        lines = json.load(f)
    m.command_prefixes(lines[:100])  # builds the pool and the threads' parsers
    seconds = best_time(lambda: m.command_prefixes(lines), repeat)
    print(json.dumps({"cpus": len(cpus), "seconds": seconds}))


def measure_threads(lines: list[str], counts: list[int], repeat: int) -> dict[int, float]:
    allowed = sorted(os.sched_getaffinity(0))
    out = {}
    with tempfile.TemporaryDirectory() as tmp:
        lines_file = os.path.join(tmp, "lines.json")
        with open(lines_file, "w", encoding="utf-8") as f:
            json.dump(lines, f)
        for n in counts:
            if n > len(allowed):
                continue
            code = (
                f"import sys; sys.path.insert(0, {str(HERE)!r}); import bench_command_prefixes as b; "
                f"b._threads_worker({lines_file!r}, {allowed[:n]!r}, {repeat})"
            )
            done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
            out[n] = json.loads(done.stdout.strip().splitlines()[-1])["seconds"]
    return out


def measure_bashlex(lines: list[str]):
    try:
        import bashlex
    except ImportError:
        return None
    failures = 0

    def run():
        nonlocal failures
        failures = 0
        for line in lines:
            try:
                bashlex.parse(line)
            except Exception:  # bashlex raises its own errors on many real lines
                failures += 1

    seconds = best_time(run, 1)
    return seconds, failures


def us_per_line(seconds: float, n: int) -> float:
    return seconds / n * 1e6


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--lines", type=int, default=100_000, help="generated command lines (default 100000)")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--repeat", type=int, default=3, help="timed passes of the native call; best is kept")
    ap.add_argument("--check", type=int, default=5000, help="lines compared with the peer (default 5000)")
    ap.add_argument("--bashlex-lines", type=int, default=10_000, help="lines given to bashlex (default 10000)")
    ap.add_argument("--json-out", type=Path)
    args = ap.parse_args()

    import quillon._parser_rs as m

    lines = generate_command_lines(args.lines, args.seed)
    n = len(lines)
    distinct = len(set(lines))
    print(f"{n} generated lines (seed {args.seed}), {distinct} distinct, "
          f"{sum(len(s.encode()) for s in lines) / n:.0f} bytes on average")
    print(f"processors available: {len(os.sched_getaffinity(0))}; load average {os.getloadavg()[0]:.1f}")

    peer = PeerPrefixes()
    sample = lines[: args.check]
    native_sample = m.command_prefixes(sample)
    mismatches = [(line, p, q) for line, p, q in zip(sample, native_sample, (peer.prefixes(s) for s in sample)) if p != q]
    print(f"correctness: {len(sample) - len(mismatches)}/{len(sample)} lines equal to the peer")
    for line, got, want in mismatches[:5]:
        print(f"  {line!r}: native {got} peer {want}")

    m.command_prefixes(lines[:100])
    native = best_time(lambda: m.command_prefixes(lines), args.repeat)
    peer_seconds = best_time(lambda: [peer.prefixes(s) for s in lines], 1)
    threads = measure_threads(lines, [1, 2, 4, 8], args.repeat)
    bashlex_result = measure_bashlex(lines[: args.bashlex_lines])

    ratio = peer_seconds / native
    print()
    print(f"{'measurement':<34}{'seconds':>9}{'us/line':>10}{'peer/x':>9}")
    print(f"{'native, default pool':<34}{native:>9.3f}{us_per_line(native, n):>10.2f}{ratio:>9.1f}")
    for count, seconds in threads.items():
        label = f"native, {count} processor{'s' if count > 1 else ''}"
        print(f"{label:<34}{seconds:>9.3f}{us_per_line(seconds, n):>10.2f}{peer_seconds / seconds:>9.1f}")
    print(f"{'peer (py-tree-sitter walk)':<34}{peer_seconds:>9.3f}{us_per_line(peer_seconds, n):>10.2f}{1.0:>9.1f}")
    if bashlex_result is None:
        print("bashlex: not installed")
    else:
        seconds, failures = bashlex_result
        count = min(n, args.bashlex_lines)
        print(f"{f'bashlex ({count} lines)':<34}{seconds:>9.3f}{us_per_line(seconds, count):>10.2f}"
              f"{us_per_line(peer_seconds, n) / us_per_line(seconds, count):>9.2f}"
              f"   ({failures} lines raised)")
    if 1 in threads:
        print("scaling over 1 processor: " + ", ".join(
            f"{c}: {threads[1] / s:.2f}x" for c, s in threads.items()))
    print(f"target native >= {TARGET_RATIO:.0f}x the peer: {'MET' if ratio >= TARGET_RATIO else 'NOT MET'} "
          f"({ratio:.1f}x)")

    if args.json_out:
        args.json_out.write_text(json.dumps({
            "lines": n, "distinct": distinct, "seed": args.seed,
            "native_seconds": native, "peer_seconds": peer_seconds, "ratio": ratio,
            "threads_seconds": threads,
            "bashlex": None if bashlex_result is None else {
                "lines": min(n, args.bashlex_lines), "seconds": bashlex_result[0], "raised": bashlex_result[1]},
            "mismatches": len(mismatches),
        }, indent=2))
    return 1 if mismatches else 0


if __name__ == "__main__":
    sys.exit(main())
