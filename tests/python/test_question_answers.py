"""The ask_user_question detector end to end: transcripts -> stream_parse ->
mine_events -> one "question_answer" dict per answered question."""

import pytest

from mining_helpers import mine, rejected, session, tool_result, tool_use, user_blocks
from transcripts import assistant, meta, user

PREFIX = "Your questions have been answered: "
TRAILER = ". You can now continue with these answers in mind."
COLORS = ["Red", "Green", "Blue"]
HEDGED = {"stages": [{"kind": "DemoteIfHedged", "groups": [["m", "maybe"]], "delta": -0.25, "reason": "hedged"}]}


@pytest.fixture
def parse(tmp_path):
    return lambda *entries: session(tmp_path, *entries)


def question(text, labels=COLORS, header=None, multi=False):
    q = {"question": text, "multiSelect": multi, "options": [{"label": label, "description": "d"} for label in labels]}
    if header is not None:
        q["header"] = header
    return q


def ask(*questions, id="q1", name="AskUserQuestion"):
    return assistant(tool_use(id, name, questions=list(questions)))


def answered(*items):
    """The answer text of the given items, each written as it stands."""
    return PREFIX + ", ".join(items) + TRAILER


def answer_entry(content, tool_use_result=None, id="q1", is_error=False, **extra):
    entry = user_blocks(tool_result(id, content, is_error=is_error), **extra)
    if tool_use_result is not None:
        entry["toolUseResult"] = tool_use_result
    return entry


def answers_of(events, **members):
    return mine(events, detectors=["ask_user_question"], **members)


def picks(got):
    return [(e["text"], e["evidence"]["picked_labels"], e["evidence"]["option_pick"]) for e in got]


# ---------------------------------------------------------------------------
# The event


def test_one_event_per_answered_question_with_its_evidence(parse):
    events = parse(
        user("first"),
        ask(question("Color?", header="Paint"), question("Sizes?", ["S", "M (Recommended)", "L"], multi=True)),
        answer_entry(answered('"Color?"="Green"', '"Sizes?"="S, M (Recommended)"')),
    )
    got = answers_of(events)
    assert [(e["kind"], e["detector"], e["event_index"], e["trigger_index"], e["lower_bound"]) for e in got] == [
        ("question_answer", "ask_user_question", 2, 1, None)
    ] * 2
    assert [e["evidence"] for e in got] == [
        {"question": "Color?", "header": "Paint", "multi_select": False, "option_pick": True,
         "picked_labels": ["Green"], "recommended_pick": False},
        {"question": "Sizes?", "header": None, "multi_select": True, "option_pick": True,
         "picked_labels": ["S", "M (Recommended)"], "recommended_pick": True},
    ]
    assert [e["text"] for e in got] == ["Green", "S, M (Recommended)"]
    assert got[0]["signal"] == {"confidence": 0.25, "reasons": ["option_pick"], "durable": True}


def test_free_words_take_the_calibrated_signal(parse):
    events = parse(ask(question("Why?")), answer_entry(answered('"Why?"="maybe later"')))
    (got,) = answers_of(events, calibrated=HEDGED)
    assert (got["text"], got["evidence"]["option_pick"], got["evidence"]["picked_labels"]) == ("maybe later", False, [])
    assert got["signal"] == {"confidence": 0.25, "reasons": ["freeform_answer", "hedged"], "durable": True}


def test_preview_and_notes_are_evidence_and_notes_are_the_text(parse):
    value = '"Color?"="Red" selected preview:\nA\nB notes: maybe brighter'
    (got,) = answers_of(parse(ask(question("Color?")), answer_entry(answered(value))), calibrated=HEDGED)
    assert got["text"] == "maybe brighter"
    assert got["evidence"]["preview"] == "A\nB" and got["evidence"]["notes"] == "maybe brighter"
    assert list(got["evidence"])[-2:] == ["preview", "notes"]
    assert got["evidence"]["option_pick"] is True
    assert got["signal"]["reasons"] == ["freeform_answer", "hedged"]


def test_empty_notes_are_the_text_and_keep_the_option_pick_signal(parse):
    (got,) = answers_of(parse(ask(question("Color?")), answer_entry(answered('"Color?"="Red" notes: '))))
    assert (got["text"], got["evidence"]["notes"], got["signal"]["reasons"]) == ("", "", ["option_pick"])


