"""score_short_circuit and score_post_process: a table of score specs and
inputs with their results, the spec errors in reading order, the argument
errors, and a seeded surface fuzz that must raise documented errors only."""

import json
import random

import pytest

import quillon._parser_rs as m

POSITIVE = {"kind": "PositiveClamp", "from_score": 3, "to_score": 1, "max_words": 4}
DEMOTE = {
    "kind": "MildIrritationDemote",
    "trigger_groups": [["meh", r"\bmeh\b"], ["hmm", r"\bhmm+\b"]],
    "ignore_case": True,
    "hostile_groups": [["rude", r"\bstupid\b"]],
    "from_score": 1,
    "to_score": 0,
}
RESUME = {"kind": "ResumeClamp", "phrases": ["continue", "go on", "ok."], "strip_trailing": ".!", "to_score": 5}
FRUSTRATED = {"kind": "FrustrationShortCircuit", "groups": [["wtf", r"\bwtf\b"]], "ignore_case": True, "score": -9}


def spec(*stages, **root):
    return json.dumps({"stages": list(stages), **root})


def post(stages, buckets, raw):
    return m.score_post_process(spec(*stages), buckets, raw)


# ---------------------------------------------------------------------------
# Post process


@pytest.mark.parametrize(
    "stages, buckets, raw, expected",
    [
        ([], [["a"], ["b"]], [4, -2**63], [4, -2**63]),
        ([POSITIVE], [["fix it"]], [3], [1]),
        ([POSITIVE], [["fix it"]], [2], [2]),
        ([POSITIVE], [["one two three four five"]], [3], [3]),
        ([POSITIVE], [["this is great"]], [3], [3]),
        ([POSITIVE], [["this is great", "fix it"]], [3], [1]),
        ([POSITIVE], [["this is not great"]], [3], [1]),
        ([POSITIVE], [[]], [3], [3]),
        ([{**POSITIVE, "max_words": -1}], [[" ".join(["word"] * 500)]], [3], [1]),
        ([{**POSITIVE, "max_words": 0}], [["", "x"]], [3], [1]),
        ([POSITIVE, DEMOTE], [["meh, fine"]], [3], [0]),
        ([DEMOTE], [["MEH whatever"]], [1], [0]),
        ([DEMOTE], [["meh that is stupid"]], [1], [1]),
        ([DEMOTE], [["meh this is terrible"]], [1], [1]),
        ([DEMOTE], [["meh this is not terrible"]], [1], [0]),
        ([DEMOTE], [["nothing to see"]], [1], [1]),
        ([DEMOTE], [["meh"]], [2], [2]),
        ([RESUME], [["  Continue!! "]], [1], [5]),
        ([RESUME], [["go on."]], [-4], [5]),
        ([RESUME], [["ok."]], [1], [1]),
        ([RESUME], [["please continue"]], [1], [1]),
        ([{**RESUME, "phrases": ["Continue"]}], [["Continue"]], [1], [1]),
        ([{**RESUME, "strip_trailing": 5}], [["continue!"]], [1], [1]),
        ([{"kind": "ResumeClamp", "to_score": 5}], [["continue"]], [1], [1]),
        ([{**RESUME, "phrases": ["continue", 7, None]}], [["CONTINUE"]], [1], [5]),
        ([{**RESUME, "phrases": ["kk"]}], [["\u212a\u212a!"]], [1], [5]),
        ([{**RESUME, "phrases": ["ok"]}], [["x" * 9 + " ok"], ["ok" + " " * 50 + "!!!"]], [1, 1], [1, 5]),
        ([RESUME, POSITIVE], [["continue"]], [1], [5]),
        ([POSITIVE, RESUME], [["continue"]], [3], [5]),
        ([POSITIVE, POSITIVE], [["fix it"]], [3], [1]),
        ([POSITIVE, {**POSITIVE, "from_score": 1, "to_score": 7}], [["fix it"]], [3], [7]),
        ([FRUSTRATED], [["wtf"]], [2], [2]),
        ([POSITIVE], [["a"], ["b"], ["c"]], [3, 3], [1, 1]),
        ([POSITIVE], [["a"], ["b"]], [3, 3, 3], [1, 1]),
        ([POSITIVE], [], [3], []),
        ([{**POSITIVE, "from_score": -2**63, "to_score": 2**63 - 1}], [["a"]], [-2**63], [2**63 - 1]),
    ],
    ids=[
        "no-stages", "positive-clamp", "positive-other-score", "positive-too-long", "positive-lexicon-hit",
        "positive-second-text", "positive-negated-hit", "positive-empty-bucket", "positive-negative-bound",
        "positive-zero-words", "clamp-then-demote", "demote-ignore-case", "demote-hostile", "demote-negative-word",
        "demote-negated-negative", "demote-no-trigger", "demote-other-score", "resume-normalised",
        "resume-any-score", "resume-stored-phrase-stripped-text", "resume-not-whole", "resume-capital-phrase",
        "resume-strip-not-string", "resume-no-phrases", "resume-non-string-phrases", "resume-shrinking-lower-case",
        "resume-long-texts", "resume-then-clamp",
        "clamp-then-resume", "same-stage-twice", "each-stage-sees-the-last", "short-circuit-not-a-stage",
        "more-buckets", "more-raw", "no-buckets", "extremes",
    ],
)
def test_post_process(stages, buckets, raw, expected):
    assert post(stages, buckets, raw) == expected


