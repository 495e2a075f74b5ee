// The interpreter that the binding-layer tests run in, started once per
// test process. It is started as the interpreter that runs the test suite
// (QUILLON_TEST_PYTHON, set by tools/test.sh), so that a virtual
// environment's packages are seen just as pytest sees them; the checkout's
// python/ folder comes first on sys.path so that `quillon.models` is the
// one under test.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

// The embedding side needs the full API (PyConfig), not the limited one
// that the module is built against.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#ifndef QUILLON_TEST_PYTHON_DEFAULT
#define QUILLON_TEST_PYTHON_DEFAULT ""
#endif

namespace {

std::string test_python() {
  if (const char* exe = std::getenv("QUILLON_TEST_PYTHON"); exe != nullptr && *exe != '\0') return exe;
  return QUILLON_TEST_PYTHON_DEFAULT;
}

std::filesystem::path python_source_dir() {
  if (const char* dir = std::getenv("QUILLON_PYTHON_SRC"); dir != nullptr && *dir != '\0') return dir;
  return (std::filesystem::path(__FILE__).parent_path() / ".." / ".." / "python").lexically_normal();
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "embedded interpreter: %s\n", what);
  if (PyErr_Occurred()) PyErr_Print();
  std::abort();
}

void start_interpreter() {
  PyConfig config;
  PyConfig_InitPythonConfig(&config);
  config.install_signal_handlers = 0;
  const std::string exe = test_python();
  // The program name decides the prefixes: a venv's interpreter path finds
  // its pyvenv.cfg and with it the venv's site-packages.
  if (!exe.empty() && PyStatus_Exception(PyConfig_SetBytesString(&config, &config.program_name, exe.c_str())))
    fail("cannot set the program name");
  PyStatus status = Py_InitializeFromConfig(&config);
  PyConfig_Clear(&config);
  if (PyStatus_Exception(status)) fail(status.err_msg != nullptr ? status.err_msg : "start-up failed");

  PyObject* path = PySys_GetObject("path");  // borrowed
  PyObject* entry = PyUnicode_FromString(python_source_dir().string().c_str());
  if (path == nullptr || entry == nullptr || PyList_Insert(path, 0, entry) != 0) fail("cannot extend sys.path");
  Py_DECREF(entry);
}

class Interpreter : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!Py_IsInitialized()) start_interpreter();
  }
  void TearDown() override {
    if (Py_IsInitialized()) Py_FinalizeEx();
  }
};

const auto* const interpreter = ::testing::AddGlobalTestEnvironment(new Interpreter);

}  // namespace
