"""stream_parse end to end: files in, (path, value, [events]) out."""

import gc
import math
import os
import struct
import subprocess
import sys
import textwrap
import threading
import time

import pytest

import quillon._parser_rs as m
from quillon import models
from transcripts import assistant, attachment, lines, mode, other, system, user

DROP_ALL = (
    '{"clauses":[{"action":"drop","predicate":{"kind":"KindIs",'
    '"kinds":["user","assistant","system","mode","other","attachment"]}}]}'
)


def drain(stream):
    out = []
    while (batch := stream.recv()) is not None:
        out.append(batch)
    return out


def parse(paths, prefetch=2, spec=None):
    items = [(str(p), float(i)) for i, p in enumerate(paths)]
    return sorted(drain(m.stream_parse(items, prefetch, spec)), key=lambda b: b[1])


@pytest.fixture
def write(tmp_path):
    counter = iter(range(1 << 20))

    def _write(data, name=None):
        path = tmp_path / (name or f"t{next(counter)}.jsonl")
        path.write_bytes(data)
        return path

    return _write


def kinds(batch):
    return [type(e).__name__ for e in batch[2]]


def test_empty_paths_end_at_once_and_stay_ended():
    stream = m.stream_parse([], 1)
    assert stream.recv() is None
    assert stream.recv() is None
    assert stream.recv_many(5) == []


def test_mixed_lines_keep_only_entries(write):
    path = write(lines(user("hi"), "", "plain words, no json", [1, 2], assistant()))
    (batch,) = parse([path])
    assert batch[0] == str(path)
    assert kinds(batch) == ["UserEvent", "AssistantEvent"]


@pytest.mark.parametrize(
    "data, expected",
    [
        (lines(user("a"), user("b"))[:-1], ["a", "b"]),  # no final newline
        (lines(user("a"), user("b"), end="\r\n"), ["a", "b"]),
        (b"", []),
        (b"\n\n  \t\r\n", []),
        (lines(user("a"), b'{"type":"user","message":{"content":"\xff\xfe"},"uuid":"x"}', user("c")), ["a", "c"]),
        (lines(user("a"), b'"just a string"', b"null", b"{\"unterminated\": ", user("b")), ["a", "b"]),
    ],
    ids=["no-final-newline", "crlf", "empty-file", "blank-lines", "invalid-utf8-line", "non-objects"],
)
def test_line_rules(write, data, expected):
    (batch,) = parse([write(data)])
    assert [e.text for e in batch[2]] == expected


def test_a_rejected_entry_drops_the_whole_file(write):
    good = write(lines(user("a")))
    bad = write(lines(user("a"), assistant(), {"type": "user", "uuid": "x"}, user("d")))
    batches = parse([good, bad])
    assert [b[0] for b in batches] == [str(good)]


@pytest.mark.parametrize("make_path", [
    lambda tmp: tmp / "missing.jsonl",
    lambda tmp: tmp,
    lambda tmp: str(tmp / "bad") + "\0x",
], ids=["missing", "directory", "nul-in-path"])
def test_unreadable_paths_yield_nothing(tmp_path, make_path):
    stream = m.stream_parse([(str(make_path(tmp_path)), 1.0)], 1)
    assert stream.recv() is None


def test_values_come_back_bit_for_bit(write):
    path = write(lines(user()))
    values = [float("nan"), float("inf"), -float("inf"), -0.0, 5, 1e-310]
    stream = m.stream_parse([(str(path), v) for v in values], 3)
    got = [b[1] for b in drain(stream)]
    assert len(got) == len(values)
    pack = lambda v: struct.pack("<d", float(v))
    assert sorted(map(pack, got)) == sorted(map(pack, values))
    assert all(type(v) is float for v in got)


def test_hundred_files_with_small_prefetch(write):
    paths = [write(lines(user(f"file {i}"), assistant())) for i in range(100)]
    batches = parse(paths, prefetch=4)
    assert len(batches) == 100
    assert all(kinds(b) == ["UserEvent", "AssistantEvent"] for b in batches)


