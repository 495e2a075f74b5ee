// The ParseStream type: a heap type that Python can neither instantiate
// nor subclass; instances are made only by stream_parse. Its methods wait
// for parsed files with the interpreter lock released and turn each batch
// into (path, value, [events]).
//
// A stream belongs to the process that started it. In the child of a fork
// its producer and workers do not exist, so there it has ended: its
// methods return at once and its channel end is never touched.
#include "python/parse_stream.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "python/args.h"
#include "python/convert.h"
#include "python/entry_to_py.h"
#include "python/functions.h"
#include "python/gc_pause.h"
#include "python/str_cache.h"
#include "support/forks.h"
#include "support/platform.h"

namespace quillon::py {

namespace {

using BatchReceiver = Receiver<parse::ParseBatch>;

// Instance layout. `borrow` counts the method calls in progress (0 when
// none; -1 would be an exclusive borrow, which nothing takes).
struct ParseStreamObject {
  PyObject ob_base;
  BatchReceiver* receiver;
  std::atomic<std::int64_t> borrow;
  std::uint32_t generation;    // fork_generation() of the process that started it
  std::atomic<bool> end_seen;  // a method has reported the end of the stream
  // Memory housekeeping, read and written with the interpreter lock held.
  std::size_t prefetch;         // the stream's k, at least 1
  std::size_t largest_file;     // the largest file of the batches taken so far
  std::size_t unchecked_bytes;  // file bytes taken since the resident size was last read
  std::size_t resident_floor;   // the lowest resident size seen since memory was last handed back
};

bool inherited(const ParseStreamObject* stream) { return stream->generation != fork_generation(); }

// How often a waiting receive looks at pending signals.
constexpr auto kSignalCheckInterval = std::chrono::milliseconds(100);

// The shared borrow that both methods hold for the length of the call.
class SharedBorrow {
 public:
  explicit SharedBorrow(ParseStreamObject* self) : self_(self) {}
  ~SharedBorrow() {
    if (self_ != nullptr) self_->borrow.fetch_sub(1);
  }
  SharedBorrow(const SharedBorrow&) = delete;
  SharedBorrow& operator=(const SharedBorrow&) = delete;

  static Result<ParseStreamObject*, PyError> take(PyObject* obj, SharedBorrow& guard) {
    PyObject* type = parse_stream_type();
    if (type == nullptr) return Err{PyError::fetch()};
    int is_instance = PyObject_IsInstance(obj, type);
    if (is_instance < 0) return Err{PyError::fetch()};
    if (is_instance == 0)
      return Err{PyError::type_error("'" + type_name(obj) + "' object cannot be converted to 'ParseStream'")};
    auto* self = reinterpret_cast<ParseStreamObject*>(obj);
    std::int64_t current = self->borrow.load();
    do {
      if (current == -1) return Err{PyError::make(PyExc_RuntimeError, "Already mutably borrowed")};
    } while (!self->borrow.compare_exchange_weak(current, current + 1));
    guard.self_ = self;
    return self;
  }

