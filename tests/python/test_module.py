"""The module's face: names, builtin functions, ParseStream, argument rules."""

import json
import types

import pytest

import quillon._parser_rs as m
from mining_helpers import spec as mining_spec, tool_use
from transcripts import assistant, lines, user

ORDER = [
    "stream_parse",
    "parse_print_result",
    "lexicon_tokenize",
    "lexicon_polarity",
    "lexicon_has_hit",
    "lexicon_overrides",
    "embedded_literals",
    "score_short_circuit",
    "score_post_process",
    "command_prefixes",
    "mine_events",
    "session_activity_probe",
    "nlp_analyze",
    "ParseStream",
]

SIGNATURES = {
    "stream_parse": "(paths, prefetch, spec_json=None)",
    "parse_print_result": "(raw)",
    "lexicon_tokenize": "(text)",
    "lexicon_polarity": "(token)",
    "lexicon_has_hit": "(text, want_negative)",
    "lexicon_overrides": "()",
    "embedded_literals": "()",
    "score_short_circuit": "(spec_json, buckets)",
    "score_post_process": "(spec_json, buckets, raw)",
    "command_prefixes": "(commands)",
    "mine_events": "(events, spec_json, callable_formats)",
    "session_activity_probe": "(path, waiting_tools=None, human_facing_tools=None)",
    "nlp_analyze": "(text)",
}


def test_all_lists_the_fourteen_names_in_order():
    assert m.__all__ == ORDER
    assert all(hasattr(m, name) for name in ORDER)


@pytest.mark.parametrize("name", list(SIGNATURES))
def test_functions_are_builtins_with_text_signatures(name):
    fn = getattr(m, name)
    assert isinstance(fn, types.BuiltinFunctionType)
    assert fn.__name__ == name
    assert fn.__module__ == "quillon._parser_rs"
    assert fn.__text_signature__ == SIGNATURES[name]


def test_nlp_analyze_doc_has_a_body_after_the_signature():
    assert m.nlp_analyze.__doc__ == (
        "Analyze `text` with the embedded UDPipe model. Returns, per token,\n"
        "`(form, lower, lemma, upos, char_start, char_end, polarity, negated)` where\n"
        "polarity is the surface-keyed lexicon score and offsets are codepoint indices."
    )
    assert m.stream_parse.__doc__ is None


def test_module_has_empty_doc():
    assert m.__doc__ == ""


def test_parse_stream_type_shape():
    ps = m.ParseStream
    assert ps.__name__ == "ParseStream"
    assert ps.__doc__ is None
    assert ps.__bases__ == (object,)
    assert ps.recv.__text_signature__ == "($self)"
    assert ps.recv_many.__text_signature__ == "($self, max)"


def test_parse_stream_cannot_be_instantiated():
    with pytest.raises(TypeError):
        m.ParseStream()


