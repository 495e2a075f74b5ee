// The binding layer's side of mining, inside an embedded interpreter:
// Python values read back as JSON values (what a tool result's
// `tool_use_result` becomes), review formats implemented in Python, and the
// errors that travel through the mining core and out again.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mining/review_spec.h"
#include "python/callable_format_py.h"
#include "python/convert.h"
#include "python/errors.h"
#include "python/gil.h"
#include "python/py_to_json.h"
#include "python/ref.h"
#include "python/run_error_py.h"
#include "support/json_value.h"

namespace quillon::py {
namespace {

// Helper classes run once into a shared namespace. Key gives each instance its own hash and
// compares by identity, so a dict can hold several keys that have the same text. Pattern and
// Parser record every text they get in `seen` and raise their stored value when it is an
// exception. nested(n) builds n levels of lists, and failing_items yields one Finding and then
// raises.
constexpr const char* kHelpers = R"PY(
import math, re

class Key(str):
    """Equal to every other Key with the same text, yet a dict may hold
    several of them: the hash ignores the text."""
    count = 0
    def __new__(cls, text):
        obj = super().__new__(cls, text)
        Key.count += 1
        obj.n = Key.count
        return obj
    def __hash__(self):
        return self.n
    def __eq__(self, other):
        return self is other

class Finding:
    def __init__(self, file=None, line_start=None, line_end=None, comment=""):
        self.file, self.line_start, self.line_end, self.comment = file, line_start, line_end, comment

class Pattern:
    def __init__(self, result):
        self.result, self.seen = result, []
    def search(self, text):
        self.seen.append(text)
        if isinstance(self.result, Exception):
            raise self.result
        return self.result

class Parser:
    def __init__(self, items):
        self.items, self.seen = items, []
    def __call__(self, text):
        self.seen.append(text)
        if isinstance(self.items, Exception):
            raise self.items
        return self.items

def nested(depth):
    value = []
    for _ in range(depth - 1):
        value = [value]
    return value

def failing_items():
    yield Finding(comment="first")
    raise KeyError("halfway")
)PY";

// Each test evaluates Python expressions in the helpers' namespace and reads the results through
// the binding layer, while counted_ stays alive for the whole test.
class PythonMiningTest : public ::testing::Test {
 protected:
  // Calls the builtin `exec` or `eval` with `source` in the helpers'
  // namespace.
  static Ref run(const char* builtin, const char* source, PyObject* globals) {
    // Each call returns a new reference that Ref::steal takes over; when the final call fails, the
    // returned Ref is empty and the Python exception is still pending.
    Ref builtins = Ref::steal(PyImport_ImportModule("builtins"));
    Ref function = Ref::steal(PyObject_GetAttrString(builtins.get(), builtin));
    Ref text = Ref::steal(PyUnicode_FromString(source));
    return Ref::steal(PyObject_CallFunctionObjArgs(function.get(), text.get(), globals, nullptr));
  }

  // The helpers' namespace, made once for the whole test binary.
  static PyObject* ns() {
    // A function-local static is built on first use only, so the helpers are executed once for all
    // tests and the dict is never released. Aborting is the only choice here, because no test can
    // run without the helpers.
    static PyObject* const dict = [] {
      PyObject* d = PyDict_New();
      if (!run("exec", kHelpers, d)) {
        PyErr_Print();
        std::abort();
      }
      return d;
    }();
    return dict;
  }

  // The value of a Python expression in the helpers' namespace.
  static Ref eval(const std::string& expr) {
    // PyErr_Print reports and clears the pending exception, so a failed expression is recorded as
    // a test failure and the empty Ref is returned without leaving an error set.
    Ref value = run("eval", expr.c_str(), ns());
    if (!value) {
      PyErr_Print();
      ADD_FAILURE() << "cannot evaluate " << expr;
    }
    return value;
  }

  // Formats an error as "TypeName: message", using "?" when the error carries no exception object.
  static std::string message_of(const PyError& error) {
    Ref value = error.value();
    return (value ? type_name(value.get()) : std::string("?")) + ": " + error.message();
  }

