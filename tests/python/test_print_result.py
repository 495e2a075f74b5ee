"""parse_print_result: the final JSON document of a one-shot run, read into a
PrintResult with its usage, init information and messages."""

import copy
import gc
import json
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

import pytest

import quillon._parser_rs as m
from quillon import models

DENIAL = "The user doesn't want to proceed with this tool use. The tool use was rejected"

USAGE = {"input_tokens": 10, "output_tokens": 20, "cache_read_input_tokens": 30, "cache_creation_input_tokens": 40}


def result_element(**changes):
    element = {
        "type": "result",
        "subtype": "success",
        "modelUsage": {},
        "permission_denials": [],
        "total_cost_usd": 0,
        "usage": dict(USAGE),
        "num_turns": 1,
        "is_error": False,
        "session_id": "s-1",
    }
    element.update(changes)
    return element


def model_usage(**changes):
    usage = {
        "inputTokens": 1,
        "outputTokens": 2,
        "cacheReadInputTokens": 3,
        "cacheCreationInputTokens": 4,
        "webSearchRequests": 5,
        "costUSD": 0.5,
        "contextWindow": 200000,
        "maxOutputTokens": 64000,
    }
    usage.update(changes)
    return usage


def init_element(**changes):
    element = {
        "type": "system",
        "subtype": "init",
        "mcp_servers": [{"name": "github", "status": "connected"}],
        "plugins": [{"name": "fmt", "path": "/p/fmt", "source": "market"}],
        "tools": ["Bash", "Read"],
        "skills": ["pdf"],
    }
    element.update(changes)
    return element


def user_message(content="hi", **changes):
    element = {"type": "user", "message": {"role": "user", "content": content}, "session_id": "s-1"}
    element.update(changes)
    return element


def assistant_message(*blocks, **changes):
    content = list(blocks) or [{"type": "text", "text": "ok"}]
    element = {"type": "assistant", "message": {"model": "m-1", "content": content}, "session_id": "s-1"}
    element.update(changes)
    return element


def parse(*elements):
    return m.parse_print_result(json.dumps(list(elements)).encode())


def raises(exc, *elements):
    with pytest.raises(exc) as info:
        parse(*elements)
    assert type(info.value) is exc
    return info.value


# ---------------------------------------------------------------------------
# The argument


@pytest.mark.parametrize(
    "raw",
    ["[]", bytearray(b"[]"), memoryview(b"[]"), None, 1],
    ids=["str", "bytearray", "memoryview", "none", "int"],
)
def test_raw_must_be_bytes(raw):
    with pytest.raises(TypeError) as info:
        m.parse_print_result(raw)
    assert str(info.value).startswith("argument 'raw': ")


def test_raw_by_keyword_and_bytes_subclass():
    class Raw(bytes):
        pass

    doc = json.dumps([result_element()]).encode()
    assert m.parse_print_result(raw=Raw(doc)) == m.parse_print_result(doc)


# ---------------------------------------------------------------------------
# A minimal result and the Python types of everything published


def test_result_element_alone():
    r = parse(result_element())
    assert type(r) is models.PrintResult
    assert r.model_usage == {}
    assert r.structured_output is None
    assert r.init is None
    assert r.messages == ()
    assert r.permission_denials == ()
    assert r.total_cost_usd == 0.0 and type(r.total_cost_usd) is float
    assert r.usage == models.Usage(10, 20, 30, 40, None, None, None, None)
    assert (r.num_turns, r.is_error, r.session_id) == (1, False, "s-1")
    assert (r.result, r.fast_mode_state, r.stop_reason) == (None, None, None)


