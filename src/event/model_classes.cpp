#include "event/model_classes.h"

#include <exception>

#include "python/gil.h"

namespace quillon::event {

namespace {

constexpr const char* kNullObject = "PyObject pointer is null";

// Import, attribute lookup and type check of one class; runs with the
// interpreter lock held.
ObjectResult import_class(const char* module, std::string_view name) {
  py::Ref module_name = checked(PyUnicode_FromString(module));
  py::Ref imported = py::Ref::steal(PyImport_Import(module_name.get()));
  if (!imported) return Err{py::PyError::fetch()};
  py::Ref attribute_name = arg_str(name);
  py::Ref attribute = py::Ref::steal(PyObject_GetAttr(imported.get(), attribute_name.get()));
  if (!attribute) return Err{py::PyError::fetch()};
  // Py_TPFLAGS_TYPE_SUBCLASS marks `type` and every metaclass derived from
  // it, so this accepts exactly the objects that are classes.
  if ((PyType_GetFlags(Py_TYPE(attribute.get())) & Py_TPFLAGS_TYPE_SUBCLASS) == 0)
    return Err{
        py::PyError::type_error("'" + py::type_name(attribute.get()) + "' object cannot be converted to 'PyType'")};
  return attribute;
}

}  // namespace

ModelClassCell& model_class_cell(ModelClass cls) {
  // Never destroyed: cached classes stay alive as long as the process, and
  // a cell may still be read while static destructors run.
  static ModelClassCell* const cells = new ModelClassCell[kModelClassCount];
  return cells[static_cast<std::size_t>(cls)];
}

ObjectResult lookup_uncached_class(ModelClassCell& cell, const char* module, std::string_view name) {
  using State = ModelClassCell::State;
  // Wait without the interpreter lock: the thread that initialises the
  // cell needs the lock to import.
  std::optional<py::ReleasedGil> released(std::in_place);
  std::unique_lock lock(cell.mutex_);
  while (true) {
    const State state = cell.state_.load(std::memory_order_acquire);
    if (state == State::Ready) {
      lock.unlock();
      released.reset();
      return py::Ref::borrow(cell.class_);
    }
    if (state == State::Empty) break;
    cell.changed_.wait(lock);
  }
  cell.state_.store(State::Initialising, std::memory_order_relaxed);
  lock.unlock();

  // Ends the initialisation: ready with `cls`, or empty again so that the
  // next use retries; wakes the waiting threads either way.
  auto finish = [&cell](PyObject* cls) {
    std::lock_guard guard(cell.mutex_);
    if (cls != nullptr) {
      Py_INCREF(cls);
      cell.class_ = cls;
      cell.state_.store(State::Ready, std::memory_order_release);
    } else {
      cell.state_.store(State::Empty, std::memory_order_release);
    }
    cell.changed_.notify_all();
  };
  try {
    released.reset();  // takes the lock back and applies queued releases
    ObjectResult result = import_class(module, name);
    finish(result.ok() ? result.value().get() : nullptr);
    return result;
  } catch (...) {
    finish(nullptr);
    throw;
  }
}

py::Ref checked(PyObject* obj) {
  if (obj == nullptr) {
    PyErr_Clear();
    throw py::InternalFailure(kNullObject);
  }
  return py::Ref::steal(obj);
}

py::Ref arg_none() { return py::Ref::borrow(Py_None); }

py::Ref arg_str(std::string_view text) {
  return checked(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

py::Ref arg_opt_str(const std::optional<std::string>& text) { return text ? arg_str(*text) : arg_none(); }

py::Ref arg_int(std::int64_t value) { return checked(PyLong_FromLongLong(value)); }

py::Ref arg_opt_int(const std::optional<std::int64_t>& value) { return value ? arg_int(*value) : arg_none(); }

py::Ref arg_bool(bool value) { return py::Ref::borrow(value ? Py_True : Py_False); }

py::Ref arg_tri(const std::optional<bool>& value) { return value ? arg_bool(*value) : arg_none(); }

py::Ref arg_float(double value) { return checked(PyFloat_FromDouble(value)); }

py::Ref arg_str_tuple(const std::vector<std::string>& texts) {
  py::Ref tuple = new_tuple(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) set_tuple_item(tuple, i, arg_str(texts[i]));
  return tuple;
}

py::Ref arg_tuple(std::vector<py::Ref> items) {
  py::Ref tuple = new_tuple(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) set_tuple_item(tuple, i, std::move(items[i]));
  return tuple;
}

py::Ref new_tuple(std::size_t size) { return checked(PyTuple_New(static_cast<Py_ssize_t>(size))); }

void set_tuple_item(const py::Ref& tuple, std::size_t index, py::Ref item) {
  py::check_invariant(static_cast<bool>(item), kNullObject);
  // PyTuple_SetItem takes the reference over, also when it fails.
  if (PyTuple_SetItem(tuple.get(), static_cast<Py_ssize_t>(index), item.release()) != 0) {
    PyErr_Clear();
    throw py::InternalFailure("tuple slot out of range");
  }
}

ObjectResult call_with_tuple(PyObject* cls, const py::Ref& args) {
  PyObject* result = PyObject_Call(cls, args.get(), nullptr);
  if (result != nullptr) return py::Ref::steal(result);
  if (PyErr_Occurred() == nullptr)
    return Err{py::PyError::make(PyExc_SystemError, "attempted to fetch exception but none was set")};
  return Err{py::PyError::fetch()};
}

}  // namespace quillon::event