def test_results_are_new_ints_in_a_new_list():
    raw = [3, 10**18]
    got = post([POSITIVE], [["x"], ["y"]], raw)
    assert got == [1, 10**18] and got is not raw and all(type(v) is int for v in got)


def test_a_text_in_many_buckets_scores_alike():
    texts = ["fix it", "this is great", "meh", "meh, awful"]
    buckets = [[t] for t in texts] * 3
    assert post([POSITIVE, DEMOTE], buckets, [3, 3, 1, 1] * 3) == [1, 3, 0, 1] * 3


def test_an_analysis_error_stops_at_its_bucket():
    with pytest.raises(ValueError, match=r"^Invalid text \(contains null byte\)$"):
        post([POSITIVE], [["ok"], ["a\x00b"], ["c"]], [3, 3, 3])
    # The test is not reached when the cheaper conditions fail first.
    assert post([POSITIVE], [["a\x00b"]], [2]) == [2]
    assert post([DEMOTE], [["a\x00b"]], [1]) == [1]


# ---------------------------------------------------------------------------
# Short circuit


@pytest.mark.parametrize(
    "stages, buckets, expected",
    [
        ([], [["wtf"], []], [None, None]),
        ([FRUSTRATED], [["ok", "WTF is this"], ["fine"], []], [-9, None, None]),
        ([POSITIVE, RESUME], [["continue"]], [None]),
        ([{"kind": "FrustrationShortCircuit", "groups": [], "score": 1}], [[""], []], [1, None]),
        ([{**FRUSTRATED, "ignore_case": "true"}], [["WTF"]], [None]),
        ([FRUSTRATED, {**FRUSTRATED, "groups": [["any", "."]], "score": 2}], [["x", "wtf"], ["x"]], [-9, 2]),
        ([{**FRUSTRATED, "groups": [["a", "b"], "skip", ["x", 5], ["c", "d"]], "ignore_case": False}], [["d"]], [-9]),
    ],
    ids=["no-rules", "first-matching-text", "stages-not-consulted", "empty-groups-match-all",
         "ignore-case-not-true", "first-rule-wins", "unusable-entries-skipped"],
)
def test_short_circuit(stages, buckets, expected):
    assert m.score_short_circuit(spec(*stages), buckets) == expected


# ---------------------------------------------------------------------------
# Spec errors, in reading order


def invalid_json_message():
    with pytest.raises(ValueError) as info:
        m.score_short_circuit("{", [])
    return str(info.value)