def test_only_ask_user_question_tool_uses_count(parse):
    content = answered('"Color?"="Red"')
    events = parse(
        ask(question("Color?"), id="a", name="mcp__srv__AskUserQuestion"),
        answer_entry(content, id="a"),
        ask(question("Color?"), id="b"),
        answer_entry(content, id="unknown"),
        answer_entry(content, id="b", is_error=True),
        answer_entry(content, id="b"),
    )
    assert [e["event_index"] for e in answers_of(events)] == [5]


def test_events_follow_the_entries_and_run_last(parse):
    events = parse(
        ask(question("A?"), id="a"),
        ask(question("B?"), id="b"),
        user_blocks(tool_result("b", answered('"B?"="Red"')), tool_result("a", answered('"A?"="Blue"'))),
        assistant(tool_use("t", "Bash")),
        user_blocks(rejected("t", "stop")),
    )
    got = mine(events, detectors=["ask_user_question", "denial"])
    assert [(e["detector"], e["text"]) for e in got] == [
        ("denial", "stop"),
        ("ask_user_question", "Red"),
        ("ask_user_question", "Blue"),
    ]


# ---------------------------------------------------------------------------
# The structured result


def test_structured_answers_come_before_the_text(parse):
    result = {"answers": {"Color?": "Blue", "Size?": 3}, "annotations": {"Color?": {"preview": "p", "notes": 5}}}
    events = parse(ask(question("Color?"), question("Size?")), answer_entry(answered('"Color?"="Red"'), result))
    (got,) = answers_of(events)
    assert (got["text"], got["evidence"]["preview"], "notes" in got["evidence"]) == ("Blue", "p", False)


def test_notes_without_an_answer_are_free_words(parse):
    result = {"answers": {}, "annotations": {"Color?": {"notes": "none of these"}}, "questions": [question("Color?")]}
    (got,) = answers_of(parse(ask(), answer_entry("anything", result)))
    assert (got["text"], got["evidence"]["option_pick"], got["signal"]["reasons"]) == (
        "none of these", False, ["freeform_answer"])
    assert "preview" not in got["evidence"]


@pytest.mark.parametrize(
    "result, expected",
    [
        ({"answers": {"Color?": "Red"}, "questions": [question("Other?")]}, []),
        ({"answers": {"Other?": "Red"}, "questions": [question("Other?")]}, ["Red"]),
        ({"answers": {"Color?": "Red"}, "questions": "not a list"}, ["Red"]),
        ({"answers": {"Color?": "Red"}, "questions": []}, []),
        ({"answers": ["Red"]}, []),
        ({"answers": None, "annotations": {"Color?": {"notes": "n"}}}, ["n"]),
        ({"answers": {"Color?": None}}, []),
        ({"result": {"answers": {"Color?": "Red"}}}, ["Red"]),
    ],
    ids=["own-questions", "own-questions-answered", "questions-not-a-list", "no-questions", "answers-not-an-object",
         "answers-null", "answer-null", "no-answers-member"],
)
def test_structured_result_cases(parse, result, expected):
    events = parse(ask(question("Color?")), answer_entry(answered('"Color?"="Red"'), result))
    assert [e["text"] for e in answers_of(events)] == expected


def test_error_result_yields_nothing_even_with_answers(parse):
    events = parse(ask(question("Color?")), answer_entry(answered('"Color?"="Red"'), {"answers": {"Color?": "Red"}}, is_error=True))
    assert answers_of(events) == []


def test_result_of_a_side_chain_entry_counts_like_any_other(parse):
    events = parse(ask(question("Color?")), answer_entry(answered('"Color?"="Red"'), isSidechain=True))
    assert [e["text"] for e in answers_of(events)] == ["Red"]


# ---------------------------------------------------------------------------
# The answer text


@pytest.mark.parametrize(
    "content, expected",
    [
        (answered('"A?"="Red"', '"B?"="x, y"'), [("A?", "Red"), ("B?", "x, y")]),
        (answered('"B?"="Blue"'), [("B?", "Blue")]),
        (answered('"A?"="Red"', '"B?"=(no option selected) notes: later'), [("A?", "Red"), ("B?", "later")]),
        (answered('"A?"=(no option selected)'), []),
        (answered('"A?"=Red', '"B?"="Blue"'), [("B?", "Blue")]),
        (answered('"A?"=""'), [("A?", "")]),
        (answered('"A?"="'), [("A?", "")]),
        (answered('"A?"=', '"B?"="Blue"'), [("B?", "Blue")]),
        (answered('"A?"="say \\"B?\\"="Blue""'), [("A?", 'say \\"B?\\"="Blue"')]),
        (answered('"A?"="x "B?"="y"'), [("A?", 'x "B?"="y')]),
        (answered('"B?"="Blue"', '"A?"="Red"'), [("A?", "Red")]),
        (PREFIX + '"A?"="Red"' + TRAILER[:-1], []),
        ((PREFIX + TRAILER)[:84], []),
        (" " + answered('"A?"="Red"'), []),
    ],
    ids=["two", "first-not-found", "no-option-with-notes", "no-option-alone", "unquoted", "empty-quotes", "lone-quote",
         "empty-value", "question-inside-a-value", "not-after-separator", "order-of-asking", "no-trailer", "too-short",
         "not-at-start"],
)
def test_answer_text_cases(parse, content, expected):
    events = parse(ask(question("A?", ["Red"]), question("B?", ["Blue"])), answer_entry(content))
    assert [(e["evidence"]["question"], e["text"]) for e in answers_of(events)] == expected


