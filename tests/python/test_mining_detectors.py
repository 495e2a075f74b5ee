"""mine_events end to end: transcripts -> stream_parse -> mine_events -> dicts,
detector by detector."""

import pytest

import quillon._parser_rs as m
from mining_helpers import (
    ALL_DETECTORS,
    INTERRUPT,
    INTERRUPT_TOOL,
    brief,
    mine,
    rejected,
    session,
    tool_result,
    tool_use,
    user_blocks,
)
from transcripts import assistant, mode, other, system, user

STRUCTURAL = {"kind": "NoiseIfStructural", "groups": [["slash", r"^\s*/\w+"]], "band": 0.0, "reason": "noise"}


@pytest.fixture
def parse(tmp_path):
    return lambda *entries: session(tmp_path, *entries)


# ---------------------------------------------------------------------------
# The run


def test_no_detector_named_mines_nothing(parse):
    events = parse(user("hi"), assistant(tool_use("t1", "Edit")), user_blocks(rejected("t1", "no")))
    assert mine(events, detectors=[]) == []
    assert mine(events, detectors=["review_comment", "ask_user_question", "unknown", 5]) == []


def test_only_the_named_detectors_run(parse):
    events = parse(
        assistant(tool_use("p1", "ExitPlanMode")),
        user_blocks(rejected("p1", "not like this")),
        user_blocks(tool_result("x", INTERRUPT_TOOL)),
        user("go on"),
    )
    assert {e["detector"] for e in mine(events)} == {"transcript_message", "exit_plan_rejection", "denial", "interrupt"}
    assert brief(mine(events, detectors=["interrupt"])) == [("interrupt", 2, "go on")]


def test_events_are_ordered_by_detector_then_entry(parse):
    events = parse(
        user("first"),
        assistant(tool_use("t1", "Bash")),
        user_blocks(rejected("t1", "nope")),
        user("second"),
        assistant(tool_use("t2", "Bash")),
        user_blocks(rejected("t2", "again no")),
    )
    got = brief(mine(events, detectors=["denial", "transcript_message", "denial"]))
    assert got == [
        ("transcript_message", 0, "first"),
        ("transcript_message", 3, "second"),
        ("denial", 2, "nope"),
        ("denial", 5, "again no"),
    ]


def test_event_index_and_trigger_point_into_the_callers_list(parse):
    events = parse(
        other("summary"),
        user("before any reply"),
        system(),
        assistant(),
        mode("default"),
        user("after the reply"),
    )
    mined = mine(events, detectors=["transcript_message"])
    assert [(e["event_index"], e["trigger_index"]) for e in mined] == [(1, None), (5, 3)]
    for e in mined:
        assert events[e["event_index"]].text == e["text"]
        assert events[e["event_index"]].meta.uuid == e["event_uuid"]


# ---------------------------------------------------------------------------
# transcript_message


@pytest.mark.parametrize(
    "text, mined",
    [
        ("  fix the test\n", True),
        (" \t\n ", False),
        ("", False),
        (INTERRUPT, False),
        ("  " + INTERRUPT + "  \n", False),
        (INTERRUPT_TOOL, False),
        (INTERRUPT + "  then do it differently", True),
        ("\u00a0\u3000", False),
    ],
    ids=["words", "blanks", "empty", "marker", "marker-with-spaces", "marker-variant", "marker-and-words", "unicode-spaces"],
)
def test_transcript_message_needs_real_text(parse, text, mined):
    got = mine(parse(user(text)), detectors=["transcript_message"])
    assert brief(got) == ([("transcript_message", 0, text)] if mined else [])


def test_transcript_message_applies_the_user_message_stages(parse):
    stages = [
        {"kind": "Base", "band": 0.4, "reason": "base"},
        {"kind": "DemoteIfShort", "max_words": 2, "delta": -0.3, "reason": "short"},
        {"kind": "BumpIfProximate", "within": 1, "delta": 0.25, "reason": "near"},
        {"kind": "BumpIfSubstantive", "groups": [["q", r"\?"]], "delta": 0.5, "min_words": 3, "reason": "long"},
    ]
    events = parse(assistant(), user("ok then"), other(), user("please rename every helper here"))
    got = mine(events, detectors=["transcript_message"], user_message={"stages": stages})
    assert [(e["signal"]["reasons"], e["signal"]["confidence"]) for e in got] == [
        (["base", "short", "near"], pytest.approx(0.35)),
        (["base", "long"], pytest.approx(0.9)),
    ]


