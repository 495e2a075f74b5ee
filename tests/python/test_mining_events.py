"""Event objects as mine_events reads them back: what each class gives, the
errors of objects it cannot read, and random objects that must raise
rather than crash."""

import datetime
import math
import random
import types

import msgspec
import pytest

import quillon._parser_rs as m
from quillon import models
from mining_helpers import (
    ALL_DETECTORS,
    DENIAL,
    SAID,
    assistant_event,
    event_meta,
    mine,
    result_block,
    session,
    spec,
    user_event,
)
from transcripts import assistant, attachment, meta, other, system, user

replace = msgspec.structs.replace


def tool_use_block(id="t1", name="Edit", **input):
    return models.ToolUseBlock(id, name, input)


def rejected_result(tool_use_id="t1", said="use tabs", **fields):
    return result_block(tool_use_id, f"{DENIAL}. {SAID}{said}", True, denial_kind="user-rejected", **fields)


def test_objects_of_other_classes_keep_their_places(tmp_path):
    parsed = session(tmp_path, system(), other(), attachment(type="hook_success"), user("real"))
    events = [user_event("first"), *parsed[:3], None, 7, object(), "text", parsed[3]]
    got = mine(events, detectors=["transcript_message"])
    assert [(e["event_index"], e["text"]) for e in got] == [(0, "first"), (8, "real")]
    assert all(events[e["event_index"]].text == e["text"] for e in got)


def test_only_tool_results_of_a_user_event_are_read():
    blocks = [models.TextBlock("ignored words"), rejected_result(), models.ThinkingBlock("x"), 5]
    events = [assistant_event(tool_use_block()), user_event("typed words", blocks)]
    got = mine(events, detectors=["transcript_message", "denial"])
    assert [(e["detector"], e["text"]) for e in got] == [("transcript_message", "typed words"), ("denial", "use tabs")]


def test_only_tool_uses_of_an_assistant_event_are_indexed():
    blocks = [models.TextBlock("t"), tool_use_block(name="Edit", file_path="/x.py"), None]
    got = mine([assistant_event(*blocks), user_event("", [rejected_result()])], detectors=["denial"])
    assert got[0]["evidence"] == {"tool": "Edit", "file_path": "/x.py"}


def test_empty_text_still_reads_but_has_no_real_text():
    assert mine([user_event("", [])], detectors=["transcript_message"]) == []


def test_blocks_may_be_any_iterable():
    blocks = (b for b in [rejected_result()])
    events = [assistant_event(*iter([tool_use_block()])), user_event("", blocks)]
    assert len(mine(events, detectors=["denial"])) == 1


def test_subclass_instances_convert_as_their_base():
    class MyUser(models.UserEvent):
        pass

    got = mine([MyUser(*[getattr(user_event("sub"), f) for f in models.UserEvent.__struct_fields__])], detectors=["transcript_message"])
    assert [e["text"] for e in got] == ["sub"]


@pytest.mark.parametrize(
    "offset, suffix",
    [(datetime.timedelta(hours=5, minutes=30), "+05:30"), (datetime.timedelta(0), "+00:00"), (datetime.timedelta(hours=-23, minutes=-59, seconds=-1), "-23:59:01")],
    ids=["plus-0530", "zero", "seconds"],
)
def test_timestamp_keeps_its_offset(offset, suffix):
    when = datetime.datetime(2025, 3, 1, 9, 15, 0, 250000, tzinfo=datetime.timezone(offset))
    (got,) = mine([user_event("hi", meta=event_meta(timestamp=when))], detectors=["transcript_message"])
    assert got["occurred_at"] == "2025-03-01T09:15:00.250000" + suffix


def test_mined_dict_values_come_from_the_objects():
    meta = event_meta(uuid="abc", version=None, timestamp=datetime.datetime(2024, 2, 29, tzinfo=datetime.timezone.utc))
    events = [assistant_event(tool_use_block("t9", "Bash")), user_event("", [rejected_result("t9", "no")], meta=meta)]
    (got,) = mine(events, detectors=["denial"])
    assert got == {
        "kind": "interrupt_rejection",
        "detector": "denial",
        "session_id": "session-1",
        "event_index": 1,
        "event_uuid": "abc",
        "occurred_at": "2024-02-29T00:00:00+00:00",
        "text": "no",
        "qorv_version": None,
        "trigger_index": 0,
        "signal": {"confidence": 0.5, "reasons": ["embedded_text"], "durable": True},
        "lower_bound": None,
        "evidence": {"tool": "Bash", "file_path": None},
    }


def test_mode_event_value_decides_the_plan_mode():
    edit = assistant_event(tool_use_block("e", "Write"))
    for channel in ("permission-mode", "mode", "Permission-Mode"):
        events = [edit, models.ModeEvent("session-1", channel, "plan"), user_event("go")]
        assert [e["lower_bound"] for e in mine(events, detectors=["plan_reentry"])] == [0]


# ---------------------------------------------------------------------------
# Objects that cannot be read


class Boom(Exception):
    pass


