// Entry records as `quillon.models` objects, inside an embedded
// interpreter: the once-per-process class cells (lookup failures, retries,
// caching, concurrent first use), JSON values as Python values, and the
// event objects of every kind of entry, read back attribute by attribute.
//
// Objects are inspected with small Python expressions evaluated by the
// interpreter's `eval`, against the object under the name `ev`.
//
// Class cells cache for the whole process. The tests that tamper with a
// class of `quillon.models` each own one class that no earlier test in this
// file converts, and they come first in the file so that a run of the whole
// binary in one process meets them uncached. HookCancelled stays cached as
// a stand-in that rejects one command and builds real objects otherwise,
// so the later tests of that class are unaffected.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "test_lines.h"
#include "event/entry_reader.h"
#include "python/entry_to_py.h"
#include "python/json_to_py.h"
#include "python/model_classes.h"
#include "python/errors.h"
#include "python/gil.h"
#include "python/ref.h"
#include "support/json_value.h"

namespace quillon::py {
namespace {

using namespace event;
using test::expand;

// Python helpers of the tests, run once in their own namespace.
constexpr const char* kHelpers = R"PY(
import datetime, importlib, sys, warnings
import quillon.models as m

def show(value):
    return f"{type(value).__name__}:{value!r}"

_real_hook_cancelled = m.HookCancelled

class RejectingHookCancelled:
    """Stands in for HookCancelled: rejects the command 'reject' and builds
    the real object for every other."""
    def __new__(cls, *args):
        if args[3] == "reject":
            raise ValueError("hook rejected")
        return _real_hook_cancelled(*args)

def depth(value):
    n = 0
    while isinstance(value, list):
        value = value[0]
        n += 1
    return n

def capture_start(as_error):
    cm = warnings.catch_warnings(record=True)
    log = cm.__enter__()
    warnings.simplefilter("error" if as_error else "always")
    unraisable = []
    previous = sys.unraisablehook
    sys.unraisablehook = lambda u: unraisable.append(u.exc_value)
    return (cm, log, unraisable, previous)

def capture_end(state):
    cm, log, unraisable, previous = state
    cm.__exit__(None, None, None)
    sys.unraisablehook = previous
    return ([f"{w.category.__name__}: {w.message}" for w in log]
            + [f"unraisable {type(e).__name__}: {e}" for e in unraisable])
)PY";

// The helpers' namespace (a dict); made on first use, kept for the process.
PyObject* helpers() {
  // Built once, on the first call: kHelpers runs through builtins.exec into a new dict whose
  // __builtins__ is set explicitly, so the helper functions and later eval calls share it as their
  // globals. Any failure prints the Python error and aborts the whole run, since no check works
  // without the helpers. Reaching the decrements means every earlier call succeeded, so none of
  // them sees a null pointer; the dict itself is never released.
  static PyObject* const ns = [] {
    PyObject* builtins = PyImport_ImportModule("builtins");
    PyObject* dict = PyDict_New();
    PyObject* run = builtins ? PyObject_GetAttrString(builtins, "exec") : nullptr;
    PyObject* source = PyUnicode_FromString(kHelpers);
    PyObject* done = nullptr;
    if (dict != nullptr && run != nullptr && source != nullptr &&
        PyDict_SetItemString(dict, "__builtins__", builtins) == 0)
      done = PyObject_CallFunctionObjArgs(run, source, dict, nullptr);
    if (done == nullptr) {
      PyErr_Print();
      std::abort();
    }
    Py_DECREF(done);
    Py_DECREF(source);
    Py_DECREF(run);
    Py_DECREF(builtins);
    return dict;
  }();
  return ns;
}

// The UTF-8 buffer belongs to the str object and is copied with its explicit size. On failure the
// pending error is cleared so it cannot leak into later checks, and a marker text is compared
// instead.
std::string utf8(PyObject* text) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(text, &size);
  if (data == nullptr) {
    PyErr_Clear();
    return "<not UTF-8>";
  }
  return std::string(data, static_cast<std::size_t>(size));
}

// Gives "TypeName: message", the form every expected error string below uses; "?" replaces the
// type name when the error carries no value object.
std::string describe(const py::PyError& error) {
  py::Ref value = error.value();
  return (value ? py::type_name(value.get()) : std::string("?")) + ": " + error.message();
}

// The result of evaluating `expr` with `ev` bound to `object`: its repr when
// `show` is false, else "TypeName:repr"; "raised T: message" when the
// expression raises.
std::string eval(const std::string& expr, PyObject* object, bool show = false) {
  if (object == nullptr) return "<no object>";
  // Importing an already loaded module returns it from sys.modules, so fetching builtins.eval on
  // each call is cheap.
  py::Ref builtins = py::Ref::steal(PyImport_ImportModule("builtins"));
  py::Ref evaluate = py::Ref::steal(PyObject_GetAttrString(builtins.get(), "eval"));
  py::Ref locals = py::Ref::steal(PyDict_New());
  // Binds the object as the local ev, so expressions can name it while the helpers' globals stay
  // the same from call to call.
  PyDict_SetItemString(locals.get(), "ev", object);
  // Wrapping in repr() or show() makes the result a str whatever the expression yields, so utf8
  // always gets text; the tuple (None, None), for example, comes back as "(None, None)".
  const std::string wrapped = show ? "show(" + expr + ")" : "repr(" + expr + ")";
  py::Ref source = py::Ref::steal(PyUnicode_FromString(wrapped.c_str()));
  // The helpers' dict is passed as globals, so expressions can call show and depth and use the
  // modules the helpers imported.
  py::Ref result =
      py::Ref::steal(PyObject_CallFunctionObjArgs(evaluate.get(), source.get(), helpers(), locals.get(), nullptr));
  // Fetching the error also clears it from the interpreter, and returning it as text makes a
  // raising expression fail its comparison with a readable message instead of stopping the test.
  if (!result) return "raised " + describe(py::PyError::fetch());
  return utf8(result.get());
}

// Calls the helper function `name` with `args`.
py::Ref call_helper(const char* name, std::vector<py::Ref> args) {
  // The dict lends its reference, so nothing is released here; the argument references are handed
  // to arg_tuple by move.
  PyObject* function = PyDict_GetItemString(helpers(), name);  // borrowed
  py::Ref tuple = arg_tuple(std::move(args));
  py::Ref result = py::Ref::steal(PyObject_Call(function, tuple.get(), nullptr));
  // A raising helper is recorded as a failure and a null Ref is returned; callers pass it on, and
  // eval turns it into "<no object>".
  if (!result) ADD_FAILURE() << name << " raised " << describe(py::PyError::fetch());
  return result;
}

py::Ref models_module() {
  // The import returns the already loaded module, so each PatchedModels edits the same module
  // object that later lookups of quillon.models see.
  py::Ref module = py::Ref::steal(PyImport_ImportModule("quillon.models"));
  if (!module) ADD_FAILURE() << "import quillon.models: " << describe(py::PyError::fetch());
  return module;
}

