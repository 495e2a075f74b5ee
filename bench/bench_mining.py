#!/usr/bin/env python3
"""Benchmark of ``quillon._parser_rs.mine_events`` against ``stream_parse``.

One session of about 10,000 entries (generated the way gen_corpus.py makes
sessions, with review comments written into some prompts and sub-agent
results, or a file given with --file) is parsed with ``stream_parse``, and
its event objects are mined with all seven detectors and a realistic spec:
its review formats are two regex formats, one structured format and one
callable format, over every surface. The figure of merit is the ratio of the
two times on the same file, in the same run:

    mine_events time / stream_parse time  <=  0.6

It also splits the mining time into its parts by running reduced calls on the
same events: reading the spec, reading the event objects back (attribute
reads and conversions), running the five entry detectors with empty stage lists (the
detectors themselves and the dicts they build), the confidence stages
(pattern searches and word counts), and the review-comment and
question-answer detectors.

    python3 bench/bench_mining.py [--entries N] [--file PATH] [--repeat N] [--json-out FILE]
"""

from __future__ import annotations

import argparse
import json
import random
import re
import sys
import time
import types
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import gen_corpus  # noqa: E402

DEFAULT_OUT = gen_corpus.REPO_ROOT / "build" / "bench-mining"
ENTRY_DETECTORS = ["transcript_message", "exit_plan_rejection", "plan_reentry", "denial", "interrupt"]
DETECTORS = ENTRY_DETECTORS + ["review_comment", "ask_user_question"]
# The review comments written into the generated session; a new value
# names a new session file.
REVIEW_VERSION = 1
TARGET = 0.6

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


# Review comments are looked for where people and review sub-agents write
# them: typed messages and sub-agent results ("vantor"). Searching every
# other tool's output too ("surfaced": file reads, command output) is
# measured on the side.
REVIEW = {
    "surfaces": ["typed", "vantor"],
    "regex_formats": [
        {"name": "path-line", "groups": [["loc", r"(\S+\.\w+):(\d+)(?:-(\d+))?:?\s+(.+)"]],
         "file_group": 1, "line_start_group": 2, "line_end_group": 3, "comment_groups": [4]},
        {"name": "bullet", "multiline": True, "ignore_case": True,
         "groups": [["tagged", r"^\s*[-*]\s*\*\*(?:blocker|issue|nit|suggestion)\*\*:?\s*(.+)$"]],
         "comment_groups": [1]},
    ],
    "structured_formats": [
        {"name": "reviewer-json", "file_keys": ["file", "path"], "line_keys": ["line", "lines"],
         "comment_keys": ["comment", "message", "body"], "fix_keys": ["suggestion", "fix"],
         "finding_keys": ["findings", "issues"]},
    ],
}
REVIEW_LINE = re.compile(r"^REVIEW (\S+):(\d+) (.+)$", re.M)


def review_lines(text: str):
    """The callable format's parser: one finding per REVIEW line."""
    return [types.SimpleNamespace(file=m[1], line_start=int(m[2]), line_end=None, comment=m[3])
            for m in REVIEW_LINE.finditer(text)]


CALLABLE_FORMATS = [("review-lines", re.compile(r"REVIEW \S+:\d+ "), review_lines)]


def spec(detectors=DETECTORS, stages=True, surfaces=None) -> str:
    return json.dumps({
        "detectors": detectors,
        "reentry_lookback": 12,
        "edit_tools": ["Edit", "Write", "MultiEdit", "NotebookEdit"],
        "plan_tools": ["ExitPlanMode"],
        "denial_excluded_tools": ["AskUserQuestion"],
        "provenance": {"subagent_tools": ["Task"]},
        "user_message": {"stages": USER_MESSAGE_STAGES if stages else []},
        "calibrated": {"stages": CALIBRATED_STAGES if stages else []},
        "review": REVIEW if surfaces is None else {**REVIEW, "surfaces": surfaces},
    })


