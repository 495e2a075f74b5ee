"""The review_comment detector end to end: transcripts -> stream_parse ->
mine_events -> one "review_comment" dict per finding of the review formats."""

import json
import re
import types

import pytest

from mining_helpers import mine, session, tool_result, tool_use, user_blocks
from transcripts import assistant, user

PATH_LINE = {
    "name": "path-line",
    "groups": [["loc", r"(\S+\.py):(\d+)(?:-(\d+))?:\s*(.*)"]],
    "file_group": 1,
    "line_start_group": 2,
    "line_end_group": 3,
    "comment_groups": [4],
}
FINDINGS = {
    "name": "json",
    "file_keys": ["path", "file"],
    "line_keys": ["line"],
    "comment_keys": ["comment", "body"],
    "fix_keys": ["fix"],
    "finding_keys": ["findings"],
}
ALL_SURFACES = ["typed", "vantor", "surfaced"]


@pytest.fixture
def parse(tmp_path):
    return lambda *entries: session(tmp_path, *entries)


def review(regex=(), structured=(), surfaces=ALL_SURFACES):
    return {"regex_formats": list(regex), "structured_formats": list(structured), "surfaces": list(surfaces)}


def comments(events, formats=(), **review_members):
    return mine(events, detectors=["review_comment"], formats=formats, review=review(**review_members))


def brief(got):
    """(text, file, line_start, line_end, provenance) of each event."""
    return [(e["text"], *(e["evidence"][k] for k in ("file", "line_start", "line_end", "provenance"))) for e in got]


def finding(comment="c", file=None, line_start=None, line_end=None):
    return types.SimpleNamespace(file=file, line_start=line_start, line_end=line_end, comment=comment)


def callable_format(name, parser, search=lambda text: True):
    return (name, types.SimpleNamespace(search=search), parser)


def regex_format(pattern, **members):
    return {"name": "r", "groups": [["g", pattern]], **members}


# ---------------------------------------------------------------------------
# Candidates and surfaces


def tool_session(parse, text, tool="Bash", **result_entry):
    return parse(
        assistant(tool_use("t1", tool)),
        user_blocks(tool_result("t1", text), tool_result("unknown", text), **result_entry),
    )


def test_typed_message_finding_with_its_evidence_and_signal(parse):
    events = parse(assistant(), user("see a.py:12-14: rename x"))
    stages = {"stages": [{"kind": "BumpIfProximate", "within": 5, "delta": 0.5, "reason": "near"},
                         {"kind": "DemoteIfShort", "max_words": 2, "delta": -0.2, "reason": "short"}]}
    (got,) = mine(events, detectors=["review_comment"], review=review([PATH_LINE]), calibrated=stages)
    assert (got["kind"], got["detector"], got["event_index"], got["trigger_index"], got["lower_bound"]) == (
        "review_comment", "review_comment", 1, 0, None)
    assert got["text"] == "rename x"
    assert list(got["evidence"].items()) == [
        ("format", "path-line"), ("file", "a.py"), ("line_start", 12), ("line_end", 14), ("provenance", "typed")]
    assert got["signal"]["reasons"] == ["format_match", "short"]
    assert got["signal"]["confidence"] == pytest.approx(0.3)


@pytest.mark.parametrize(
    "tool, sidechain, subagents, surface",
    [
        ("Bash", False, ["Task"], "surfaced"),
        ("Task", False, ["Task"], "vantor"),
        ("mcp__srv__Task", False, ["Task"], "vantor"),
        ("Bash", True, [], "vantor"),
    ],
    ids=["plain-tool", "sub-agent", "mcp-sub-agent", "side-chain"],
)
def test_tool_result_surface(parse, tool, sidechain, subagents, surface):
    events = tool_session(parse, "b.py:3: tidy", tool, isSidechain=sidechain)
    got = mine(events, detectors=["review_comment"], review=review([PATH_LINE]), provenance={"subagent_tools": subagents})
    assert brief(got) == [("tidy", "b.py", 3, None, surface)]
    assert got[0]["trigger_index"] is None
    others = review([PATH_LINE], surfaces=[s for s in ALL_SURFACES if s != surface])
    assert mine(events, detectors=["review_comment"], review=others, provenance={"subagent_tools": subagents}) == []