def test_a_matching_structural_stage_replaces_the_signal(parse):
    stages = [{"kind": "Base", "band": 0.9, "reason": "base"}, STRUCTURAL]
    got = mine(parse(user("/compact now")), detectors=["transcript_message"], user_message={"stages": stages})
    assert got[0]["signal"] == {"confidence": 0.0, "reasons": ["noise"], "durable": True}


def test_signal_without_stages_is_none_with_no_reasons(parse):
    (got,) = mine(parse(user("hi")), detectors=["transcript_message"])
    assert got["signal"] == {"confidence": 0.0, "reasons": [], "durable": True}


# ---------------------------------------------------------------------------
# exit_plan_rejection


def test_rejected_plan_yields_its_feedback(parse):
    events = parse(
        assistant(tool_use("p1", "ExitPlanMode", plan="x")),
        user_blocks(rejected("p1", "  split it in two  \nNote: The user's next message may contain more")),
    )
    (got,) = mine(events, detectors=["exit_plan_rejection"], calibrated={"stages": [{"kind": "Base", "band": 0.7, "reason": "b"}]})
    assert (got["kind"], got["detector"], got["event_index"], got["text"]) == ("plan_review", "exit_plan_rejection", 1, "split it in two")
    assert got["signal"] == {"confidence": 0.7, "reasons": ["embedded_text", "b"], "durable": True}
    assert (got["trigger_index"], got["lower_bound"], got["evidence"]) == (0, None, {})


@pytest.mark.parametrize(
    "tool, block, expected",
    [
        ("ExitPlanMode", rejected("p1", ""), [""]),
        ("mcp__planner__ExitPlanMode", rejected("p1", "no"), ["no"]),
        ("ExitPlanMode", rejected("p1"), []),
        ("ExitPlanMode", rejected("other-id", "no"), []),
        ("Bash", rejected("p1", "no"), []),
        ("ExitPlanMode", tool_result("p1", f"x {'To tell you how to proceed, the user said:'}\nno"), []),
    ],
    ids=["empty-feedback", "mcp-name", "no-feedback", "unknown-tool-use", "not-a-plan-tool", "not-rejected"],
)
def test_exit_plan_rejection_cases(parse, tool, block, expected):
    events = parse(assistant(tool_use("p1", tool)), user_blocks(block))
    assert [e["text"] for e in mine(events, detectors=["exit_plan_rejection"])] == expected


# ---------------------------------------------------------------------------
# plan_reentry


def reentry_session(parse, edit_at=3, mode_at=5, answer_at=6, edit_tool="Edit"):
    entries = [other() for _ in range(answer_at + 1)]
    entries[edit_at] = assistant(tool_use("e1", edit_tool, file_path="/a.py"))
    entries[mode_at] = mode("plan")
    entries[answer_at] = user("now plan the tests")
    return parse(*entries)


@pytest.mark.parametrize("lookback, mined", [(3, True), (2, False), (0, False), (2**64 - 1, True)])
def test_plan_reentry_looks_back_for_an_edit(parse, lookback, mined):
    got = mine(reentry_session(parse), detectors=["plan_reentry"], reentry_lookback=lookback)
    if not mined:
        assert got == []
        return
    (event,) = got
    assert (event["kind"], event["event_index"], event["lower_bound"], event["trigger_index"]) == ("plan_review", 6, 3, 3)
    assert event["text"] == "now plan the tests"
    assert event["signal"]["reasons"] == ["reentry_after_edit"]


def test_lookback_of_one_searches_only_the_entry_before_the_answer(parse):
    events = reentry_session(parse, edit_at=5, mode_at=4, answer_at=6)
    assert [e["lower_bound"] for e in mine(events, detectors=["plan_reentry"], reentry_lookback=1)] == [5]
    events = reentry_session(parse, edit_at=4, mode_at=5, answer_at=6)
    assert mine(events, detectors=["plan_reentry"], reentry_lookback=1) == []


def test_an_edit_before_the_mode_entry_counts(parse):
    events = parse(assistant(tool_use("e1", "Write")), mode("plan"), user("go"))
    assert [e["lower_bound"] for e in mine(events, detectors=["plan_reentry"])] == [0]