 private:
  ParseStreamObject* self_;
};

// (path, value, [events]); an entry whose event cannot be built is left
// out, unless its error is one that must reach the caller (an interrupt,
// say, raised by Python code that the first conversion imports): then the
// batch is given up and the error raised.
ObjectResult parse_batch_to_py(const parse::ParseBatch& batch) {
  // None of the new objects can be garbage while the batch is built.
  GcPause pause;
  StrCache strs;
  Ref events = Ref::steal(PyList_New(0));
  check_invariant(static_cast<bool>(events), "PyObject pointer is null");
  for (const event::TranscriptEntry& entry : batch.events) {
    auto object = entry_to_py(entry);
    if (!object.ok()) {
      if (object.error().must_propagate()) return Err{std::move(object).error()};
      continue;
    }
    if (PyList_Append(events.get(), object->get()) < 0) throw InternalFailure("append event to list");
  }
  Ref path = new_str(batch.path);
  Ref value = Ref::steal(PyFloat_FromDouble(batch.value));
  check_invariant(path && value, "PyObject pointer is null");
  Ref tuple = Ref::steal(PyTuple_New(3));
  check_invariant(static_cast<bool>(tuple), "PyObject pointer is null");
  PyTuple_SetItem(tuple.get(), 0, path.release());
  PyTuple_SetItem(tuple.get(), 1, value.release());
  PyTuple_SetItem(tuple.get(), 2, events.release());
  return tuple;
}

// Records are allocated on pool threads and freed here; the C library
// keeps what is freed in the heap of the thread that allocated it, so over
// a long stream every pool thread's heap would grow to the largest files it
// happened to parse, however few files the prefetch lets be in work. When
// the resident size has grown by more than the stream can legitimately hold
// (k files in work and k batches queued, about k of the largest files, plus
// slack), the free memory is handed back. Handing it back costs a walk
// over the heaps and fresh page faults afterwards, so it is done only then.
constexpr std::size_t kLookEvery = std::size_t{8} << 20;  // file bytes between reads of the resident size
constexpr std::size_t kSlack = std::size_t{32} << 20;

void keep_memory_bounded(ParseStreamObject& stream, std::size_t file_bytes) {
  stream.largest_file = std::max(stream.largest_file, file_bytes);
  stream.unchecked_bytes += file_bytes;
  if (stream.unchecked_bytes < kLookEvery) return;
  stream.unchecked_bytes = 0;
  const std::size_t resident = platform::resident_bytes();
  if (resident == 0) return;
  stream.resident_floor = std::min(stream.resident_floor, resident);
  const std::size_t largest = stream.largest_file;
  const std::size_t most = SIZE_MAX - kSlack;
  const std::size_t held = largest > most / stream.prefetch ? most : stream.prefetch * largest;
  if (resident - stream.resident_floor <= held + kSlack) return;
  without_gil(platform::return_free_memory);
  stream.resident_floor = platform::resident_bytes();
}

// The tuple of `batch`, whose records are released before this returns.
ObjectResult take_batch(ParseStreamObject& stream, parse::ParseBatch batch) {
  ObjectResult tuple = parse_batch_to_py(batch);
  batch.events = {};
  keep_memory_bounded(stream, batch.file_bytes);
  return tuple;
}

using MaybeBatch = std::optional<parse::ParseBatch>;

// The next batch, or nothing once the stream has ended. Waits with the
// interpreter lock released, waking regularly to run the signal handlers
// with the lock held; a handler's exception ends the wait. A batch is only
// ever taken when the wait ends with it, so none is lost to a signal.
Result<MaybeBatch, PyError> wait_for_batch(ParseStreamObject& stream) {
  if (inherited(&stream)) return MaybeBatch();
  while (true) {
    bool timed_out = false;
    MaybeBatch batch = without_gil([&] {
      MaybeBatch got = stream.receiver->recv_for(kSignalCheckInterval, &timed_out);
      // Once, at the end: what the stream's records took is free by now.
      if (!got && !timed_out && !stream.end_seen.exchange(true)) platform::return_free_memory();
      return got;
    });
    if (!timed_out) return batch;
    if (PyErr_CheckSignals() < 0) return Err{PyError::fetch()};
  }
}

// A batch when one is ready now.
MaybeBatch poll_batch(ParseStreamObject& stream) {
  if (inherited(&stream)) return std::nullopt;
  return without_gil([&] { return stream.receiver->try_recv(); });
}

PyObject* recv_trampoline(PyObject* self, PyObject*) {
  return trampoline_noargs([&]() -> ObjectResult {
    SharedBorrow guard(nullptr);
    QUILLON_ASSIGN(ParseStreamObject * stream, SharedBorrow::take(self, guard));
    QUILLON_ASSIGN(MaybeBatch batch, wait_for_batch(*stream));
    if (!batch) return Ref::borrow(Py_None);
    return take_batch(*stream, std::move(*batch));
  });
}

PyObject* recv_many_trampoline(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return trampoline_fastcall([&]() -> ObjectResult {
    static const FunctionDescription desc("recv_many", "ParseStream", {"max"}, 1);
    PyObject* slot[1];
    QUILLON_TRY(desc.extract(args, nargs, kwnames, slot));
    SharedBorrow guard(nullptr);
    QUILLON_ASSIGN(ParseStreamObject * stream, SharedBorrow::take(self, guard));
    QUILLON_ASSIGN(std::uint64_t max, convert_arg("max", slot[0], to_u64));

    Ref list = Ref::steal(PyList_New(0));
    check_invariant(static_cast<bool>(list), "PyObject pointer is null");
    QUILLON_ASSIGN(MaybeBatch batch, wait_for_batch(*stream));
    std::uint64_t taken = 0;
    while (batch) {
      QUILLON_ASSIGN(Ref tuple, take_batch(*stream, std::move(*batch)));
      if (PyList_Append(list.get(), tuple.get()) < 0) throw InternalFailure("append batch to list");
      if (++taken >= max) break;
      batch = poll_batch(*stream);
    }
    return list;
  });
}

void parse_stream_dealloc(PyObject* self) {
  trampoline_dealloc(self, [&] {
    auto* stream = reinterpret_cast<ParseStreamObject*>(self);
    // Releasing the only receiver disconnects the stream: queued batches
    // go now and the workers' later sends fail at once. A stream inherited
    // through a fork is left alone: its channel's mutex may be held by a
    // thread that exists only in the parent.
    if (!inherited(stream)) delete stream->receiver;
    stream->receiver = nullptr;
    PyTypeObject* type = Py_TYPE(self);
    auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    free_fn(self);
    Py_DECREF(type);  // instances of heap types hold their type
  });
}

PyMethodDef parse_stream_methods[] = {
    {"recv", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(recv_trampoline)), METH_NOARGS,
     "recv($self)\n--\n\n"},
    {"recv_many", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(recv_many_trampoline)),
     METH_FASTCALL | METH_KEYWORDS, "recv_many($self, max)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot parse_stream_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(parse_stream_dealloc)},
    {Py_tp_methods, parse_stream_methods},
    {0, nullptr},
};

PyType_Spec parse_stream_spec = {
    "ParseStream",
    static_cast<int>(sizeof(ParseStreamObject)),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    parse_stream_slots,
};

}  // namespace