def test_parse_stream_cannot_be_subclassed():
    with pytest.raises(TypeError):
        type("Sub", (m.ParseStream,), {})


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: m.stream_parse(), "stream_parse() missing 2 required positional arguments: 'paths' and 'prefetch'"),
        (lambda: m.stream_parse([]), "stream_parse() missing 1 required positional argument: 'prefetch'"),
        (lambda: m.stream_parse([], 1, None, 4), "stream_parse() takes from 2 to 3 positional arguments but 4 were given"),
        (lambda: m.parse_print_result(b"", b""), "parse_print_result() takes 1 positional argument but 2 were given"),
        (lambda: m.stream_parse([], 1, bogus=1), "stream_parse() got an unexpected keyword argument 'bogus'"),
        (lambda: m.stream_parse([], paths=[], prefetch=1), "stream_parse() got multiple values for argument 'paths'"),
        (
            lambda: m.mine_events([], "{}"),
            "mine_events() missing 1 required positional argument: 'callable_formats'",
        ),
        (
            lambda: m.score_post_process(),
            "score_post_process() missing 3 required positional arguments: 'spec_json', 'buckets' and 'raw'",
        ),
    ],
    ids=["none", "one-missing", "surplus", "surplus-single", "unknown-keyword", "twice", "mine-missing", "three-missing"],
)
def test_argument_sorting_errors_name_the_function(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message


def test_no_argument_functions_refuse_arguments():
    for fn in (m.lexicon_overrides, m.embedded_literals):
        with pytest.raises(TypeError, match="takes no arguments"):
            fn(1)


class Floaty:
    def __init__(self):
        self.calls = 0

    def __float__(self):
        self.calls += 1
        return 2.5


class Index:
    def __index__(self):
        return 3


class FloatRaises:
    def __init__(self, exc):
        self.exc = exc

    def __float__(self):
        raise self.exc


@pytest.mark.parametrize(
    "kwargs",
    [
        dict(paths=[], prefetch=1),
        dict(paths=[("a", 1.0)], prefetch=0, spec_json=None),
        dict(paths=(("a", 5), ("b", Index())), prefetch=Index()),
        dict(paths=[("a", float("nan"))], prefetch=7, spec_json='{"clauses": []}'),
    ],
    ids=["empty", "none-spec", "int-and-index", "nan-and-spec"],
)
def test_stream_parse_accepts_its_argument_forms(kwargs):
    assert isinstance(m.stream_parse(**kwargs), m.ParseStream)


def test_stream_parse_positional_none_equals_omitted():
    assert m.stream_parse([], 1).recv() is None
    assert m.stream_parse([], 1, None).recv() is None


def test_path_value_float_conversion_runs_once():
    value = Floaty()
    stream = m.stream_parse([("a", value)], 1)
    assert value.calls == 1
    assert stream.recv() is None  # "a" does not exist
    assert value.calls == 1


class BadLen(list):
    def __len__(self):
        raise RuntimeError("no length")


class BadIter(list):
    def __iter__(self):
        raise RuntimeError("no iteration")


@pytest.mark.parametrize(
    "call, exc, message",
    [
        (lambda: m.stream_parse("abc", 1), TypeError, "argument 'paths': Can't extract `str` to a list"),
        (lambda: m.stream_parse(5, 1), TypeError, "argument 'paths': 'int' object cannot be converted to 'Sequence'"),
        (
            lambda: m.stream_parse((p for p in []), 1),
            TypeError,
            "argument 'paths': 'generator' object cannot be converted to 'Sequence'",
        ),
        (lambda: m.stream_parse({("a", 1.0)}, 1), TypeError, "argument 'paths': 'set' object cannot be converted to 'Sequence'"),
        (lambda: m.stream_parse([["a", 1.0]], 1), TypeError, "argument 'paths': 'list' object cannot be converted to 'tuple'"),
        (lambda: m.stream_parse([("a", 1.0, 2)], 1), ValueError, "expected tuple of length 2, but got tuple of length 3"),
        (lambda: m.stream_parse([(1, 1.0)], 1), TypeError, "argument 'paths': 'int' object cannot be converted to 'str'"),
        (lambda: m.stream_parse([("a", "x")], 1), TypeError, "argument 'paths': must be real number, not str"),
        (lambda: m.stream_parse([], -1), OverflowError, "can't convert negative int to unsigned"),
        (lambda: m.stream_parse([], 2**64), OverflowError, None),
        (
            lambda: m.stream_parse([], 1.5),
            TypeError,
            "argument 'prefetch': 'float' object cannot be interpreted as an integer",
        ),
        (lambda: m.stream_parse([], 1, b"{}"), TypeError, "argument 'spec_json': 'bytes' object cannot be converted to 'str'"),
        (lambda: m.stream_parse(BadIter(), 1), RuntimeError, "no iteration"),
        (lambda: m.parse_print_result(bytearray(b"x")), TypeError, "argument 'raw': 'bytearray' object cannot be converted to 'bytes'"),
        (lambda: m.lexicon_has_hit("x", 1), TypeError, "argument 'want_negative': 'int' object cannot be converted to 'bool'"),
        (lambda: m.command_prefixes(["ls", 3]), TypeError, "argument 'commands': 'int' object cannot be converted to 'str'"),
        (lambda: m.score_short_circuit("{}", ["ab"]), TypeError, "argument 'buckets': Can't extract `str` to a list"),
        (lambda: m.score_post_process("{}", [], [1, 2**63]), OverflowError, None),
        (lambda: m.session_activity_probe("p", "Bash"), TypeError, "argument 'waiting_tools': Can't extract `str` to a list"),
        (lambda: m.mine_events("abc", "{}", []), TypeError, "argument 'events': Can't extract `str` to a list"),
        (lambda: m.mine_events([], "{}", [("n", 1)]), ValueError, "expected tuple of length 3, but got tuple of length 2"),
        (lambda: m.mine_events([], "{}", [["n", 1, 2]]), TypeError, "argument 'callable_formats': 'list' object cannot be converted to 'tuple'"),
        (lambda: m.mine_events([], "{}", [(1, 1, 2)]), TypeError, "argument 'callable_formats': 'int' object cannot be converted to 'str'"),
    ],
    ids=lambda v: None,
)
def test_argument_conversion_errors(call, exc, message):
    with pytest.raises(exc) as info:
        call()
    assert type(info.value) is exc
    if message is not None:
        assert str(info.value) == message


def test_a_failing_length_only_loses_the_reservation():
    assert isinstance(m.stream_parse(BadLen([("a", 1.0)]), 1), m.ParseStream)


class LyingLength(list):
    """A list whose __len__ claims `length` items, whatever it holds."""

    def __init__(self, items, length):
        super().__init__(items)
        self.length = length

    def __len__(self):
        return self.length


def drain(stream):
    out = []
    while (batch := stream.recv()) is not None:
        out.append(batch)
    return sorted(out, key=lambda batch: batch[1])


def parsed(path):
    return m.stream_parse([(path, 0.0)], 1).recv()[2]


SCORE_SPEC = json.dumps({"stages": [
    {"kind": "FrustrationShortCircuit", "groups": [["wtf", r"\bwtf\b"]], "ignore_case": True, "score": -9},
    {"kind": "ResumeClamp", "phrases": ["continue"], "strip_trailing": ".!", "to_score": 5},
]})
REVIEW_SPEC = mining_spec(review={"regex_formats": [], "structured_formats": [], "surfaces": ["typed"]})
FINDING = types.SimpleNamespace(file="a.py", line_start=3, line_end=None, comment="fix it")
CALLABLE_FORMAT = ("cb", types.SimpleNamespace(search=lambda text: True), lambda text: [FINDING])


@pytest.fixture
def transcript(tmp_path):
    path = tmp_path / "t.jsonl"
    uses = [tool_use("t1", "Monitor"), tool_use("t2", "AskUserQuestion"), tool_use("t3", "mcp__s__Wait")]
    path.write_bytes(lines(user("see a.py:3"), assistant(*uses)))
    return str(path)


# Each call wraps every sequence it passes, nested ones included, in `seq`.
@pytest.mark.parametrize(
    "call",
    [
        lambda seq, path: drain(m.stream_parse(seq([(path, 2.0), (path, 1.0)]), 1)),
        lambda seq, path: m.score_short_circuit(SCORE_SPEC, seq([seq(["ok", "WTF now"]), seq(["fine"]), seq([])])),
        lambda seq, path: m.score_post_process(SCORE_SPEC, seq([seq(["continue!"]), seq(["a", "b"])]), seq([1, 2])),
        lambda seq, path: m.command_prefixes(seq(["git status", "ls -la | wc -l", "cd src && make"])),
        lambda seq, path: m.mine_events(seq(parsed(path)), REVIEW_SPEC, seq([CALLABLE_FORMAT])),
        lambda seq, path: m.session_activity_probe(path, seq(["Wait"]), seq(["AskUserQuestion"])),
    ],
    ids=["stream_parse", "score_short_circuit", "score_post_process", "command_prefixes", "mine_events",
         "session_activity_probe"],
)
@pytest.mark.parametrize("length", [2**62, 2**35, 0], ids=["2**62", "2**35", "too-short"])
def test_a_sequence_length_is_only_a_hint(transcript, call, length):
    expected = call(list, transcript)
    assert call(lambda items: LyingLength(items, length), transcript) == expected


def test_prefix_keeps_the_first_type_errors_cause():
    root = KeyError("root")
    err = TypeError("bad float")
    err.__cause__ = root
    with pytest.raises(TypeError) as info:
        m.stream_parse([("a", FloatRaises(err))], 1)
    assert str(info.value) == "argument 'paths': bad float"
    assert info.value.__cause__ is root


def test_type_error_subclasses_and_other_errors_pass_unchanged():
    class MyTypeError(TypeError):
        pass

    for exc in (MyTypeError("sub"), ValueError("val"), ZeroDivisionError("zero")):
        with pytest.raises(type(exc)) as info:
            m.stream_parse([("a", FloatRaises(exc))], 1)
        assert info.value is exc


def test_str_without_utf8_form_gives_the_encoding_error():
    with pytest.raises(UnicodeEncodeError):
        m.lexicon_tokenize("\ud800")


def test_str_subclass_and_bytes_subclass_are_accepted():
    class S(str):
        pass

    class B(bytes):
        pass

    assert m.lexicon_tokenize(S("X")) == ["x"]
    with pytest.raises(ValueError, match="^envelope has no result element$"):
        m.parse_print_result(B(b"[]"))


def test_numpy_bool_is_accepted_as_bool():
    np = pytest.importorskip("numpy")
    assert m.lexicon_has_hit("x", np.bool_(True)) is False
