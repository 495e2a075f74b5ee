"""The mining spec as mine_events reads it: every error text in the order
that decides it, and the forms it accepts."""

import gc
import json
import sys
import weakref

import pytest

import quillon._parser_rs as m
from mining_helpers import event_meta, mine, spec, user_event

BASE = {
    "reentry_lookback": 1,
    "provenance": {},
    "user_message": {"stages": []},
    "calibrated": {"stages": []},
    "review": {},
}


def without(*keys, **members):
    out = {k: v for k, v in BASE.items() if k not in keys}
    out.update(members)
    return json.dumps(out)


def stages(*items, where="user_message"):
    return without(**{where: {"stages": list(items)}})


def review(**members):
    return without(review=members)


class Prefix(str):
    """An expected message of which only the beginning is fixed."""


def regex_format(**members):
    return {"name": "f", "groups": [["g", "x"]], **members}


BAD_SPECS = [
    ("not-json", "{", Prefix("invalid mining spec json: ")),
    ("trailing-text", "{} x", Prefix("invalid mining spec json: ")),
    ("empty-object", "{}", "mining spec missing 'reentry_lookback'"),
    ("root-array", "[]", "mining spec missing 'reentry_lookback'"),
    ("root-null", "null", "mining spec missing 'reentry_lookback'"),
    ("lookback-negative", without(reentry_lookback=-1), "mining spec missing 'reentry_lookback'"),
    ("lookback-fraction", without(reentry_lookback=2.0), "mining spec missing 'reentry_lookback'"),
    ("lookback-exponent", without(reentry_lookback=1e2), "mining spec missing 'reentry_lookback'"),
    ("lookback-string", without(reentry_lookback="3"), "mining spec missing 'reentry_lookback'"),
    ("lookback-null", without(reentry_lookback=None), "mining spec missing 'reentry_lookback'"),
    ("lookback-beyond-64-bits", without(reentry_lookback=2**64), "mining spec missing 'reentry_lookback'"),
    ("lookback-before-all", json.dumps({"detectors": 5}), "mining spec missing 'reentry_lookback'"),
    ("provenance-before-user-message", without("provenance", "user_message"), "mining spec missing 'provenance'"),
    ("user-message", without("user_message", "calibrated"), "mining spec missing 'user_message'"),
    ("user-message-stages-before-calibrated", without("calibrated", user_message={"stages": [5]}), "conf stage missing 'kind'"),
    ("calibrated", without("calibrated", "review"), "mining spec missing 'calibrated'"),
    ("calibrated-stages-before-review", without("review", calibrated={}), "confidence spec missing 'stages' array"),
    ("review", without("review"), "mining spec missing 'review'"),
    # the stage lists
    ("no-stages", without(user_message={}), "confidence spec missing 'stages' array"),
    ("stages-null", without(user_message={"stages": None}), "confidence spec missing 'stages' array"),
    ("stages-object", without(user_message={"stages": {}}), "confidence spec missing 'stages' array"),
    ("stages-string", without(user_message={"stages": "[]"}), "confidence spec missing 'stages' array"),
    ("user-message-not-an-object", without(user_message=[1]), "confidence spec missing 'stages' array"),
    ("stage-not-an-object", stages(5), "conf stage missing 'kind'"),
    ("stage-kind-not-a-string", stages({"kind": 1}), "conf stage missing 'kind'"),
    ("stage-kind-lower-case", stages({"kind": "base"}), "unknown conf stage kind: base"),
    ("base-band", stages({"kind": "Base", "reason": "r"}), "conf stage missing float 'band'"),
    ("base-band-string", stages({"kind": "Base", "band": "1", "reason": "r"}), "conf stage missing float 'band'"),
    ("base-reason", stages({"kind": "Base", "band": 1}), "conf stage missing string 'reason'"),
    ("short-max-words-float", stages({"kind": "DemoteIfShort", "max_words": 3.0}), "conf stage missing int 'max_words'"),
    ("short-max-words-negative", stages({"kind": "DemoteIfShort", "max_words": -1}), "conf stage missing int 'max_words'"),
    ("short-delta", stages({"kind": "DemoteIfShort", "max_words": 3}), "conf stage missing float 'delta'"),
    ("proximate-within-2-63", stages({"kind": "BumpIfProximate", "within": 2**63}), "conf stage missing int 'within'"),
    ("proximate-reason", stages({"kind": "BumpIfProximate", "within": -2, "delta": 1}), "conf stage missing string 'reason'"),
    ("hedged-groups-before-delta", stages({"kind": "DemoteIfHedged", "groups": "x"}), "conf stage missing array 'groups'"),
    ("hedged-pattern-before-delta", stages({"kind": "DemoteIfHedged", "groups": [["g", "("]]}), "invalid regex (?:(): missing ): (?:()"),
    ("hedged-ignore-case-in-pattern", stages({"kind": "DemoteIfHedged", "ignore_case": True, "groups": [["g", "a)"]]}), Prefix("invalid regex (?i)(?:a)): ")),
    ("look-ahead-refused", stages({"kind": "NoiseIfStructural", "groups": [["g", "a(?=b)"]]}), "invalid regex (?:a(?=b)): invalid perl operator: (?="),
    ("back-reference-refused", stages({"kind": "NoiseIfStructural", "groups": [["g", r"(a)\1"]]}), r"invalid regex (?:(a)\1): invalid escape sequence: \1"),
    ("noise-band", stages({"kind": "NoiseIfStructural", "groups": [], "reason": "r"}), "conf stage missing float 'band'"),
    ("substantive-min-words-before-reason", stages({"kind": "BumpIfSubstantive", "groups": [], "delta": 1}), "conf stage missing int 'min_words'"),
    (
        "third-stage-fails-the-list",
        stages({"kind": "Base", "band": 1, "reason": "a"}, {"kind": "Base", "band": 1, "reason": "b"}, {"kind": "Bump"}),
        "unknown conf stage kind: Bump",
    ),
    ("calibrated-stage", stages({"kind": "DemoteIfShort", "max_words": 1, "delta": 1}, where="calibrated"), "conf stage missing string 'reason'"),
    ("too-many-stages-before-any-is-read", stages(*[5] * 1001), "confidence spec has more than 1000 stages"),
    # the review object
    ("regex-format-name", review(regex_formats=[{"groups": []}]), "conf stage missing string 'name'"),
    ("regex-format-not-an-object", review(regex_formats=["f"]), "conf stage missing string 'name'"),
    ("regex-format-groups", review(regex_formats=[{"name": "f", "groups": {}}]), "conf stage missing array 'groups'"),
    ("regex-format-pattern", review(regex_formats=[regex_format(groups=[["a", "("]])]), "invalid review regex (?:(): missing ): (?:()"),
    (
        "regex-format-flags-in-pattern",
        review(regex_formats=[regex_format(multiline=True, ignore_case=True, groups=[["a", "(?<=x)y"]])]),
        "invalid review regex (?m)(?i)(?:(?<=x)y): invalid perl operator: (?<",
    ),
    (
        "regex-formats-before-structured",
        review(structured_formats=[{}], regex_formats=[regex_format(), {"name": "g"}]),
        "conf stage missing array 'groups'",
    ),
    ("structured-format-name", review(structured_formats=[{"name": "s"}, {"name": 5}]), "conf stage missing string 'name'"),
]


