"""session_activity_probe end to end: transcript files in, activity dicts out."""

import errno
import os
import subprocess
import sys
import textwrap
import threading
from datetime import datetime

import pytest

import quillon._parser_rs as m
from transcripts import assistant, attachment, lines, mode, other, user

NOTE = "<task-notification>"


def marker(tool_id):
    return f"<tool-use-id>{tool_id}</tool-use-id>"


def tool_use(tool_id, name, **tool_input):
    return {"type": "tool_use", "id": tool_id, "name": name, "input": tool_input}


def uses(*blocks, **extra):
    """An assistant entry holding the given tool uses."""
    return assistant(*blocks, **extra)


def result(tool_id, is_error=False, is_async=None, **extra):
    """A user entry holding one tool result."""
    block = {"type": "tool_result", "tool_use_id": tool_id, "content": "done", "is_error": is_error}
    if is_async is not None:
        extra["toolUseResult"] = {"isAsync": is_async}
    return user([block], **extra)


def queue(operation, content=None):
    entry = other("queue-operation", operation=operation)
    if content is not None:
        entry["content"] = content
    return entry


@pytest.fixture
def probe(tmp_path):
    counter = iter(range(1 << 20))

    def _probe(*entries, **kwargs):
        path = tmp_path / f"p{next(counter)}.jsonl"
        path.write_bytes(lines(*entries) if not (len(entries) == 1 and isinstance(entries[0], bytes)) else entries[0])
        return m.session_activity_probe(str(path), **kwargs)

    return _probe


def pending(found):
    return [(item["tool_use_id"], item["name"], item["kind"]) for item in found["pending"]]


IDLE = {"is_waiting": False, "mid_tool": False, "last_event_epoch": None, "pending": []}


# ---------------------------------------------------------------------------
# The result dict


@pytest.mark.parametrize("data", [b"", b"\n\n \t\r\n", lines(mode(), other("summary"))], ids=["empty", "blank", "no-timed-entry"])
def test_file_without_activity_is_idle(probe, data):
    assert probe(data) == IDLE


def test_result_keys_in_order_with_their_types(probe):
    found = probe(user("go"), uses(tool_use("t1", "Bash")))
    assert list(found) == ["is_waiting", "mid_tool", "last_event_epoch", "pending"]
    assert type(found["is_waiting"]) is bool and type(found["mid_tool"]) is bool
    assert type(found["last_event_epoch"]) is int
    (item,) = found["pending"]
    assert list(item) == ["tool_use_id", "name", "kind"]
    assert item == {"tool_use_id": "t1", "name": "Bash", "kind": "mid_tool"}


# ---------------------------------------------------------------------------
# Pending kinds: each row is a transcript after one real human message,
# then (is_waiting, mid_tool, pending items).