  // Compact JSON of the value read back from `expr`, or "raised T: message".
  static std::string json_of(const std::string& expr) {
    Ref value = eval(expr);
    Result<json::JsonValue, PyError> read = py_to_json_value(value.get());
    if (!read.ok()) return "raised " + message_of(read.error());
    return json::to_compact_text(read->view());
  }

  GilCountScope counted_;
};

// True and False stay JSON booleans even though Python's bool is an int. Integers stay exact
// across both the signed and unsigned 64-bit ranges, up to 2**64 - 1.
TEST_F(PythonMiningTest, ScalarsKeepTheirJsonKinds) {
  EXPECT_EQ(json_of("None"), "null");
  EXPECT_EQ(json_of("[True, False, 1, 0, -1]"), "[true,false,1,0,-1]");
  EXPECT_EQ(json_of("[2**63 - 1, -2**63, 2**64 - 1]"),
            "[9223372036854775807,-9223372036854775808,18446744073709551615]");
  // The escapes are doubled so that Python, not C++, decodes them; the expected bytes are the
  // UTF-8 encodings of é and U+1F600.
  EXPECT_EQ(json_of("'caf\\u00e9 \\U0001F600'"), "\"caf\xC3\xA9 \xF0\x9F\x98\x80\"");
}

// Integers outside both 64-bit ranges fall back to doubles: 2**64 is exactly
// 18446744073709551616.0, and -2**63 - 1 rounds to -9223372036854775808.0. 10**400 exceeds the
// double range and becomes null, as NaN and infinity do.
TEST_F(PythonMiningTest, IntegersBeyondSixtyFourBitsBecomeFloatsOrNull) {
  Ref value = eval("[2**64, -2**63 - 1, 10**400, 1.0, 2.5e-3, math.nan, -math.inf]");
  Result<json::JsonValue, PyError> read = py_to_json_value(value.get());
  ASSERT_TRUE(read.ok());
  std::vector<json::JsonView> items;
  for (json::JsonView item : read->view().elements()) items.push_back(item);
  ASSERT_EQ(items.size(), 7u);
  EXPECT_EQ(items[0].number().type, json::Number::Type::Float);
  EXPECT_EQ(items[0].number().f, 18446744073709551616.0);
  EXPECT_EQ(items[1].number().type, json::Number::Type::Float);
  EXPECT_EQ(items[1].number().f, -9223372036854775808.0);
  EXPECT_TRUE(items[2].is_null());
  EXPECT_EQ(items[3].number().type, json::Number::Type::Float);
  EXPECT_EQ(items[3].number().f, 1.0);
  EXPECT_EQ(items[4].number().f, 2.5e-3);
  EXPECT_TRUE(items[5].is_null());
  EXPECT_TRUE(items[6].is_null());
}

TEST_F(PythonMiningTest, ContainersKeepOrderAndSubclasses) {
  // Dict insertion order is kept ("b" before "a"), and subclasses of list, dict, str, int and
  // float read as their base kinds; the float 0.5 prints as 5e-01 in compact text.
  EXPECT_EQ(json_of("{'b': [1, {'c': None}], 'a': {}}"), R"({"b":[1,{"c":null}],"a":{}})");
  EXPECT_EQ(json_of("type('L', (list,), {})([1, 2])"), "[1,2]");
  EXPECT_EQ(json_of("type('D', (dict,), {})(x=type('S', (str,), {})('y'))"), R"({"x":"y"})");
  EXPECT_EQ(json_of("[type('I', (int,), {})(7), type('F', (float,), {})(0.5)]"), "[7,5e-01]");
}

// The two Key('k') entries are distinct dict keys, so the dict holds three items. In JSON they
// collapse to one key "k" holding the later value 3, which leaves two members.
TEST_F(PythonMiningTest, RepeatedKeyTextKeepsTheLastValue) {
  Ref value = eval("{Key('k'): 1, 'other': 2, Key('k'): 3}");
  Result<json::JsonValue, PyError> read = py_to_json_value(value.get());
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->view().size(), 2u);
  EXPECT_EQ(read->view().get("k")->as_i64(), 3);
  EXPECT_EQ(read->view().get("other")->as_i64(), 2);
  // The replaced value is still read, and its error counts.
  EXPECT_EQ(json_of("{Key('k'): (1,), Key('k'): 3}"), "raised ValueError: toolUseResult value is not a JSON type");
}

