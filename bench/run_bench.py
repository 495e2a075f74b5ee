#!/usr/bin/env python3
"""Throughput and memory benchmark of ``quillon._parser_rs.stream_parse``.

In one run, on one synthetic corpus (see gen_corpus.py), it measures:

  raw   reading every file whole with Python (files already in the page cache)
  (a)   stream_parse + recv_many with the default parse pool: bytes to Python event objects
  (b)   the same with a filter spec that drops every entry: parsing only, no Python objects
  (c)   the pure-Python reference reader (reference_reader.py) with orjson
  (d)   the same with the standard json module

Each measurement runs in its own subprocess so that its peak RSS can be
attributed to it.  The corpus is read once before any timing, so every
measurement sees a warm page cache.  A sample of files is also read by (a)
and by the reference reader and their event objects are compared.

    python3 bench/run_bench.py [--corpus DIR] [--prefetch K] [--repeat N]
                               [--skip-python] [--limit-mb MB]
"""

from __future__ import annotations

import argparse
import json
import math
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time
from datetime import datetime
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import gen_corpus  # noqa: E402

# Drops every entry of every kind: the workers read and filter every line but
# hand no entry to Python.
DROP_ALL_SPEC = json.dumps({"clauses": [{"action": "drop", "predicate": {
    "kind": "KindIs", "kinds": ["user", "assistant", "system", "mode", "other", "attachment"]}}]})

MB = 1e6
GB = 1e9


# ---------------------------------------------------------------------------
# Workers (run in a subprocess each)
# ---------------------------------------------------------------------------

def _rss_kb() -> int:
    # Linux reports ru_maxrss in KiB.
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss


def _work_raw(paths, args):
    n = 0
    for p in paths:
        with open(p, "rb") as fh:
            n += len(fh.read())
    return {"bytes_read": n}


def _work_native(paths, args, spec=None):
    import quillon._parser_rs as native
    items = [(p, float(i)) for i, p in enumerate(paths)]
    batches = events = 0
    s = native.stream_parse(items, args.prefetch, spec)
    recv_many = s.recv_many
    batch_max = args.recv_max or args.prefetch
    while True:
        got = recv_many(batch_max)
        if not got:
            break
        for _path, _value, evs in got:
            batches += 1
            events += len(evs)
        del got
    return {"batches": batches, "events": events}


def _work_orjson_lines(paths, args):
    # The floor a Python reader cannot go below: orjson's dicts for every
    # line, nothing built from them.
    import orjson
    loads, invalid = orjson.loads, orjson.JSONDecodeError
    lines = 0
    for p in paths:
        with open(p, "rb") as fh:
            for line in fh.read().split(b"\n"):
                if line.strip():
                    try:
                        loads(line)
                    except invalid:  # the corpus holds broken lines on purpose
                        continue
                    lines += 1
    return {"events": lines}


def _work_python(paths, args, backend):
    import reference_reader as ref
    loads = ref.loads_for(backend)
    batches = events = 0
    for p in paths:
        ev = ref.read_file(p, loads)
        if ev is not None:
            batches += 1
            events += len(ev)
    return {"batches": batches, "events": events}


def worker_main(args) -> int:
    with open(args.files_from) as fh:
        paths = [ln.rstrip("\n") for ln in fh if ln.strip()]
    # Import what the measurement needs before the baseline is taken.
    if args.worker in ("a", "b"):
        import quillon._parser_rs  # noqa: F401
        from reference_reader import import_models
        import_models()
    elif args.worker in ("c", "d"):
        import reference_reader  # noqa: F401
    elif args.worker == "e":
        import orjson  # noqa: F401
    baseline = _rss_kb()
    times = []
    res = {}
    for _ in range(args.repeat):
        t0 = time.perf_counter()
        if args.worker == "raw":
            res = _work_raw(paths, args)
        elif args.worker == "a":
            res = _work_native(paths, args)
        elif args.worker in ("b", "b1", "bn"):
            res = _work_native(paths, args, DROP_ALL_SPEC)
        elif args.worker == "e":
            res = _work_orjson_lines(paths, args)
        elif args.worker == "c":
            res = _work_python(paths, args, "orjson")
        elif args.worker == "d":
            res = _work_python(paths, args, "json")
        else:
            raise SystemExit(f"unknown worker {args.worker}")
        times.append(time.perf_counter() - t0)
    out = dict(res, times=times, baseline_rss_kb=baseline, peak_rss_kb=_rss_kb(),
               parse_threads_env=os.environ.get("QUILLON_PARSE_THREADS"))
    print("RESULT " + json.dumps(out))
    return 0