KIND_CASES = [
    ("bash-no-result", [uses(tool_use("t1", "Bash"))], (False, True, [("t1", "Bash", "mid_tool")])),
    ("bash-with-result", [uses(tool_use("t1", "Bash")), result("t1")], (False, False, [])),
    ("ask-user-no-result", [uses(tool_use("t1", "AskUserQuestion"))], (False, False, [])),
    ("monitor-no-result", [uses(tool_use("t1", "Monitor"))], (True, True, [("t1", "Monitor", "waiting_tool")])),
    ("monitor-with-result", [uses(tool_use("t1", "Monitor")), result("t1")], (True, False, [("t1", "Monitor", "waiting_tool")])),
    ("monitor-error-result", [uses(tool_use("t1", "Monitor")), result("t1", is_error=True)], (False, False, [])),
    (
        "background-bash-no-result",
        [uses(tool_use("t1", "Bash", run_in_background=True))],
        (True, True, [("t1", "Bash", "background")]),
    ),
    (
        "background-bash-with-result",
        [uses(tool_use("t1", "Bash", run_in_background=True)), result("t1")],
        (True, False, [("t1", "Bash", "background")]),
    ),
    ("background-flag-not-true", [uses(tool_use("t1", "Bash", run_in_background="yes")), result("t1")], (False, False, [])),
    ("background-read-tool", [uses(tool_use("t1", "Read", run_in_background=True)), result("t1")], (False, False, [])),
    ("task-without-subagent-type", [uses(tool_use("t1", "Task")), result("t1")], (True, False, [("t1", "Task", "subagentless_task")])),
    ("task-with-subagent-type", [uses(tool_use("t1", "Task", subagent_type="x")), result("t1")], (False, False, [])),
    (
        "async-agent-not-notified",
        [uses(tool_use("t1", "Agent", subagent_type="x")), result("t1", is_async=True)],
        (True, False, [("t1", "Agent", "pending_async_task")]),
    ),
    (
        "async-agent-notified",
        [uses(tool_use("t1", "Agent", subagent_type="x")), result("t1", is_async=True), user(f"{NOTE}{marker('t1')}")],
        (False, False, []),
    ),
    (
        "async-agent-marker-without-notification-tag",
        [uses(tool_use("t1", "Agent", subagent_type="x")), result("t1", is_async=True), user(f"done {marker('t1')}")],
        (True, False, [("t1", "Agent", "pending_async_task")]),
    ),
    ("workflow-no-result", [uses(tool_use("w1", "Workflow"))], (True, True, [("w1", "Workflow", "pending_async_workflow")])),
    ("workflow-error-result", [uses(tool_use("w1", "Workflow")), result("w1", is_error=True)], (False, False, [])),
    ("mcp-monitor", [uses(tool_use("t1", "mcp__srv__Monitor")), result("t1")], (True, False, [("t1", "mcp__srv__Monitor", "waiting_tool")])),
    (
        "mcp-task-without-subagent-type",
        [uses(tool_use("t1", "mcp__srv__Task")), result("t1")],
        (True, False, [("t1", "mcp__srv__Task", "subagentless_task")]),
    ),
    (
        "mcp-task-async-is-not-a-task",
        [uses(tool_use("t1", "mcp__srv__Task", subagent_type="x")), result("t1", is_async=True)],
        (False, False, []),
    ),
    (
        "same-id-twice-keeps-the-first",
        [uses(tool_use("t1", "Monitor")), uses(tool_use("t1", "Bash"))],
        (True, True, [("t1", "Monitor", "waiting_tool")]),
    ),
    (
        "later-result-replaces-earlier",
        [uses(tool_use("t1", "Monitor")), result("t1", is_error=True), result("t1")],
        (True, False, [("t1", "Monitor", "waiting_tool")]),
    ),
]


@pytest.mark.parametrize("entries, expected", [c[1:] for c in KIND_CASES], ids=[c[0] for c in KIND_CASES])
def test_pending_kinds_after_the_last_human_message(probe, entries, expected):
    found = probe(user("please go on"), *entries)
    assert (found["is_waiting"], found["mid_tool"], pending(found)) == expected


def test_tool_uses_before_the_turn_only_count_as_async_work(probe):
    found = probe(
        user("first"),
        uses(tool_use("b1", "Bash"), tool_use("m1", "Monitor"), tool_use("w1", "Workflow")),
        uses(tool_use("a1", "Agent", subagent_type="x")),
        result("a1", is_async=True),
        user("second"),
    )
    assert pending(found) == [("w1", "Workflow", "pending_async_workflow"), ("a1", "Agent", "pending_async_task")]
    assert found["is_waiting"] is True and found["mid_tool"] is False


# ---------------------------------------------------------------------------
# The turn start: which user entries count as a human message


@pytest.mark.parametrize(
    "last, counts",
    [
        (user("carry on"), True),
        (user([{"type": "text", "text": "carry"}, {"type": "text", "text": "on"}]), True),
        (user("carry on", isVisibleInTranscriptOnly=True), True),
        (user("carry on", isMeta=True), False),
        (user("carry on", isSidechain=True), False),
        (user("carry on", isCompactSummary=True), False),
        (user("  [Request interrupted by user for tool use]"), False),
        (user("<teammate-message>hi</teammate-message>"), False),
        (user("[Role Reminder] stay"), False),
        (user(" \u3000\n"), False),
        (user([{"type": "tool_result", "tool_use_id": "x", "content": "c"}]), False),
    ],
    ids=[
        "plain",
        "blocks",
        "visible-in-transcript-only",
        "meta",
        "sidechain",
        "compact-summary",
        "interrupt-marker",
        "teammate-injection",
        "role-reminder-injection",
        "white-space-only",
        "tool-result-only",
    ],
)
def test_which_user_entries_start_a_turn(probe, last, counts):
    found = probe(user("go"), uses(tool_use("t1", "Bash")), last)
    assert pending(found) == ([] if counts else [("t1", "Bash", "mid_tool")])