// Tuples, sets and bytes are refused as ValueError, a non-str key as TypeError, and a lone
// surrogate fails while encoding to UTF-8.
TEST_F(PythonMiningTest, RefusedValues) {
  EXPECT_EQ(json_of("(1, 2)"), "raised ValueError: toolUseResult value is not a JSON type");
  EXPECT_EQ(json_of("[1, [{'a': {1, 2}}]]"), "raised ValueError: toolUseResult value is not a JSON type");
  EXPECT_EQ(json_of("{'a': 1, 2: 3}"), "raised TypeError: 'int' object cannot be converted to 'str'");
  // The tuple comes before the dict with an int key, so its ValueError is the error reported:
  // items are checked in order and the first failure is the one returned.
  EXPECT_EQ(json_of("[(), {3: 1}]"), "raised ValueError: toolUseResult value is not a JSON type");
  EXPECT_EQ(json_of("b'x'"), "raised ValueError: toolUseResult value is not a JSON type");
  EXPECT_EQ(json_of("'\\ud800'").rfind("raised UnicodeEncodeError", 0), 0u);
}

// nested(1024) is 1024 pairs of brackets, 2048 characters; one level more is refused. A dict that
// contains itself hits the same depth limit instead of looping forever.
TEST_F(PythonMiningTest, NestingIsBoundedAsTheJsonReaderBoundsIt) {
  EXPECT_EQ(json_of("nested(1024)").size(), 2048u);
  EXPECT_EQ(json_of("nested(1025)"),
            "raised RecursionError: toolUseResult value nested too deeply to convert");
  EXPECT_EQ(json_of("(lambda d: (d.__setitem__('self', d), d)[1])({})"),
            "raised RecursionError: toolUseResult value nested too deeply to convert");
}

// ---------------------------------------------------------------------------
// Review formats implemented in Python

struct FormatRun {
  std::vector<mining::ReviewFinding> findings;
  // Holds "TypeName: message" when append_findings fails.
  std::string error;  // "" on success
};

// Builds a fresh format named "py" around the two helpers and runs it once over text. A failure is
// converted back into a Python error and formatted the same way message_of formats one.
FormatRun run_format(const Ref& pattern, const Ref& parser, std::string_view text) {
  PyCallableFormat format("py", pattern, parser);
  FormatRun run;
  mining::Status status = format.append_findings(text, run.findings);
  if (!status.ok()) {
    PyError error = to_py_error(std::move(status).error());
    Ref value = error.value();
    run.error = (value ? type_name(value.get()) : std::string("?")) + ": " + error.message();
  }
  return run;
}

// repr() of the texts a Pattern or Parser helper was called with.
std::string seen_by(const Ref& helper) {
  // Any failure while reading or repr-ing `seen` is cleared and reported as "?", so no exception
  // is left pending for later tests.
  Ref seen = Ref::steal(PyObject_GetAttrString(helper.get(), "seen"));
  Ref text = seen ? Ref::steal(PyObject_Repr(seen.get())) : Ref();
  if (!text) {
    PyErr_Clear();
    return "?";
  }
  Result<std::string_view, PyError> utf8 = to_str(text.get());
  return utf8.ok() ? std::string(*utf8) : "?";
}

// Findings are read by attribute from each item the parser returns. A None file leaves the field
// empty, True as line_end reads as 1, a str subclass is accepted, and 2**63 - 1 still fits. Both
// search and the parser get the whole text exactly once.
TEST_F(PythonMiningTest, CallableFormatReadsEachItemOfTheParsersResult) {
  Ref pattern = eval("Pattern(0)");
  Ref parser = eval("Parser([Finding('a.py', 3, None, 'too long'), Finding(None, -1, True, ''), "
                    "Finding(type('S', (str,), {})('b'), None, 2**63 - 1, 'x')])");
  const FormatRun run = run_format(pattern, parser, "the text");
  ASSERT_EQ(run.error, "");
  ASSERT_EQ(run.findings.size(), 3u);
  EXPECT_EQ(run.findings[0].format, "py");
  EXPECT_EQ(run.findings[0].file, "a.py");
  EXPECT_EQ(run.findings[0].line_start, 3);
  EXPECT_FALSE(run.findings[0].line_end);
  EXPECT_EQ(run.findings[0].comment, "too long");
  EXPECT_FALSE(run.findings[1].file);
  EXPECT_EQ(run.findings[1].line_start, -1);
  EXPECT_EQ(run.findings[1].line_end, 1);
  EXPECT_EQ(run.findings[2].file, "b");
  EXPECT_EQ(run.findings[2].line_end, 9223372036854775807);
  EXPECT_EQ(seen_by(pattern), "['the text']");
  EXPECT_EQ(seen_by(parser), "['the text']");
}