@pytest.mark.parametrize("prefetch", [0, 1])
def test_prefetch_zero_behaves_as_one(write, prefetch):
    paths = [write(lines(user())) for _ in range(5)]
    assert len(parse(paths, prefetch=prefetch)) == 5


def test_a_filter_that_drops_everything_still_gives_batches(write):
    paths = [write(lines(user(), assistant(), system(), mode(), other(), attachment(type="hook_success")))
             for _ in range(3)]
    batches = parse(paths, spec=DROP_ALL)
    assert [b[2] for b in batches] == [[], [], []]


@pytest.mark.parametrize(
    "spec, message",
    [
        ("{", "invalid filter spec json: EOF while parsing an object at line 1 column 2 near `{`"),
        ("[]", "spec missing 'clauses' array"),
        ('{"clauses":[{"action":"drop"}]}', "clause missing 'predicate'"),
    ],
)
def test_bad_filter_specs_raise_before_anything_starts(tmp_path, spec, message):
    paths = [(str(tmp_path / f"f{i}.jsonl"), 0.0) for i in range(5000)]
    with pytest.raises(ValueError) as info:
        m.stream_parse(paths, 1, spec)
    assert str(info.value) == message


def test_filter_drops_by_text_and_kind(write):
    spec = (
        '{"clauses":[{"action":"drop","predicate":{"kind":"TextInSet","phrases":["thanks"],'
        '"strip_trailing":"!"},"applies_to":["user"]},'
        '{"action":"drop","predicate":{"kind":"KindIs","kinds":["system"]}}]}'
    )
    path = write(lines(user("  Thanks! "), user("Thanks, go on"), system(), assistant()))
    (batch,) = parse([path], spec=spec)
    assert [type(e).__name__ for e in batch[2]] == ["UserEvent", "AssistantEvent"]
    assert batch[2][0].text == "Thanks, go on"


@pytest.mark.parametrize("max_", [0, 1])
def test_recv_many_small_max_returns_one_tuple(write, max_):
    paths = [write(lines(user())) for _ in range(3)]
    stream = m.stream_parse([(str(p), 0.0) for p in paths], 3)
    first = stream.recv_many(max_)
    assert len(first) == 1
    rest = drain(stream)
    assert len(rest) == 2
    assert stream.recv_many(max=max_) == []


def test_recv_many_returns_what_is_queued_without_waiting_for_the_end(write, tmp_path):
    paths = [write(lines(user())) for _ in range(3)]
    fifo = tmp_path / "slow.fifo"
    os.mkfifo(fifo)
    stream = m.stream_parse([(str(p), 0.0) for p in paths] + [(str(fifo), 9.0)], 4)
    got = []
    deadline = time.monotonic() + 30
    while len(got) < 3:  # the fifo's worker keeps the stream open meanwhile
        got += stream.recv_many(10)
        assert time.monotonic() < deadline
    with open(fifo, "wb") as writer:
        writer.write(lines(user("late")))
    (late,) = drain(stream)
    assert late[1] == 9.0 and late[2][0].text == "late"


def test_recv_many_argument_errors(write):
    stream = m.stream_parse([], 1)
    with pytest.raises(OverflowError):
        stream.recv_many(-1)
    with pytest.raises(TypeError, match="^argument 'max': "):
        stream.recv_many("3")
    with pytest.raises(TypeError, match="missing 1 required positional argument: 'max'"):
        stream.recv_many()


def test_dropping_a_running_stream_returns_at_once(write):
    paths = [write(lines(*[user("x" * 1000)] * 200)) for _ in range(20)]
    stream = m.stream_parse([(str(p), 0.0) for p in paths] * 5, 2)
    started = time.monotonic()
    del stream
    gc.collect()
    assert time.monotonic() - started < 1.0
    # The pool keeps serving other streams afterwards.
    assert len(parse(paths[:3])) == 3


