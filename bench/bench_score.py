#!/usr/bin/env python3
"""Benchmark of ``quillon._parser_rs.score_post_process`` against a pure-Python
loop that applies the same stages.

100,000 generated user texts in 1,000 buckets of 100, each bucket with a
raw score from 0 to 4, are rescored by a realistic score spec: a positive
clamp of short texts, a demotion of mild irritation, a clamp of "go on"
replies, and a frustration short circuit. About one text in seven is a short
reply drawn from a small pool ("ok", "continue", "hmm, not quite", ...; so
they repeat, as they do in sessions), the rest prose of 5 to 60 words. The
peer is a plain Python loop over the same buckets that applies the same
stages with ``re`` and ``str`` methods; for the lexicon test, which needs
the language model, it calls ``lexicon_has_hit`` at the same points. Both
run in the same process on the same data, best of --repeat passes each, and
must give the same scores. The figure of merit is the ratio of their rates:

    score_post_process texts/s / Python loop texts/s  >=  10

For comparison it also runs the loop with each lexicon answer kept for the
rest of the pass (as score_post_process keeps them within a call), which
leaves the language model's cost out of the ratio.

    python3 bench/bench_score.py [--buckets 1000] [--per-bucket 100] [--repeat 5] [--seed 1]
"""

from __future__ import annotations

import argparse
import json
import random
import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from bench_mining import best_of  # noqa: E402

TARGET = 10.0

SPEC = {
    "stages": [
        {"kind": "FrustrationShortCircuit", "ignore_case": True, "score": 0,
         "groups": [["swear", r"\b(?:wtf|ffs|damn it)\b"], ["caps", r"\b(?:STOP|NO)\b!+"]]},
        {"kind": "PositiveClamp", "from_score": 4, "to_score": 3, "max_words": 3},
        {"kind": "MildIrritationDemote", "ignore_case": True, "from_score": 2, "to_score": 1,
         "trigger_groups": [["hedge", r"\b(?:hmm+|meh|not quite|still (?:failing|broken|wrong))\b"],
                            ["again", r"\bone more time\b"]],
         "hostile_groups": [["insult", r"\b(?:stupid|useless|idiot)\b"]]},
        {"kind": "ResumeClamp", "to_score": 2, "strip_trailing": ".!",
         "phrases": ["continue", "go on", "keep going", "proceed", "yes", "ok", "okay", "go ahead", "do it", "next"]},
    ]
}

SHORT_REPLIES = [
    "ok", "OK.", "yes", "Yes!", "continue", "Continue.", "go on", "go ahead", "do it", "next", "thanks!",
    "looks good", "great, thanks", "perfect", "hmm", "meh", "not quite", "still failing", "nope", "why?",
    "keep going", "sure", "fine", "ship it", "wtf", "try again", "hmm, not quite", "still broken",
]
WORDS = (
    "the a to of and in is it that for this test file function code error build run change fix add "
    "remove update check please now again should would could make use new old value list config cache "
    "parser output input line module class method type return case branch commit merge diff review"
).split()
OPENINGS = ["this is great, ", "that is wrong, ", "please ", "now "]


def make_buckets(n_buckets: int, per_bucket: int, seed: int) -> tuple[list[list[str]], list[int]]:
    rng = random.Random(f"score:{seed}")
    buckets = []
    for _ in range(n_buckets):
        bucket = []
        for _ in range(per_bucket):
            if rng.random() < 0.15:
                bucket.append(rng.choice(SHORT_REPLIES))
            else:
                opening = rng.choice(OPENINGS) if rng.random() < 0.1 else ""
                words = rng.choices(WORDS, k=rng.randint(5, 60))
                bucket.append(opening + " ".join(words) + rng.choice([".", "?", "", "!"]))
        buckets.append(bucket)
    raw = rng.choices([0, 1, 2, 3, 4], weights=[5, 15, 50, 20, 10], k=n_buckets)
    return buckets, raw