// Replaces (or, with a null `value`, deletes) an attribute of
// `quillon.models` for the lifetime of the object.
class PatchedModels {
 public:
  // The current attribute is saved before it is replaced or deleted; a null value deletes it,
  // which makes lookups of that name fail with AttributeError.
  PatchedModels(const char* name, py::Ref value) : module_(models_module()), name_(name) {
    saved_ = py::Ref::steal(PyObject_GetAttrString(module_.get(), name));
    EXPECT_TRUE(saved_) << name;
    const int status =
        value ? PyObject_SetAttrString(module_.get(), name, value.get()) : PyObject_DelAttrString(module_.get(), name);
    EXPECT_EQ(status, 0) << name;
  }
  ~PatchedModels() { restore(); }
  // Resetting saved_ makes the call idempotent, so an explicit restore followed by the destructor
  // puts the attribute back only once.
  void restore() {
    if (!saved_) return;
    EXPECT_EQ(PyObject_SetAttrString(module_.get(), name_, saved_.get()), 0);
    saved_ = py::Ref();
  }
  // Copies would each restore the same saved attribute, so copying is disabled.
  PatchedModels(const PatchedModels&) = delete;
  PatchedModels& operator=(const PatchedModels&) = delete;

 private:
  py::Ref module_;
  // Only the pointer is kept, so the name must outlive the object; every caller passes a string
  // literal.
  const char* name_;
  py::Ref saved_;
};

// ---------------------------------------------------------------------------
// Test lines; "@M" stands for the three required metadata keys.

ObjectResult convert_line(std::string_view line) {
  // expand replaces "@M" before parsing. A line that does not parse or read is a mistake in the
  // test itself: it is recorded as a failure and turned into a ValueError result, so callers still
  // get an error value. Only lines that pass both steps reach entry_to_py.
  const std::string text = expand(line);
  json::Parser parser;
  auto parsed = parser.parse(text);
  if (!parsed.ok()) {
    ADD_FAILURE() << "does not parse: " << text;
    return Err{py::PyError::value_error("test line does not parse")};
  }
  auto entry = parse_entry(std::move(parsed.value()));
  if (!entry.ok()) {
    ADD_FAILURE() << "does not read: " << text << " -> " << entry.error().text;
    return Err{py::PyError::value_error("test line does not read")};
  }
  return entry_to_py(entry.value());
}

// The event of a line that must convert.
py::Ref event_of(std::string_view line) {
  // A failed conversion or a Python error left pending fails the test here; the null Ref then
  // returned is shown by eval as "<no object>", so every later check on it fails visibly.
  ObjectResult event = convert_line(line);
  EXPECT_TRUE(event.ok()) << line << " -> " << (event.ok() ? "" : describe(event.error()));
  EXPECT_EQ(PyErr_Occurred(), nullptr);
  return event.ok() ? event.value() : py::Ref();
}

// "T: message" of the error of a line that must fail; the failure must not
// be left pending in the interpreter.
std::string error_of(std::string_view line) {
  // When the line converts after all, its repr is returned behind "converted to", so the mismatch
  // shows what was built.
  ObjectResult event = convert_line(line);
  EXPECT_EQ(PyErr_Occurred(), nullptr);
  if (event.ok()) return "converted to " + eval("ev", event.value().get());
  return describe(event.error());
}

// The "@M" keys give the uuid 'u1' and the timestamp 2024-01-02T03:04:05Z, as the ZuluIsUtc and
// attachment cases read back.
constexpr const char* kUserLine = R"({"type":"user",@M,"message":{"role":"user","content":"hi"}})";
// Mode entries carry no @M; type, sessionId and mode are enough for them to convert.
constexpr const char* kModeLine = R"({"type":"mode","sessionId":"s1","mode":"normal"})";

// Wraps an attachment object into a complete attachment entry with the metadata keys.
std::string attachment_line(std::string_view attachment) {
  return std::string(R"({"type":"attachment",@M,"attachment":)") + std::string(attachment) + "}";
}

// Every test holds the interpreter lock (the main thread's, from
// Py_Initialize) and counts it, so that references are released at once.
class PythonTest : public ::testing::Test {
 protected:
  // Lives from construction of the fixture to its destruction, so it spans the whole test body.
  py::GilCountScope counted_;
};

// ---------------------------------------------------------------------------
// Class cells through entry conversion (these come first, see the top).

using ModelClassLookup = PythonTest;

// The first check stops the test when an earlier test of this process already cached HookSuccess,
// because a cached class would hide the deletion. While the class is deleted only HookSuccess
// entries fail; a user entry still converts. The repeated failure and the still empty cell show
// that failures are not cached, and once the block restores the class the same line converts and
// fills the cell.
TEST_F(ModelClassLookup, MissingClassFailsOnlyItsEntriesAndIsLookedUpAgain) {
  ASSERT_EQ(model_class_cell(ModelClass::HookSuccess).ready_class(), nullptr) << "HookSuccess was used earlier";
  const std::string line = attachment_line(R"({"type":"hook_success","hookName":"h"})");
  {
    PatchedModels missing("HookSuccess", py::Ref());
    EXPECT_EQ(error_of(line), "AttributeError: module 'quillon.models' has no attribute 'HookSuccess'");
    EXPECT_EQ(eval("type(ev).__name__", event_of(kUserLine).get()), "'UserEvent'");
    // The failure was not cached: the next entry looks the class up again.
    EXPECT_EQ(error_of(line), "AttributeError: module 'quillon.models' has no attribute 'HookSuccess'");
    EXPECT_EQ(model_class_cell(ModelClass::HookSuccess).ready_class(), nullptr);
  }
  EXPECT_EQ(eval("ev.detail.hook_name", event_of(line).get()), "'h'");
  EXPECT_NE(model_class_cell(ModelClass::HookSuccess).ready_class(), nullptr);
}

// Binding the name to builtins.len gives the TypeError of the lookup's type check, with the
// message shown; the cell stays empty, and after the name is restored the same line converts with
// the real class.
TEST_F(ModelClassLookup, ClassBoundToAFunctionIsATypeErrorAndNothingIsCached) {
  ASSERT_EQ(model_class_cell(ModelClass::QueuedCommand).ready_class(), nullptr) << "QueuedCommand was used earlier";
  const std::string line = attachment_line(R"({"type":"queued_command","prompt":"p","commandMode":"bash"})");
  {
    py::Ref builtins = py::Ref::steal(PyImport_ImportModule("builtins"));
    PatchedModels function("QueuedCommand", py::Ref::steal(PyObject_GetAttrString(builtins.get(), "len")));
    EXPECT_EQ(error_of(line), "TypeError: 'builtin_function_or_method' object cannot be converted to 'PyType'");
    EXPECT_EQ(model_class_cell(ModelClass::QueuedCommand).ready_class(), nullptr);
  }
  EXPECT_EQ(eval("ev.detail", event_of(line).get()), "QueuedCommand(prompt='p', command_mode='bash')");
}

// Makes the HookCancelled cell hold the stand-in that rejects the command
// "reject" (and builds real objects otherwise), unless it already does.
void cache_rejecting_hook_cancelled() {
  // The dict lends the class, and Ref::borrow takes a reference of its own for the patch. Looking
  // the class up while the patch is active fills the cell with the rejecting class; once the block
  // ends the module has its real class back but the cell keeps the rejecting one. A later call
  // finds the cell filled and patches nothing, so the tests that need it can call this in any
  // order.
  PyObject* stand_in = PyDict_GetItemString(helpers(), "RejectingHookCancelled");
  if (model_class_cell(ModelClass::HookCancelled).ready_class() == nullptr) {
    PatchedModels patched("HookCancelled", py::Ref::borrow(stand_in));
    ObjectResult cls = get_model_class(ModelClass::HookCancelled);
    ASSERT_TRUE(cls.ok()) << describe(cls.error());
  }
  // Fails when HookCancelled was cached before this function first ran, since the cell then holds
  // the real class.
  ASSERT_EQ(model_class_cell(ModelClass::HookCancelled).ready_class(), stand_in)
      << "HookCancelled was converted before the stand-in was cached";
}

