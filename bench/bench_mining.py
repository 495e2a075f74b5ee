#!/usr/bin/env python3
"""Benchmark of ``quillon._parser_rs.mine_events`` against ``stream_parse``.

One session of about 10,000 entries (generated the way gen_corpus.py makes
sessions, or a file given with --file) is parsed with ``stream_parse``, and
its event objects are mined with all five entry detectors and a realistic
spec. The figure of merit is the ratio of the two times on the same file, in
the same run:

    mine_events time / stream_parse time  <=  0.5

It also splits the mining time into its parts by running reduced calls on the
same events: reading the spec, reading the event objects back (attribute
reads and conversions), running the detectors with empty stage lists (the
detectors themselves and the dicts they build), and the confidence stages
(pattern searches and word counts).

    python3 bench/bench_mining.py [--entries N] [--file PATH] [--repeat N] [--json-out FILE]
"""

from __future__ import annotations

import argparse
import json
import random
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import gen_corpus  # noqa: E402

DEFAULT_OUT = gen_corpus.REPO_ROOT / "build" / "bench-mining"
DETECTORS = ["transcript_message", "exit_plan_rejection", "plan_reentry", "denial", "interrupt"]

# Stages of the kind a caller uses: hedges and short answers lower the
# confidence, substantive messages close to the agent's turn raise it,
# slash commands and injected text are noise.
USER_MESSAGE_STAGES = [
    {"kind": "NoiseIfStructural", "ignore_case": True, "band": 0.0, "reason": "structural",
     "groups": [["slash", r"^\s*/[a-z][\w-]*"], ["interrupt", r"^\s*\[Request interrupted by user"],
                ["injected", r"^\s*<(?:teammate-message|scheduled-task|command-name)"]]},
    {"kind": "Base", "band": 0.3, "reason": "typed"},
    {"kind": "BumpIfProximate", "within": 2, "delta": 0.2, "reason": "answers_agent"},
    {"kind": "BumpIfSubstantive", "min_words": 6, "delta": 0.2, "reason": "substantive", "ignore_case": True,
     "groups": [["thanks", r"^\s*(?:thanks|thank you|ok|okay|great|lgtm)\b"]]},
    {"kind": "DemoteIfHedged", "delta": -0.1, "reason": "hedged", "ignore_case": True,
     "groups": [["maybe", r"\b(?:maybe|perhaps|not sure|i think|might|possibly)\b"]]},
    {"kind": "DemoteIfShort", "max_words": 2, "delta": -0.15, "reason": "short"},
]
CALIBRATED_STAGES = [
    {"kind": "DemoteIfShort", "max_words": 1, "delta": -0.2, "reason": "short"},
    {"kind": "DemoteIfHedged", "delta": -0.1, "reason": "hedged", "ignore_case": True,
     "groups": [["maybe", r"\b(?:maybe|perhaps|not sure)\b"]]},
    {"kind": "BumpIfSubstantive", "min_words": 8, "delta": 0.15, "reason": "substantive",
     "groups": [["q", r"\?\s*$"]]},
]


def spec(detectors=DETECTORS, stages=True) -> str:
    return json.dumps({
        "detectors": detectors,
        "reentry_lookback": 12,
        "edit_tools": ["Edit", "Write", "MultiEdit", "NotebookEdit"],
        "plan_tools": ["ExitPlanMode"],
        "denial_excluded_tools": ["AskUserQuestion"],
        "provenance": {"subagent_tools": ["Task"]},
        "user_message": {"stages": USER_MESSAGE_STAGES if stages else []},
        "calibrated": {"stages": CALIBRATED_STAGES if stages else []},
        "review": {"surfaces": ["typed"], "regex_formats": [
            {"name": "path-line", "groups": [["loc", r"(\S+\.\w+):(\d+)(?:-(\d+))?:?\s+(.+)"]],
             "file_group": 1, "line_start_group": 2, "line_end_group": 3, "comment_groups": [4]}]},
    })