// A None search result ends the run before the parser is called; the parser here would raise
// AssertionError if it were. A False result also completes without error.
TEST_F(PythonMiningTest, CallableFormatStopsAtNoneSearchResult) {
  Ref pattern = eval("Pattern(None)");
  Ref parser = eval("Parser(AssertionError('must not be called'))");
  const FormatRun run = run_format(pattern, parser, "t");
  EXPECT_EQ(run.error, "");
  EXPECT_TRUE(run.findings.empty());
  EXPECT_EQ(run_format(eval("Pattern(False)"), eval("Parser([])"), "t").error, "");
}

// Exceptions raised by search, by the parser call, while iterating its result or while reading
// attributes all come back with their own type and text. The field checks are strict: a float
// line, 2**63 (overflowing 64 bits), an int file and a None comment are each refused.
TEST_F(PythonMiningTest, CallableFormatErrorsComeBackAsTheirExceptions) {
  const Ref items = eval("Parser([Finding()])");
  EXPECT_EQ(run_format(eval("Pattern(ValueError('bad search'))"), items, "t").error, "ValueError: bad search");
  EXPECT_EQ(run_format(eval("Pattern(1)"), eval("Parser(KeyError('p'))"), "t").error, "KeyError: 'p'");
  EXPECT_EQ(run_format(eval("Pattern(1)"), eval("Parser(5)"), "t").error, "TypeError: 'int' object is not iterable");
  EXPECT_EQ(run_format(eval("Pattern(1)"), eval("Parser(failing_items())"), "t").error, "KeyError: 'halfway'");
  EXPECT_EQ(run_format(eval("Pattern(1)"), eval("Parser([Finding(line_start=1.5)])"), "t").error,
            "TypeError: 'float' object cannot be interpreted as an integer");
  EXPECT_EQ(
      run_format(eval("Pattern(1)"), eval("Parser([Finding(line_end=2**63)])"), "t").error.rfind("OverflowError", 0),
      0u);
  EXPECT_EQ(run_format(eval("Pattern(1)"), eval("Parser([Finding(file=3)])"), "t").error,
            "TypeError: 'int' object cannot be converted to 'str'");
  EXPECT_EQ(run_format(eval("Pattern(1)"), eval("Parser([Finding(comment=None)])"), "t").error,
            "TypeError: 'NoneType' object cannot be converted to 'str'");
  EXPECT_EQ(run_format(eval("Pattern(1)"), eval("Parser([object()])"), "t").error,
            "AttributeError: 'object' object has no attribute 'file'");
  EXPECT_EQ(run_format(eval("object()"), items, "t").error,
            "AttributeError: 'object' object has no attribute 'search'");
}

// The format holds one reference per object argument, so passing the same object twice adds two
// references, and both are released when the format is destroyed.
TEST_F(PythonMiningTest, CallableFormatHoldsItsObjectsUntilDestroyed) {
  Ref pattern = eval("Pattern(None)");
  const Py_ssize_t before = Py_REFCNT(pattern.get());
  {
    PyCallableFormat format("f", pattern, pattern);
    EXPECT_EQ(Py_REFCNT(pattern.get()), before + 2);
  }
  EXPECT_EQ(Py_REFCNT(pattern.get()), before);
}

// A run error that carries only text becomes a ValueError with the same message.
TEST_F(PythonMiningTest, CoreTextsBecomeValueErrors) {
  PyError error = to_py_error(mining::RunError(std::string("invalid line 5: x")));
  EXPECT_TRUE(error.is_exactly(PyExc_ValueError));
  EXPECT_EQ(error.message(), "invalid line 5: x");
}

}  // namespace
}  // namespace quillon::py