def test_every_published_value_has_its_type():
    r = parse(
        init_element(),
        user_message("hi", uuid="u-1"),
        assistant_message({"type": "text", "text": "ok"}),
        result_element(
            modelUsage={"m-1": model_usage(costUSD=3)},
            structured_output={"a": [1, 2.5]},
            permission_denials=[{"tool_name": "Bash"}],
            total_cost_usd=2,
            usage=dict(
                USAGE,
                cache_creation={"ephemeral_5m_input_tokens": 1, "ephemeral_1h_input_tokens": 2},
                server_tool_use={"web_search_requests": 3, "web_fetch_requests": 4},
                service_tier="standard",
                inference_geo="eu",
            ),
            num_turns=7,
            is_error=True,
            result="done",
            fast_mode_state="off",
            stop_reason="end_turn",
        ),
    )
    assert [type(v) for v in (r.total_cost_usd, r.num_turns, r.is_error, r.result, r.session_id)] == [
        float, int, bool, str, str]
    assert [type(v) for v in (r.fast_mode_state, r.stop_reason, r.permission_denials, r.messages)] == [
        str, str, tuple, tuple]
    assert type(r.model_usage) is dict
    usage = r.model_usage["m-1"]
    assert type(usage) is models.ModelUsage
    assert usage == models.ModelUsage(1, 2, 3, 4, 5, 3.0, 200000, 64000)
    assert type(usage.cost_usd) is float
    assert all(type(getattr(usage, f)) is int for f in usage.__struct_fields__ if f != "cost_usd")
    assert r.usage == models.Usage(
        10, 20, 30, 40, models.CacheCreation(1, 2), "standard", "eu", models.ServerToolUse(3, 4))
    assert r.structured_output == {"a": [1, 2.5]}
    assert r.permission_denials == ({"tool_name": "Bash"},)
    assert r.init == models.InitInfo(
        (models.McpServer("github", "connected"),),
        (models.Plugin("fmt", "/p/fmt", "market"),),
        ("Bash", "Read"),
        ("pdf",),
    )
    assert all(type(getattr(r.init, f)) is tuple for f in r.init.__struct_fields__)
    assert r.messages == (
        models.PrintMessage("user", None, "hi", (), "u-1", "s-1"),
        models.PrintMessage("assistant", "m-1", "ok", (models.TextBlock("ok"),), None, "s-1"),
    )


def test_model_usage_keeps_member_order_and_a_repeated_name_keeps_its_last_value():
    doc = (
        '[{"type":"result","modelUsage":{"b":%s,"a":%s,"b":%s},"permission_denials":[],"total_cost_usd":0,'
        '"usage":%s,"num_turns":1,"is_error":false,"session_id":"s"}]'
        % (json.dumps(model_usage(inputTokens=1)), json.dumps(model_usage(inputTokens=2)),
           json.dumps(model_usage(inputTokens=3)), json.dumps(USAGE))
    )
    r = m.parse_print_result(doc.encode())
    assert list(r.model_usage) == ["b", "a"]
    assert [u.input_tokens for u in r.model_usage.values()] == [3, 2]


@pytest.mark.parametrize(
    "value, expected",
    [(None, None), (False, False), (0, 0), ("", ""), ([], []), ({"k": None}, {"k": None})],
    ids=["null", "false", "zero", "empty-str", "empty-list", "object"],
)
def test_structured_output(value, expected):
    r = parse(result_element(structured_output=value))
    assert r.structured_output == expected
    assert type(r.structured_output) is type(expected)


def test_permission_denials_keep_every_kind_in_order():
    denials = [None, True, 1, 2**64 - 1, -(2**63), 1.5, 10**30, "x", [1], {"a": {}}]
    r = parse(result_element(permission_denials=denials))
    assert r.permission_denials == tuple(denials[:6]) + (1e30, "x", [1], {"a": {}})
    assert [type(v) for v in r.permission_denials] == [
        type(None), bool, int, int, int, float, float, str, list, dict]