@pytest.mark.parametrize("spec_json, message", [c[1:] for c in BAD_SPECS], ids=[c[0] for c in BAD_SPECS])
def test_bad_spec_raises_its_first_error(spec_json, message):
    with pytest.raises(ValueError) as info:
        m.mine_events([], spec_json, [])
    assert type(info.value) is ValueError
    if isinstance(message, Prefix):
        assert str(info.value).startswith(message)
    else:
        assert str(info.value) == message


def test_invalid_json_quotes_the_readers_position():
    with pytest.raises(ValueError, match=r"^invalid mining spec json: .* at line 2 column \d+"):
        m.mine_events([], '{"reentry_lookback": 1,\n  oops}', [])


GOOD_SPECS = [
    ("minimal", without()),
    ("lookback-zero", without(reentry_lookback=0)),
    ("lookback-max", without(reentry_lookback=2**64 - 1)),
    ("provenance-null", without(provenance=None)),
    ("subagent-tools-string", without(provenance={"subagent_tools": "Task"})),
    ("review-not-an-object", without(review=[1])),
    ("review-null", without(review=None)),
    ("review-members-of-other-kinds", review(regex_formats={}, structured_formats="x", surfaces="typed")),
    ("review-full", review(
        regex_formats=[regex_format(groups=[["file", r"(\S+):(\d+)"], ["x", 5], "y"], multiline="yes", file_group=-1,
                                    line_start_group=1.0, line_end_group="2", comment_groups=[3, "4", -1], join=5),
                       regex_format(groups=[])],
        structured_formats=[{"name": "s", "file_keys": ["path", 1]}],
        surfaces=["typed", 7, "vantor"],
    )),
    ("every-stage-kind", stages(
        {"kind": "Base", "band": 1, "reason": "b", "ignore_case": "true"},
        {"kind": "DemoteIfShort", "max_words": 0, "delta": -1, "reason": "s"},
        {"kind": "DemoteIfHedged", "groups": [], "delta": -0.5, "reason": "h"},
        {"kind": "BumpIfProximate", "within": -2, "delta": 2, "reason": "p"},
        {"kind": "BumpIfSubstantive", "groups": [["a", r"\bok\b"]], "ignore_case": True, "delta": 0.1, "min_words": 2**64 - 1, "reason": "u"},
        {"kind": "NoiseIfStructural", "groups": [["a", "^/"]], "band": -3, "reason": "n", "extra": [1]},
    )),
    ("unknown-members", without(other=1, detectors=["nope", 3, "denial", "denial"])),
]