@pytest.mark.parametrize(
    "surfaces, expected",
    [
        ([], []),
        (["typed"], ["typed"]),
        (["surfaced"], ["surfaced"]),
        (["typed", "surfaced", "other"], ["typed", "surfaced"]),
        (["Typed"], []),
    ],
    ids=["none", "typed", "surfaced", "both-and-unknown", "case"],
)
def test_only_enabled_surfaces_are_searched(parse, surfaces, expected):
    events = parse(
        assistant(tool_use("t1", "Bash")),
        user_blocks({"type": "text", "text": "a.py:1: typed"}, tool_result("t1", "a.py:2: surfaced")),
    )
    assert [e["evidence"]["provenance"] for e in comments(events, regex=[PATH_LINE], surfaces=surfaces)] == expected


def test_blank_typed_text_and_unknown_tool_uses_give_no_candidate(parse):
    events = parse(
        user(" \n\t "),
        assistant(tool_use("t1", "Task")),
        user_blocks(tool_result("nope", "a.py:1: x"), isSidechain=True),
    )
    assert comments(events, regex=[regex_format("")]) == []


def test_order_is_entry_candidate_kind_format_match(parse):
    text = "B1 A1 A2"
    events = parse(
        assistant(tool_use("t1", "Bash")),
        user_blocks({"type": "text", "text": text}, tool_result("t1", text)),
        user("A3"),
    )
    formats = [regex_format(r"A\d", name="A", comment_groups=[0]), regex_format(r"B\d", name="B", comment_groups=[0])]
    got = comments(events, [callable_format("C", lambda t: [finding("C")])], regex=formats)
    assert [(e["event_index"], e["evidence"]["provenance"], e["evidence"]["format"], e["text"]) for e in got] == [
        (1, "typed", "A", "A1"), (1, "typed", "A", "A2"), (1, "typed", "B", "B1"), (1, "typed", "C", "C"),
        (1, "surfaced", "A", "A1"), (1, "surfaced", "A", "A2"), (1, "surfaced", "B", "B1"), (1, "surfaced", "C", "C"),
        (2, "typed", "A", "A3"), (2, "typed", "C", "C"),
    ]


def test_review_events_come_after_the_entry_detectors_and_before_answers(parse):
    events = parse(
        assistant(tool_use("q", "AskUserQuestion", questions=[{"question": "Q?", "options": [{"label": "a"}]}])),
        user_blocks(tool_result("q", 'Your questions have been answered: "Q?"="a.py:1: x". You can now continue with these answers in mind.')),
        user("a.py:2: y"),
    )
    got = mine(events, detectors=["ask_user_question", "review_comment", "transcript_message"],
               review=review([PATH_LINE], surfaces=["typed"]))
    assert [e["detector"] for e in got] == ["transcript_message", "review_comment", "ask_user_question"]


# ---------------------------------------------------------------------------
# Regex formats


@pytest.mark.parametrize(
    "fmt, text, expected",
    [
        (regex_format(r"(\w+)|(\d+)", comment_groups=[2]), "abc", [("", None, None, None)]),
        (regex_format(r"(\S+):(\s*\S+)", file_group=1, line_start_group=2), "f.py: 42 ", [("", "f.py", 42, None)]),
        (regex_format(r"(\S+):(\S+)", file_group=1, line_start_group=2, line_end_group=2), "f:4x2", [("", "f", None, None)]),
        (regex_format(r"L(\S*)", line_start_group=1), "L+7 L- L-9223372036854775808 L9223372036854775808",
         [("", None, 7, None), ("", None, None, None), ("", None, -9223372036854775808, None), ("", None, None, None)]),
        (regex_format(r"()x", file_group=1), "x", [("", "", None, None)]),
        (regex_format(r"a\.py", file_group=0, line_start_group=9), "a.py", [("", "a.py", None, None)]),
        (regex_format(r"(a)(b)?(c)", comment_groups=[3, 2, 1, 3, 7], join=""), "ac", [("cac", None, None, None)]),
        (regex_format(r"(a)\s*(b)", comment_groups=[1, 2], join=5), "a b", [("a b", None, None, None)]),
        (regex_format(r"( a )( )(b)", comment_groups=[1, 2, 3], join="+"), " a  b", [("a+b", None, None, None)]),
        (regex_format(r"^x$", comment_groups=[0]), "x\nx", []),
        (regex_format(r"^x$", comment_groups=[0], multiline=True), "x\nx", [("x", None, None, None)] * 2),
        (regex_format(r"X", comment_groups=[0], ignore_case=True), "x", [("x", None, None, None)]),
        (regex_format(r"X", comment_groups=[0], ignore_case="yes"), "x", []),
    ],
    ids=["group-took-no-part", "trimmed-line", "bad-line", "line-signs-and-range", "empty-file-capture",
         "whole-match-and-missing-group", "join-empty-duplicates-kept", "join-not-a-string", "blank-pieces-skipped",
         "single-line", "multiline", "ignore-case", "ignore-case-not-true"],
)
def test_regex_format_findings(parse, fmt, text, expected):
    got = comments(parse(user(text)), regex=[fmt])
    assert [(e["text"], *(e["evidence"][k] for k in ("file", "line_start", "line_end"))) for e in got] == expected