def test_several_threads_share_one_stream(write):
    paths = [write(lines(user(str(i)))) for i in range(60)]
    stream = m.stream_parse([(str(p), float(i)) for i, p in enumerate(paths)], 4)
    seen, lock = [], threading.Lock()

    def consume(use_many):
        while True:
            got = stream.recv_many(3) if use_many else [b for b in [stream.recv()] if b]
            if not got:
                return
            with lock:
                seen.extend(b[1] for b in got)

    threads = [threading.Thread(target=consume, args=(i % 2 == 0,)) for i in range(6)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=60)
    assert sorted(seen) == [float(i) for i in range(60)]


def test_many_streams_at_once_some_dropped_early(write):
    small = [write(lines(user(str(i)), assistant())) for i in range(40)]
    results, errors = [], []

    def run(n):
        try:
            stream = m.stream_parse([(str(p), float(n)) for p in small], 1 + n % 3)
            if n % 4 == 0:
                stream.recv()
                return  # dropped with files still in work
            results.append(len(drain(stream)))
        except BaseException as e:  # pragma: no cover - reported below
            errors.append(e)

    threads = [threading.Thread(target=run, args=(n,)) for n in range(16)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=120)
    assert not errors
    assert results == [40] * 12


def test_events_are_model_objects_with_fixed_offsets(write):
    entry = user("hi", timestamp="2025-01-02T03:04:05.1234567+05:30")
    (batch,) = parse([write(lines(entry))])
    (event,) = batch[2]
    assert isinstance(event, models.UserEvent)
    ts = event.meta.timestamp
    assert (ts.year, ts.month, ts.day, ts.hour, ts.minute, ts.second, ts.microsecond) == (2025, 1, 2, 3, 4, 5, 123456)
    assert ts.utcoffset().total_seconds() == 5.5 * 3600
    assert event.meta.uuid == entry["uuid"]


# AddressSanitizer ends the process on a failed allocation instead of
# letting it fail, and cannot run under an address-space limit.
UNDER_ASAN = "asan" in os.environ.get("LD_PRELOAD", "")


def test_a_prefetch_beyond_any_slot_array_is_an_internal_failure():
    with pytest.raises(BaseException) as info:
        m.stream_parse([], 2**64 - 1)
    assert not isinstance(info.value, Exception)


def test_a_large_prefetch_costs_only_what_is_used(write):
    import resource

    path = write(lines(user()))
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    started = time.monotonic()
    assert len(parse([path] * 3, prefetch=10**7)) == 3
    assert time.monotonic() - started < 10
    assert resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before < 200 * 1024  # KiB


@pytest.mark.skipif(UNDER_ASAN, reason="the sanitizer aborts on a failed allocation")
def test_a_prefetch_too_large_for_memory_is_memory_error():
    with pytest.raises(MemoryError):
        m.stream_parse([], 2**40)


def run_python(code, **env):
    full_env = dict(os.environ, **env)
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True,
                          env=full_env, timeout=120)


def test_pool_threads_are_named_and_sized_from_the_environment(write):
    path = write(lines(user()))
    code = f"""
        import os, quillon._parser_rs as m
        s = m.stream_parse([({str(path)!r}, 0.0)], 1)
        assert s.recv() is not None
        names = sorted(open(f"/proc/self/task/{{t}}/comm").read().strip() for t in os.listdir("/proc/self/task"))
        print(",".join(n for n in names if n.startswith("quillon-parse")))
    """
    result = run_python(code, QUILLON_PARSE_THREADS="+3")
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "quillon-parse-0,quillon-parse-1,quillon-parse-2"