class PythonScorer:
    """The same stages as a plain Python loop."""

    def __init__(self, spec: dict, has_hit):
        self.has_hit = has_hit
        self.stages = []
        for stage in spec["stages"]:
            kind = stage["kind"]
            if kind == "PositiveClamp":
                self.stages.append((kind, stage["from_score"], stage["to_score"], stage["max_words"]))
            elif kind == "MildIrritationDemote":
                flags = re.I if stage.get("ignore_case") is True else 0
                self.stages.append((kind, stage["from_score"], stage["to_score"],
                                    self.compile(stage["trigger_groups"], flags),
                                    self.compile(stage["hostile_groups"], flags)))
            elif kind == "ResumeClamp":
                phrases = {p for p in stage.get("phrases", []) if isinstance(p, str)}
                self.stages.append((kind, stage["to_score"], phrases, stage.get("strip_trailing", "")))

    @staticmethod
    def compile(groups, flags):
        return re.compile("|".join(f"(?:{g[1]})" for g in groups), flags)

    def score(self, texts: list[str], s: int) -> int:
        for stage in self.stages:
            kind = stage[0]
            if kind == "PositiveClamp":
                _, from_score, to_score, max_words = stage
                if s == from_score:
                    for text in texts:
                        if len(text.split()) <= max_words and not self.has_hit(text, False):
                            s = to_score
                            break
            elif kind == "MildIrritationDemote":
                _, from_score, to_score, trigger, hostile = stage
                if s == from_score:
                    for text in texts:
                        if trigger.search(text) and not hostile.search(text) and not self.has_hit(text, True):
                            s = to_score
                            break
            else:
                _, to_score, phrases, strip = stage
                if phrases:
                    for text in texts:
                        if text.strip().rstrip(strip).strip().lower() in phrases:
                            s = to_score
                            break
        return s

    def post_process(self, buckets, raw):
        return [self.score(texts, s) for texts, s in zip(buckets, raw)]


def main(argv=None) -> int:
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--buckets", type=int, default=1000)
    ap.add_argument("--per-bucket", type=int, default=100)
    ap.add_argument("--repeat", type=int, default=5, help="timed passes per side; the best counts")
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args(argv)

    import quillon._parser_rs as qp

    buckets, raw = make_buckets(args.buckets, args.per_bucket, args.seed)
    n_texts = sum(len(b) for b in buckets)
    spec_json = json.dumps(SPEC)

    calls = []

    def recorded_hit(text, want_negative):
        calls.append((text, want_negative))
        return qp.lexicon_has_hit(text, want_negative)

    # Warm up: the language model loads on its first use.
    qp.lexicon_has_hit("warm up", True)
    PythonScorer(SPEC, recorded_hit).post_process(buckets, raw)
    peer = PythonScorer(SPEC, qp.lexicon_has_hit)

    t_native, native = best_of(args.repeat, lambda: qp.score_post_process(spec_json, buckets, raw))
    t_peer, expected = best_of(args.repeat, lambda: peer.post_process(buckets, raw))
    if native != expected:
        diff = sum(a != b for a, b in zip(native, expected))
        sys.exit(f"score_post_process and the Python loop disagree on {diff} buckets")
    t_short, _ = best_of(args.repeat, lambda: qp.score_short_circuit(spec_json, buckets))

    def kept_loop():
        kept = {}

        def kept_hit(text, want_negative):
            key = (text, want_negative)
            if key not in kept:
                kept[key] = qp.lexicon_has_hit(text, want_negative)
            return kept[key]

        return PythonScorer(SPEC, kept_hit).post_process(buckets, raw)

    t_kept, _ = best_of(args.repeat, kept_loop)
    t_lexicon, _ = best_of(args.repeat, lambda: [qp.lexicon_has_hit(t, w) for t, w in calls])

    changed = sum(a != b for a, b in zip(native, raw))
    ratio = t_peer / t_native
    print(f"buckets: {len(buckets)} x {args.per_bucket} texts = {n_texts} texts; {changed} scores changed")
    print(f"lexicon tests the Python loop makes: {len(calls)} ({len(set(calls))} distinct), "
          f"{t_lexicon * 1e3:.1f} ms of its time")
    print(f"score_post_process: {t_native * 1e3:8.1f} ms  ({n_texts / t_native:,.0f} texts/s)")
    print(f"Python loop + re:   {t_peer * 1e3:8.1f} ms  ({n_texts / t_peer:,.0f} texts/s)")
    print(f"Python loop, answers kept: {t_kept * 1e3:5.1f} ms  ({n_texts / t_kept:,.0f} texts/s)")
    print(f"score_short_circuit: {t_short * 1e3:7.1f} ms  ({n_texts / t_short:,.0f} texts/s)")
    verdict = "MET" if ratio >= TARGET else "NOT MET"
    print(f"score_post_process / Python loop = {ratio:.1f}x  (target >= {TARGET:.0f}x: {verdict}); "
          f"against the loop with kept answers: {t_kept / t_native:.1f}x")
    return 0


if __name__ == "__main__":
    sys.exit(main())