// The rejecting class raises only for the command "reject". A rejected entry fails with its own
// ValueError while accepted entries of the same kind before and after it, and entries of other
// kinds, keep converting, so a raising constructor neither empties the cell nor leaves an error
// behind.
TEST_F(ModelClassLookup, ClassRaisingForOneEntryLeavesTheOtherEntriesAlone) {
  ASSERT_NO_FATAL_FAILURE(cache_rejecting_hook_cancelled());
  const std::string accepted = attachment_line(R"({"type":"hook_cancelled","command":"ok"})");
  const std::string rejected = attachment_line(R"({"type":"hook_cancelled","command":"reject"})");
  EXPECT_EQ(eval("ev.detail.command", event_of(accepted).get()), "'ok'");
  EXPECT_EQ(error_of(rejected), "ValueError: hook rejected");
  EXPECT_EQ(eval("ev.text", event_of(kUserLine).get()), "'hi'");
  EXPECT_EQ(eval("ev.detail.command", event_of(accepted).get()), "'ok'");
  // Whatever the class returns is handed on unchecked: here an object of
  // the real class, not of the stand-in.
  EXPECT_EQ(eval("type(ev.detail).__name__", event_of(accepted).get()), "'HookCancelled'");
}

// Converting a mode line first makes sure the ModeEvent cell is filled. Swapping the module's name
// for int afterwards changes nothing: the next entry is still a ModeEvent, because conversions
// read the cell rather than the module.
TEST_F(ModelClassLookup, ReplacingAClassAfterItsFirstUseHasNoEffect) {
  EXPECT_EQ(eval("type(ev).__name__", event_of(kModeLine).get()), "'ModeEvent'");
  py::Ref builtins = py::Ref::steal(PyImport_ImportModule("builtins"));
  PatchedModels replaced("ModeEvent", py::Ref::steal(PyObject_GetAttrString(builtins.get(), "int")));
  EXPECT_EQ(eval("ev", event_of(kModeLine).get()), "ModeEvent(session_id='s1', channel='mode', value='normal')");
}

// ---------------------------------------------------------------------------
// Class cells on their own (fresh cells, independent of the shared ones)

using ClassCell = PythonTest;

// A fresh cell per name keeps the process-wide cells untouched. Each of the kModelClassCount names
// must resolve to a class whose __name__ equals that name, and a successful lookup leaves exactly
// the returned object in the cell.
TEST_F(ClassCell, EveryModelClassIsAClassOfTheModelsModule) {
  for (std::size_t i = 0; i < kModelClassCount; ++i) {
    ModelClassCell cell;
    ObjectResult cls = get_model_class(cell, kModelClassNames[i]);
    ASSERT_TRUE(cls.ok()) << kModelClassNames[i] << ": " << describe(cls.error());
    EXPECT_EQ(eval("ev.__name__", cls.value().get()), "'" + std::string(kModelClassNames[i]) + "'");
    EXPECT_EQ(cell.ready_class(), cls.value().get());
  }
}

struct LookupFailure {
  const char* name;
  const char* module;
  const char* attribute;
  const char* error;
};

// gtest prints the parameter through this in failure messages, giving the case name instead of raw
// bytes.
void PrintTo(const LookupFailure& c, std::ostream* os) { *os << c.name; }

class ClassCellFailure : public PythonTest, public ::testing::WithParamInterface<LookupFailure> {};

// Both attempts on the same cell must fail the same way, leave the cell empty and leave no Python
// error pending, so a failed lookup is tried again in full on the next call.
TEST_P(ClassCellFailure, IsReportedAndLeavesTheCellEmpty) {
  ModelClassCell cell;
  for (int attempt = 0; attempt < 2; ++attempt) {
    ObjectResult cls = get_class_from_module(cell, GetParam().module, GetParam().attribute);
    ASSERT_FALSE(cls.ok());
    EXPECT_EQ(describe(cls.error()), GetParam().error) << "attempt " << attempt;
    EXPECT_EQ(cell.ready_class(), nullptr);
    EXPECT_EQ(PyErr_Occurred(), nullptr);
  }
}

// A missing module, a missing attribute, an attribute that is a list and a built-in function; the
// last two fail the type check with the conversion message quoted in the expected text.
INSTANTIATE_TEST_SUITE_P(
    Lookups, ClassCellFailure,
    ::testing::Values(LookupFailure{"MissingModule", "quillon.no_such_models", "TextBlock",
                                    "ModuleNotFoundError: No module named 'quillon.no_such_models'"},
                      LookupFailure{"MissingAttribute", "quillon.models", "NoSuchBlock",
                                    "AttributeError: module 'quillon.models' has no attribute 'NoSuchBlock'"},
                      LookupFailure{"NotAType", "quillon.models", "__all__",
                                    "TypeError: 'list' object cannot be converted to 'PyType'"},
                      LookupFailure{"FunctionIsNotAType", "builtins", "len",
                                    "TypeError: 'builtin_function_or_method' object cannot be converted to 'PyType'"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClassCell, AMetaclassInstanceIsAType) {
  // `type` itself is an instance of `type` and passes the check.
  ModelClassCell cell;
  ObjectResult cls = get_class_from_module(cell, "builtins", "type");
  ASSERT_TRUE(cls.ok()) << describe(cls.error());
  // The class returned is PyType_Type itself, compared by address.
  EXPECT_EQ(cls.value().get(), reinterpret_cast<PyObject*>(&PyType_Type));
}

// Two arguments where the class takes one make the class call raise; only the "TypeError:" prefix
// is compared because the rest is Python's wording. The error comes back as a result, not left
// pending, and the same class builds an object with the right arguments afterwards.
TEST_F(ClassCell, CallingWithTheWrongNumberOfArgumentsIsTheClassesTypeError) {
  ObjectResult cls = get_model_class(ModelClass::TextBlock);
  ASSERT_TRUE(cls.ok());
  ObjectResult made = call_model_class(cls.value(), arg_str("a"), arg_str("b"));
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(describe(made.error()).substr(0, 10), "TypeError:");
  EXPECT_EQ(PyErr_Occurred(), nullptr);
  ObjectResult good = call_model_class(cls.value(), arg_str("a"));
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(eval("ev", good.value().get()), "TextBlock(text='a')");
}

// A module whose import takes a while (it sleeps, which releases the
// interpreter lock) and counts how often it ran.
void prepend_sys_path(const std::string& dir) {
  // sys.path is lent by the interpreter. Inserting at index 0 puts the directory ahead of every
  // other entry, so the temporary module is found first. A failed ASSERT here ends only this
  // helper.
  PyObject* path = PySys_GetObject("path");  // borrowed
  Ref entry = Ref::steal(PyUnicode_FromString(dir.c_str()));
  ASSERT_TRUE(path != nullptr && entry && PyList_Insert(path, 0, entry.get()) == 0);
}

std::filesystem::path write_slow_module() {
  // The steady clock count in the directory name keeps separate runs of the test apart.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("quillon_cells_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::filesystem::create_directories(dir);
  // The module counts its runs on the sys module, which survives repeated imports, and sleeps 0.2
  // s during import so the other threads reach the lookup while the first import is still under
  // way.
  std::ofstream(dir / "quillon_slow_models.py") << "import sys, time\n"
                                                   "sys.quillon_slow_runs = getattr(sys, 'quillon_slow_runs', 0) + 1\n"
                                                   "time.sleep(0.2)\n"
                                                   "class Slow:\n"
                                                   "    pass\n";
  return dir;
}

// without_gil lets the main thread drop the lock while the workers run; each worker takes it with
// PyGILState_Ensure and opens its own GilCountScope, which ends before the lock is released so its
// references are dropped while the lock is held. Each thread writes only its own slots. Afterwards
// every thread must hold the class in the cell and sys.quillon_slow_runs must be 1, so six
// concurrent first lookups ran the module body once.
TEST_F(ClassCell, ConcurrentFirstLookupsRunTheImportOnceAndShareTheClass) {
  const std::filesystem::path dir = write_slow_module();
  prepend_sys_path(dir.string());
  ModelClassCell cell;
  constexpr int kThreads = 6;
  std::vector<PyObject*> seen(kThreads, nullptr);
  std::vector<std::string> errors(kThreads);
  py::without_gil([&] {  // the workers need the lock
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        PyGILState_STATE state = PyGILState_Ensure();
        {
          py::GilCountScope counted;
          ObjectResult cls = get_class_from_module(cell, "quillon_slow_models", "Slow");
          if (cls.ok()) {
            seen[i] = cls.value().get();
          } else {
            errors[i] = describe(cls.error());
          }
        }
        PyGILState_Release(state);
      });
    }
    for (std::thread& thread : threads) thread.join();
  });
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(errors[i], "") << "thread " << i;
    EXPECT_NE(seen[i], nullptr);
    EXPECT_EQ(seen[i], cell.ready_class()) << "thread " << i;
  }
  py::Ref sys = py::Ref::steal(PyImport_ImportModule("sys"));
  // eval returns the repr of the run count, so one run reads as the text "1".
  EXPECT_EQ(eval("ev.quillon_slow_runs", sys.get()), "1");
  std::filesystem::remove_all(dir);
}