# Pool sizes of the parse-only variants: one thread, one per CPU.
POOL_ENV = {"b1": "1", "bn": str(os.cpu_count() or 1)}


def run_worker(mode: str, paths: list[str], args, repeat: int) -> dict:
    with tempfile.NamedTemporaryFile("w", suffix=".lst", delete=False) as fh:
        fh.write("\n".join(paths))
        lst = fh.name
    try:
        cmd = [sys.executable, str(Path(__file__).resolve()), "--worker", mode, "--files-from", lst,
               "--prefetch", str(args.prefetch), "--repeat", str(repeat)]
        if args.recv_max:
            cmd += ["--recv-max", str(args.recv_max)]
        env = dict(os.environ)
        if mode in POOL_ENV:
            env["QUILLON_PARSE_THREADS"] = POOL_ENV[mode]
        p = subprocess.run(cmd, capture_output=True, text=True, env=env)
        for line in p.stdout.splitlines():
            if line.startswith("RESULT "):
                return json.loads(line[7:])
        raise RuntimeError(f"worker {mode} failed (exit {p.returncode}):\n{p.stdout[-2000:]}\n{p.stderr[-4000:]}")
    finally:
        os.unlink(lst)


# ---------------------------------------------------------------------------
# Correctness: native objects == reference objects
# ---------------------------------------------------------------------------

def first_difference(a, b, where="events"):
    """None when a and b are equal in value *and* in type (bool/int/float are
    told apart, and timestamps must carry the same UTC offset); otherwise a
    description of the first difference."""
    import msgspec
    from datetime import datetime as _dt
    if type(a) is not type(b):
        return f"{where}: type {type(a).__name__} != {type(b).__name__} ({_short(a)} vs {_short(b)})"
    if isinstance(a, msgspec.Struct):
        for f in a.__struct_fields__:
            d = first_difference(getattr(a, f), getattr(b, f), f"{where}.{f}")
            if d:
                return d
        return None
    if isinstance(a, (list, tuple)):
        if len(a) != len(b):
            return f"{where}: length {len(a)} != {len(b)}"
        for i, (x, y) in enumerate(zip(a, b)):
            d = first_difference(x, y, f"{where}[{i}]")
            if d:
                return d
        return None
    if isinstance(a, dict):
        if list(a) != list(b):
            return f"{where}: keys {list(a)[:8]} != {list(b)[:8]}"
        for k in a:
            d = first_difference(a[k], b[k], f"{where}[{k!r}]")
            if d:
                return d
        return None
    if isinstance(a, _dt):
        if a != b or a.utcoffset() != b.utcoffset() or a.replace(tzinfo=None) != b.replace(tzinfo=None):
            return f"{where}: {a.isoformat()} != {b.isoformat()}"
        return None
    if isinstance(a, float):
        if a == b or (math.isnan(a) and math.isnan(b)):
            return None
        return f"{where}: {a!r} != {b!r}"
    if a != b:
        return f"{where}: {_short(a)} != {_short(b)}"
    return None


def _short(v, n=120):
    r = repr(v)
    return r if len(r) <= n else r[:n] + "..."