def add_reviews(rng: random.Random, items: list[dict]) -> None:
    """Writes review comments into about one prompt in ten (path-line,
    bullet and REVIEW lines) and turns about one sub-agent result in three
    into a JSON list of findings."""
    def findings():
        return [{"file": f"src/mod_{rng.randrange(40)}.py", "line": rng.choice([rng.randrange(1, 900), "12-18"]),
                 "comment": "consider splitting this function", "suggestion": "extract the loop"}
                for _ in range(rng.randrange(1, 5))]

    for e in items:
        if e.get("type") != "user":
            continue
        content = e["message"]["content"]
        if isinstance(content, str) and "toolUseResult" not in e and rng.random() < 0.1:
            e["message"]["content"] = content + (
                f"\n\nsrc/parser.py:{rng.randrange(1, 500)}: this branch never runs\n"
                "- **nit**: the name says nothing\n"
                f"REVIEW src/lexer.py:{rng.randrange(1, 500)} off by one in the loop")
        tur = e.get("toolUseResult")
        if isinstance(tur, dict) and "totalToolUseCount" in tur and rng.random() < 0.33:
            block = e["message"]["content"][0]
            block["content"] = json.dumps({"result": {"findings": findings()}, "confirmed_issues": findings()})


def make_session(path: Path, entries: int, seed: int) -> int:
    """Writes one session of at least `entries` entries; returns the count."""
    rng = random.Random(f"mining:{seed}")
    sess = gen_corpus.Session(rng, gen_corpus._pools(seed), sidechain=False, project="quillon")
    items = sess.preamble()
    while len(items) < entries:
        items.extend(sess.turn())
    add_reviews(rng, items)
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
        path = DEFAULT_OUT / (f"session-{args.entries}-{args.seed}-v{gen_corpus.GENERATOR_VERSION}"
                              f"-r{REVIEW_VERSION}.jsonl")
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
            result = qp.mine_events(fresh, spec_json, CALLABLE_FORMATS)
            best = min(best, time.perf_counter() - t0)
        return best, result

    t_spec, _ = mine(spec(), with_events=False)
    t_read, _ = mine(spec(detectors=[]))
    t_plain, _ = mine(spec(detectors=ENTRY_DETECTORS, stages=False))
    t_entry, _ = mine(spec(detectors=ENTRY_DETECTORS))
    t_mine, mined = mine(spec())
    t_every, _ = mine(spec(surfaces=["typed", "vantor", "surfaced"]))

    by_detector: dict[str, int] = {}
    for e in mined:
        by_detector[e["detector"]] = by_detector.get(e["detector"], 0) + 1
    ratio = t_mine / t_parse
    parts = {
        "spec": t_spec,
        "read events": t_read - t_spec,
        "entry detectors": t_plain - t_read,
        "confidence stages": t_entry - t_plain,
        "review + answers": t_mine - t_entry,
    }
    size_mb = path.stat().st_size / 1e6
    print(f"session: {path} ({size_mb:.1f} MB, {len(events)} events)")
    print(f"mined: {len(mined)} events {by_detector}")
    print(f"stream_parse:  {t_parse * 1e3:8.1f} ms  ({len(events) / t_parse:,.0f} events/s)")
    print(f"mine_events:   {t_mine * 1e3:8.1f} ms  ({len(events) / t_mine:,.0f} events/s)")
    for name, t in parts.items():
        print(f"  {name:<18} {t * 1e3:8.1f} ms  {t / t_mine:6.1%}")
    verdict = "MET" if ratio <= TARGET else "NOT MET"
    print(f"mine_events / stream_parse = {ratio:.3f}  (target <= {TARGET}: {verdict})")
    print(f"with every tool result searched for reviews too: {t_every * 1e3:.1f} ms, "
          f"ratio {t_every / t_parse:.3f}")
    if args.json_out:
        args.json_out.write_text(json.dumps({
            "file": str(path), "bytes": path.stat().st_size, "events": len(events), "mined": len(mined),
            "by_detector": by_detector, "stream_parse_s": t_parse, "mine_events_s": t_mine,
            "parts_s": parts, "ratio": ratio, "every_surface_s": t_every, "target_met": ratio <= TARGET,
        }, indent=2))
    return 0


if __name__ == "__main__":
    sys.exit(main())