@pytest.mark.parametrize(
    "text, expected",
    [("1e999", float("inf")), ("-1e999", float("-inf")), ("1e-999", 0.0), ("9" * 400, float("9" * 400))],
    ids=["huge-exponent", "huge-negative", "tiny", "many-digits"],
)
def test_huge_numbers_become_floats(text, expected):
    doc = json.dumps([result_element()]).replace('"total_cost_usd": 0', f'"total_cost_usd": {text}')
    r = m.parse_print_result(doc.encode())
    assert type(r.total_cost_usd) is float
    assert r.total_cost_usd == expected


@pytest.mark.parametrize(
    "num_turns", [2**63, -(2**63) - 1, 1.0, 1e3, "1", None], ids=["above-i64", "below-i64", "float", "exp", "str", "null"]
)
def test_num_turns_must_be_a_signed_64_bit_integer(num_turns):
    assert raises(KeyError, result_element(num_turns=num_turns)).args == ("'num_turns'",)


def test_num_turns_at_the_64_bit_edges():
    assert parse(result_element(num_turns=2**63 - 1)).num_turns == 2**63 - 1
    assert parse(result_element(num_turns=-(2**63))).num_turns == -(2**63)


# ---------------------------------------------------------------------------
# The envelope


def test_first_result_element_is_used():
    r = parse(result_element(session_id="first"), result_element(session_id="second"))
    assert r.session_id == "first"


def test_first_init_element_is_used_and_other_system_elements_are_ignored():
    r = parse(
        {"type": "system", "subtype": "compact_boundary"},
        init_element(tools=["A"]),
        init_element(tools=["B"]),
        {"type": "system"},
        result_element(),
    )
    assert r.init.tools == ("A",)
    assert r.messages == ()


def test_messages_keep_envelope_order_around_the_result():
    r = parse(
        user_message("one"),
        result_element(),
        assistant_message({"type": "text", "text": "two"}),
        init_element(),
        user_message("three"),
    )
    assert [msg.text for msg in r.messages] == ["one", "two", "three"]
    assert [msg.role for msg in r.messages] == ["user", "assistant", "user"]


@pytest.mark.parametrize(
    "element",
    [1, "user", None, [], {"type": 1}, {"type": "User"}, {"type": "summary", "message": 1}, {"subtype": "init"}],
    ids=["number", "string", "null", "array", "type-not-string", "type-case", "other-type", "no-type"],
)
def test_elements_of_other_shapes_are_ignored(element):
    r = parse(element, result_element())
    assert r.messages == () and r.init is None


def test_init_element_needs_both_strings():
    r = parse({"type": "system", "subtype": ["init"], "tools": 1}, result_element())
    assert r.init is None


# ---------------------------------------------------------------------------
# Messages


def test_user_message_with_string_content():
    (msg,) = parse(user_message("hi"), result_element()).messages
    assert msg == models.PrintMessage("user", None, "hi", (), None, "s-1")


def test_user_message_with_blocks():
    blocks = [
        {"type": "tool_result", "tool_use_id": "t-1", "content": DENIAL + " because", "is_error": True},
        {"type": "text", "text": "a"},
        {"type": "image", "source": {}},
        {"type": "tool_result", "tool_use_id": "t-2", "content": [{"type": "text", "text": "x"}, {"type": "text", "text": "y"}]},
        {"type": "text", "text": "b"},
        {"no": "type"},
    ]
    (msg,) = parse(user_message(blocks, uuid=""), result_element()).messages
    assert msg.text == "a b"
    assert msg.model is None and msg.uuid == ""
    assert msg.blocks == (
        models.TextBlock("a"),
        models.TextBlock("b"),
        models.ToolResultBlock("t-1", DENIAL + " because", True, False, None, "user-rejected"),
        models.ToolResultBlock("t-2", "xy", False, False, None, None),
    )