class RaisingIter:
    def __iter__(self):
        yield result_block()
        raise Boom("iteration")


class QuestionTool(models.ToolUseBlock):
    @property
    def questions(self):
        return self.input["q"]


def question(**fields):
    base = dict(question="Which?", header=None, multi_select=False, labels=("a", "b"))
    base.update(fields)
    return types.SimpleNamespace(**base)


class NoTzinfoOffset(datetime.tzinfo):
    def __init__(self, offset):
        self.offset = offset

    def utcoffset(self, dt):
        return self.offset


def deep_list(depth):
    value = []
    for _ in range(depth):
        value = [value]
    return value


def cyclic_list():
    value = [1]
    value.append(value)
    return value


def with_meta(**fields):
    return user_event("x", meta=replace(event_meta(), **fields))


def with_result(**fields):
    return user_event("x", [result_block(**fields)])


def asked(*questions):
    return assistant_event(QuestionTool("t", "AskUserQuestion", {"q": list(questions)}))


NOT_READABLE = [
    ("text-not-str", user_event(b"bytes"), TypeError, "'bytes' object cannot be converted to 'str'"),
    ("text-str-without-utf8", user_event("\ud800"), UnicodeEncodeError, None),
    ("blocks-not-iterable", replace(user_event(), blocks=5), TypeError, "'int' object is not iterable"),
    ("blocks-iteration-raises", replace(user_event(), blocks=RaisingIter()), Boom, "iteration"),
    ("tool-use-id", with_result(tool_use_id=None), TypeError, "'NoneType' object cannot be converted to 'str'"),
    ("is-error-int", with_result(is_error=1), TypeError, "'int' object cannot be converted to 'bool'"),
    ("denial-kind", with_result(denial_kind=5), TypeError, "'int' object cannot be converted to 'str'"),
    ("result-tuple", with_result(tool_use_result=(1, 2)), ValueError, "toolUseResult value is not a JSON type"),
    ("result-list-with-set", with_result(tool_use_result=[1, {2}]), ValueError, "toolUseResult value is not a JSON type"),
    ("result-bytes-in-dict", with_result(tool_use_result={"a": [{"b": b"x"}]}), ValueError, "toolUseResult value is not a JSON type"),
    ("result-int-key", with_result(tool_use_result={"a": 1, 2: "b"}), TypeError, "'int' object cannot be converted to 'str'"),
    ("result-surrogate", with_result(tool_use_result=["\udc80"]), UnicodeEncodeError, None),
    ("result-too-deep", with_result(tool_use_result=deep_list(5000)), RecursionError, "toolUseResult value nested too deeply to convert"),
    ("result-contains-itself", with_result(tool_use_result=cyclic_list()), RecursionError, None),
    ("meta-missing", replace(user_event(), meta=object()), AttributeError, "uuid"),
    ("meta-uuid", with_meta(uuid=5), TypeError, "'int' object cannot be converted to 'str'"),
    ("naive-timestamp", with_meta(timestamp=datetime.datetime(2025, 1, 1)), TypeError, "expected a datetime with non-None tzinfo"),
    ("timestamp-string", with_meta(timestamp="2025-01-01T00:00:00Z"), TypeError, "'str' object cannot be converted to 'PyDateTime'"),
    ("timestamp-date", with_meta(timestamp=datetime.date(2025, 1, 1)), TypeError, "'date' object cannot be converted to 'PyDateTime'"),
    (
        "utcoffset-none",
        with_meta(timestamp=datetime.datetime(2025, 1, 1, tzinfo=NoTzinfoOffset(None))),
        TypeError,
        "'NoneType' object cannot be converted to 'PyDelta'",
    ),
    (
        "utcoffset-sub-second",
        with_meta(timestamp=datetime.datetime(2025, 1, 1, tzinfo=datetime.timezone(datetime.timedelta(microseconds=5)))),
        ValueError,
        "fixed offset out of bounds",
    ),
    ("version-int", with_meta(qorv_version=3), TypeError, "'int' object cannot be converted to 'str'"),
    ("sidechain-str", with_meta(is_sidechain="yes"), TypeError, "'str' object cannot be converted to 'bool'"),
    ("assistant-tool-use-name", assistant_event(models.ToolUseBlock("t", 5, {})), TypeError, "'int' object cannot be converted to 'str'"),
    ("assistant-meta", replace(assistant_event(), meta=None), AttributeError, None),
    ("question-labels-str", asked(question(labels="ab")), TypeError, "Can't extract `str` to a list"),
    ("question-label-int", asked(question(labels=["a", 1])), TypeError, "'int' object cannot be converted to 'str'"),
    ("question-header", asked(question(), question(header=1)), TypeError, "'int' object cannot be converted to 'str'"),
    ("question-missing-attribute", asked(types.SimpleNamespace(question="q")), AttributeError, "header"),
    ("questions-not-iterable", assistant_event(QuestionTool("t", "A", {"q": 5})), TypeError, "'int' object is not iterable"),
    ("mode-channel", models.ModeEvent("s", 5, "plan"), TypeError, "'int' object cannot be converted to 'str'"),
    ("mode-value", models.ModeEvent("s", "mode", None), TypeError, "'NoneType' object cannot be converted to 'str'"),
]