@pytest.mark.parametrize(
    "pattern, text, expected",
    [
        ("", "ab", ["", "", ""]),
        ("a*", "ab", ["a", ""]),
        ("a*", "baaa", ["", "aaa"]),
        ("aa", "aaaaa", ["aa", "aa"]),
        (r"\d+|\d\d\d", "12345", ["12345"]),
        ("x*", "é", ["", ""]),
        ("(?:)", "", [""]),
    ],
    ids=["empty-pattern", "empty-after-match", "empty-before-match", "overlapping", "leftmost-first", "code-points",
         "empty-text"],
)
def test_matches_are_successive_and_non_overlapping(parse, pattern, text, expected):
    fmt = regex_format(pattern, comment_groups=[0])
    got = mine(parse(assistant(tool_use("t1", "Bash")), user_blocks(tool_result("t1", text))),
               detectors=["review_comment"], review=review([fmt], surfaces=["surfaced"]))
    assert [e["text"] for e in got] == expected


def test_a_pattern_that_matches_single_bytes_is_refused(parse):
    # \C would split "é" and capture a text that is not UTF-8.
    with pytest.raises(ValueError, match=r"^invalid review regex \(\?:\(\\C\)\): invalid escape sequence: \\C$"):
        comments(parse(user("é")), regex=[regex_format(r"(\C)", comment_groups=[1])])


# ---------------------------------------------------------------------------
# Callable formats


def test_callable_format_reads_each_item(parse):
    calls = []

    def parser(text):
        calls.append(text)
        return iter([finding("x", "f.py", -1, True), finding("y", line_end=2**63 - 1)])

    got = comments(parse(user("some review")), [callable_format("cb", parser)])
    assert calls == ["some review"]
    assert brief(got) == [("x", "f.py", -1, 1, "typed"), ("y", None, None, 2**63 - 1, "typed")]
    assert [e["evidence"]["format"] for e in got] == ["cb", "cb"]


@pytest.mark.parametrize("result, called", [(None, False), (0, True), (False, True), (re.search("x", "y"), False)],
                         ids=["none", "zero", "false", "no-match"])
def test_parser_runs_unless_search_returns_none(parse, result, called):
    calls = []
    fmt = callable_format("cb", lambda t: calls.append(t) or [finding()], search=lambda t: result)
    assert len(comments(parse(user("text")), [fmt])) == int(called)
    assert calls == (["text"] if called else [])


def test_a_compiled_pattern_works_as_the_search_object(parse):
    fmt = ("todo", re.compile(r"TODO"), lambda t: [finding(m) for m in re.findall(r"TODO: (\w+)", t)])
    got = comments(parse(user("TODO: one and TODO: two"), user("nothing here")), [fmt])
    assert [e["text"] for e in got] == ["one", "two"]


class Boom(Exception):
    pass


def raise_boom(*args):
    raise Boom("from the caller")


def items_then_boom(text):
    yield finding()
    raise Boom("in the iteration")


