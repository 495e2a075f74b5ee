#!/usr/bin/env python3
"""Benchmark of the language analysis and the sentiment lexicon.

In one run it measures:

  nlp        nlp_analyze over 2,000 generated texts (10 to 400 words), one
             thread, against the ufal.udpipe package (built from the same
             pinned source) running tokenize + tag + parse with the same
             model file; prints the time ratio (target <= 1.05) and texts/s
  lexicon    lexicon_has_hit and lexicon_tokenize over 10,000 generated user
             messages: texts/s
  import     `import quillon._parser_rs` in a fresh interpreter (target
             under 50 ms: nothing is built at import)
  load       the model's first load: the first nlp_analyze of a fresh
             interpreter minus a later one

    python3 bench/bench_text.py [--texts N] [--messages N] [--repeat N] [--seed N]

The model file is found the way the build finds it: QUILLON_UDPIPE_MODEL,
else ../shared/models/en-ewt.udpipe beside the checkout.
"""

from __future__ import annotations

import argparse
import os
import random
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]

SENTENCES = [
    "I don't think the build is working anymore.",
    "Please fix the failing test in src/parser.rs before you commit.",
    "That's not what I asked for, revert it.",
    "Great, this looks much better now!",
    "Why did you delete the config file?",
    "We're gonna need a migration for the new column.",
    "The function returns None when the list is empty, which breaks the caller.",
    "Stop changing unrelated files.",
    "Can you explain why the cache is never invalidated?",
    "It works on my machine but CI says otherwise.",
    "Run pytest -q and show me the output.",
    "I'm not sure this is the right approach; let's discuss it first.",
    "The error message says: KeyError 'user_id' in handlers.py line 42.",
    "Thanks, that's exactly what I needed.",
    "Never use global state for this, it makes the tests flaky.",
    "Add a docstring and type hints to every public function.",
    "This is a nightmare to debug without logs.",
    "Use the existing helper instead of writing a new one.",
    "Could you make the benchmark print MB/s as well?",
    "No, keep the old behaviour for backwards compatibility.",
    "The PR looks good to me 👍",
    "Ça marche, mais le résumé est trop long.",
    "It's slow: 3.2 s per request on https://example.com/api/v2/items?page=7.",
    "Honestly, the new design is awesome and the code is clean.",
]


def words(rng: random.Random, low: int, high: int) -> str:
    """Sentences drawn at random until the text has `low` to `high` words."""
    target = rng.randint(low, high)
    parts, count = [], 0
    while count < target:
        sentence = rng.choice(SENTENCES)
        parts.append(sentence)
        count += len(sentence.split())
    return rng.choice([" ", "\n", "\n\n"]).join(parts) if rng.random() < 0.2 else " ".join(parts)


def generated_texts(count: int, seed: int) -> list[str]:
    rng = random.Random(seed)
    return [words(rng, 10, 400) for _ in range(count)]


def user_messages(count: int, seed: int) -> list[str]:
    rng = random.Random(seed + 1)
    return [words(rng, 3, 60) for _ in range(count)]


def model_path() -> Path:
    configured = os.environ.get("QUILLON_UDPIPE_MODEL")
    return Path(configured) if configured else ROOT.parent / "shared" / "models" / "en-ewt.udpipe"


def best_time(fn, repeat: int) -> float:
    times = []
    for _ in range(repeat):
        started = time.perf_counter()
        fn()
        times.append(time.perf_counter() - started)
    return min(times)


def fresh_interpreter(code: str) -> str:
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    return result.stdout.strip()


def measure_import(repeat: int) -> float:
    code = ("import time; t = time.perf_counter(); import quillon._parser_rs; "
            "print(time.perf_counter() - t)")
    return min(float(fresh_interpreter(code)) for _ in range(repeat))