@pytest.mark.skipif(UNDER_ASAN, reason="the sanitizer cannot run under an address-space limit")
def test_a_pool_that_cannot_start_ends_every_stream_empty(write):
    path = write(lines(user()))
    code = f"""
        import resource, quillon._parser_rs as m
        resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))
        for _ in range(2):
            assert m.stream_parse([({str(path)!r}, 0.0)], 1).recv() is None
        print("ended")
    """
    result = run_python(code, QUILLON_PARSE_THREADS="100000")
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "ended"
    assert "parse pool builds" in result.stderr
    assert "previously been poisoned" in result.stderr


def test_without_model_classes_batches_arrive_empty(write):
    path = write(lines(user(), assistant()))
    code = f"""
        import sys, quillon._parser_rs as m
        sys.modules["quillon.models"] = None  # makes the import fail
        b = m.stream_parse([({str(path)!r}, 0.0)], 1).recv()
        print(b[2])
    """
    result = run_python(code)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "[]"


def clause(predicate, **extra):
    return {"action": "drop", "predicate": predicate, **extra}


def spec_of(*clauses):
    import json

    return json.dumps({"clauses": list(clauses)})


TOOL_ONLY = assistant({"type": "tool_use", "id": "t1", "name": "Bash", "input": {"command": "ls"}})
SIDECHAIN = user("side", isSidechain=True)


@pytest.mark.parametrize(
    "clauses, entries, kept",
    [
        ([clause({"kind": "TextEmpty", "consider_tool_use": True})], [TOOL_ONLY, user("  ")], ["AssistantEvent"]),
        ([clause({"kind": "TextEmpty"})], [TOOL_ONLY, user("x")], ["UserEvent"]),
        ([clause({"kind": "MetaFlag", "flag": "is_sidechain"}, negate=True)],
         [SIDECHAIN, mode(), other(), user("main")], ["UserEvent"]),
        ([clause({"kind": "MetaFlag", "flag": "is_sidechain"})], [SIDECHAIN, mode(), user("main")],
         ["ModeEvent", "UserEvent"]),
        ([clause({"kind": "WordCountAtMost", "n": 0}, applies_to=["user"])],
         [user(" \u3000 "), user("two words"), system()], ["UserEvent", "SystemEvent"]),
        ([clause({"kind": "TextMatchesAny", "groups": []}, applies_to=["assistant"])],
         [assistant(), user("u")], ["UserEvent"]),
        ([clause({"kind": "TextMatchesAny", "groups": [["g", "^DONE$"]], "ignore_case": True})],
         [user("done"), user("not done")], ["UserEvent"]),
        ([clause({"kind": "KindIs", "kinds": []}, negate=True, applies_to=["system"])],
         [system(), user("u")], ["UserEvent"]),
        ([clause({"kind": "ModelIs", "models": ["m-2"]})], [assistant(model="m-2"), assistant()], ["AssistantEvent"]),
        ([clause({"kind": "EntrypointIn", "entrypoints": ["cli"]})],
         [user("a", entrypoint="cli"), user("b", entrypoint="sdk")], ["UserEvent"]),
        ([{"action": "keep", "predicate": "malformed"}, clause({"kind": "KindIs", "kinds": ["user", 7]})],
         [user("u"), mode()], ["ModeEvent"]),
    ],
    ids=["text-empty-tool-use", "text-empty", "meta-flag-negated", "meta-flag", "word-count-zero",
         "empty-groups", "regex-ignore-case", "empty-kinds-negated", "model", "entrypoint", "non-drop-skipped"],
)
def test_filter_clauses(write, clauses, entries, kept):
    (batch,) = parse([write(lines(*entries))], spec=spec_of(*clauses))
    assert kinds(batch) == kept