@pytest.mark.parametrize("spec_json", [c[1] for c in GOOD_SPECS], ids=[c[0] for c in GOOD_SPECS])
def test_accepted_spec_forms(spec_json):
    assert m.mine_events([user_event()], spec_json, []) == []


def test_a_pattern_beyond_the_size_limit_is_refused_quickly():
    huge = {"kind": "DemoteIfHedged", "groups": [["g", "a" * 10_000_000]], "delta": 1, "reason": "r"}
    with pytest.raises(ValueError) as info:
        m.mine_events([], stages(huge), [])
    message = str(info.value)
    assert message.startswith("invalid regex (?:aaa") and message.endswith("): pattern too large - compile failed")


def test_expressions_of_one_spec_share_one_budget():
    # Each stage alone is small; together they would keep hundreds of
    # megabytes of compiled programs alive for the call.
    heavy = [{"kind": "DemoteIfHedged", "groups": [["g", r"\s{200}"]], "delta": 1, "reason": "r"}] * 1000
    with pytest.raises(ValueError, match=r"^invalid regex \(\?:\\s\{200\}\): pattern too large - compile failed$"):
        m.mine_events([], stages(*heavy), [])
    light = [{"kind": "DemoteIfHedged", "groups": [["g", f"w{i}"]], "delta": 1, "reason": "r"} for i in range(1000)]
    spec_json = without(user_message={"stages": light}, calibrated={"stages": light})
    assert m.mine_events([], spec_json, []) == []


def test_a_hundred_thousand_stages_are_refused_before_compiling():
    many = [{"kind": "DemoteIfHedged", "groups": [["g", r"\s" * 50]], "delta": 1, "reason": "r"}] * 100_000
    with pytest.raises(ValueError, match="^confidence spec has more than 1000 stages$"):
        m.mine_events([], stages(*many), [])


def test_spec_errors_come_before_the_models_import(monkeypatch):
    monkeypatch.setitem(sys.modules, "quillon.models", None)
    with pytest.raises(ValueError, match="mining spec missing 'review'"):
        m.mine_events([], without("review"), [])
    with pytest.raises(ImportError):
        m.mine_events([], without(), [])


def test_a_missing_model_class_raises_attribute_error(monkeypatch):
    from quillon import models

    monkeypatch.delattr(models, "ToolResultBlock")
    with pytest.raises(AttributeError, match="ToolResultBlock"):
        m.mine_events([], without(), [])


class Untouchable:
    """Fails on any use; a callable format of these must never be called."""

    def __getattr__(self, name):
        raise AssertionError(f"touched: {name}")

    def __call__(self, *args):
        raise AssertionError("called")


def test_callable_formats_are_kept_but_not_called_without_the_review_detector():
    pattern, parser = Untouchable(), Untouchable()
    formats = [("mine", pattern, parser), ("other", pattern, print)]
    got = mine([user_event("look at a.py:3")], detectors=["transcript_message"], formats=formats)
    assert [e["text"] for e in got] == ["look at a.py:3"]


def test_callable_format_objects_are_released_when_the_call_ends():
    class Pattern:
        def search(self, text):
            return None

    pattern = Pattern()
    ref = weakref.ref(pattern)
    before = sys.getrefcount(pattern)
    m.mine_events([user_event()], spec(), [("f", pattern, len)])
    with pytest.raises(ValueError):
        m.mine_events([user_event()], without("review"), [("f", pattern, len)])
    assert sys.getrefcount(pattern) == before
    del pattern
    gc.collect()
    assert ref() is None


def test_spec_is_checked_even_when_no_detector_runs():
    with pytest.raises(ValueError, match="unknown conf stage kind: x"):
        m.mine_events([user_event(meta=event_meta())], stages({"kind": "x"}), [])