def measure_first_load() -> float:
    code = ("import time, quillon._parser_rs as m\n"
            "t = time.perf_counter(); m.nlp_analyze('Hello there.'); first = time.perf_counter() - t\n"
            "t = time.perf_counter(); m.nlp_analyze('Hello there.'); later = time.perf_counter() - t\n"
            "print(first - later)")
    return float(fresh_interpreter(code))


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--texts", type=int, default=2000)
    parser.add_argument("--messages", type=int, default=10000)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()

    import quillon._parser_rs as m
    from ufal.udpipe import Model, ProcessingError, Sentence

    path = model_path()
    if not path.is_file():
        print(f"model file not found: {path} (set QUILLON_UDPIPE_MODEL)", file=sys.stderr)
        return 2
    peer_model = Model.load(str(path))

    def peer(texts):
        for text in texts:
            tokenizer = peer_model.newTokenizer(Model.DEFAULT)
            tokenizer.setText(text)
            sentence, error = Sentence(), ProcessingError()
            while tokenizer.nextSentence(sentence, error):
                peer_model.tag(sentence, Model.DEFAULT, error)
                peer_model.parse(sentence, Model.DEFAULT, error)
                sentence = Sentence()

    def ours(texts):
        for text in texts:
            m.nlp_analyze(text)

    texts = generated_texts(args.texts, args.seed)
    messages = user_messages(args.messages, args.seed)
    word_count = sum(len(t.split()) for t in texts)
    print(f"texts: {len(texts)} ({word_count} words, {sum(map(len, texts)) / 1e6:.2f} M characters); "
          f"messages: {len(messages)}; best of {args.repeat} per chunk")

    # Both models loaded and warm before any timing. The texts are timed in
    # chunks, ours and the peer's back to back in alternating order, and
    # each chunk counts with its best pass: a change of machine load then
    # hits both sides alike instead of one whole pass.
    ours(texts[:20])
    peer(texts[:20])
    chunks = [texts[i:i + 50] for i in range(0, len(texts), 50)]
    t_ours = t_peer = 0.0
    for index, chunk in enumerate(chunks):
        best_ours = best_peer = float("inf")
        for attempt in range(args.repeat):
            if (index + attempt) % 2 == 0:
                best_ours = min(best_ours, best_time(lambda: ours(chunk), 1))
                best_peer = min(best_peer, best_time(lambda: peer(chunk), 1))
            else:
                best_peer = min(best_peer, best_time(lambda: peer(chunk), 1))
                best_ours = min(best_ours, best_time(lambda: ours(chunk), 1))
        t_ours += best_ours
        t_peer += best_peer
    ratio = t_ours / t_peer
    chars = sum(map(len, texts))
    print(f"nlp_analyze         {t_ours:8.2f} s  {len(texts) / t_ours:8.1f} texts/s  {word_count / t_ours:9.0f} words/s"
          f"  {t_ours / chars * 1e6:6.1f} us/char")
    print(f"ufal.udpipe (peer)  {t_peer:8.2f} s  {len(texts) / t_peer:8.1f} texts/s  {word_count / t_peer:9.0f} words/s"
          f"  {t_peer / chars * 1e6:6.1f} us/char")
    print(f"time ratio nlp_analyze / peer: {ratio:.3f}  (target <= 1.05: {'MET' if ratio <= 1.05 else 'NOT MET'})")

    # One pass each: every message is a full analysis, so one pass already
    # takes minutes.
    t_hit = best_time(lambda: [m.lexicon_has_hit(t, True) for t in messages], 1)
    t_tok = best_time(lambda: [m.lexicon_tokenize(t) for t in messages], 1)
    print(f"lexicon_has_hit     {len(messages) / t_hit:8.1f} texts/s")
    print(f"lexicon_tokenize    {len(messages) / t_tok:8.1f} texts/s")

    t_import = measure_import(max(args.repeat, 5))
    print(f"import quillon._parser_rs: {t_import * 1000:.1f} ms  "
          f"(target < 50 ms: {'MET' if t_import < 0.05 else 'NOT MET'})")
    print(f"model first load: {measure_first_load():.2f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