def test_assistant_message_blocks_in_order():
    blocks = [
        {"type": "thinking", "thinking": "hmm"},
        {"type": "text", "text": "a"},
        {"type": "tool_use", "id": "t-1", "name": "Bash", "input": {"command": "ls"}},
        {"type": "fallback", "from": {"model": "x"}, "to": {"model": "y"}},
        {"type": "server_tool_use", "id": "s"},
        {"type": "text", "text": "c"},
    ]
    (msg,) = parse(assistant_message(*blocks, uuid="u-9"), result_element()).messages
    assert (msg.role, msg.model, msg.text, msg.uuid) == ("assistant", "m-1", "a c", "u-9")
    assert msg.blocks == (
        models.ThinkingBlock("hmm"),
        models.TextBlock("a"),
        models.ToolUseBlock("t-1", "Bash", {"command": "ls"}),
        models.FallbackBlock("x", "y"),
        models.OtherBlock("server_tool_use", {"type": "server_tool_use", "id": "s"}),
        models.TextBlock("c"),
    )


@pytest.mark.parametrize("model", [None, 1], ids=["absent", "not-a-string"])
def test_assistant_message_without_model(model):
    element = assistant_message()
    if model is None:
        del element["message"]["model"]
    else:
        element["message"]["model"] = model
    (msg,) = parse(element, result_element()).messages
    assert msg.model is None


def test_texts_with_escapes_nul_and_non_ascii_round_trip():
    text = 'a\u0000b "q" \\ \n \U0001F600 é ж 中'
    (msg,) = parse(user_message(text, session_id=text), result_element(session_id=text)).messages
    assert msg.text == text and msg.session_id == text


# ---------------------------------------------------------------------------
# Errors


def test_empty_bytes_is_invalid_json():
    with pytest.raises(ValueError) as info:
        m.parse_print_result(b"")
    assert str(info.value).startswith("invalid JSON: ")


INVALID_JSON = [
    (b"[", "truncated-array"),
    (b'[{"type":"result"', "truncated-object"),
    (b'["abc', "truncated-string"),
    (b"[1,]", "trailing-comma"),
    (b"[] []", "two-documents"),
    (b"[NaN]", "nan"),
    (b'["a\x01"]', "control-character"),
    (b'["\\ud800"]', "lone-surrogate"),
    (b"[\x00]", "nul-byte"),
    (b"\xef\xbb\xbf[]", "byte-order-mark"),
    (b"[" * 1025 + b"]" * 1025, "nested-too-deep"),
    (b"[" * 100_000, "deep-and-truncated"),
]


@pytest.mark.parametrize("raw", [r for r, _ in INVALID_JSON], ids=[i for _, i in INVALID_JSON])
def test_malformed_bytes_are_invalid_json(raw):
    with pytest.raises(ValueError) as info:
        m.parse_print_result(raw)
    assert str(info.value).startswith("invalid JSON: ")
    assert " at line " in str(info.value)


@pytest.mark.parametrize(
    "raw",
    [b'["\xff"]', b"[\xff]", b'["\xc0\x80"]', b'["\xed\xa0\x80"]', b'[{"type":"result","session_id":"\xe2\x82"}]'],
    ids=["ff-in-string", "ff-as-value", "overlong", "encoded-surrogate", "cut-sequence"],
)
def test_non_utf8_bytes_are_invalid_json_with_a_readable_message(raw):
    with pytest.raises(ValueError) as info:
        m.parse_print_result(raw)
    message = str(info.value)
    assert message.startswith("invalid JSON: ")
    message.encode("utf-8")  # the excerpt shows the bad bytes as U+FFFD


def test_every_truncation_of_a_document_is_invalid_json():
    raw = json.dumps([init_element(), user_message("h\u00e9"), result_element()]).encode()
    for end in range(len(raw) - 1):
        with pytest.raises(ValueError, match="^invalid JSON: "):
            m.parse_print_result(raw[:end])


def test_nesting_up_to_the_reader_limit_is_converted():
    depth = 1022  # with the envelope and the result element, 1024 levels: the most the reader takes
    doc = json.dumps([result_element(structured_output="X")]).replace('"X"', "[" * depth + "]" * depth)
    value = m.parse_print_result(doc.encode()).structured_output
    for _ in range(depth - 1):
        (value,) = value
    assert value == []
    with pytest.raises(ValueError, match="^invalid JSON: recursion limit exceeded"):
        m.parse_print_result(doc.replace("[[", "[[[", 1).replace("]]", "]]]", 1).encode())