// ---------------------------------------------------------------------------
// JSON values

json::JsonValue parse_json(std::string_view text) {
  // A parse failure is recorded as a test failure and gives a default JsonValue, so the test goes
  // on to fail in its own checks.
  json::Parser parser;
  auto parsed = parser.parse(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return parsed.ok() ? parsed.value() : json::JsonValue();
}

// Gives "type:repr" through the show helper, or "raised T: message" when conversion fails; either
// way no error may be left pending.
std::string shown_json(std::string_view text) {
  ObjectResult value = json_to_py(parse_json(text));
  EXPECT_EQ(PyErr_Occurred(), nullptr);
  if (!value.ok()) return "raised " + describe(value.error());
  return eval("ev", value.value().get(), /*show=*/true);
}

struct JsonCase {
  const char* name;
  const char* json;
  const char* shown;  // "type:repr"
};

void PrintTo(const JsonCase& c, std::ostream* os) { *os << c.name; }

class JsonToPy : public PythonTest, public ::testing::WithParamInterface<JsonCase> {};

TEST_P(JsonToPy, GivesTheValue) { EXPECT_EQ(shown_json(GetParam().json), GetParam().shown) << GetParam().json; }

// Integers that fit in int64 become int, and so do those above it up to the uint64 maximum; at
// 2^64 and beyond, or below the int64 minimum, they become float. A fraction or exponent always
// gives float, so "1.0" and "1e2" stay floats; "-0" is int 0 since Python ints have no negative
// zero, while "-0.0" keeps its sign. Exponents out of range give inf or 0.0, and 0.1 prints in its
// shortest round-trip form.
INSTANTIATE_TEST_SUITE_P(
    Numbers, JsonToPy,
    ::testing::Values(JsonCase{"Small", "5", "int:5"}, JsonCase{"Negative", "-5", "int:-5"},
                      JsonCase{"Int64Max", "9223372036854775807", "int:9223372036854775807"},
                      JsonCase{"Int64Min", "-9223372036854775808", "int:-9223372036854775808"},
                      JsonCase{"AboveInt64IsUnsigned", "9223372036854775808", "int:9223372036854775808"},
                      JsonCase{"Uint64Max", "18446744073709551615", "int:18446744073709551615"},
                      JsonCase{"TwoToThe64IsAFloat", "18446744073709551616", "float:1.8446744073709552e+19"},
                      JsonCase{"BelowInt64MinIsAFloat", "-9223372036854775809", "float:-9.223372036854776e+18"},
                      JsonCase{"PointZeroIsAFloat", "1.0", "float:1.0"}, JsonCase{"Exponent", "1e2", "float:100.0"},
                      JsonCase{"CapitalExponent", "1E2", "float:100.0"},
                      JsonCase{"NegativeZeroIntegerIsZero", "-0", "int:0"},
                      JsonCase{"NegativeZeroFloat", "-0.0", "float:-0.0"}, JsonCase{"Overflow", "1e400", "float:inf"},
                      JsonCase{"Underflow", "1e-400", "float:0.0"}, JsonCase{"ShortestRoundTrip", "0.1", "float:0.1"},
                      JsonCase{"HugeInteger", "123456789012345678901234567890", "float:1.2345678901234568e+29"}),
    [](const auto& info) { return std::string(info.param.name); });

// Objects become dicts in member order. A repeated name keeps its first position but takes the
// last value, as Python dict assignment does: {"a":1,"b":2,"a":3} gives {'a': 3, 'b': 2}. JSON
// escapes are decoded into the Python string.
INSTANTIATE_TEST_SUITE_P(
    Structures, JsonToPy,
    ::testing::Values(JsonCase{"Literals", "[null,true,false]", "list:[None, True, False]"},
                      JsonCase{"EmptyArray", "[]", "list:[]"}, JsonCase{"EmptyObject", "{}", "dict:{}"},
                      JsonCase{"MemberOrderKept", R"({"z":1,"a":[2,{"m":null}],"k":"v"})",
                               "dict:{'z': 1, 'a': [2, {'m': None}], 'k': 'v'}"},
                      JsonCase{"RepeatedNameKeepsFirstPlaceAndLastValue", R"({"a":1,"b":2,"a":3})",
                               "dict:{'a': 3, 'b': 2}"},
                      JsonCase{"Strings", R"(["", "\u00e9\u2028", "a\"b"])", R"(list:['', 'é\u2028', 'a"b'])"},
                      JsonCase{"ScalarString", R"("x")", "str:'x'"}),
    [](const auto& info) { return std::string(info.param.name); });

using JsonValues = PythonTest;

// Two conversions of one value give different objects that compare equal, so changing one list or
// dict leaves the other alone.
TEST_F(JsonValues, ListsAndDictsAreNewForEveryCall) {
  json::JsonValue value = parse_json(R"({"a":[1]})");
  ObjectResult first = json_to_py(value);
  ObjectResult second = json_to_py(value);
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_NE(first.value().get(), second.value().get());
  EXPECT_EQ(PyObject_RichCompareBool(first.value().get(), second.value().get(), Py_EQ), 1);
}

// The depth helper follows first elements down through the lists, so 1000 brackets around 7 must
// give 1000.
TEST_F(JsonValues, DeeplyNestedParsedValuesConvert) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += '[';
  text += "7";
  for (int i = 0; i < 1000; ++i) text += ']';
  ObjectResult value = json_to_py(parse_json(text));
  ASSERT_TRUE(value.ok()) << describe(value.error());
  EXPECT_EQ(eval("depth(ev)", value.value().get()), "1000");
}

