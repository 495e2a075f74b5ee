#!/usr/bin/env python3
"""Throughput of ``quillon._parser_rs.parse_print_result`` next to ``orjson.loads``.

Generates one realistic print-mode result (the JSON array a one-shot run of
the agent writes at its end: an init element, many user and assistant
messages with text, thinking, tool-use and tool-result blocks, and the
result element with usage, model usage and permission denials), of about
``--mb`` megabytes, and times, in the same process and on the same bytes:

  native   parse_print_result(raw): bytes to a PrintResult with all its objects
  orjson   orjson.loads(raw): bytes to plain dicts and lists

Each is run ``--repeat`` times, the two alternating; the best time of each
counts, and releasing the objects afterwards is not timed.  MB means 10^6 bytes.

    python3 bench/bench_print_result.py [--mb 10] [--repeat 15] [--seed 1]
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

MB = 1e6


def print_messages(session: gen_corpus.Session) -> list[dict]:
    """The user and assistant entries of one turn, as print-mode elements."""
    out = []
    for entry in session.turn():
        if entry.get("type") not in ("user", "assistant"):
            continue
        out.append({
            "type": entry["type"],
            "message": entry["message"],
            "parent_tool_use_id": None,
            "session_id": session.session_id,
            "uuid": entry["uuid"],
        })
    return out


def init_element(session: gen_corpus.Session) -> dict:
    return {
        "type": "system",
        "subtype": "init",
        "cwd": session.cwd,
        "session_id": session.session_id,
        "tools": ["Task", "Bash", "Glob", "Grep", "Read", "Edit", "Write", "WebFetch", "TodoWrite",
                  "mcp__github__create_issue", "mcp__github__list_pull_requests"],
        "mcp_servers": [{"name": "github", "status": "connected"}, {"name": "linear", "status": "failed"}],
        "model": session.model,
        "permissionMode": "default",
        "slash_commands": ["compact", "review", "init"],
        "apiKeySource": "none",
        "output_style": "default",
        "skills": ["pdf", "xlsx"],
        "plugins": [{"name": "formatter", "path": "/home/dev/.agent/plugins/formatter", "source": "market"}],
        "uuid": session.uuid(),
    }


def result_element(session: gen_corpus.Session, turns: int) -> dict:
    rng = session.rng

    def model_usage() -> dict:
        return {
            "inputTokens": rng.randrange(1000, 90000),
            "outputTokens": rng.randrange(100, 40000),
            "cacheReadInputTokens": rng.randrange(0, 4_000_000),
            "cacheCreationInputTokens": rng.randrange(0, 200_000),
            "webSearchRequests": rng.randrange(0, 4),
            "costUSD": round(rng.uniform(0.01, 9.0), 6),
            "contextWindow": 200000,
            "maxOutputTokens": 64000,
        }

    return {
        "type": "result",
        "subtype": "success",
        "is_error": False,
        "duration_ms": rng.randrange(10_000, 4_000_000),
        "duration_api_ms": rng.randrange(10_000, 4_000_000),
        "num_turns": turns,
        "result": session.prose(400),
        "session_id": session.session_id,
        "total_cost_usd": round(rng.uniform(0.1, 40.0), 6),
        "usage": {
            "input_tokens": rng.randrange(1000, 90000),
            "cache_creation_input_tokens": rng.randrange(0, 200_000),
            "cache_read_input_tokens": rng.randrange(0, 4_000_000),
            "output_tokens": rng.randrange(100, 40000),
            "server_tool_use": {"web_search_requests": 0, "web_fetch_requests": 1},
            "service_tier": "standard",
            "cache_creation": {"ephemeral_1h_input_tokens": 0, "ephemeral_5m_input_tokens": 1200},
        },
        "modelUsage": {"model-a-preview-2025-01-01": model_usage(), "model-c-latest-2025-03-03": model_usage()},
        "permission_denials": [
            {"tool_name": "Bash", "tool_use_id": session.tool_id(), "tool_input": {"command": "rm -rf build"}}
            for _ in range(3)
        ],
        "uuid": session.uuid(),
    }


def generate(target_mb: float, seed: int) -> bytes:
    rng = random.Random(f"print-result:{seed}")
    pools = gen_corpus._pools(seed)
    session = gen_corpus.Session(rng, pools, sidechain=False, project="quillon")
    elements = [init_element(session)]
    size = 0
    turns = 0
    while size < target_mb * MB:
        for element in print_messages(session):
            elements.append(element)
            size += len(json.dumps(element, ensure_ascii=False).encode()) + 1
        turns += 1
    elements.append(result_element(session, turns))
    return json.dumps(elements, ensure_ascii=False, separators=(",", ":")).encode()


def best_times(fns, raw: bytes, repeat: int) -> list[float]:
    """The best time of each function; runs alternate between them, so a
    busy moment of the machine does not fall on one reader only."""
    best = [float("inf")] * len(fns)
    for _ in range(repeat):
        for i, fn in enumerate(fns):
            start = time.perf_counter()
            result = fn(raw)
            elapsed = time.perf_counter() - start
            del result  # releasing the objects is not part of the reading
            best[i] = min(best[i], elapsed)
    return best


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--mb", type=float, default=10.0, help="size of the generated result in MB (default 10)")
    parser.add_argument("--repeat", type=int, default=15, help="timed runs of each reader; the best counts (default 15)")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()

    import orjson

    import quillon._parser_rs as qp

    raw = generate(args.mb, args.seed)
    result = qp.parse_print_result(raw)
    blocks = sum(len(m.blocks) for m in result.messages)
    print(f"print result: {len(raw) / MB:.1f} MB, {len(result.messages)} messages, {blocks} content blocks")

    native, peer = best_times([qp.parse_print_result, orjson.loads], raw, args.repeat)
    native_rate = len(raw) / MB / native
    peer_rate = len(raw) / MB / peer
    ratio = native_rate / peer_rate
    print(f"parse_print_result  {native * 1e3:8.1f} ms  {native_rate:8.1f} MB/s")
    print(f"orjson.loads        {peer * 1e3:8.1f} ms  {peer_rate:8.1f} MB/s")
    print(f"ratio native/orjson {ratio:.2f}x  (target >= 1x: {'MET' if ratio >= 1 else 'NOT MET'})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