@pytest.mark.parametrize(
    "raw, message",
    [
        (b"{}", "envelope is not a JSON array"),
        (b'"[]"', "envelope is not a JSON array"),
        (b"1", "envelope is not a JSON array"),
        (b"null", "envelope is not a JSON array"),
        (b"[]", "envelope has no result element"),
        (b'[{"type":"Result"},{"type":["result"]},"result"]', "envelope has no result element"),
        # the result element is looked for before any message is read
        (b'[{"type":"user"}]', "envelope has no result element"),
    ],
    ids=["object", "string", "number", "null", "empty", "no-result-type", "before-messages"],
)
def test_envelope_errors(raw, message):
    with pytest.raises(ValueError) as info:
        m.parse_print_result(raw)
    assert type(info.value) is ValueError
    assert str(info.value) == message


def without(element, *path):
    element = copy.deepcopy(element)
    target = element
    for key in path[:-1]:
        target = target[key]
    del target[path[-1]]
    return element


# (elements, the exception, its argument): one fault each.
FAULTS = {
    "model-usage-missing": ([without(result_element(), "modelUsage")], KeyError, "'modelUsage'"),
    "model-usage-array": ([result_element(modelUsage=[])], KeyError, "'modelUsage'"),
    "model-usage-member-not-object": ([result_element(modelUsage={"m": 1})], KeyError, "'inputTokens'"),
    "max-output-tokens-missing": (
        [result_element(modelUsage={"m": without(model_usage(), "maxOutputTokens")})], KeyError, "'maxOutputTokens'"),
    "cost-usd-string": ([result_element(modelUsage={"m": model_usage(costUSD="1")})], KeyError, "'costUSD'"),
    "web-search-float": (
        [result_element(modelUsage={"m": model_usage(webSearchRequests=1.0)})], KeyError, "'webSearchRequests'"),
    "denials-missing": ([without(result_element(), "permission_denials")], KeyError, "'permission_denials'"),
    "denials-object": ([result_element(permission_denials={})], KeyError, "'permission_denials'"),
    "denials-null": ([result_element(permission_denials=None)], KeyError, "'permission_denials'"),
    "mcp-servers-missing": ([without(init_element(), "mcp_servers"), result_element()], KeyError, "'mcp_servers'"),
    "mcp-server-not-object": ([init_element(mcp_servers=["x"]), result_element()], KeyError, "'name'"),
    "mcp-server-status-missing": ([init_element(mcp_servers=[{"name": "n"}]), result_element()], KeyError, "'status'"),
    "plugins-object": ([init_element(plugins={}), result_element()], KeyError, "'plugins'"),
    "plugin-source-missing": (
        [init_element(plugins=[{"name": "n", "path": "p"}]), result_element()], KeyError, "'source'"),
    "tools-holds-number": ([init_element(tools=["Bash", 1]), result_element()], KeyError, "'tools'"),
    "tools-missing": ([without(init_element(), "tools"), result_element()], KeyError, "'tools'"),
    "skills-string": ([init_element(skills="pdf"), result_element()], KeyError, "'skills'"),
    "message-missing": ([without(user_message(), "message"), result_element()], KeyError, "'message'"),
    "message-is-string": ([user_message() | {"message": "hi"}, result_element()], KeyError, "'content'"),
    "content-missing": ([without(assistant_message(), "message", "content"), result_element()], KeyError, "'content'"),
    "user-content-number": (
        [user_message(1), result_element()], ValueError, "message content is neither a string nor a list"),
    "assistant-content-string": (
        [assistant_message() | {"message": {"content": "x"}}, result_element()],
        ValueError,
        "message content is neither a string nor a list",
    ),
    "tool-use-without-id": (
        [assistant_message({"type": "tool_use", "name": "n", "input": {}}), result_element()], KeyError, "'id'"),
    "block-without-type": ([assistant_message({"text": "x"}), result_element()], KeyError, "'type'"),
    "tool-result-without-id": (
        [user_message([{"type": "tool_result", "content": ""}]), result_element()], KeyError, "'tool_use_id'"),
    "message-session-id-missing": ([without(user_message(), "session_id"), result_element()], KeyError, "'session_id'"),
    "message-session-id-camel-case": (
        [without(user_message(), "session_id") | {"sessionId": "s"}, result_element()], KeyError, "'session_id'"),
    "content-before-session-id": (
        [without(user_message(1), "session_id"), result_element()], ValueError,
        "message content is neither a string nor a list"),
    "total-cost-string": ([result_element(total_cost_usd="1")], KeyError, "'total_cost_usd'"),
    "usage-missing": ([without(result_element(), "usage")], KeyError, "'usage'"),
    "usage-not-object": ([result_element(usage=[])], KeyError, "'input_tokens'"),
    "usage-null": ([result_element(usage=None)], KeyError, "'input_tokens'"),
    "usage-cache-creation-incomplete": (
        [result_element(usage=dict(USAGE, cache_creation={"ephemeral_5m_input_tokens": 1}))],
        KeyError,
        "'ephemeral_1h_input_tokens'",
    ),
    "num-turns-missing": ([without(result_element(), "num_turns")], KeyError, "'num_turns'"),
    "is-error-string": ([result_element(is_error="false")], KeyError, "'is_error'"),
    "is-error-null": ([result_element(is_error=None)], KeyError, "'is_error'"),
    "session-id-missing": ([without(result_element(), "session_id")], KeyError, "'session_id'"),
    "session-id-number": ([result_element(session_id=1)], KeyError, "'session_id'"),
}