SPEC_ERRORS = [
    ("[]", "score spec missing 'stages' array"),
    ("{}", "score spec missing 'stages' array"),
    ('{"stages": {}}', "score spec missing 'stages' array"),
    ('{"stages": null}', "score spec missing 'stages' array"),
    (spec(5), "score stage missing 'kind'"),
    (spec({"kind": 1}), "score stage missing 'kind'"),
    (spec({"kind": "resumeclamp"}), "unknown score stage kind: resumeclamp"),
    (spec(POSITIVE, {"kind": "Other", "from_score": "x"}), "unknown score stage kind: Other"),
    (spec({**POSITIVE, "from_score": 2.0}), "score stage missing int 'from_score'"),
    (spec({**POSITIVE, "to_score": "1"}), "score stage missing int 'to_score'"),
    (spec({**POSITIVE, "max_words": 2**63}), "score stage missing int 'max_words'"),
    (spec({"kind": "PositiveClamp"}), "score stage missing int 'from_score'"),
    (spec({**RESUME, "to_score": None}), "score stage missing int 'to_score'"),
    (spec({**FRUSTRATED, "groups": {}}), "score stage missing array 'groups'"),
    (spec({**FRUSTRATED, "score": 1e3}), "score stage missing int 'score'"),
    (spec({**FRUSTRATED, "groups": [["x", "("]], "score": None}), "invalid regex (?i)(?:(): "),
    (spec({**DEMOTE, "hostile_groups": None}), "score stage missing array 'hostile_groups'"),
    (spec({**DEMOTE, "trigger_groups": [["x", "a(?=b)"]], "hostile_groups": None},),
     "invalid regex (?i)(?:a(?=b)): "),
    (spec({**DEMOTE, "hostile_groups": [["x", "+"]], "from_score": None}), "invalid regex (?i)(?:+): "),
    (spec({**DEMOTE, "to_score": -2**63 - 1}), "score stage missing int 'to_score'"),
    (spec(POSITIVE, {**POSITIVE, "max_words": None}, {"kind": "?"}), "score stage missing int 'max_words'"),
]


@pytest.mark.parametrize("spec_json, message", SPEC_ERRORS, ids=[m for _, m in SPEC_ERRORS])
def test_spec_errors(spec_json, message):
    for call in (lambda: m.score_short_circuit(spec_json, [["x"]]), lambda: m.score_post_process(spec_json, [["x"]], [1])):
        with pytest.raises(ValueError) as info:
            call()
        # An engine's refusal is named by the whole pattern; its own words follow.
        if message.startswith("invalid regex "):
            assert str(info.value).startswith(message) and len(str(info.value)) > len(message)
        else:
            assert str(info.value) == message


def test_invalid_json_names_the_readers_position():
    message = invalid_json_message()
    assert message.startswith("invalid score spec json: ") and " at line 1 column " in message


def test_a_negative_score_and_bound_are_accepted():
    assert post([{**POSITIVE, "from_score": -1, "max_words": -5}], [["x"]], [-1]) == [1]


def test_a_pattern_beyond_the_spec_budget_is_refused():
    words = [f"w{i:06d}x" for i in range(40_000)]
    stage = {**FRUSTRATED, "groups": [["many", "|".join(words)]]}
    with pytest.raises(ValueError, match=r": pattern too large - compile failed$"):
        m.score_short_circuit(spec(*[stage] * 40), [])


# ---------------------------------------------------------------------------
# Arguments


@pytest.mark.parametrize(
    "call, exc, message",
    [
        (lambda: m.score_post_process(1, [], []), TypeError, "argument 'spec_json': 'int' object cannot be converted to 'str'"),
        (lambda: m.score_post_process("{", "ab", []), TypeError, "argument 'buckets': Can't extract `str` to a list"),
        (lambda: m.score_post_process("{", [["a", 1]], []), TypeError, "argument 'buckets': 'int' object cannot be converted to 'str'"),
        (lambda: m.score_post_process("{", [{"a"}], []), TypeError, "argument 'buckets': 'set' object cannot be converted to 'Sequence'"),
        (lambda: m.score_post_process("{", [], "12"), TypeError, "argument 'raw': Can't extract `str` to a list"),
        (lambda: m.score_post_process("{", [], [1.0]), TypeError, "argument 'raw': 'float' object cannot be interpreted as an integer"),
        (lambda: m.score_post_process("{", [], [2**63]), OverflowError, None),
        (lambda: m.score_short_circuit("{", [("a", "\ud800")]), UnicodeEncodeError, None),
        (lambda: m.score_short_circuit("{"), TypeError, "score_short_circuit() missing 1 required positional argument: 'buckets'"),
    ],
    ids=["spec-not-str", "buckets-str", "text-not-str", "bucket-not-sequence", "raw-str", "raw-float", "raw-overflow",
         "text-without-utf8", "missing-argument"],
)
def test_arguments_are_converted_before_the_spec_is_read(call, exc, message):
    with pytest.raises(exc) as info:
        call()
    assert type(info.value) is exc
    if message is not None:
        assert str(info.value) == message