def test_the_mcp_form_of_an_edit_tool_counts(parse):
    events = reentry_session(parse, edit_tool="mcp__files__Write")
    assert len(mine(events, detectors=["plan_reentry"])) == 1
    events = reentry_session(parse, edit_tool="Read")
    assert mine(events, detectors=["plan_reentry"]) == []


def test_several_plan_modes_before_one_answer_yield_one_event(parse):
    events = parse(other(), assistant(tool_use("e", "Edit")), mode("plan"), other(), mode("plan"), other(), user("go"))
    assert [(e["event_index"], e["lower_bound"]) for e in mine(events, detectors=["plan_reentry"])] == [(6, 1)]


def test_answer_that_is_only_an_interrupt_marker_stops_the_search(parse):
    events = parse(assistant(tool_use("e", "Edit")), mode("plan"), user("  "), user(INTERRUPT), user("real words"))
    assert mine(events, detectors=["plan_reentry"]) == []


def test_only_the_plan_mode_counts(parse):
    events = parse(assistant(tool_use("e", "Edit")), mode("Plan"), mode("default"), user("go"))
    assert mine(events, detectors=["plan_reentry"]) == []


def test_plan_mode_without_a_later_answer_yields_nothing(parse):
    events = parse(assistant(tool_use("e", "Edit")), mode("plan"), assistant(), other())
    assert mine(events, detectors=["plan_reentry"]) == []


# ---------------------------------------------------------------------------
# denial


def test_denial_with_feedback_carries_the_tool_and_its_file(parse):
    events = parse(
        assistant(tool_use("t1", "Edit", file_path="/src/a.py"), tool_use("t2", "Bash", command="ls")),
        user_blocks(rejected("t1", "use tabs"), rejected("t2", "not ls")),
    )
    got = mine(events, detectors=["denial"])
    assert [(e["kind"], e["text"], e["evidence"]) for e in got] == [
        ("interrupt_rejection", "use tabs", {"tool": "Edit", "file_path": "/src/a.py"}),
        ("interrupt_rejection", "not ls", {"tool": "Bash", "file_path": None}),
    ]
    assert list(got[0]["evidence"]) == ["tool", "file_path"]
    assert got[0]["signal"] == {"confidence": 0.5, "reasons": ["embedded_text"], "durable": True}


def test_denial_of_an_unknown_tool_use_has_empty_evidence(parse):
    events = parse(assistant(tool_use("p1", "ExitPlanMode")), user_blocks(rejected("missing", "hmm")))
    assert mine(events, detectors=["exit_plan_rejection"]) == []
    (got,) = mine(events, detectors=["denial"])
    assert (got["text"], got["evidence"]) == ("hmm", {})


def test_excluded_tools_are_not_denials(parse):
    events = parse(assistant(tool_use("t1", "mcp__ide__AskUser")), user_blocks(rejected("t1", "x")))
    assert mine(events, detectors=["denial"], denial_excluded_tools=["AskUser"]) == []
    assert len(mine(events, detectors=["denial"])) == 1


def test_bare_denial_takes_the_next_plain_message(parse):
    events = parse(
        assistant(tool_use("t1", "Bash")),
        user_blocks(rejected("t1")),
        assistant(),
        user("/compact"),
        user("  " + INTERRUPT + "  "),
        user("do it another way"),
    )
    (got,) = mine(events, detectors=["denial"], user_message={"stages": [STRUCTURAL]})
    assert (got["event_index"], got["text"], got["trigger_index"]) == (1, "do it another way", 0)
    assert got["signal"] == {"confidence": 0.25, "reasons": ["bare_marker"], "durable": True}
    assert got["evidence"] == {"tool": "Bash", "file_path": None}


def test_bare_denial_followed_only_by_structural_text(parse):
    events = parse(assistant(tool_use("t1", "Bash")), user_blocks(rejected("t1", "")), user("/compact"), user("/clear"))
    (got,) = mine(events, detectors=["denial"], user_message={"stages": [{"kind": "Base", "band": 1, "reason": "b"}, STRUCTURAL]})
    assert (got["text"], got["signal"]) == ("/compact", {"confidence": 0.0, "reasons": ["structural_only"], "durable": True})


