#!/usr/bin/env python3
"""Benchmark of ``command_prefixes`` on hostile command lines, and the
margin its work budget leaves ordinary ones.

On some malformed lines the bash grammar's error recovery takes time and
memory that grow with the square of the line; each line's parse has a work
budget that grows with its length (src/command/bash_parser.h). In one run:

  hostile     20 lines of 15 kB ("`> x " repeated, each ending in its own
              comment so none is a repeat) in one call on the default pool,
              in a fresh process: wall time, peak resident size, and the
              resident size right before and right after the call
  peer        one such line through the py-tree-sitter wheels (same
              tree-sitter and grammar versions, no budget), in a fresh
              process: wall time and peak resident size
  load        the same call, plus lines whose parse is stopped at different
              points and ordinary long lines, on an idle machine and again
              while every processor runs a busy loop: the answers must be
              equal
  margin      the work every line of the project's command-line tables
              (tests/python/test_command_prefixes.py, the C++ tests' lines)
              and of the benchmark corpus (tests/python/command_lines.py,
              seeded) takes, against its budget, measured by
              bench/tools/command_work (built in the C++ tests' tree,
              build/tests, by tools/test.sh)

Targets: the hostile call returns within 30 s with a peak resident size
under 2 GB, the process is back within 100 MB of where it started right
after the call, the answers under load equal the idle ones, and no
ordinary line is stopped.

    python3 bench/bench_command_budget.py [--corpus-lines N] [--seed N]
                                          [--no-peer] [--json-out FILE]
"""

from __future__ import annotations

import argparse
import json
import os
import struct
import subprocess
import sys
import tempfile
import textwrap
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
sys.path.insert(0, str(ROOT / "tests" / "python"))

from command_lines import generate_command_lines  # noqa: E402

WORK_TOOL = ROOT / "build" / "tests" / "bench" / "tools" / "command_work"
TARGET_SECONDS = 30.0
TARGET_PEAK = 2_000_000_000
TARGET_BACK = 100_000_000

HOSTILE = "[('`> x ' * 3000) + f' #{i}' for i in range(20)]"

# Lines whose answer could depend on when a parse is stopped, and ordinary
# long lines, beside the hostile ones.
LOAD_LINES = HOSTILE + """ + [
    'echo ' + '${' * 8000,
    'a|' * 20000,
    'ls \\0' * 25000,
    'git status && echo ' + 'x' * 3000,
    'cat <<EOF\\n' + 'some text | with && operators\\n' * 5000 + 'EOF\\nmake test',
]"""

# Runs in a fresh process: the call with its wall time and memory figures.
NATIVE_CALL = """
import json, time
import quillon._parser_rs as m

def status(key):
    with open("/proc/self/status") as f:
        for row in f:
            if row.startswith(key + ":"):
                return int(row.split()[1]) * 1024

lines = LINES
m.command_prefixes(["ls"])  # the pool and its threads
before = status("VmRSS")
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")  # the peak starts again from here
start = time.perf_counter()
out = m.command_prefixes(lines)
seconds = time.perf_counter() - start
print(json.dumps({"seconds": seconds, "before": before, "after": status("VmRSS"),
                  "peak": status("VmHWM"), "answers": out}))
"""

PEER_CALL = """
import json, resource, time
from command_lines import PeerPrefixes

peer = PeerPrefixes()
line = LINES[0]
start = time.perf_counter()
out = peer.prefixes(line)
seconds = time.perf_counter() - start
print(json.dumps({"seconds": seconds, "peak": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024,
                  "answers": [out]}))
"""


def run_script(code: str, lines_expr: str) -> dict:
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(filter(None, [str(ROOT / "tests" / "python"),
                                                                      os.environ.get("PYTHONPATH")])))
    done = subprocess.run([sys.executable, "-c", code.replace("LINES", lines_expr)],
                          capture_output=True, text=True, env=env, check=True)
    return json.loads(done.stdout.strip().splitlines()[-1])


def with_load(fn):
    spinners = [subprocess.Popen([sys.executable, "-c", "while True: pass"])
                for _ in range(len(os.sched_getaffinity(0)))]
    try:
        return fn()
    finally:
        for p in spinners:
            p.kill()
            p.wait()


def table_lines() -> list[str]:
    import test_command_prefixes as t

    lines = [c[0] for c in t.CASES] + [c[0] for c in t.DEEP]
    body = "\n".join(f"line {i} with git push and $(ls) in it" for i in range(20000))
    lines.append(f"cat > notes.txt <<'EOF'\n{body}\nEOF\ngit add notes.txt && git commit -m notes")
    lines.append("cat <<'EOF'\n" + "text | with ; operators && $(ls)\n" * 20000 + "EOF\nmake")
    lines.append("for f in *.py; do python -m black \"$f\" || echo \"failed: $f\" >&2; done")
    return lines