def test_without_any_human_message_every_tool_use_is_in_the_turn(probe):
    assert pending(probe(uses(tool_use("t1", "Bash")), user("x", isMeta=True))) == [("t1", "Bash", "mid_tool")]


# ---------------------------------------------------------------------------
# Prompt queue replay and the notified test


@pytest.mark.parametrize(
    "ops, waiting",
    [
        ([queue("enqueue", NOTE)], True),
        ([queue("enqueue", NOTE), queue("enqueue", "B"), queue("dequeue")], False),
        ([queue("enqueue", "B"), queue("enqueue", NOTE), queue("dequeue")], True),
        ([queue("enqueue", NOTE), queue("remove", "anything")], False),
        ([queue("dequeue"), queue("enqueue", NOTE)], True),
        ([queue("enqueue", NOTE), queue("popAll", f"x {NOTE} y")], False),
        ([queue("enqueue", NOTE), queue("popAll", "x")], True),
        ([queue("enqueue", NOTE), queue("popAll")], True),
        ([queue("enqueue", NOTE), queue("clear")], True),
        ([queue("enqueue", NOTE), other("queue-operation", operation=5)], True),
        ([queue("enqueue", 7)], False),
        ([other("queue", operation="enqueue", content=NOTE)], False),
    ],
    ids=[
        "pending-notification",
        "dequeue-takes-the-first",
        "dequeue-leaves-the-second",
        "remove-like-dequeue",
        "dequeue-of-empty-queue",
        "pop-all-by-substring",
        "pop-all-without-match",
        "pop-all-without-content",
        "unknown-operation",
        "operation-not-text",
        "content-not-text-is-empty",
        "other-entry-type",
    ],
)
def test_queue_replay_decides_pending_notifications(probe, ops, waiting):
    assert probe(*ops)["is_waiting"] is waiting


@pytest.mark.parametrize(
    "evidence, notified",
    [
        ([queue("enqueue", marker("w1"))], False),
        ([queue("enqueue", marker("w1")), queue("dequeue")], True),
        ([queue("enqueue", marker("w1")), queue("popAll", marker("w1"))], True),
        ([queue("enqueue", marker("w1")), queue("dequeue"), queue("enqueue", f"again {marker('w1')}")], False),
        ([attachment(type="queued_command", prompt=f"status {marker('w1')}")], True),
        ([attachment(type="queued_command")], False),
        ([user([{"type": "text", "text": NOTE}, {"type": "text", "text": marker("w1")}])], True),
        ([user(f"{NOTE} {marker('w10')}")], False),
        ([user(f"{NOTE} <tool-use-id>w1 </tool-use-id>")], False),
        ([user(f"{NOTE} <tool-use-id><tool-use-id>w1</tool-use-id>")], True),
        ([user(f"{NOTE} </tool-use-id>{marker('x')} {marker('w1')}")], True),
        ([user(f"{NOTE} <tool-use-id>w1<tool-use-id>x</tool-use-id>")], False),
    ],
    ids=[
        "enqueued-still-pending",
        "enqueued-then-dequeued",
        "enqueued-then-popped",
        "pending-again",
        "queued-command",
        "queued-command-without-prompt",
        "notification-in-blocks",
        "other-id",
        "id-must-match-exactly",
        "nested-opening-tags",
        "second-marker-of-a-text",
        "opening-tag-inside-the-id-part",
    ],
)
def test_notified_workflow_is_settled(probe, evidence, notified):
    found = probe(uses(tool_use("w1", "Workflow")), result("w1"), user("go"), *evidence)
    assert pending(found) == ([] if notified else [("w1", "Workflow", "pending_async_workflow")])