def pick_sample(files: list[dict], n: int) -> list[dict]:
    """Smallest, largest and evenly spread files by size, plus one of each
    kind of special file (rejected, sidechain, CRLF, cut-off last line)."""
    by_size = sorted(files, key=lambda f: f["bytes"])
    picks = {by_size[0]["path"], by_size[-1]["path"]}
    for i in range(1, max(1, n - 1)):
        picks.add(by_size[min(len(by_size) - 1, i * len(by_size) // max(1, n - 1))]["path"])
    for flag in ("rejected", "sidechain", "crlf", "truncated"):
        for f in by_size:
            if f.get(flag):
                picks.add(f["path"])
                break
    return [f for f in by_size if f["path"] in picks]


def check_correctness(sample: list[dict], prefetch: int) -> dict:
    """Reads the sample with stream_parse and compares each batch, as it
    arrives, with the reference reader's events of the same file."""
    import quillon._parser_rs as native
    import reference_reader as ref
    loads = ref.loads_for("orjson")
    paths = [f["path"] for f in sample]
    mismatches = []
    n_events = 0
    n_equal_files = 0
    seen = set()
    s = native.stream_parse([(p, float(i)) for i, p in enumerate(paths)], prefetch)
    while True:
        batch = s.recv_many(max(1, prefetch))
        if not batch:
            break
        for path, value, have in batch:
            if value != int(value) or not 0 <= value < len(paths) or paths[int(value)] != path:
                mismatches.append(f"batch value {value!r} does not belong to path {path}")
                continue
            seen.add(int(value))
            expect = ref.read_file(path, loads)
            if expect is None:
                mismatches.append(f"{os.path.basename(path)}: native sent a batch of {len(have)} events, "
                                  f"the reference rejects the file")
                continue
            n_events += len(expect)
            plain_equal = have == expect
            diff = first_difference(have, expect)
            if diff is None and plain_equal:
                n_equal_files += 1
            else:
                mismatches.append(f"{os.path.basename(path)}: {diff or '== is False but no field differs'} "
                                  f"(native vs reference; plain == gives {plain_equal})")
        del batch
    for i, p in enumerate(paths):
        if i in seen:
            continue
        if ref.read_file(p, loads) is None:
            n_equal_files += 1  # both sides reject the file
        else:
            mismatches.append(f"{os.path.basename(p)}: native sent no batch, the reference reads the file")
    return {"files": len(paths), "equal_files": n_equal_files, "events": n_events, "mismatches": mismatches}


# ---------------------------------------------------------------------------
# Driver
# ---------------------------------------------------------------------------

def list_corpus(corpus: Path, args) -> dict:
    m = gen_corpus.load_manifest(corpus)
    if m is None and not any(corpus.rglob("*.jsonl")):
        print(f"corpus {corpus} missing: generating it ({args.total_mb} MiB, seed {args.seed})", flush=True)
        m = gen_corpus.generate(corpus, args.total_mb, args.seed)
    if m is None:
        # A folder of transcripts without manifest: take it as it is.
        files = [{"path": str(p), "bytes": p.stat().st_size} for p in sorted(corpus.rglob("*.jsonl"))]
        m = {"files": files, "total_bytes": sum(f["bytes"] for f in files), "entries": None,
             "largest_file_bytes": max(f["bytes"] for f in files)}
    missing = [f["path"] for f in m["files"] if not Path(f["path"]).exists()]
    if missing:
        raise SystemExit(f"{len(missing)} corpus files are missing (e.g. {missing[0]}); regenerate with "
                         f"python3 bench/gen_corpus.py --out {corpus} --force")
    return m


def subset_by_mb(files: list[dict], limit_mb: float) -> list[dict]:
    """Every n-th file in size order, so the subset keeps the corpus's size
    distribution (small and large files in the same proportions)."""
    total = sum(f["bytes"] for f in files)
    if limit_mb is None or total <= limit_mb * MB:
        return files
    step = max(1, math.ceil(total / (limit_mb * MB)))
    by_size = sorted(files, key=lambda f: f["bytes"])
    return by_size[step // 2::step]


def warm_cache(paths: list[str]) -> tuple[int, float]:
    t0 = time.perf_counter()
    n = 0
    for p in paths:
        with open(p, "rb") as fh:
            n += len(fh.read())
    return n, time.perf_counter() - t0


def main(argv=None) -> int:
    ap = argparse.ArgumentParser(description="Benchmark of stream_parse against a pure-Python reference reader.")
    ap.add_argument("--corpus", type=Path, default=gen_corpus.DEFAULT_OUT,
                    help="corpus folder; generated with gen_corpus defaults when missing (default: %(default)s)")
    ap.add_argument("--total-mb", type=float, default=300, help="size of a corpus generated here, MiB (default: %(default)s)")
    ap.add_argument("--seed", type=int, default=1, help="seed of a corpus generated here (default: %(default)s)")
    ap.add_argument("--prefetch", type=int, default=2 * (os.cpu_count() or 1),
                    help="stream_parse prefetch k (default: 2 x CPU count = %(default)s)")
    ap.add_argument("--recv-max", type=int, default=None, help="max batches per recv_many (default: the prefetch)")
    ap.add_argument("--repeat", type=int, default=3, help="timed passes per measurement; the best is reported (default: %(default)s)")
    ap.add_argument("--skip-python", action="store_true", help="skip the pure-Python reference readers (c) and (d)")
    ap.add_argument("--limit-mb", type=float, default=None,
                    help="run (c) and (d) on a subset of about this many MB and compare rates")
    ap.add_argument("--check-files", type=int, default=8, help="files in the correctness sample (default: %(default)s)")
    ap.add_argument("--check-all", action="store_true", help="compare native and reference objects for every file")
    ap.add_argument("--json-out", type=Path, default=None, help="also write all figures to this JSON file")
    # Internal: one measurement in a subprocess.
    ap.add_argument("--worker", help=argparse.SUPPRESS)
    ap.add_argument("--files-from", help=argparse.SUPPRESS)
    args = ap.parse_args(argv)
    if args.worker:
        return worker_main(args)

    corpus = args.corpus.resolve()
    m = list_corpus(corpus, args)
    files = m["files"]
    paths = [f["path"] for f in files]
    total = sum(f["bytes"] for f in files)
    largest = max(f["bytes"] for f in files)
    k = max(1, args.prefetch)
    rss_bound = 2 * k * largest + 100 * 1024 * 1024
    cpus = os.cpu_count()

    print(f"corpus      {corpus}")
    print(f"            {len(files)} files, {total / MB:.1f} MB, largest file {largest / MB:.2f} MB"
          + (f", {m['entries']} entries expected" if m.get("entries") is not None else ""))
    print(f"machine     os.cpu_count() = {cpus}, usable CPUs = {len(os.sched_getaffinity(0))}, "
          f"QUILLON_PARSE_THREADS = {os.environ.get('QUILLON_PARSE_THREADS', '(unset: default pool)')}")
    try:
        import quillon._parser_rs as native
        from reference_reader import M as models
        print(f"modules     {native.__file__}\n            {models.__file__}")
    except ImportError as exc:
        print(f"modules     {exc}")
    print(f"settings    prefetch k = {k}, recv_many max = {args.recv_max or k}, repeat = {args.repeat} (best pass reported)")
    n, dt = warm_cache(paths)
    print(f"warm-up     read {n / MB:.1f} MB once in {dt:.2f} s so every measurement sees a warm page cache", flush=True)

    results = {}

    def measure(key, label, mode, subset, repeat):
        print(f"running     {label} ...", flush=True)
        r = run_worker(mode, [f["path"] for f in subset], args, repeat)
        r["bytes"] = sum(f["bytes"] for f in subset)
        r["files"] = len(subset)
        r["best_s"] = min(r["times"])
        r["median_s"] = statistics.median(r["times"])
        r["mb_s"] = r["bytes"] / r["best_s"] / MB
        results[key] = r
        return r

    measure("raw", "raw read", "raw", files, args.repeat)
    have_native = True
    try:
        measure("a", "(a) stream_parse to objects", "a", files, args.repeat)
        measure("b", "(b) stream_parse, drop-all filter", "b", files, args.repeat)
        measure("b1", "(b) with one parse thread", "b1", files, args.repeat)
        measure("bn", "(b) with one parse thread per CPU", "bn", files, args.repeat)
    except RuntimeError as exc:
        have_native = False
        print(f"            native measurements failed: {str(exc).strip().splitlines()[-1]}")
    measure("e", "(e) orjson.loads of every line", "e", files, args.repeat)
    py_subset = files
    if not args.skip_python:
        py_subset = subset_by_mb(files, args.limit_mb)
        measure("c", "(c) Python reference + orjson", "c", py_subset, args.repeat)
        measure("d", "(d) Python reference + json", "d", py_subset, args.repeat)

    # Entries per second: events handed to Python where there are any; for (b)
    # the entries the corpus holds (the same lines are read, none is kept).
    expected_entries = m.get("entries")
    if "a" in results:
        results["a"]["entries_s"] = results["a"]["events"] / results["a"]["best_s"]
    for key in ("b", "b1", "bn"):
        if key not in results:
            continue
        n_b = expected_entries if expected_entries is not None else results.get("a", {}).get("events", 0)
        results[key]["entries"] = n_b
        results[key]["entries_s"] = n_b / results[key]["best_s"]
    for key in ("c", "d", "e"):
        if key in results:
            results[key]["entries_s"] = results[key]["events"] / results[key]["best_s"]

    check = None
    if have_native:
        sample = files if args.check_all else pick_sample(files, args.check_files)
        print(f"checking    native objects == reference (orjson) objects on {len(sample)} files ...", flush=True)
        check = check_correctness(sample, k)

    # ------------------------------------------------------------------ report
    print()
    print("=" * 100)
    print(f"{'measurement':44} {'files':>6} {'MB':>8} {'best s':>8} {'MB/s':>9} {'entries/s':>11} {'peak RSS MiB':>12}")
    print("-" * 100)
    labels = {"raw": "raw read (Python, whole files, warm cache)", "a": "(a) stream_parse + recv_many -> objects",
              "b": "(b) stream_parse, filter drops every entry", "c": "(c) Python reference reader, orjson",
              "d": "(d) Python reference reader, json", "b1": "(b) with QUILLON_PARSE_THREADS=1",
              "bn": f"(b) with QUILLON_PARSE_THREADS={POOL_ENV['bn']}", "e": "(e) orjson.loads of every line, dicts only"}
    order = ("raw", "a", "b", "b1", "bn", "e", "c", "d")
    for key in order:
        r = results.get(key)
        if not r:
            continue
        eps = f"{r['entries_s']:>11,.0f}" if "entries_s" in r else f"{'':>11}"
        print(f"{labels[key]:44} {r['files']:>6} {r['bytes'] / MB:>8.1f} {r['best_s']:>8.3f} {r['mb_s']:>9.1f} {eps} "
              f"{r['peak_rss_kb'] / 1024:>12.1f}")
    print("-" * 100)
    if py_subset is not files and not args.skip_python:
        sub_bytes = sum(f["bytes"] for f in py_subset)
        print(f"NOTE: (c) and (d) ran on a SUBSET of {len(py_subset)} of {len(files)} files ({sub_bytes / MB:.1f} of "
              f"{total / MB:.1f} MB, every {math.ceil(total / (args.limit_mb * MB))}th file by size); their rates are")
        print(f"      the subset's, and the whole corpus would take about {total / MB / results['c']['mb_s']:.1f} s (c) and "
              f"{total / MB / results['d']['mb_s']:.1f} s (d) at those rates.")
    if "a" in results and expected_entries is not None and results["a"]["events"] != expected_entries:
        print(f"NOTE: (a) handed {results['a']['events']} events to Python, the generator wrote {expected_entries} "
              f"entries into files that should be kept")
    for key in ("c", "d"):
        if key in results and "a" in results and py_subset is files and results[key]["events"] != results["a"]["events"]:
            print(f"NOTE: ({key}) built {results[key]['events']} events, (a) {results['a']['events']}")

    print()
    ratios = {}
    if "a" in results and "c" in results:
        ratios["a/c"] = results["a"]["mb_s"] / results["c"]["mb_s"]
        ratios["a/d"] = results["a"]["mb_s"] / results["d"]["mb_s"]
    if "b" in results:
        ratios["b/raw"] = results["b"]["mb_s"] / results["raw"]["mb_s"]
    if "a/c" in ratios:
        print(f"a/c   = {ratios['a/c']:6.2f}   (native to objects vs Python+orjson; target >= 10)  "
              f"{'MET' if ratios['a/c'] >= 10 else 'NOT MET'}")
        print(f"a/d   = {ratios['a/d']:6.2f}   (native to objects vs Python+json)")
    if "a" in results and "e" in results:
        ratios["a/e"] = results["a"]["mb_s"] / results["e"]["mb_s"]
        print(f"a/e   = {ratios['a/e']:6.2f}   (native to objects vs orjson.loads of every line; target >= 1.5)  "
              f"{'MET' if ratios['a/e'] >= 1.5 else 'NOT MET'}")
    if "b" in results:
        b_gbs = results["b"]["mb_s"] * MB / GB
        print(f"b     = {b_gbs:6.2f} GB/s (parse only; target >= 1.5 GB/s on an 8-core machine; this one has {cpus} CPUs)  "
              f"{'MET' if b_gbs >= 1.5 else 'NOT MET'}")
        print(f"b/raw = {ratios['b/raw']:6.2f}   (parse-only rate over the single-threaded raw read rate "
              f"{results['raw']['mb_s'] * MB / GB:.2f} GB/s; target >= 1.0)  {'MET' if ratios['b/raw'] >= 1.0 else 'NOT MET'}")
    if "b1" in results:
        b1_gbs = results["b1"]["mb_s"] * MB / GB
        print(f"b1    = {b1_gbs:6.2f} GB/s (parse only, one thread; target >= 1.5 GB/s)  {'MET' if b1_gbs >= 1.5 else 'NOT MET'}")
    if "b" in results and "bn" in results:
        ratios["b/bn"] = results["b"]["mb_s"] / results["bn"]["mb_s"]
        print(f"b/bn  = {ratios['b/bn']:6.2f}   (default pool over one parse thread per CPU; target >= 1.0)  "
              f"{'MET' if ratios['b/bn'] >= 1.0 else 'NOT MET'}")
    eps = [f"({key}) {results[key]['entries_s']:,.0f}" for key in ("a", "b", "e", "c", "d") if key in results]
    if eps:
        print("entries/s: " + "   ".join(eps))
    print()
    print("peak RSS per measurement (ru_maxrss; each in its own process; interpreter + imports baseline in brackets):")
    for key in order:
        r = results.get(key)
        if r:
            line = f"  {labels[key]:44} {r['peak_rss_kb'] / 1024:8.1f} MiB  (baseline {r['baseline_rss_kb'] / 1024:.1f} MiB)"
            if key in ("a", "b", "b1", "bn"):
                ok = r["peak_rss_kb"] * 1024 <= rss_bound
                line += f"  {'within' if ok else 'ABOVE'} bound"
            print(line)
    print(f"  bound 2 * k * largest + 100 MiB = 2 * {k} * {largest / 2**20:.2f} MiB + 100 MiB = {rss_bound / 2**20:.1f} MiB"
          f"  (k = prefetch = {k}, largest file = {largest / 2**20:.2f} MiB)")
    print()
    if check is None:
        print("correctness: not checked (stream_parse unavailable)")
    elif not check["mismatches"]:
        print(f"correctness: OK: for {check['files']} sample files ({check['events']} events) the native objects == "
              f"the reference reader's objects (also equal in types and UTC offsets)")
    else:
        print(f"correctness: {len(check['mismatches'])} MISMATCH(ES) in {check['files']} sample files "
              f"({check['equal_files']} equal):")
        for line in check["mismatches"][:20]:
            print("  " + line)
    print("=" * 100)

    if args.json_out:
        out = {"when": datetime.now().isoformat(timespec="seconds"), "corpus": str(corpus), "files": len(files),
               "total_bytes": total, "largest_file_bytes": largest, "prefetch": k, "cpu_count": cpus,
               "rss_bound_bytes": rss_bound, "results": results, "ratios": ratios, "check": check,
               "python_subset_files": len(py_subset)}
        args.json_out.write_text(json.dumps(out, indent=1))
    if check is not None and check["mismatches"]:
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