def make_session(path: Path, entries: int, seed: int) -> int:
    """Writes one session of at least `entries` entries; returns the count."""
    rng = random.Random(f"mining:{seed}")
    sess = gen_corpus.Session(rng, gen_corpus._pools(seed), sidechain=False, project="quillon")
    items = sess.preamble()
    while len(items) < entries:
        items.extend(sess.turn())
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(b"".join(gen_corpus._serialize(rng, e) + b"\n" for e in items))
    return len(items)


def best_of(repeat: int, fn):
    best = float("inf")
    result = None
    for _ in range(repeat):
        t0 = time.perf_counter()
        result = fn()
        best = min(best, time.perf_counter() - t0)
    return best, result


def main(argv=None) -> int:
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--entries", type=int, default=10_000, help="entries of the generated session (default 10000)")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--file", type=Path, help="mine this transcript instead of a generated session")
    ap.add_argument("--repeat", type=int, default=7, help="timed passes per measurement; the best counts")
    ap.add_argument("--json-out", type=Path)
    args = ap.parse_args(argv)

    import quillon._parser_rs as qp

    path = args.file
    if path is None:
        path = DEFAULT_OUT / f"session-{args.entries}-{args.seed}-v{gen_corpus.GENERATOR_VERSION}.jsonl"
        if not path.exists():
            make_session(path, args.entries, args.seed)

    def parse():
        batch = qp.stream_parse([(str(path), 0.0)], 1).recv()
        if batch is None:
            sys.exit(f"{path}: the file was rejected by stream_parse")
        return batch[2]

    t_parse, events = best_of(args.repeat, parse)

    def mine(spec_json: str, with_events: bool = True):
        """Best time of one call on event objects fresh from stream_parse,
        as a caller mines each session once (a str's UTF-8 form is made on
        its first use and kept, so later calls on the same objects are
        faster)."""
        best, result = float("inf"), None
        for _ in range(args.repeat):
            fresh = parse() if with_events else []
            t0 = time.perf_counter()
            result = qp.mine_events(fresh, spec_json, [])
            best = min(best, time.perf_counter() - t0)
        return best, result

    t_spec, _ = mine(spec(), with_events=False)
    t_read, _ = mine(spec(detectors=[]))
    t_plain, _ = mine(spec(stages=False))
    t_mine, mined = mine(spec())

    by_detector: dict[str, int] = {}
    for e in mined:
        by_detector[e["detector"]] = by_detector.get(e["detector"], 0) + 1
    ratio = t_mine / t_parse
    parts = {
        "spec": t_spec,
        "read events": t_read - t_spec,
        "detectors + dicts": t_plain - t_read,
        "confidence stages": t_mine - t_plain,
    }
    size_mb = path.stat().st_size / 1e6
    print(f"session: {path} ({size_mb:.1f} MB, {len(events)} events)")
    print(f"mined: {len(mined)} events {by_detector}")
    print(f"stream_parse:  {t_parse * 1e3:8.1f} ms  ({len(events) / t_parse:,.0f} events/s)")
    print(f"mine_events:   {t_mine * 1e3:8.1f} ms  ({len(events) / t_mine:,.0f} events/s)")
    for name, t in parts.items():
        print(f"  {name:<18} {t * 1e3:8.1f} ms  {t / t_mine:6.1%}")
    verdict = "MET" if ratio <= 0.5 else "NOT MET"
    print(f"mine_events / stream_parse = {ratio:.3f}  (target <= 0.5: {verdict})")
    if args.json_out:
        args.json_out.write_text(json.dumps({
            "file": str(path), "bytes": path.stat().st_size, "events": len(events), "mined": len(mined),
            "by_detector": by_detector, "stream_parse_s": t_parse, "mine_events_s": t_mine,
            "parts_s": parts, "ratio": ratio, "target_met": ratio <= 0.5,
        }, indent=2))
    return 0


if __name__ == "__main__":
    sys.exit(main())
