#include "python/model_classes.h"

#include <exception>
#include <new>
#include <utility>
#include <vector>

#include "python/gil.h"
#include "support/forks.h"

namespace quillon::py {

namespace {

constexpr const char* kNullObject = "PyObject pointer is null";

// Import, attribute lookup and type check of one class; runs with the
// interpreter lock held.
ObjectResult import_class(const char* module, std::string_view name) {
  Ref module_name = checked(PyUnicode_FromString(module));
  Ref imported = Ref::steal(PyImport_Import(module_name.get()));
  if (!imported) return Err{PyError::fetch()};
  Ref attribute_name = arg_str(name);
  Ref attribute = Ref::steal(PyObject_GetAttr(imported.get(), attribute_name.get()));
  if (!attribute) return Err{PyError::fetch()};
  // Py_TPFLAGS_TYPE_SUBCLASS marks `type` and every metaclass derived from
  // it, so this accepts exactly the objects that are classes.
  if ((PyType_GetFlags(Py_TYPE(attribute.get())) & Py_TPFLAGS_TYPE_SUBCLASS) == 0)
    return Err{
        PyError::type_error("'" + type_name(attribute.get()) + "' object cannot be converted to 'PyType'")};
  return attribute;
}

}  // namespace

ModelClassCell* new_model_class_cells(std::size_t count) {
  // Never destroyed: cached classes stay alive as long as the process, and
  // a cell may still be read while static destructors run. Every such
  // array is reset in the child of a fork.
  static std::mutex registry_mutex;  // only taken with the interpreter lock held
  static std::vector<std::pair<ModelClassCell*, std::size_t>>* registry = nullptr;
  std::lock_guard lock(registry_mutex);
  if (registry == nullptr) {
    registry = new std::vector<std::pair<ModelClassCell*, std::size_t>>();
    reset_in_fork_child([] {
      for (auto [cells, n] : *registry)
        for (std::size_t i = 0; i < n; ++i) cells[i].reset_after_fork();
    });
  }
  auto* cells = new ModelClassCell[count];
  registry->emplace_back(cells, count);
  return cells;
}

ModelClassCell& model_class_cell(ModelClass cls) {
  static ModelClassCell* const cells = new_model_class_cells(kModelClassCount);
  return cells[static_cast<std::size_t>(cls)];
}

ObjectResult lookup_uncached_class(ModelClassCell& cell, const char* module, std::string_view name) {
  using State = ModelClassCell::State;
  // Wait without the interpreter lock: the thread that initialises the
  // cell needs the lock to import. True when this thread is to initialise.
  const bool claimed = without_gil([&cell] {
    std::unique_lock lock(cell.mutex_);
    while (true) {
      const State state = cell.state_.load(std::memory_order_acquire);
      if (state == State::Ready) return false;
      if (state == State::Empty) break;
      cell.changed_.wait(lock);
    }
    cell.state_.store(State::Initialising, std::memory_order_relaxed);
    return true;
  });
  if (!claimed) return Ref::borrow(cell.class_);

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
    ObjectResult result = import_class(module, name);
    finish(result.ok() ? result.value().get() : nullptr);
    return result;
  } catch (...) {
    finish(nullptr);
    throw;
  }
}

void ModelClassCell::reset_after_fork() {
  // The thread that held the mutex, or that was importing, is not in the
  // child: fresh synchronisation, and an unfinished import starts over.
  new (&mutex_) std::mutex();
  new (&changed_) std::condition_variable();
  if (state_.load(std::memory_order_relaxed) == State::Initialising) state_.store(State::Empty);
}

Ref checked(PyObject* obj) {
  if (obj == nullptr) {
    PyErr_Clear();
    throw InternalFailure(kNullObject);
  }
  return Ref::steal(obj);
}

Ref arg_none() { return Ref::borrow(Py_None); }

Ref arg_str(std::string_view text) {
  return checked(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

Ref arg_opt_str(const std::optional<std::string>& text) { return text ? arg_str(*text) : arg_none(); }

Ref arg_int(std::int64_t value) { return checked(PyLong_FromLongLong(value)); }

Ref arg_opt_int(const std::optional<std::int64_t>& value) { return value ? arg_int(*value) : arg_none(); }

Ref arg_bool(bool value) { return Ref::borrow(value ? Py_True : Py_False); }

Ref arg_tri(const std::optional<bool>& value) { return value ? arg_bool(*value) : arg_none(); }

Ref arg_float(double value) { return checked(PyFloat_FromDouble(value)); }

Ref arg_uint(std::uint64_t value) { return checked(PyLong_FromUnsignedLongLong(value)); }

Ref arg_str_tuple(const std::vector<std::string>& texts) {
  Ref tuple = new_tuple(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) set_tuple_item(tuple, i, arg_str(texts[i]));
  return tuple;
}

Ref arg_tuple(std::vector<Ref> items) {
  Ref tuple = new_tuple(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) set_tuple_item(tuple, i, std::move(items[i]));
  return tuple;
}

Ref arg_str_list(const std::vector<std::string>& texts) {
  Ref list = new_list(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) set_list_item(list, i, arg_str(texts[i]));
  return list;
}

Ref new_tuple(std::size_t size) { return checked(PyTuple_New(static_cast<Py_ssize_t>(size))); }

void set_tuple_item(const Ref& tuple, std::size_t index, Ref item) {
  check_invariant(static_cast<bool>(item), kNullObject);
  // PyTuple_SetItem takes the reference over, also when it fails.
  if (PyTuple_SetItem(tuple.get(), static_cast<Py_ssize_t>(index), item.release()) != 0) {
    PyErr_Clear();
    throw InternalFailure("tuple slot out of range");
  }
}

Ref new_list(std::size_t size) { return checked(PyList_New(static_cast<Py_ssize_t>(size))); }

void set_list_item(const Ref& list, std::size_t index, Ref item) {
  check_invariant(static_cast<bool>(item), kNullObject);
  // PyList_SetItem takes the reference over, also when it fails.
  if (PyList_SetItem(list.get(), static_cast<Py_ssize_t>(index), item.release()) != 0) {
    PyErr_Clear();
    throw InternalFailure("list slot out of range");
  }
}

ObjectResult call_with_tuple(PyObject* cls, const Ref& args) {
  PyObject* result = PyObject_Call(cls, args.get(), nullptr);
  if (result != nullptr) return Ref::steal(result);
  if (PyErr_Occurred() == nullptr)
    return Err{PyError::make(PyExc_SystemError, "attempted to fetch exception but none was set")};
  return Err{PyError::fetch()};
}

}  // namespace quillon::py