// The builder makes 5000 nested arrays without going through the parser. Converting them must fail
// with a RecursionError, returned as a result and not left pending; only the type prefix is
// compared.
TEST_F(JsonValues, BuiltValuesNestedBeyondTheLimitAreARecursionError) {
  json::DocumentBuilder builder;
  constexpr int kDepth = 5000;
  for (int i = 0; i < kDepth; ++i) builder.begin_array();
  for (int i = 0; i < kDepth; ++i) builder.end_container();
  json::JsonValue value(builder.finish(), 0);
  ObjectResult converted = json_to_py(value);
  ASSERT_FALSE(converted.ok());
  EXPECT_EQ(describe(converted.error()).substr(0, 15), "RecursionError:");
  EXPECT_EQ(PyErr_Occurred(), nullptr);
}

// ---------------------------------------------------------------------------
// Event objects

struct EventCase {
  const char* name;
  const char* line;
  std::vector<std::pair<const char*, const char*>> checks;  // expression, expected repr
};

void PrintTo(const EventCase& c, std::ostream* os) { *os << c.name; }

class EventObjects : public PythonTest, public ::testing::WithParamInterface<EventCase> {};

TEST_P(EventObjects, ReadBack) {
  py::Ref event = event_of(GetParam().line);
  // A failed conversion stops the case here, since every check would only compare against "<no
  // object>".
  ASSERT_TRUE(event);
  // Each expression is evaluated with ev bound to the event, and its repr is compared with the
  // expected text.
  for (const auto& [expr, expected] : GetParam().checks) EXPECT_EQ(eval(expr, event.get()), expected) << expr;
}

// One name generator for all event suites; gtest needs test names to be identifiers, hence the
// CamelCase case names.
auto case_name = [](const auto& info) { return std::string(info.param.name); };

// String content is kept as the text, spaces included, with no blocks. In list content the text
// blocks come first and their texts join with a space ("a b"), tool results follow, and a tool
// result's own text blocks join with no separator ("xy"). An interrupt counts when the text starts
// with the marker after white space, or when interruptedMessageId is present, even as "". Image
// paste ids keep only integers, [3,"4",5.5,-6] giving (3, -6); absent is None and empty is ().
INSTANTIATE_TEST_SUITE_P(
    User, EventObjects,
    ::testing::Values(
        EventCase{"StringContentIsTheTextAndNoBlocks",
                  R"({"type":"user",@M,"message":{"content":"  two  spaces "}})",
                  {{"type(ev).__name__", "'UserEvent'"},
                   {"ev.text", "'  two  spaces '"},
                   {"ev.blocks", "()"},
                   {"(ev.interrupted, ev.agent_injection)", "(False, False)"}}},
        EventCase{"TextBlocksComeBeforeToolResults",
                  R"({"type":"user",@M,"message":{"content":[
                      {"type":"tool_result","tool_use_id":"r1","content":"out"},
                      {"type":"text","text":"a"},{"type":"text","text":"b"}]}})",
                  {{"ev.text", "'a b'"},
                   {"[type(b).__name__ for b in ev.blocks]", "['TextBlock', 'TextBlock', 'ToolResultBlock']"},
                   {"[getattr(b, 'text', None) or b.tool_use_id for b in ev.blocks]", "['a', 'b', 'r1']"}}},
        EventCase{"OnlyAToolResultGivesAnEmptyText",
                  R"({"type":"user",@M,"message":{"content":[
                      {"type":"tool_result","tool_use_id":"r1","content":"out"}]}})",
                  {{"ev.text", "''"}, {"len(ev.blocks)", "1"}}},
        EventCase{"ToolResultFields",
                  R"({"type":"user",@M,"toolUseResult":{"isAsync":true,"n":[1]},"toolDenialKind":"permission-rule",
                      "message":{"content":[{"type":"tool_result","tool_use_id":"r1","is_error":true,
                      "content":[{"type":"text","text":"x"},{"type":"text","text":"y"}]}]}})",
                  {{"ev.blocks[0]",
                    "ToolResultBlock(tool_use_id='r1', content='xy', is_error=True, is_async=True, "
                    "tool_use_result={'isAsync': True, 'n': [1]}, denial_kind='permission-rule')"}}},
        EventCase{"InterruptMarkerAfterSpaces",
                  R"({"type":"user",@M,"message":{"content":"  [Request interrupted by user]"}})",
                  {{"ev.interrupted", "True"}}},
        EventCase{
            "InterruptMarkerInATextBlock",
            R"({"type":"user",@M,"message":{"content":[{"type":"text","text":"[Request interrupted by user for tool use]"}]}})",
            {{"ev.interrupted", "True"}}},
        EventCase{"MarkerNotAtTheStartIsNoInterrupt",
                  R"({"type":"user",@M,"message":{"content":"Note: [Request interrupted by user]"}})",
                  {{"ev.interrupted", "False"}}},
        EventCase{"EmptyInterruptedMessageIdCounts",
                  R"({"type":"user",@M,"interruptedMessageId":"","message":{"content":"go on"}})",
                  {{"ev.interrupted", "True"}, {"ev.interrupted_message_id", "''"}}},
        EventCase{"AgentHeadingWithLineFeed",
                  R"({"type":"user",@M,"message":{"content":"# Augment Agent\nplease review"}})",
                  {{"ev.agent_injection", "True"}}},
        EventCase{"AgentHeadingAfterOtherWords",
                  R"({"type":"user",@M,"message":{"content":"hi # Augment Agent\n"}})",
                  {{"ev.agent_injection", "False"}}},
        EventCase{"TeammateTagInBlocks",
                  R"({"type":"user",@M,"message":{"content":[{"type":"text","text":" <teammate-message from=x>"}]}})",
                  {{"ev.agent_injection", "True"}}},
        EventCase{
            "ImagePasteIdsAbsent", R"({"type":"user",@M,"message":{"content":"x"}})", {{"ev.image_paste_ids", "None"}}},
        EventCase{"ImagePasteIdsEmpty",
                  R"({"type":"user",@M,"imagePasteIds":[],"message":{"content":"x"}})",
                  {{"ev.image_paste_ids", "()"}}},
        EventCase{"ImagePasteIdsIntegersOnly",
                  R"({"type":"user",@M,"imagePasteIds":[3,"4",5.5,-6],"message":{"content":"x"}})",
                  {{"ev.image_paste_ids", "(3, -6)"}}},
        EventCase{"McpMetaNullIsNone",
                  R"({"type":"user",@M,"mcpMeta":null,"message":{"content":"x"}})",
                  {{"ev.mcp_meta", "None"}}},
        EventCase{"McpMetaValue",
                  R"({"type":"user",@M,"mcpMeta":{"k":[1,2.5,"s"]},"message":{"content":"x"}})",
                  {{"ev.mcp_meta", "{'k': [1, 2.5, 's']}"}}},
        EventCase{"OptionalTextsInTheirPlaces",
                  R"({"type":"user",@M,"promptId":"p","promptSource":"ps","queuePriority":"q",
                      "sourceToolUseID":"stu","sourceToolAssistantUUID":"sta","permissionMode":"pm",
                      "interruptedMessageId":"imi","message":{"content":"x"}})",
                  {{"(ev.prompt_id, ev.prompt_source, ev.queue_priority, ev.source_tool_use_id, "
                    "ev.source_tool_assistant_uuid, ev.permission_mode, ev.interrupted_message_id)",
                    "('p', 'ps', 'q', 'stu', 'sta', 'pm', 'imi')"},
                   {"ev.interrupted", "True"}}},
        EventCase{"AbsentOptionalTextsAreNone",
                  R"({"type":"user",@M,"message":{"content":"x"}})",
                  {{"(ev.prompt_id, ev.prompt_source, ev.queue_priority, ev.source_tool_use_id, "
                    "ev.source_tool_assistant_uuid, ev.mcp_meta, ev.permission_mode, ev.interrupted_message_id)",
                    "(None, None, None, None, None, None, None, None)"}}}),
    case_name);