@pytest.mark.parametrize("elements, exc, arg", FAULTS.values(), ids=FAULTS.keys())
def test_faults_and_their_errors(elements, exc, arg):
    error = raises(exc, *elements)
    assert error.args == (arg,)


def test_optional_texts_of_the_wrong_kind_are_absent():
    r = parse(user_message(uuid=1), result_element(result=1, fast_mode_state=[], stop_reason=None))
    assert (r.result, r.fast_mode_state, r.stop_reason, r.messages[0].uuid) == (None, None, None, None)


# Faults in reading order. Each document holds the fault at its position and
# every later one, so each error must come before all that follow it.
def break_model_usage(env):
    del env[1]["modelUsage"]


def break_model_usage_member(env):
    env[1]["modelUsage"] = {"m": without(model_usage(), "costUSD")}


def break_denials(env):
    env[1]["permission_denials"] = "none"


def break_mcp_servers(env):
    del env[2]["mcp_servers"]


def break_plugins(env):
    env[2]["plugins"] = [{"name": "n", "source": "s"}]


def break_tools(env):
    env[2]["tools"] = [None]


def break_skills(env):
    del env[2]["skills"]


def break_first_message(env):
    del env[0]["message"]


def break_second_message_content(env):
    env[3]["message"]["content"] = {"text": "x"}


def break_third_message_session(env):
    del env[4]["session_id"]


def break_total_cost(env):
    env[1]["total_cost_usd"] = None


def break_usage(env):
    del env[1]["usage"]["output_tokens"]


def break_num_turns(env):
    env[1]["num_turns"] = "1"


def break_is_error(env):
    del env[1]["is_error"]


def break_session_id(env):
    env[1]["session_id"] = None