def test_a_question_asked_twice_is_located_twice(parse):
    content = answered('"A?"="Red"', '"A?"="Blue"')
    events = parse(ask(question("A?"), question("A?"), question("A?")), answer_entry(content))
    assert [e["text"] for e in answers_of(events)] == ["Red", "Blue"]


def test_answer_text_needs_the_tool_uses_questions(parse):
    events = parse(assistant(tool_use("q1", "AskUserQuestion")), answer_entry(answered('"A?"="Red"')))
    assert answers_of(events) == []


def test_the_shortest_answer_text_holds_no_item(parse):
    events = parse(ask(question("")), answer_entry(PREFIX + TRAILER))
    assert answers_of(events) == []


# ---------------------------------------------------------------------------
# Option labels


@pytest.mark.parametrize(
    "labels, answer, expected",
    [
        (COLORS, "Green, Blue", (["Green", "Blue"], True)),
        (COLORS, "Blue, Green", ([], False)),
        (["Salt, pepper", "Oil"], "Salt, pepper", (["Salt, pepper"], True)),
        (["Salt, pepper", "Oil"], "Salt, pepper, Oil", (["Salt, pepper", "Oil"], True)),
        (COLORS, "Red, Purple", ([], False)),
        (COLORS, "Red, Red", ([], False)),
        (["Red", "Red"], "Red, Red", (["Red", "Red"], True)),
        (COLORS, "2", (["Green"], True)),
        (COLORS, "2. Green", (["Green"], False)),
        (COLORS, "3) sure", (["Blue"], False)),
        (COLORS, "1 please", (["Red"], False)),
        (COLORS, "02", (["Green"], True)),
        (COLORS, "0", ([], False)),
        (COLORS, "4", ([], False)),
        (COLORS, "2x", ([], False)),
        (COLORS, "99999999999999999999999", ([], False)),
        (COLORS, "green", ([], False)),
        (COLORS, "", ([], False)),
        (["", "x"], "", ([""], True)),
        (COLORS, "Green, ", ([], False)),
    ],
    ids=["in-order", "out-of-order", "label-with-separator", "joined-then-single", "one-unknown", "reused-label",
         "repeated-label", "number", "number-and-dot", "number-and-paren", "number-and-space", "leading-zero", "zero",
         "beyond", "number-and-letter", "huge-number", "case", "empty", "empty-label", "trailing-separator"],
)
def test_option_labels_picked_by_an_answer(parse, labels, answer, expected):
    events = parse(ask(question("Q?", labels)), answer_entry(answered(f'"Q?"="{answer}"')))
    (got,) = answers_of(events)
    assert (got["evidence"]["picked_labels"], got["evidence"]["option_pick"]) == expected


def test_many_labels_and_pieces_are_matched_in_order(parse):
    labels = [f"L{i}" for i in range(200)]
    answer = ", ".join(labels[::7])
    (got,) = answers_of(parse(ask(question("Q?", labels)), answer_entry(answered(f'"Q?"="{answer}"'))))
    assert got["evidence"]["picked_labels"] == labels[::7] and got["evidence"]["option_pick"] is True


def test_recommended_label_sets_recommended_pick(parse):
    labels = ["Keep (Recommended)", "Drop"]
    got = answers_of(parse(ask(question("Q?", labels)), answer_entry(answered('"Q?"="1"'))))
    assert got[0]["evidence"]["recommended_pick"] is True


# ---------------------------------------------------------------------------
# Sizes


def test_an_answer_of_many_pieces_is_read_in_one_pass(parse):
    answer = ", ".join(["x"] * 200_000)
    (got,) = answers_of(parse(ask(question("Q?", ["a"])), answer_entry(answered(f'"Q?"="{answer}"'))))
    assert got["text"] == answer and got["evidence"]["option_pick"] is False