def measure_work(lines: list[str]) -> list[tuple[int, int, int, bool]]:
    if not WORK_TOOL.exists():
        sys.exit(f"{WORK_TOOL} is missing: build the C++ tests' tree first (bash tools/test.sh)")
    with tempfile.NamedTemporaryFile(suffix=".bin", delete=False) as f:
        for line in lines:
            data = line.encode("utf-8")
            f.write(struct.pack("<I", len(data)))
            f.write(data)
    try:
        done = subprocess.run([str(WORK_TOOL), f.name], capture_output=True, text=True, check=True)
    finally:
        os.unlink(f.name)
    rows = []
    for row in done.stdout.splitlines():
        size, work, budget, complete = row.split()
        rows.append((int(size), int(work), int(budget), complete == "1"))
    return rows


def margin(name: str, lines: list[str]) -> dict:
    rows = measure_work(lines)
    shares = [work / budget for _, work, budget, _ in rows]
    worst = max(range(len(rows)), key=shares.__getitem__)
    stopped = sum(1 for row in rows if not row[3])
    size, work, budget, _ = rows[worst]
    per_byte = max((work / size for size, work, _, _ in rows if size >= 1000), default=None)
    print(f"  {name}: {len(rows)} lines, {stopped} stopped; largest share of a budget "
          f"{shares[worst]:.2%} (work {work:,} of {budget:,} units, a line of {size:,} bytes: "
          f"{textwrap.shorten(lines[worst], 50)!r})"
          + ("" if per_byte is None else f"; most work per byte of a line of 1 kB or more: {per_byte:,.0f}"))
    return {"lines": len(rows), "stopped": stopped, "largest_share": shares[worst], "work": work,
            "budget": budget, "bytes": size, "work_per_byte_1k": per_byte}


def mb(n: int) -> str:
    return f"{n / 1e6:,.0f} MB"


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--corpus-lines", type=int, default=100_000, help="generated command lines (default 100000)")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--no-peer", action="store_true", help="skip the peer's unbudgeted parse of one line")
    ap.add_argument("--json-out", type=Path)
    args = ap.parse_args()
    print(f"processors available: {len(os.sched_getaffinity(0))}; load average {os.getloadavg()[0]:.1f}")

    hostile = run_script(NATIVE_CALL, HOSTILE)
    back = hostile["after"] - hostile["before"]
    met_time = hostile["seconds"] < TARGET_SECONDS
    met_peak = hostile["peak"] < TARGET_PEAK
    met_back = back < TARGET_BACK
    print("hostile call, 20 lines of 15 kB, default pool:")
    print(f"  {hostile['seconds']:.2f} s (target < {TARGET_SECONDS:.0f} s: {'MET' if met_time else 'NOT MET'}); "
          f"peak resident {mb(hostile['peak'])} (target < {mb(TARGET_PEAK)}: {'MET' if met_peak else 'NOT MET'}); "
          f"resident {mb(hostile['before'])} before, {mb(hostile['after'])} after, {back / 1e6:+,.1f} MB "
          f"(target < {mb(TARGET_BACK)}: {'MET' if met_back else 'NOT MET'})")
    print(f"  answers: {sum(1 for a in hostile['answers'] if a == [])} of 20 lines without prefixes")

    peer = None
    if not args.no_peer:
        peer = run_script(PEER_CALL, HOSTILE)
        print(f"peer, one such line, py-tree-sitter without a budget: {peer['seconds']:.2f} s, "
              f"peak resident {mb(peer['peak'])}; per line the native call took "
              f"{hostile['seconds'] / 20:.3f} s, {peer['seconds'] / (hostile['seconds'] / 20):.0f}x less")

    idle = run_script(NATIVE_CALL, LOAD_LINES)
    loaded = with_load(lambda: run_script(NATIVE_CALL, LOAD_LINES))
    same = idle["answers"] == loaded["answers"]
    print(f"same answers idle ({idle['seconds']:.2f} s) and with every processor busy "
          f"({loaded['seconds']:.2f} s): {'MET' if same else 'NOT MET'}; answers of the extra lines: "
          f"{[textwrap.shorten(str(a), 30) for a in idle['answers'][20:]]}")

    print("margin of ordinary lines (work units against the budget of each line):")
    tables = margin("command-line tables", table_lines())
    corpus = margin(f"benchmark corpus (seed {args.seed})", generate_command_lines(args.corpus_lines, args.seed))
    met_margin = tables["stopped"] == 0 and corpus["stopped"] == 0
    print(f"no ordinary line stopped: {'MET' if met_margin else 'NOT MET'}")

    if args.json_out:
        args.json_out.write_text(json.dumps({
            "hostile": {k: hostile[k] for k in ("seconds", "before", "after", "peak")},
            "peer": None if peer is None else {k: peer[k] for k in ("seconds", "peak")},
            "same_under_load": same, "tables": tables, "corpus": corpus,
        }, indent=2))
    return 0 if met_time and met_peak and met_back and same and met_margin else 1


if __name__ == "__main__":
    sys.exit(main())
