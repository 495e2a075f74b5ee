// The binding layer inside an embedded interpreter: the call guard's
// mapping of failures, the per-thread lock count and the queue of
// references released without the lock.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "python/read_error_py.h"
#include "python/errors.h"
#include "python/guard.h"
#include "python/ref.h"

namespace quillon::py {
namespace {

// Runs `body` under the guard and returns the raised exception (the test
// owns it), or null when the guard returned a result.
template <class Body>
Ref raised_by(Body body) {
  // The guard hands back an owned reference on success, dropped here because only a raised
  // exception matters to these tests; an empty Ref means the body returned a result.
  PyObject* result = trampoline(body);
  if (result != nullptr) {
    Py_DECREF(result);
    return Ref();
  }
  // Reached only when the guard returned null, which means an exception is pending for
  // PyError::fetch to take.
  return PyError::fetch().value();
}

// PyObject_IsInstance returns -1 on error, so comparing with 1 counts an error as "not an
// instance".
bool is_instance(const Ref& exc, PyObject* type) { return PyObject_IsInstance(exc.get(), type) == 1; }

// Gives the exception's str() as UTF-8, or an empty string when str() itself fails.
std::string str_of(const Ref& obj) {
  Ref s = Ref::steal(PyObject_Str(obj.get()));
  return s ? PyUnicode_AsUTF8AndSize(s.get(), nullptr) : "";
}

// Deriving from BaseException and not Exception means a Python `except Exception:` block does not
// catch the failure; its text is the C++ message unchanged.
TEST(CallGuard, InternalFailureIsABaseExceptionButNotAnException) {
  Ref exc = raised_by([]() -> ObjectResult { throw InternalFailure("parse pool builds"); });
  ASSERT_TRUE(exc);
  EXPECT_TRUE(is_instance(exc, PyExc_BaseException));
  EXPECT_FALSE(is_instance(exc, PyExc_Exception));
  EXPECT_EQ(str_of(exc), "parse pool builds");
}

// Any other thrown C++ type, a std exception or even an int with no what(), becomes the internal
// failure type, and the message is never left empty.
TEST(CallGuard, OtherCxxExceptionsAreInternalFailuresToo) {
  Ref exc = raised_by([]() -> ObjectResult { throw std::logic_error("broken"); });
  ASSERT_TRUE(exc);
  EXPECT_TRUE(is_instance(exc, internal_failure_type()));
  Ref anonymous = raised_by([]() -> ObjectResult { throw 42; });
  ASSERT_TRUE(anonymous);
  EXPECT_TRUE(is_instance(anonymous, internal_failure_type()));
  EXPECT_FALSE(str_of(anonymous).empty());
}

// std::bad_alloc is singled out as MemoryError rather than treated as an internal failure.
TEST(CallGuard, ExhaustedMemoryIsMemoryError) {
  Ref exc = raised_by([]() -> ObjectResult { throw std::bad_alloc(); });
  ASSERT_TRUE(exc);
  EXPECT_TRUE(is_instance(exc, PyExc_MemoryError));
}

// An Err value is raised with its own type and text; a returned object raises nothing, so
// raised_by gives an empty Ref.
TEST(CallGuard, ErrorValuesAreRaisedAndResultsReturned) {
  Ref exc = raised_by([]() -> ObjectResult { return Err{PyError::value_error("bad spec")}; });
  ASSERT_TRUE(exc);
  EXPECT_TRUE(is_instance(exc, PyExc_ValueError));
  EXPECT_EQ(str_of(exc), "bad spec");
  EXPECT_FALSE(raised_by([]() -> ObjectResult { return Ref::borrow(Py_None); }));
}

// The count rises by exactly one while the body runs and is back to its starting value once the
// guard returns.
TEST(CallGuard, CountsTheLockForTheCallOnly) {
  std::int64_t before = gil_count();
  std::int64_t inside = -1;
  raised_by([&]() -> ObjectResult {
    inside = gil_count();
    return Ref::borrow(Py_None);
  });
  EXPECT_EQ(inside, before + 1);
  EXPECT_EQ(gil_count(), before);
}

TEST(CallGuard, ReleasedLockSetsTheCountToZeroAndRestoresIt) {
  raised_by([&]() -> ObjectResult {
    std::int64_t held = gil_count();
    // Inside without_gil the count reads zero, and afterwards it is restored to the held value,
    // not reset to one.
    without_gil([] { EXPECT_EQ(gil_count(), 0); });
    EXPECT_EQ(gil_count(), held);
    // A failure inside is rethrown once the lock is held again.
    EXPECT_THROW(without_gil([]() -> int { throw std::runtime_error("inside"); }), std::runtime_error);
    EXPECT_EQ(gil_count(), held);
    return Ref::borrow(Py_None);
  });
}

// refs_before counts both the list's own reference and keep's. The thread drops keep while no one
// holds the lock, so the count only falls, from refs_before to refs_before - 1, once the guard
// takes the lock back.
TEST(ReleaseQueue, ReferencesDroppedWithoutTheLockAreReleasedAtTheNextEntry) {
  PyObject* list = PyList_New(0);
  Ref keep = Ref::borrow(list);  // a second reference that another thread drops
  Py_ssize_t refs_before = Py_REFCNT(list);
  raised_by([&]() -> ObjectResult {
    without_gil([&] {
      std::thread other([ref = std::move(keep)]() mutable { ref = Ref(); });
      other.join();
    });
    return Ref::borrow(Py_None);
  });
  // Taking the lock back applied the queue.
  EXPECT_EQ(Py_REFCNT(list), refs_before - 1);
  // Releases the reference PyList_New returned, the last one left.
  Py_DECREF(list);
}

// The key is held quoted in the exception's single argument: 'message' is seven letters plus two
// quote marks, hence a size of 9.
TEST(ReadErrors, MissingKeyIsKeyErrorWithTheQuotedKey) {
  Ref exc = raised_by(
      []() -> ObjectResult { return Err{error_to_pyerr(event::ReadError::missing_key("message"))}; });
  ASSERT_TRUE(exc);
  EXPECT_TRUE(is_instance(exc, PyExc_KeyError));
  Ref args = Ref::steal(PyObject_GetAttrString(exc.get(), "args"));
  ASSERT_EQ(PyTuple_Size(args.get()), 1);
  Py_ssize_t size = 0;
  const char* arg = PyUnicode_AsUTF8AndSize(PyTuple_GetItem(args.get(), 0), &size);
  EXPECT_EQ(std::string(arg, static_cast<std::size_t>(size)), "'message'");
  EXPECT_EQ(size, 9);
}

// A plain message is a ValueError whose str() is the text exactly, with nothing added.
TEST(ReadErrors, MessageIsValueErrorWithExactlyTheText) {
  Ref exc = raised_by([]() -> ObjectResult {
    return Err{error_to_pyerr(event::ReadError::message("message content is neither a string nor a list"))};
  });
  ASSERT_TRUE(exc);
  EXPECT_TRUE(is_instance(exc, PyExc_ValueError));
  EXPECT_EQ(str_of(exc), "message content is neither a string nor a list");
}

}  // namespace
}  // namespace quillon::py