// Each metadata field lands in its own attribute, "version" in qorv_version. Empty parentUuid and
// version read as None, like absent keys.
INSTANTIATE_TEST_SUITE_P(
    Meta, EventObjects,
    ::testing::Values(
        EventCase{"FieldsInTheirPlaces",
                  R"({"type":"user","uuid":"u","parentUuid":"pu","sessionId":"s","timestamp":"2024-01-02T03:04:05Z",
                      "cwd":"/w","gitBranch":"main","version":"2.1","isSidechain":true,"isMeta":false,
                      "entrypoint":"cli","isCompactSummary":true,"isVisibleInTranscriptOnly":false,
                      "userType":"external","slug":"sl","message":{"content":"x"}})",
                  {{"(lambda m: (m.uuid, m.parent_uuid, m.session_id, m.cwd, m.git_branch, m.qorv_version, "
                    "m.is_sidechain, m.is_meta, m.entrypoint, m.is_compact_summary, m.is_visible_in_transcript_only, "
                    "m.user_type, m.slug))(ev.meta)",
                    "('u', 'pu', 's', '/w', 'main', '2.1', True, False, 'cli', True, False, 'external', 'sl')"}}},
        EventCase{"OtherFlagsInTheirPlaces",
                  R"({"type":"user",@M,"isSidechain":false,"isMeta":true,"isCompactSummary":false,
                      "isVisibleInTranscriptOnly":true,"message":{"content":"x"}})",
                  {{"(lambda m: (m.is_sidechain, m.is_meta, m.is_compact_summary, "
                    "m.is_visible_in_transcript_only))(ev.meta)",
                    "(False, True, False, True)"}}},
        EventCase{"AbsentOptionalsAreNone",
                  R"({"type":"user",@M,"parentUuid":"","version":"","message":{"content":"x"}})",
                  {{"(lambda m: (m.parent_uuid, m.cwd, m.git_branch, m.qorv_version, m.entrypoint, m.user_type, "
                    "m.slug))(ev.meta)",
                    "(None, None, None, None, None, None, None)"}}}),
    case_name);

// Fractions beyond microseconds are cut, not rounded: .1234567 keeps 123456 and .999999999 keeps
// 999999 instead of carrying into the next second. +05:30 becomes 5×3600+30×60 = 19800 seconds;
// -08:00 is -28800 seconds, which timedelta shows as days=-1, seconds=57600 since -86400+57600 =
// -28800. Z gives timezone.utc, and year 9999 with a +23:59 offset still converts.
INSTANTIATE_TEST_SUITE_P(
    Timestamps, EventObjects,
    ::testing::Values(
        EventCase{"SeventhFractionDigitIsCutAndOffsetKept",
                  R"({"type":"user","uuid":"u","sessionId":"s","timestamp":"2025-01-02T03:04:05.1234567+05:30",
                      "message":{"content":"x"}})",
                  {{"ev.meta.timestamp",
                    "datetime.datetime(2025, 1, 2, 3, 4, 5, 123456, "
                    "tzinfo=datetime.timezone(datetime.timedelta(seconds=19800)))"}}},
        EventCase{"NanosecondsAreTruncatedNotRounded",
                  R"({"type":"user","uuid":"u","sessionId":"s","timestamp":"2024-02-29T23:59:59.999999999-08:00",
                      "message":{"content":"x"}})",
                  {{"ev.meta.timestamp",
                    "datetime.datetime(2024, 2, 29, 23, 59, 59, 999999, "
                    "tzinfo=datetime.timezone(datetime.timedelta(days=-1, seconds=57600)))"},
                   {"ev.meta.timestamp.utcoffset().total_seconds()", "-28800.0"}}},
        EventCase{"ZuluIsUtc",
                  R"({"type":"user",@M,"message":{"content":"x"}})",
                  {{"ev.meta.timestamp", "datetime.datetime(2024, 1, 2, 3, 4, 5, tzinfo=datetime.timezone.utc)"},
                   {"ev.meta.timestamp.fold", "0"}}},
        EventCase{"FarYears",
                  R"({"type":"user","uuid":"u","sessionId":"s","timestamp":"9999-12-31T23:59:59+23:59",
                      "message":{"content":"x"}})",
                  {{"ev.meta.timestamp.isoformat()", "'9999-12-31T23:59:59+23:59'"}}}),
    case_name);

// The text joins only the text blocks ("one two"), while all blocks keep their order and kind; a
// block of unknown type becomes OtherBlock holding the whole block JSON. The tool use input's
// file_path is also readable as an attribute, and a fallback block reads the model of "from" and
// "to". With only a string "true" flag and no error fields, api_error is None, and usage without
// nested records leaves those fields None.
INSTANTIATE_TEST_SUITE_P(
    Assistant, EventObjects,
    ::testing::Values(
        EventCase{"EverythingInItsPlace",
                  R"({"type":"assistant",@M,"requestId":"req","forkedFrom":"fk",
                      "attributionSkill":"sk","attributionMcpTool":"tool",
                      "isApiErrorMessage":true,"error":"overloaded","apiErrorStatus":529,"errorDetails":"later",
                      "message":{"model":"m1","stop_reason":"end_turn","content":[
                        {"type":"text","text":"one"},
                        {"type":"thinking","thinking":"hmm"},
                        {"type":"tool_use","id":"t1","name":"Read","input":{"file_path":"/a","n":1}},
                        {"type":"text","text":"two"},
                        {"type":"fallback","from":{"model":"big"},"to":{"model":"small"}},
                        {"type":"image","source":{"data":"..."}}],
                      "usage":{"input_tokens":1,"output_tokens":2,"cache_read_input_tokens":3,
                        "cache_creation_input_tokens":4,
                        "cache_creation":{"ephemeral_5m_input_tokens":5,"ephemeral_1h_input_tokens":6},
                        "service_tier":"standard","inference_geo":"eu",
                        "server_tool_use":{"web_search_requests":7,"web_fetch_requests":8}}}})",
                  {{"type(ev).__name__", "'AssistantEvent'"},
                   {"(ev.model, ev.text, ev.stop_reason, ev.request_id, ev.forked_from)",
                    "('m1', 'one two', 'end_turn', 'req', 'fk')"},
                   {"[type(b).__name__ for b in ev.blocks]",
                    "['TextBlock', 'ThinkingBlock', 'ToolUseBlock', 'TextBlock', 'FallbackBlock', 'OtherBlock']"},
                   {"ev.blocks[1]", "ThinkingBlock(thinking='hmm')"},
                   {"ev.blocks[2]", "ToolUseBlock(id='t1', name='Read', input={'file_path': '/a', 'n': 1})"},
                   {"ev.blocks[2].file_path", "'/a'"},
                   {"ev.blocks[4]", "FallbackBlock(from_model='big', to_model='small')"},
                   {"ev.blocks[5]", "OtherBlock(type='image', json={'type': 'image', 'source': {'data': '...'}})"},
                   {"ev.usage",
                    "Usage(input_tokens=1, output_tokens=2, cache_read_input_tokens=3, cache_creation_input_tokens=4, "
                    "cache_creation=CacheCreation(ephemeral_5m_input_tokens=5, ephemeral_1h_input_tokens=6), "
                    "service_tier='standard', inference_geo='eu', "
                    "server_tool_use=ServerToolUse(web_search_requests=7, web_fetch_requests=8))"},
                   {"ev.attribution",
                    "Attribution(attribution_plugin=None, attribution_skill='sk', attribution_mcp_server=None, "
                    "attribution_mcp_tool='tool')"},
                   {"ev.api_error", "ApiError(error='overloaded', api_error_status=529, error_details='later')"}}},
        EventCase{"NoUsageNoAttributionNoApiError",
                  R"({"type":"assistant",@M,"isApiErrorMessage":"true","message":{"model":"m","content":[]}})",
                  {{"(ev.usage, ev.attribution, ev.api_error, ev.stop_reason)", "(None, None, None, None)"},
                   {"(ev.text, ev.blocks)", "('', ())"}}},
        EventCase{"UsageWithoutNestedRecords",
                  R"({"type":"assistant",@M,"message":{"model":"m","content":[],
                      "usage":{"input_tokens":1,"output_tokens":2,"cache_read_input_tokens":0,
                      "cache_creation_input_tokens":0}}})",
                  {{"(ev.usage.cache_creation, ev.usage.service_tier, ev.usage.inference_geo, "
                    "ev.usage.server_tool_use)",
                    "(None, None, None, None)"}}}),
    case_name);