@pytest.mark.parametrize(
    "fmt, exc, message",
    [
        (callable_format("c", lambda t: [], search=raise_boom), Boom, "from the caller"),
        (("c", object(), lambda t: []), AttributeError, "search"),
        (callable_format("c", raise_boom), Boom, "from the caller"),
        (callable_format("c", lambda t: 5), TypeError, "'int' object is not iterable"),
        (callable_format("c", items_then_boom), Boom, "in the iteration"),
        (callable_format("c", lambda t: [types.SimpleNamespace(file=None)]), AttributeError, "line_start"),
        (callable_format("c", lambda t: [finding(file=b"f")]), TypeError, "'bytes' object cannot be converted to 'str'"),
        (callable_format("c", lambda t: [finding(line_start=1.5)]), TypeError, "integer"),
        (callable_format("c", lambda t: [finding(line_start="3")]), TypeError, "integer"),
        (callable_format("c", lambda t: [finding(line_end=2**63)]), OverflowError, None),
        (callable_format("c", lambda t: [finding(comment=None)]), TypeError, "'NoneType' object cannot be converted to 'str'"),
        (callable_format("c", lambda t: [finding(comment="\ud800")]), UnicodeEncodeError, None),
        (callable_format("c", lambda t: [None]), AttributeError, "file"),
        (callable_format("c", lambda t: [finding(), finding(comment=3)]), TypeError, "'int' object cannot be converted"),
    ],
    ids=["search-raises", "no-search-method", "parser-raises", "not-iterable", "iteration-raises", "missing-attribute",
         "file-not-str", "line-float", "line-str", "line-out-of-range", "comment-none", "comment-without-utf8",
         "item-none", "second-item-bad"],
)
def test_a_failing_callable_format_stops_the_call(parse, fmt, exc, message):
    events = parse(user("a.py:1: regex finding first"), user("more"))
    with pytest.raises(exc) as info:
        comments(events, [fmt], regex=[PATH_LINE])
    if message is not None:
        assert message in str(info.value)


def test_an_index_object_is_a_line_number(parse):
    class Line:
        def __index__(self):
            return 7

    (got,) = comments(parse(user("t")), [callable_format("c", lambda t: [finding(line_start=Line())])])
    assert got["evidence"]["line_start"] == 7


def test_huge_callable_output_becomes_events(parse):
    big = "w " * 5_000_000
    got = comments(parse(user("t")), [callable_format("c", lambda t: [finding("x")] * 30_000 + [finding(big)])])
    assert len(got) == 30_001 and got[-1]["text"] == big


def test_callable_may_call_mine_events_again(parse):
    events = parse(user("outer"))

    def parser(text):
        inner = comments(events, [callable_format("inner", lambda t: [finding("in")])])
        return [finding(inner[0]["text"] + "+" + text)]

    assert [e["text"] for e in comments(events, [callable_format("outer", parser)])] == ["in+outer"]


# ---------------------------------------------------------------------------
# Structured formats


def structured_events(parse, document, fmt=FINDINGS):
    text = document if isinstance(document, str) else json.dumps(document)
    events = parse(assistant(tool_use("t1", "Task")), user_blocks(tool_result("t1", text)))
    return comments(events, structured=[fmt])


@pytest.mark.parametrize(
    "document, expected",
    [
        ([{"comment": "a"}, 5, {"body": "b"}, {"fix": "x"}], ["a", "b"]),
        ({"result": {"result": {"findings": [{"comment": "deep"}]}}}, ["deep"]),
        ({"findings": "none", "confirmed_issues": [{"comment": "1"}], "confirmed": [{"comment": "2"}],
          "confirme": [{"comment": "no"}], "confirmed_x": {"comment": "no"}}, ["1", "2"]),
        ({"findings": [], "confirmed": [{"comment": "no"}]}, []),
        ({"findings": None, "confirmed": [{"comment": "yes"}]}, ["yes"]),
        ({"result": "text", "confirmed": [{"comment": "top"}]}, ["top"]),
        ({"result": {"confirmed": [{"comment": "inner"}]}, "confirmed": [{"comment": "outer"}]}, ["inner"]),
        ({"comment": "the root is no item"}, []),
        ("\n  [{\"comment\": \"spaced\"}]  \n", ["spaced"]),
        ('see [{"comment": "x"}]', []),
        ('[{"comment": "x"}] and more', []),
        ('"a string"', []),
        ("[1, 2", []),
        ({"findings": [{"comment": None, "body": "ok"}, {"comment": "", "body": "no"}]}, ["ok", ""]),
    ],
    ids=["root-array", "nested-result", "confirmed-arrays", "empty-findings", "null-findings", "result-not-object",
         "result-first", "root-object-alone", "whitespace-around", "words-before", "words-after", "root-string",
         "not-json", "null-comment-skipped"],
)
def test_structured_items(parse, document, expected):
    assert [e["text"] for e in structured_events(parse, document)] == expected