@pytest.mark.parametrize(
    "clauses, message",
    [
        ([clause({})], "predicate missing 'kind'"),
        ([clause({"kind": "KindIs", "kinds": ["user", "permission-mode"]})], "unknown event kind: permission-mode"),
        ([clause({"kind": "MetaFlag"})], "MetaFlag missing 'flag'"),
        ([clause({"kind": "MetaFlag", "flag": "isMeta"})], "unknown meta flag: isMeta"),
        ([clause({"kind": "TextMatchesAny"})], "TextMatchesAny missing 'groups'"),
        ([clause({"kind": "TextMatchesAny", "groups": [["a", "("]]})], None),
        ([clause({"kind": "WordCountAtMost", "n": 3.0})], "WordCountAtMost missing 'n'"),
        ([clause({"kind": "WordCountAtMost", "n": -1})], "WordCountAtMost missing 'n'"),
        ([clause({"kind": "Nope"})], "unknown predicate kind: Nope"),
        ([clause({"kind": "KindIs"}, applies_to=["users"])], "unknown event kind: users"),
    ],
)
def test_filter_spec_errors(clauses, message):
    with pytest.raises(ValueError) as info:
        m.stream_parse([], 1, spec_of(*clauses))
    if message is None:
        assert str(info.value).startswith("invalid regex (?:(): ")
    else:
        assert str(info.value) == message


def only_event(write, entry):
    (batch,) = parse([write(lines(entry))])
    (event,) = batch[2]
    return event


def test_user_content_puts_text_blocks_before_tool_results(write):
    result = {"type": "tool_result", "tool_use_id": "t1", "content": "out"}
    entry = user([result, {"type": "text", "text": "a"}, {"type": "text", "text": "b"}])
    event = only_event(write, entry)
    assert event.text == "a b"
    assert [type(b).__name__ for b in event.blocks] == ["TextBlock", "TextBlock", "ToolResultBlock"]


@pytest.mark.parametrize(
    "entry, attrs",
    [
        (user("  [Request interrupted by user]"), {"interrupted": True, "agent_injection": False}),
        (user("go on", interruptedMessageId=""), {"interrupted": True}),
        (user("# Augment Agent\nhello"), {"agent_injection": True}),
        (user("hi # Augment Agent"), {"agent_injection": False}),
        (user("x", imagePasteIds=[3, "4", 5]), {"image_paste_ids": (3, 5)}),
        (user("x", mcpMeta=None), {"mcp_meta": None}),
        (mode("plan"), {"session_id": "session-1", "channel": "permission-mode", "value": "plan"}),
        ({"type": "mode", "sessionId": "s", "mode": "m"}, {"channel": "mode", "value": "m"}),
        (other("summary", leaf=[1, 2.0, None]), {"type": "summary"}),
    ],
    ids=["interrupt-marker", "interrupted-id", "injection", "injection-later", "paste-ids", "mcp-null",
         "permission-mode", "mode", "other"],
)
def test_event_values(write, entry, attrs):
    event = only_event(write, entry)
    for name, value in attrs.items():
        assert getattr(event, name) == value, name


def test_other_entries_keep_their_json(write):
    entry = other("summary", leaf=[1, 2.0, None, 18446744073709551615], big=123456789012345678901234567890)
    event = only_event(write, entry)
    assert event.json == dict(entry, big=1.2345678901234568e29)  # integers beyond 64 bits become floats
    assert type(event.json["leaf"][1]) is float and type(event.json["leaf"][3]) is int


def test_attachment_without_attachment_keeps_the_whole_entry(write):
    entry = {"type": "attachment", "uuid": "a1", "sessionId": "s", "timestamp": "2025-01-02T03:04:05Z"}
    event = only_event(write, entry)
    assert event.attachment_type == ""
    assert type(event.detail).__name__ == "OtherAttachment" and event.detail.json == entry


def test_leap_second_warns_and_keeps_second_59(write):
    with pytest.warns(UserWarning, match="leap-second"):
        event = only_event(write, user("x", timestamp="2016-12-31T23:59:60.5Z"))
    assert (event.meta.timestamp.second, event.meta.timestamp.microsecond) == (59, 500000)


def test_year_zero_loses_only_that_entry(write):
    path = write(lines(user("bad", timestamp="0000-01-01T00:00:00Z"), user("good")))
    (batch,) = parse([path])
    assert [e.text for e in batch[2]] == ["good"]