// Both mode kinds become a ModeEvent whose channel is the entry type and whose value comes from
// permissionMode or mode. Any other type, even an empty one, becomes an OtherEvent holding the
// whole entry.
INSTANTIATE_TEST_SUITE_P(
    ModeAndOther, EventObjects,
    ::testing::Values(
        EventCase{"PermissionMode",
                  R"({"type":"permission-mode","sessionId":"s","permissionMode":"plan"})",
                  {{"ev", "ModeEvent(session_id='s', channel='permission-mode', value='plan')"}}},
        EventCase{"Mode",
                  R"({"type":"mode","sessionId":"s","mode":"normal"})",
                  {{"ev", "ModeEvent(session_id='s', channel='mode', value='normal')"}}},
        EventCase{"UnknownTypeKeepsTheWholeEntry",
                  R"({"type":"progress","data":{"n":1,"f":0.5}})",
                  {{"ev", "OtherEvent(type='progress', json={'type': 'progress', 'data': {'n': 1, 'f': 0.5}})"}}},
        EventCase{"EmptyType", R"({"type":""})", {{"ev", "OtherEvent(type='', json={'type': ''})"}}}),
    case_name);

// Each subtype fills its own detail record; JSON arrays become tuples, nested objects their own
// records, and absent fields read as None, except the discovered tools, which become an empty
// tuple. An unknown subtype keeps the whole entry in OtherSystemDetail, metadata included, so its
// uuid reads 'u1'.
INSTANTIATE_TEST_SUITE_P(
    System, EventObjects,
    ::testing::Values(
        EventCase{
            "TurnDuration",
            R"({"type":"system",@M,"subtype":"turn_duration","content":"c","level":"info",
                      "durationMs":10,"messageCount":2,"pendingBackgroundAgentCount":1})",
            {{"(type(ev).__name__, ev.subtype, ev.content, ev.level)", "('SystemEvent', 'turn_duration', 'c', 'info')"},
             {"ev.detail",
              "TurnDuration(duration_ms=10, message_count=2, pending_workflow_count=None, "
              "pending_background_agent_count=1)"}}},
        EventCase{"CompactBoundaryWithNestedRecords",
                  R"({"type":"system",@M,"subtype":"compact_boundary","logicalParentUuid":"lp",
                      "compactMetadata":{"trigger":"auto","preTokens":100,"postTokens":10,"durationMs":5,
                      "cumulativeDroppedTokens":90,"preCompactDiscoveredTools":["a","b"],
                      "preservedSegment":{"headUuid":"h","anchorUuid":"a","tailUuid":"t"},
                      "preservedMessages":{"anchorUuid":"pa","uuids":["x"],"allUuids":["x","y"]},
                      "precomputed":false}})",
                  {{"ev.detail",
                    "CompactBoundary(trigger='auto', pre_tokens=100, post_tokens=10, duration_ms=5, "
                    "cumulative_dropped_tokens=90, pre_compact_discovered_tools=('a', 'b'), "
                    "preserved_segment=PreservedSegment(head_uuid='h', anchor_uuid='a', tail_uuid='t'), "
                    "preserved_messages=PreservedMessages(anchor_uuid='pa', uuids=('x',), all_uuids=('x', 'y')), "
                    "logical_parent_uuid='lp', precomputed=False)"},
                   {"(ev.content, ev.level)", "(None, None)"}}},
        EventCase{"CompactBoundaryWithoutMetadata",
                  R"({"type":"system",@M,"subtype":"compact_boundary"})",
                  {{"ev.detail",
                    "CompactBoundary(trigger=None, pre_tokens=None, post_tokens=None, duration_ms=None, "
                    "cumulative_dropped_tokens=None, pre_compact_discovered_tools=(), preserved_segment=None, "
                    "preserved_messages=None, logical_parent_uuid=None, precomputed=None)"}}},
        EventCase{"StopHookSummary",
                  R"({"type":"system",@M,"subtype":"stop_hook_summary","hookCount":2,
                      "hookInfos":[{"command":"a","durationMs":5},{"command":"b"}],"hookErrors":["e"],
                      "hookAdditionalContext":["c1","c2"],"preventedContinuation":true,"stopReason":"r",
                      "hasOutput":false,"toolUseID":"tu"})",
                  {{"ev.detail",
                    "StopHookSummary(hook_count=2, hook_infos=(HookInfo(command='a', duration_ms=5), "
                    "HookInfo(command='b', duration_ms=None)), hook_errors=('e',), "
                    "hook_additional_context=('c1', 'c2'), prevented_continuation=True, stop_reason='r', "
                    "has_output=False, tool_use_id='tu')"}}},
        EventCase{"ModelRefusalFallback",
                  R"({"type":"system",@M,"subtype":"model_refusal_fallback","apiRefusalCategory":"c",
                      "apiRefusalExplanation":"e","trigger":"t","direction":"d","originalModel":"o",
                      "fallbackModel":"f","retractedMessageUuids":["r1"],"refusedUserMessageUuid":"ru"})",
                  {{"ev.detail",
                    "ModelRefusalFallback(api_refusal_category='c', api_refusal_explanation='e', trigger='t', "
                    "direction='d', original_model='o', fallback_model='f', retracted_message_uuids=('r1',), "
                    "refused_user_message_uuid='ru')"}}},
        EventCase{
            "OtherSubtypeKeepsTheWholeEntry",
            R"({"type":"system",@M,"subtype":"api_error","n":1})",
            {{"type(ev.detail).__name__", "'OtherSystemDetail'"},
             {"(ev.detail.json['subtype'], ev.detail.json['n'], ev.detail.json['uuid'])", "('api_error', 1, 'u1')"}}}),
    case_name);