PyObject* parse_stream_type() {
  // Built once per process under the interpreter lock; kept forever.
  static std::once_flag once;
  static PyObject* type = nullptr;
  std::call_once(once, [] { type = PyType_FromSpec(&parse_stream_spec); });
  if (type == nullptr && !PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "ParseStream type creation failed");
  return type;
}

ObjectResult new_parse_stream(BatchReceiver receiver, std::uint64_t prefetch) {
  PyObject* type = parse_stream_type();
  if (type == nullptr) return Err{PyError::fetch()};
  auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(reinterpret_cast<PyTypeObject*>(type), Py_tp_alloc));
  Ref object = Ref::steal(alloc(reinterpret_cast<PyTypeObject*>(type), 0));
  if (!object) return Err{PyError::fetch()};
  auto* stream = reinterpret_cast<ParseStreamObject*>(object.get());
  stream->receiver = new BatchReceiver(std::move(receiver));
  new (&stream->borrow) std::atomic<std::int64_t>(0);
  stream->generation = fork_generation();
  new (&stream->end_seen) std::atomic<bool>(false);
  stream->prefetch = prefetch == 0 ? 1 : prefetch > SIZE_MAX ? SIZE_MAX : static_cast<std::size_t>(prefetch);
  stream->largest_file = 0;
  stream->unchecked_bytes = 0;
  const std::size_t resident = platform::resident_bytes();
  stream->resident_floor = resident == 0 ? SIZE_MAX : resident;
  return object;
}

}  // namespace quillon::py