@pytest.mark.parametrize(
    "tool_id",
    ["", "a<tool-use-id>b", "a</tool-use-id>b", "</tool-use-id>", "é\u2028"],
    ids=["empty", "open-tag-inside", "close-tag-inside", "only-close-tag", "non-ascii"],
)
def test_notified_test_holds_for_any_id(probe, tool_id):
    use = uses(tool_use(tool_id, "Workflow"))
    assert pending(probe(use, user(f"{NOTE} {marker(tool_id)}"))) == []
    assert pending(probe(use, user(f"{NOTE} {marker(tool_id + 'x')}")))[0][2] == "pending_async_workflow"


# ---------------------------------------------------------------------------
# Tool sets given by the caller


def test_tool_sets_default_when_omitted_or_none(probe):
    entries = [user("go"), uses(tool_use("t1", "Monitor"), tool_use("t2", "ExitPlanMode"))]
    expected = [("t1", "Monitor", "waiting_tool")]
    assert pending(probe(*entries)) == expected
    assert pending(probe(*entries, waiting_tools=None, human_facing_tools=None)) == expected


@pytest.mark.parametrize(
    "kwargs, expected",
    [
        (dict(waiting_tools=[]), [("t1", "Monitor", "mid_tool"), ("t3", "mcp__s__Wait", "mid_tool")]),
        (dict(waiting_tools=["Wait"]), [("t1", "Monitor", "mid_tool"), ("t3", "mcp__s__Wait", "waiting_tool")]),
        (dict(waiting_tools=("Monitor", "Wait")), [("t1", "Monitor", "waiting_tool"), ("t3", "mcp__s__Wait", "waiting_tool")]),
        (
            dict(human_facing_tools=[]),
            [("t1", "Monitor", "waiting_tool"), ("t2", "AskUserQuestion", "mid_tool"), ("t3", "mcp__s__Wait", "mid_tool")],
        ),
        (dict(human_facing_tools=["Wait"]), [("t1", "Monitor", "waiting_tool"), ("t2", "AskUserQuestion", "mid_tool")]),
    ],
    ids=["empty-waiting", "waiting-mcp-tool", "waiting-tuple", "empty-human-facing", "human-facing-mcp-tool"],
)
def test_given_tool_sets_replace_the_defaults(probe, kwargs, expected):
    entries = [user("go"), uses(tool_use("t1", "Monitor"), tool_use("t2", "AskUserQuestion"), tool_use("t3", "mcp__s__Wait"))]
    assert pending(probe(*entries, **kwargs)) == expected


def test_human_facing_tool_without_result_is_not_in_flight(probe):
    found = probe(user("go"), uses(tool_use("t1", "AskUserQuestion")), human_facing_tools=["AskUserQuestion"])
    assert (found["mid_tool"], found["pending"]) == (False, [])


# ---------------------------------------------------------------------------
# Last event time