READING_ORDER = [
    (break_model_usage, KeyError, "'modelUsage'"),
    (break_model_usage_member, KeyError, "'costUSD'"),
    (break_denials, KeyError, "'permission_denials'"),
    (break_mcp_servers, KeyError, "'mcp_servers'"),
    (break_plugins, KeyError, "'path'"),
    (break_tools, KeyError, "'tools'"),
    (break_skills, KeyError, "'skills'"),
    (break_first_message, KeyError, "'message'"),
    (break_second_message_content, ValueError, "message content is neither a string nor a list"),
    (break_third_message_session, KeyError, "'session_id'"),
    (break_total_cost, KeyError, "'total_cost_usd'"),
    (break_usage, KeyError, "'output_tokens'"),
    (break_num_turns, KeyError, "'num_turns'"),
    (break_is_error, KeyError, "'is_error'"),
    (break_session_id, KeyError, "'session_id'"),
]


@pytest.mark.parametrize("position", range(len(READING_ORDER)), ids=[f.__name__ for f, _, _ in READING_ORDER])
def test_the_first_fault_in_reading_order_is_reported(position):
    envelope = [user_message(), result_element(), init_element(), assistant_message(), user_message()]
    for fault, _, _ in reversed(READING_ORDER[position:]):
        fault(envelope)
    _, exc, arg = READING_ORDER[position]
    assert raises(exc, *envelope).args == (arg,)


# ---------------------------------------------------------------------------
# Large and hostile inputs


def test_a_100_mb_array_without_a_result_element():
    raw = b"[" + b",".join([b'"' + b"x" * 998 + b'"'] * 100_000) + b"]"
    assert len(raw) > 100_000_000
    with pytest.raises(ValueError, match="^envelope has no result element$"):
        m.parse_print_result(raw)


def test_many_permission_denials():
    count = 1_000_000
    doc = json.dumps([result_element(permission_denials=[0])]).replace("[0]", "[" + "0," * (count - 1) + "0]")
    r = m.parse_print_result(doc.encode())
    assert len(r.permission_denials) == count and r.permission_denials[-1] == 0


def test_calls_from_many_threads_each_get_their_own_result():
    docs = [json.dumps([user_message(f"m{i}"), result_element(session_id=f"s{i}")]).encode() for i in range(64)]
    with ThreadPoolExecutor(8) as pool:
        results = list(pool.map(m.parse_print_result, docs * 4))
    assert [(r.session_id, r.messages[0].text) for r in results] == [(f"s{i}", f"m{i}") for i in range(64)] * 4


@pytest.mark.parametrize("enabled", [True, False], ids=["enabled", "disabled"])
def test_the_callers_collector_setting_is_kept(enabled):
    was = gc.isenabled()
    try:
        gc.enable() if enabled else gc.disable()
        parse(init_element(), user_message(), result_element())
        assert gc.isenabled() is enabled
    finally:
        gc.enable() if was else gc.disable()


# ---------------------------------------------------------------------------
# Model classes


def test_model_class_errors_pass_unchanged():
    # A fresh interpreter, so that the classes are looked up after the change.
    script = """
import gc
import json
import quillon.models as models
import quillon._parser_rs as m

class Refusing:
    def __init__(self, *args):
        raise LookupError("no plugins here")

models.Plugin = Refusing
del models.PrintResult
result = {"type": "result", "modelUsage": {}, "permission_denials": [], "total_cost_usd": 0,
          "usage": {"input_tokens": 1, "output_tokens": 1, "cache_read_input_tokens": 1,
                    "cache_creation_input_tokens": 1},
          "num_turns": 1, "is_error": False, "session_id": "s"}
init = {"type": "system", "subtype": "init", "mcp_servers": [],
        "plugins": [{"name": "n", "path": "p", "source": "s"}], "tools": [], "skills": []}
for envelope in ([init, result], [result]):
    try:
        m.parse_print_result(json.dumps(envelope).encode())
    except Exception as e:
        print(type(e).__name__, e)
print("collector enabled:", gc.isenabled())
"""
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True).stdout
    assert out.splitlines() == [
        "LookupError no plugins here",
        "AttributeError module 'quillon.models' has no attribute 'PrintResult'",
        "collector enabled: True",
    ]