def test_argument_forms():
    class Index:
        def __index__(self):
            return 3

    assert m.score_post_process(spec_json=spec(POSITIVE), buckets=(("a",), ["b"]), raw=(Index(), True)) == [1, 1]
    assert m.score_short_circuit(spec_json=spec(FRUSTRATED), buckets=[("wtf",)]) == [-9]


# ---------------------------------------------------------------------------
# Surface fuzz

DOCUMENTED = (
    "invalid score spec json: ",
    "score spec missing 'stages' array",
    "score stage missing 'kind'",
    "unknown score stage kind: ",
    "score stage missing int '",
    "score stage missing array '",
    "invalid regex ",
)


def random_value(rng, depth=0):
    choices = [
        lambda: None, lambda: rng.choice([True, False]), lambda: rng.randint(-2**64, 2**64),
        lambda: rng.choice([0.5, 3.0, -1e300]), lambda: rng.choice(["", "x", "(", "\\b", "continue", "[a-"]),
    ]
    if depth < 3:
        choices.append(lambda: [random_value(rng, depth + 1) for _ in range(rng.randint(0, 3))])
        choices.append(lambda: {rng.choice(["a", "kind"]): random_value(rng, depth + 1)})
    return rng.choice(choices)()


def random_stage(rng):
    stage = dict(rng.choice([POSITIVE, DEMOTE, RESUME, FRUSTRATED]))
    for _ in range(rng.choice([0, 0, 0, 1, 2])):
        key = rng.choice(list(stage) + ["ignore_case", "extra"])
        if rng.random() < 0.2:
            stage.pop(key, None)
        else:
            stage[key] = random_value(rng)
    if rng.random() < 0.3:
        for key in ("groups", "trigger_groups", "hostile_groups"):
            if key in stage:
                stage[key] = [[f"g{i}", rng.choice(["a", "(?i)b+", "(", "", "x|y", r"\s\S", "é"])] for i in range(rng.randint(0, 3))]
    return stage


def random_spec(rng):
    r = rng.random()
    if r < 0.05:
        return rng.choice(["", "{", "[]", "null", '{"stages": 1}'])
    text = spec(*[random_stage(rng) for _ in range(rng.randint(0, 5))])
    if r < 0.1:
        cut = rng.randint(0, len(text))
        text = text[:cut]
    return text


def random_bucket(rng):
    words = ["ok", "continue", "meh", "great", "terrible", "wtf", "not", "é", "\u3000", "!", "stupid", "\x00"]
    return [" ".join(rng.choices(words, k=rng.randint(0, 6))) for _ in range(rng.randint(0, 4))]


def test_random_specs_and_buckets_give_results_or_documented_errors():
    rng = random.Random(20250601)
    outcomes = {"ok": 0, "spec": 0, "analysis": 0}
    for _ in range(3000):
        spec_json = random_spec(rng)
        buckets = [random_bucket(rng) for _ in range(rng.randint(0, 5))]
        raw = [rng.choice([0, 1, 2, 3, -1, 2**63 - 1]) for _ in range(rng.randint(0, 6))]
        for call in (lambda: m.score_short_circuit(spec_json, buckets), lambda: m.score_post_process(spec_json, buckets, raw)):
            try:
                result = call()
            except ValueError as e:
                text = str(e)
                if text == "Invalid text (contains null byte)":
                    outcomes["analysis"] += 1
                else:
                    assert text.startswith(DOCUMENTED), text
                    outcomes["spec"] += 1
            else:
                assert isinstance(result, list) and len(result) <= len(buckets)
                assert all(v is None or type(v) is int for v in result)
                outcomes["ok"] += 1
    assert outcomes["ok"] > 1000 and outcomes["spec"] > 1000 and outcomes["analysis"] > 10, outcomes