def epoch_of(text):
    return int(datetime.fromisoformat(text.replace("Z", "+00:00")).timestamp() // 1)


@pytest.mark.parametrize(
    "stamps",
    [
        ["2025-01-01T00:00:00.9Z"],
        ["2025-01-01T01:00:00+01:00"],
        ["2025-03-01T00:00:00-23:59", "2024-02-29T12:00:00Z"],
        ["1969-12-31T23:59:59.5Z"],
        ["0001-01-01T00:00:00+00:30"],
        ["9999-12-31T23:59:59.999Z", "2025-01-01T00:00:00Z"],
    ],
    ids=["fraction-dropped", "offset", "leap-day", "before-1970", "first-year", "out-of-order"],
)
def test_last_event_epoch_is_the_latest_whole_second(probe, stamps):
    found = probe(*(user("x", timestamp=s) for s in stamps))
    assert found["last_event_epoch"] == max(epoch_of(s) for s in stamps)


def test_fraction_and_offset_give_the_same_epoch(probe):
    found = probe(user("x", timestamp="2025-01-01T00:00:00.9Z"), user("y", timestamp="2025-01-01T01:00:00+01:00"))
    assert found["last_event_epoch"] == 1735689600


def test_leap_second_counts_as_second_59(probe):
    assert probe(user("x", timestamp="2016-12-31T23:59:60Z"))["last_event_epoch"] == 1483228799


def test_every_timed_entry_kind_counts(probe):
    found = probe(
        user("x", timestamp="2025-01-01T00:00:00Z"),
        {"type": "system", "subtype": "s", "uuid": "s1", "sessionId": "s", "timestamp": "2025-01-01T00:00:03Z"},
        {**attachment(type="queued_command"), "timestamp": "2025-01-01T00:00:05Z"},
        mode(),
    )
    assert found["last_event_epoch"] == 1735689605


# ---------------------------------------------------------------------------
# Lines and the reader's verdict


def test_lines_that_are_not_entries_are_skipped(probe):
    data = lines(
        user("go"),
        "",
        "not json",
        "[1, 2]",
        "null",
        b'{"type":"user","message":{"content":"\xff"},"uuid":"x"}',
        {"type": "strange-kind", "whatever": 1},
        uses(tool_use("t1", "Bash")),
        end="\r\n",
    )
    assert pending(probe(data)) == [("t1", "Bash", "mid_tool")]


def test_last_line_without_newline_counts(probe):
    assert pending(probe(lines(user("go"), uses(tool_use("t1", "Bash")))[:-1])) == [("t1", "Bash", "mid_tool")]


@pytest.mark.parametrize(
    "bad, exc, message",
    [
        ({"type": "user", "message": {"content": "x"}, "sessionId": "s"}, KeyError, "'uuid'"),
        (assistant(tool_use("t1", "Bash"), model=None), KeyError, "'model'"),
        (user("x", timestamp="2025-01-01"), ValueError, "invalid timestamp 2025-01-01: premature end of input"),
        (user(5), ValueError, "message content is neither a string nor a list"),
    ],
    ids=["missing-uuid", "model-not-text", "bad-timestamp", "bad-content"],
)
def test_rejected_entry_raises_the_readers_error(probe, bad, exc, message):
    with pytest.raises(exc) as info:
        probe(user("go"), uses(tool_use("t1", "Bash")), bad, user("after"))
    assert type(info.value) is exc
    assert info.value.args == (message,)


@pytest.mark.parametrize(
    "data",
    [
        lines(user("a"), "[]", uses(tool_use("t1", "Bash"))),
        lines(user("a"), {"type": "user", "message": {"content": "x"}}),
        lines(user("a"), user("b", timestamp="yesterday")),
        b'{"type": "user"\n' + lines(user("a")),
    ],
    ids=["good", "missing-key", "bad-timestamp", "broken-first-line"],
)
def test_probe_and_stream_parse_give_one_verdict(tmp_path, data):
    path = tmp_path / "t.jsonl"
    path.write_bytes(data)
    stream = m.stream_parse([(str(path), 0.0)], 1)
    batches = []
    while (batch := stream.recv()) is not None:
        batches.append(batch)
    try:
        m.session_activity_probe(str(path))
        accepted = True
    except (KeyError, ValueError):
        accepted = False
    assert accepted == (len(batches) == 1)


# A file of several megabytes is read in runs of lines on helper threads
# (when the machine has processors to spare); the outcome is that of one
# pass over the file.

FILLER = user("x" * 2000, isMeta=True)  # a line that changes nothing


def big(*middle, filler_lines=4000):
    """About 8 MB: filler lines with `middle` spread evenly between them."""
    out = [FILLER] * filler_lines
    step = filler_lines // (len(middle) + 1)
    for k, entry in enumerate(middle, start=1):
        out.insert(k * step + k - 1, entry)
    return lines(*out)


def test_large_file_gives_the_result_of_one_pass(probe):
    found = probe(
        big(
            uses(tool_use("w1", "Workflow")),
            user("start", timestamp="2030-01-01T00:00:00Z"),
            uses(tool_use("t1", "Bash")),
            queue("enqueue", NOTE),
            uses(tool_use("t1", "Monitor"), tool_use("t2", "Monitor")),
            result("t2"),
        )
    )
    assert pending(found) == [
        ("w1", "Workflow", "pending_async_workflow"),
        ("t1", "Bash", "mid_tool"),
        ("t2", "Monitor", "waiting_tool"),
    ]
    assert (found["is_waiting"], found["mid_tool"], found["last_event_epoch"]) == (True, True, epoch_of("2030-01-01T00:00:00Z"))


def test_large_file_reports_the_first_rejected_line(probe):
    missing_uuid = {"type": "user", "message": {"content": "x"}, "sessionId": "s"}
    with pytest.raises(KeyError) as info:
        probe(big(user("a"), missing_uuid, user("b", timestamp="soon"), user("c", timestamp="later")))
    assert info.value.args == ("'uuid'",)
    with pytest.raises(ValueError) as info:
        probe(big(user("a"), user("b"), user("c", timestamp="later"), missing_uuid))
    assert str(info.value) == "invalid timestamp later: input contains invalid characters"


# ---------------------------------------------------------------------------
# File errors and arguments


def test_missing_file_raises_file_not_found_with_the_path(tmp_path):
    path = str(tmp_path / "absent.jsonl")
    with pytest.raises(FileNotFoundError) as info:
        m.session_activity_probe(path)
    assert (info.value.errno, info.value.strerror, info.value.filename) == (errno.ENOENT, os.strerror(errno.ENOENT), path)


def test_directory_raises_is_a_directory(tmp_path):
    with pytest.raises(IsADirectoryError) as info:
        m.session_activity_probe(str(tmp_path))
    assert (info.value.errno, info.value.filename) == (errno.EISDIR, str(tmp_path))


@pytest.mark.skipif(os.name != "posix" or os.geteuid() == 0, reason="needs a user that file modes restrict")
def test_unreadable_file_raises_permission_error(tmp_path):
    path = tmp_path / "locked.jsonl"
    path.write_bytes(lines(user("x")))
    path.chmod(0)
    with pytest.raises(PermissionError):
        m.session_activity_probe(str(path))


def test_path_with_nul_raises_os_error_invalid_argument():
    with pytest.raises(OSError) as info:
        m.session_activity_probe("a\0b")
    assert type(info.value) is OSError and info.value.errno == errno.EINVAL


@pytest.mark.parametrize(
    "call",
    [
        lambda p: m.session_activity_probe(p),
        lambda p: m.session_activity_probe(p, None, None),
        lambda p: m.session_activity_probe(path=p, human_facing_tools=["AskUserQuestion"]),
        lambda p: m.session_activity_probe(p, waiting_tools=["Monitor"]),
    ],
    ids=["path-only", "positional-none", "keywords", "one-list"],
)
def test_argument_forms(tmp_path, call):
    path = tmp_path / "t.jsonl"
    path.write_bytes(lines(user("go"), uses(tool_use("t1", "Monitor"))))
    assert pending(call(str(path))) == [("t1", "Monitor", "waiting_tool")]


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: m.session_activity_probe(b"p"), "argument 'path': 'bytes' object cannot be converted to 'str'"),
        (lambda: m.session_activity_probe("p", ["ok", 1]), "argument 'waiting_tools': 'int' object cannot be converted to 'str'"),
        (lambda: m.session_activity_probe("p", None, "AskUserQuestion"), "argument 'human_facing_tools': Can't extract `str` to a list"),
    ],
    ids=["path-bytes", "waiting-non-str", "human-facing-str"],
)
def test_argument_errors_come_before_any_file_access(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message


# ---------------------------------------------------------------------------
# A live session: the file grows while probes read it


def test_probes_of_a_growing_file_see_a_consistent_prefix(tmp_path):
    path = tmp_path / "live.jsonl"
    path.write_bytes(lines(user("go", timestamp="2025-01-01T00:00:00Z")))
    turns = 300
    stop = threading.Event()

    def writer():
        with open(path, "ab", buffering=0) as f:
            for n in range(turns):
                stamp = f"2025-01-01T00:{n // 60:02d}:{n % 60:02d}Z"
                for entry in (uses(tool_use(f"t{n}", "Bash"), timestamp=stamp), result(f"t{n}", timestamp=stamp)):
                    line = lines(entry)
                    # Half lines on disk for a moment: readers meet unfinished lines.
                    f.write(line[: len(line) // 2])
                    f.write(line[len(line) // 2 :])
        stop.set()

    seen = []
    errors = []

    def reader():
        # At least one probe each, even when the writer is done before a
        # reader starts (a loaded machine).
        while True:
            try:
                seen.append(m.session_activity_probe(str(path)))
            except Exception as exc:  # noqa: BLE001 - any error fails the test below
                errors.append(exc)
            if stop.is_set():
                break

    threads = [threading.Thread(target=writer)] + [threading.Thread(target=reader) for _ in range(3)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []
    assert seen
    for found in seen:
        # Every tool use but possibly the last one read has its result.
        assert len(found["pending"]) <= 1
        assert found["is_waiting"] is False
        if found["pending"]:
            (tool_id, name, kind) = pending(found)[0]
            assert (name, kind) == ("Bash", "mid_tool") and found["mid_tool"] is True
    final = m.session_activity_probe(str(path))
    assert final["pending"] == [] and final["last_event_epoch"] == epoch_of("2025-01-01T00:04:59Z")


# ---------------------------------------------------------------------------
# Process life: exit and fork while probes (and their helper threads) run

PROBE_LOOP = """
    import os, sys, threading
    import quillon._parser_rs as m

    path = sys.argv[1]

    def probe_forever():
        while True:
            m.session_activity_probe(path)
"""


def run_script(tmp_path, code, *args):
    script = tmp_path / "scenario.py"
    script.write_text(textwrap.dedent(code))
    # Newer interpreters warn about fork() in a process with threads; that is the scenario.
    command = [sys.executable, "-W", "ignore::DeprecationWarning", str(script), *map(str, args)]
    return subprocess.run(command, capture_output=True, text=True, timeout=120)


UNDER_ASAN = "libasan" in os.environ.get("LD_PRELOAD", "")


def exited_cleanly(done):
    # Under AddressSanitizer the interpreter's ending of daemon threads at exit
    # (pthread_exit, whose unwind jumps over frames the sanitizer still marks)
    # can print a stack-buffer-underflow report that the exit then cuts short;
    # it is the sanitizer's view of that jump, not a fault of ours.
    noise = [line for line in done.stderr.splitlines()
             if not (UNDER_ASAN and ("AddressSanitizer: stack-buffer-underflow" in line
                                     or line.startswith(("=====", "WRITE of size", "READ of size"))))]
    return (done.returncode, noise) == (0, [])


@pytest.fixture
def big_file(tmp_path):
    path = tmp_path / "big.jsonl"
    path.write_bytes(big(user("go"), uses(tool_use("t1", "Bash"))))
    return path


@pytest.mark.parametrize("round_", range(6))
def test_exit_with_daemon_threads_inside_probes(tmp_path, big_file, round_):
    code = PROBE_LOOP + """
    for _ in range(4):
        threading.Thread(target=probe_forever, daemon=True).start()
    threading.Event().wait(0.05 * int(sys.argv[2]))
    """
    done = run_script(tmp_path, code, big_file, round_)
    assert exited_cleanly(done), done.stderr


@pytest.mark.skipif(UNDER_ASAN, reason="the sanitizer's allocator keeps the locks of threads that a fork leaves behind")
def test_forked_child_probes_while_the_parents_probes_run(tmp_path, big_file):
    code = PROBE_LOOP + """
    for _ in range(4):
        threading.Thread(target=probe_forever, daemon=True).start()
    threading.Event().wait(0.1)
    pid = os.fork()
    if pid == 0:
        found = m.session_activity_probe(path)
        os._exit(0 if [p["tool_use_id"] for p in found["pending"]] == ["t1"] else 3)
    _, status = os.waitpid(pid, 0)
    sys.exit(os.waitstatus_to_exitcode(status))
    """
    done = run_script(tmp_path, code, big_file)
    assert exited_cleanly(done), done.stderr