// Without an attachment object the type reads '' and the detail is OtherAttachment holding the
// whole entry; an unknown kind does the same. An empty toolUseID reads as None, blockingError and
// response stay raw JSON values (dict, list), and the context content keeps only strings:
// ["a",1,"b"] gives ('a', 'b').
INSTANTIATE_TEST_SUITE_P(
    Attachment, EventObjects,
    ::testing::Values(
        EventCase{"WithoutAttachmentKeepsTheWholeEntry",
                  R"({"type":"attachment",@M})",
                  {{"(type(ev).__name__, ev.attachment_type)", "('AttachmentEvent', '')"},
                   {"type(ev.detail).__name__", "'OtherAttachment'"},
                   {"(ev.detail.json['type'], ev.detail.json['uuid'])", "('attachment', 'u1')"},
                   {"ev.meta.uuid", "'u1'"}}},
        EventCase{"UnknownKindKeepsTheWholeEntry",
                  R"({"type":"attachment",@M,"attachment":{"type":"file"}})",
                  {{"ev.attachment_type", "'file'"}, {"ev.detail.json['attachment']", "{'type': 'file'}"}}},
        EventCase{"HookSuccess",
                  R"({"type":"attachment",@M,"attachment":{"type":"hook_success","hookName":"n","hookEvent":"e",
                      "toolUseID":"t","command":"c","content":"o","stdout":"so","stderr":"se","exitCode":0,
                      "durationMs":9}})",
                  {{"ev.detail",
                    "HookSuccess(hook_name='n', hook_event='e', tool_use_id='t', command='c', content='o', "
                    "stdout='so', stderr='se', exit_code=0, duration_ms=9)"}}},
        EventCase{"HookBlockingError",
                  R"({"type":"attachment",@M,"attachment":{"type":"hook_blocking_error","hookName":"n",
                      "toolUseID":"","blockingError":{"blockingError":"no","command":"c"}}})",
                  {{"ev.detail",
                    "HookBlockingError(hook_name='n', hook_event=None, tool_use_id=None, "
                    "blocking_error={'blockingError': 'no', 'command': 'c'})"}}},
        EventCase{"HookBlockingErrorAbsentValue",
                  R"({"type":"attachment",@M,"attachment":{"type":"hook_blocking_error"}})",
                  {{"ev.detail.blocking_error", "None"}}},
        EventCase{"HookNonBlockingError",
                  R"({"type":"attachment",@M,"attachment":{"type":"hook_non_blocking_error","hookName":"n",
                      "hookEvent":"e","toolUseID":"t","command":"c","stdout":"so","stderr":"se","exitCode":2,
                      "durationMs":3}})",
                  {{"ev.detail",
                    "HookNonBlockingError(hook_name='n', hook_event='e', tool_use_id='t', command='c', "
                    "stdout='so', stderr='se', exit_code=2, duration_ms=3)"}}},
        EventCase{"HookCancelled",
                  R"({"type":"attachment",@M,"attachment":{"type":"hook_cancelled","hookName":"n",
                      "hookEvent":"e","toolUseID":"t","command":"c","durationMs":4,"timedOut":true,
                      "timeoutMs":60}})",
                  {{"ev.detail",
                    "HookCancelled(hook_name='n', hook_event='e', tool_use_id='t', command='c', duration_ms=4, "
                    "timed_out=True, timeout_ms=60)"}}},
        EventCase{"HookAdditionalContext",
                  R"({"type":"attachment",@M,"attachment":{"type":"hook_additional_context","hookName":"n",
                      "content":["a",1,"b"]}})",
                  {{"ev.detail",
                    "HookAdditionalContext(hook_name='n', hook_event=None, tool_use_id=None, content=('a', 'b'))"}}},
        EventCase{"AsyncHookResponse",
                  R"({"type":"attachment",@M,"attachment":{"type":"async_hook_response","hookName":"n",
                      "hookEvent":"e","processId":"p","stdout":"so","stderr":"se","exitCode":1,
                      "response":[1,"x",null]}})",
                  {{"ev.detail",
                    "AsyncHookResponse(hook_name='n', hook_event='e', process_id='p', stdout='so', stderr='se', "
                    "exit_code=1, response=[1, 'x', None])"}}},
        EventCase{"QueuedCommand",
                  R"({"type":"attachment",@M,"attachment":{"type":"queued_command","prompt":"p"}})",
                  {{"ev.detail", "QueuedCommand(prompt='p', command_mode=None)"},
                   {"ev.attachment_type", "'queued_command'"}}}),
    case_name);

// ---------------------------------------------------------------------------
// Failures of content and the leap second

TEST_F(PythonTest, YearZeroIsTheDatetimeConstructorsValueError) {
  // The timestamp text is read, but the datetime constructor refuses year 0, and its ValueError
  // becomes the entry's error.
  EXPECT_EQ(error_of(R"({"type":"user","uuid":"u","sessionId":"s","timestamp":"0000-01-01T00:00:00Z",
                         "message":{"content":"x"}})"),
            "ValueError: year 0 is out of range");
}

TEST_F(ModelClassLookup, TheFirstFailingStepDecidesTheError) {
  // The detail of an attachment entry is built before its metadata, so a
  // rejected detail wins over a year-0 timestamp.
  ASSERT_NO_FATAL_FAILURE(cache_rejecting_hook_cancelled());
  const std::string meta = R"("uuid":"u","sessionId":"s","timestamp":"0000-01-01T00:00:00Z")";
  EXPECT_EQ(
      error_of(R"({"type":"attachment",)" + meta + R"(,"attachment":{"type":"hook_cancelled","command":"reject"}})"),
      "ValueError: hook rejected");
  // With an accepted command the detail builds, so conversion reaches the metadata and the year-0
  // error appears.
  EXPECT_EQ(error_of(R"({"type":"attachment",)" + meta + R"(,"attachment":{"type":"hook_cancelled","command":"ok"}})"),
            "ValueError: year 0 is out of range");
}

// Second 60 plus half a second, a leap second the datetime type cannot hold.
constexpr const char* kLeapLine =
    R"({"type":"user","uuid":"u","sessionId":"s","timestamp":"2016-12-31T23:59:60.5Z","message":{"content":"x"}})";

TEST_F(PythonTest, LeapSecondIsSecond59WithAWarning) {
  // capture_start(False) records warnings under "always", so the warning is logged even if it was
  // shown before, and routes unraisable errors into a list; capture_end undoes both and returns
  // the log.
  py::Ref state = call_helper("capture_start", {arg_bool(false)});
  py::Ref event = event_of(kLeapLine);
  py::Ref log = call_helper("capture_end", {std::move(state)});
  // The leap second becomes second 59, keeping its fraction as 500000 microseconds, and exactly
  // one UserWarning is logged.
  EXPECT_EQ(eval("ev.meta.timestamp", event.get()),
            "datetime.datetime(2016, 12, 31, 23, 59, 59, 500000, tzinfo=datetime.timezone.utc)");
  EXPECT_EQ(eval("ev", log.get()), "['UserWarning: ignored leap-second, `datetime` does not support leap-seconds']");
}

TEST_F(PythonTest, LeapSecondWarningRaisingIsUnraisableAndTheEntryConverts) {
  // With warnings turned into errors, the warning raised during conversion does not fail it: it
  // reaches sys.unraisablehook, and the entry still converts with second 59.
  py::Ref state = call_helper("capture_start", {arg_bool(true)});
  py::Ref event = event_of(kLeapLine);
  py::Ref log = call_helper("capture_end", {std::move(state)});
  EXPECT_EQ(eval("ev.meta.timestamp.second", event.get()), "59");
  EXPECT_EQ(eval("ev", log.get()),
            "['unraisable UserWarning: ignored leap-second, `datetime` does not support leap-seconds']");
}

TEST_F(PythonTest, OrdinaryTimestampsGiveNoWarning) {
  py::Ref state = call_helper("capture_start", {arg_bool(false)});
  py::Ref event = event_of(kUserLine);
  py::Ref log = call_helper("capture_end", {std::move(state)});
  // An ordinary timestamp leaves both the warning log and the unraisable list empty.
  EXPECT_EQ(eval("ev", log.get()), "[]");
}

}  // namespace
}  // namespace quillon::py