@pytest.mark.parametrize("obj, exc, message", [c[1:] for c in NOT_READABLE], ids=[c[0] for c in NOT_READABLE])
def test_unreadable_object_raises_even_with_no_detector(obj, exc, message):
    events = [user_event("fine"), obj, user_event("never read")]
    for detectors in ([], ALL_DETECTORS):
        with pytest.raises(exc) as info:
            mine(events, detectors=detectors)
        assert type(info.value) is exc
        if message is not None:
            assert message in str(info.value)


def test_accepted_optional_forms():
    events = [
        asked(question(header="H", multi_select=True, labels=["x"]), question(labels=())),
        assistant_event(QuestionTool("t2", "A", {"q": []})),
        assistant_event(tool_use_block("t3")),
        with_result(tool_use_result={"a": [True, None, 1.5, -(2**63), 2**64 - 1, 2**64, 10**400, math.nan, "s"]}),
        with_result(tool_use_result=False),
        with_meta(qorv_version=None, is_sidechain=True),
    ]
    assert len(mine(events, detectors=["transcript_message"])) == 3


def test_a_raising_property_passes_its_exception():
    class Exploding(models.ToolResultBlock):
        @property
        def content(self):
            raise Boom("property")

    block = Exploding("t", "c", False, False, None, None)
    with pytest.raises(Boom, match="property"):
        mine([user_event("x", [block])], detectors=[])


# ---------------------------------------------------------------------------
# Random objects


def random_value(rng, depth=0):
    choices = [
        lambda: None,
        lambda: rng.choice([True, False]),
        lambda: rng.randint(-(2**70), 2**70),
        lambda: rng.choice([0.5, math.inf, -0.0, math.nan]),
        lambda: rng.choice(["", "x", "\ud800", DENIAL, "[Request interrupted by user]"]),
        lambda: b"bytes",
        lambda: object(),
        lambda: datetime.datetime(2025, 1, 1, tzinfo=rng.choice([None, datetime.timezone.utc])),
        lambda: types.SimpleNamespace(),
    ]
    if depth < 3:
        choices += [
            lambda: [random_value(rng, depth + 1) for _ in range(rng.randint(0, 3))],
            lambda: tuple(random_value(rng, depth + 1) for _ in range(rng.randint(0, 3))),
            lambda: {rng.choice(["k", 1, None]): random_value(rng, depth + 1) for _ in range(rng.randint(0, 3))},
        ]
    return rng.choice(choices)()


def random_event(rng, samples):
    kind = rng.random()
    if kind < 0.3:
        return random_value(rng)
    event = rng.choice(samples)
    fields = [f for f in type(event).__struct_fields__]
    if rng.random() < 0.5 and fields:
        event = replace(event, **{rng.choice(fields): random_value(rng)})
    if isinstance(event, (models.UserEvent, models.AssistantEvent)) and rng.random() < 0.5:
        blocks = list(event.blocks) if isinstance(event.blocks, tuple) else []
        for i, block in enumerate(blocks):
            if rng.random() < 0.5 and hasattr(block, "__struct_fields__"):
                blocks[i] = replace(block, **{rng.choice(block.__struct_fields__): random_value(rng)})
        event = replace(event, blocks=tuple(blocks))
    if isinstance(event, (models.UserEvent, models.AssistantEvent)) and isinstance(event.meta, models.EntryMeta) and rng.random() < 0.3:
        event = replace(event, meta=replace(event.meta, **{rng.choice(models.EntryMeta.__struct_fields__): random_value(rng)}))
    return event


def test_random_objects_raise_or_mine_but_never_crash(tmp_path):
    samples = session(
        tmp_path,
        user("hello"),
        assistant({"type": "tool_use", "id": "t1", "name": "Edit", "input": {"file_path": "/a"}},
                  {"type": "tool_use", "id": "q1", "name": "AskUserQuestion",
                   "input": {"questions": [{"question": "Q", "options": [{"label": "A"}]}]}}),
        {"type": "user", "message": {"content": [{"type": "tool_result", "tool_use_id": "t1", "content": DENIAL, "is_error": True}]},
         "toolUseResult": {"answers": {"Q": "A"}}, **meta()},
        {"type": "permission-mode", "sessionId": "s", "permissionMode": "plan"},
        user("[Request interrupted by user] and more"),
    )
    rng = random.Random(20250101)
    outcomes = {"mined": 0, "raised": 0}
    for _ in range(3000):
        events = [random_event(rng, samples) for _ in range(rng.randint(0, 8))]
        try:
            result = m.mine_events(events, spec(), [])
        except Exception:
            outcomes["raised"] += 1
        else:
            assert isinstance(result, list)
            outcomes["mined"] += 1
    assert outcomes["mined"] > 100 and outcomes["raised"] > 100