@pytest.mark.parametrize(
    "item, expected",
    [
        ({"comment": "x", "fix": "y"}, ("x y", None, None, None)),
        ({"comment": 5, "line": "10-12", "path": True}, ("5", "True", 10, 12)),
        ({"comment": False, "file": [1, {"a": "é\n"}], "line": 7}, ("False", '[1,{"a":"é\\n"}]', 7, 7)),
        ({"comment": 2.0, "fix": 0.5, "line": 12.0}, ("2 0.5", None, None, None)),
        ({"comment": 1e20, "line": "12a"}, ("100000000000000000000", None, None, None)),
        ({"comment": -3, "line": " 7 - 9 "}, ("-3", None, 7, 9)),
        ({"comment": 18446744073709551615, "line": "3--1"}, ("18446744073709551615", None, 3, -1)),
        ({"comment": 123456789012345678901234567890, "line": " 42 "}, ("123456789012345680000000000000", None, 42, 42)),
        ({"comment": "-0.0", "fix": -0.0, "line": 1.5e300}, ("-0.0 -0", None, None, None)),
        ({"comment": 1e-7, "fix": 123.456}, ("0.0000001 123.456", None, None, None)),
        ({"comment": 5e-324}, ("0." + "0" * 323 + "5", None, None, None)),
        ({"comment": {"k": [None]}, "line": -9223372036854775808}, ('{"k":[null]}', None, -9223372036854775808, -9223372036854775808)),
        ({"comment": "c", "line": "+5"}, ("c", None, None, None)),
        ({"comment": "c", "line": ""}, ("c", None, None, None)),
        ({"comment": "c", "line": [1]}, ("c", None, None, None)),
        ({"comment": "c", "line": None, "path": None, "file": "f"}, ("c", "f", None, None)),
    ],
    ids=["fix", "string-range-and-bool", "false-and-array", "floats", "big-float-and-bad-string", "spaced-range",
         "u64-and-negative-end", "beyond-64-bits", "negative-zero", "small-and-fraction", "smallest",
         "object-and-lowest", "plus-sign", "blank", "array-line",
         "null-keys-skipped"],
)
def test_structured_finding_values(parse, item, expected):
    got = structured_events(parse, [item])
    assert brief(got) == [(*expected, "vantor")]


@pytest.mark.parametrize(
    "line, message",
    [
        ("-5", "invalid line : cannot parse integer from empty string"),
        ("see-below", "invalid line see: invalid digit found in string"),
        ("10-", "invalid line : cannot parse integer from empty string"),
        ("L10-L20", "invalid line L10: invalid digit found in string"),
        ("1- x", "invalid line  x: invalid digit found in string"),
        ("+-1", "invalid line +: invalid digit found in string"),
        ("99999999999999999999x-1", "invalid line 99999999999999999999x: number too large to fit in target type"),
        ("1--99999999999999999999", "invalid line -99999999999999999999: number too small to fit in target type"),
        (" 99999999999999999999 ", "invalid line  99999999999999999999 : number too large to fit in target type"),
        (2**63, "line value out of i64 range"),
    ],
    ids=["leading-dash", "word", "open-range", "letters", "spaced-letter", "lone-sign", "overflow-before-letter",
         "underflow", "digits-overflow", "integer-beyond-i64"],
)
def test_bad_structured_line_stops_the_call(parse, line, message):
    document = [{"comment": "first is fine", "line": 1}, {"comment": "c", "line": line}]
    with pytest.raises(ValueError) as info:
        structured_events(parse, document)
    assert str(info.value) == message


def test_item_without_a_comment_is_not_read(parse):
    assert structured_events(parse, [{"body": None, "line": "-5"}, {"line": 2**64 - 1}]) == []


def test_formats_without_comment_keys_find_nothing(parse):
    assert structured_events(parse, [{"comment": "x"}], {"name": "only-name"}) == []


def test_every_structured_format_reads_the_same_document(parse):
    second = {**FINDINGS, "name": "second", "comment_keys": ["body"], "finding_keys": []}
    events = parse(user(json.dumps({"findings": [{"comment": "a", "body": "b"}], "confirmed": [{"body": "c"}]})))
    got = comments(events, structured=[FINDINGS, second])
    assert [(e["evidence"]["format"], e["text"]) for e in got] == [("json", "a"), ("second", "c")]