def test_without_a_structural_stage_an_interrupt_marker_is_structural(parse):
    events = parse(assistant(tool_use("t1", "Bash")), user_blocks(rejected("t1")), user(INTERRUPT + " wait, use make"))
    (got,) = mine(events, detectors=["denial"])
    assert (got["text"], got["signal"]["reasons"]) == (INTERRUPT + " wait, use make", ["structural_only"])


def test_bare_denial_with_nothing_after_it_yields_nothing(parse):
    events = parse(assistant(tool_use("t1", "Bash")), user_blocks(rejected("t1")), user("   "), assistant())
    assert mine(events, detectors=["denial"]) == []


def test_denial_needs_the_user_rejected_kind(parse):
    events = parse(
        assistant(tool_use("t1", "Bash")),
        user_blocks(tool_result("t1", "The user doesn't want to proceed", is_error=True)),
        user_blocks(tool_result("t1", "x"), toolDenialKind="permission-rule"),
        user_blocks(tool_result("t1", "y"), toolDenialKind="user-rejected"),
        user("after"),
    )
    assert brief(mine(events, detectors=["denial"])) == [("denial", 3, "after")]


# ---------------------------------------------------------------------------
# interrupt


def test_interrupted_tool_results_take_the_follow_up(parse):
    events = parse(
        assistant(tool_use("t1", "Bash"), tool_use("t2", "Bash")),
        user_blocks(
            tool_result("t1", "  " + INTERRUPT_TOOL),
            tool_result("t2", INTERRUPT_TOOL),
            tool_result("t3", "finished"),
        ),
        user("stop, read the docs first"),
    )
    got = mine(events, detectors=["interrupt"])
    assert len(got) == 2 and got[0] == got[1]
    assert (got[0]["kind"], got[0]["event_index"], got[0]["text"]) == ("interrupt_rejection", 1, "stop, read the docs first")
    assert (got[0]["trigger_index"], got[0]["evidence"], got[0]["signal"]["reasons"]) == (0, {}, ["bare_marker"])


def test_interrupt_in_a_text_block_is_not_a_tool_result(parse):
    events = parse(user_blocks({"type": "text", "text": INTERRUPT}), user("later"))
    assert mine(events, detectors=["interrupt"]) == []


def test_interrupt_without_a_follow_up_yields_nothing(parse):
    events = parse(user_blocks(tool_result("t1", INTERRUPT)))
    assert mine(events, detectors=["interrupt"]) == []


# ---------------------------------------------------------------------------
# The dicts


def test_dicts_have_twelve_keys_in_order_with_python_types(parse):
    events = parse(assistant(tool_use("e", "Edit")), mode("plan"), user("go", version=None))
    got = mine(events, detectors=ALL_DETECTORS)
    assert [e["detector"] for e in got] == ["transcript_message", "plan_reentry"]
    for e in got:
        assert list(e) == [
            "kind", "detector", "session_id", "event_index", "event_uuid", "occurred_at",
            "text", "qorv_version", "trigger_index", "signal", "lower_bound", "evidence",
        ]
        assert list(e["signal"]) == ["confidence", "reasons", "durable"]
        assert type(e["event_index"]) is int and type(e["signal"]["confidence"]) is float
        assert e["signal"]["durable"] is True and e["qorv_version"] is None
        assert e["session_id"] == "session-1"
    assert type(got[1]["lower_bound"]) is int and got[0]["lower_bound"] is None


@pytest.mark.parametrize(
    "timestamp, occurred_at",
    [
        ("2025-03-01T09:15:00.250+05:30", "2025-03-01T09:15:00.250000+05:30"),
        ("2025-03-01T08:15:00Z", "2025-03-01T08:15:00+00:00"),
        ("2025-03-01T08:15:00.000000999-00:00", "2025-03-01T08:15:00+00:00"),
        ("0001-01-01T00:00:00-23:59", "0001-01-01T00:00:00-23:59"),
    ],
    ids=["offset-kept", "utc", "nanoseconds-cut", "earliest"],
)
def test_occurred_at_is_the_isoformat_in_the_entrys_own_offset(parse, timestamp, occurred_at):
    (got,) = mine(parse(user("hi", timestamp=timestamp)), detectors=["transcript_message"])
    assert got["occurred_at"] == occurred_at


def test_mine_events_accepts_a_tuple_and_an_empty_list(parse):
    events = parse(user("hi"))
    assert mine(tuple(events), detectors=["transcript_message"]) == mine(events, detectors=["transcript_message"])
    assert mine([]) == []
