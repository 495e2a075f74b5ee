// The classes of the Python module `quillon.models`, looked up once per
// process, and the rule by which they are called.
//
// Every object handed to Python as a transcript event (or a part of one, or
// a print-mode result) is made by calling one of forty classes of
// `quillon.models` with positional arguments only. Each class has a
// process-wide cell that caches it after its first successful lookup; the
// first lookup imports the module with the interpreter lock released while
// it waits, so that a thread holding the lock never blocks on a cell whose
// initialising thread needs the lock to import.
//
//   QUILLON_ASSIGN(Ref cls, get_model_class(ModelClass::TextBlock));
//   return call_model_class(cls, arg_str(block.text));
//
// Everything here needs the interpreter lock, except that the lookup's slow
// path releases it for a while (and takes it back before returning).
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "python/errors.h"
#include "python/py.h"
#include "python/ref.h"
#include "support/result.h"

namespace quillon::py {

// The forty classes of `quillon.models`, one enumerator per class name.
enum class ModelClass : std::uint8_t {
  // events
  UserEvent,
  AssistantEvent,
  SystemEvent,
  ModeEvent,
  OtherEvent,
  AttachmentEvent,
  // metadata
  EntryMeta,
  // content blocks
  TextBlock,
  ThinkingBlock,
  ToolUseBlock,
  ToolResultBlock,
  FallbackBlock,
  OtherBlock,
  // parts of an assistant event
  Usage,
  CacheCreation,
  ServerToolUse,
  Attribution,
  ApiError,
  // system details
  TurnDuration,
  CompactBoundary,
  PreservedSegment,
  PreservedMessages,
  StopHookSummary,
  HookInfo,
  ModelRefusalFallback,
  OtherSystemDetail,
  // attachment details
  HookSuccess,
  HookBlockingError,
  HookNonBlockingError,
  HookCancelled,
  HookAdditionalContext,
  AsyncHookResponse,
  QueuedCommand,
  OtherAttachment,
  // print-mode result
  PrintResult,
  ModelUsage,
  InitInfo,
  McpServer,
  Plugin,
  PrintMessage,
};

inline constexpr std::size_t kModelClassCount = static_cast<std::size_t>(ModelClass::PrintMessage) + 1;

// The class names, spelled exactly as in `quillon.models`, indexed by
// ModelClass.
inline constexpr std::array<std::string_view, kModelClassCount> kModelClassNames = {
    "UserEvent",
    "AssistantEvent",
    "SystemEvent",
    "ModeEvent",
    "OtherEvent",
    "AttachmentEvent",
    "EntryMeta",
    "TextBlock",
    "ThinkingBlock",
    "ToolUseBlock",
    "ToolResultBlock",
    "FallbackBlock",
    "OtherBlock",
    "Usage",
    "CacheCreation",
    "ServerToolUse",
    "Attribution",
    "ApiError",
    "TurnDuration",
    "CompactBoundary",
    "PreservedSegment",
    "PreservedMessages",
    "StopHookSummary",
    "HookInfo",
    "ModelRefusalFallback",
    "OtherSystemDetail",
    "HookSuccess",
    "HookBlockingError",
    "HookNonBlockingError",
    "HookCancelled",
    "HookAdditionalContext",
    "AsyncHookResponse",
    "QueuedCommand",
    "OtherAttachment",
    "PrintResult",
    "ModelUsage",
    "InitInfo",
    "McpServer",
    "Plugin",
    "PrintMessage",
};

constexpr std::string_view model_class_name(ModelClass cls) { return kModelClassNames[static_cast<std::size_t>(cls)]; }

// ModelClassCell: a process-wide, one-time cell holding a strong reference
// to one class object. Empty until the first successful lookup of its
// class; then ready for the rest of the process, never reset, and the
// reference is never released (also not when the interpreter finalises).
// A failed lookup leaves it empty, so the next use tries again.
//
// Threads: any thread that holds the interpreter lock may look a class up
// through get_class_from_module; the ready test is one atomic load. While a
// cell initialises, other threads wait on its mutex and condition variable
// with the interpreter lock released. Cells are neither copied nor moved;
// the forty model-class cells live in never-destroyed storage
// (model_class_cell).
class ModelClassCell {
 public:
  ModelClassCell() = default;
  ModelClassCell(const ModelClassCell&) = delete;
  ModelClassCell& operator=(const ModelClassCell&) = delete;

  // The cached class (borrowed, lives for the process), or null when the
  // cell is not ready.
  PyObject* ready_class() const { return state_.load(std::memory_order_acquire) == State::Ready ? class_ : nullptr; }

  // In the child of a fork, where no other thread exists: fresh mutex and
  // condition variable; an import that was under way starts over.
  void reset_after_fork();

 private:
  friend ObjectResult lookup_uncached_class(ModelClassCell& cell, const char* module, std::string_view name);

  enum class State : std::uint8_t { Empty, Initialising, Ready };
  std::atomic<State> state_{State::Empty};
  PyObject* class_ = nullptr;  // owned once ready; written before state_ turns Ready
  std::mutex mutex_;
  std::condition_variable changed_;
};

// `count` new empty cells that live for the process and are reset in the
// child of every fork. Needs the interpreter lock.
ModelClassCell* new_model_class_cells(std::size_t count);

// The cell of one model class; the cells of the forty classes live for the
// process.
ModelClassCell& model_class_cell(ModelClass cls);

// The first-use path of get_class_from_module (the cell is not ready).
ObjectResult lookup_uncached_class(ModelClassCell& cell, const char* module, std::string_view name);

// A new reference to the class `name` of the module `module`, cached in
// `cell` after its first success; afterwards a lookup is one atomic load
// and one reference increment. The first lookup releases the interpreter
// lock while it waits for, or runs, the one-time initialisation (import,
// attribute lookup, type check), and takes it back before touching Python;
// the calling thread then holds the lock again with its own thread state.
// Errors: the import's or the attribute lookup's exception, or TypeError
// "'{type}' object cannot be converted to 'PyType'" when the attribute is
// not a type. A cell must always be used with the same module and name.
inline ObjectResult get_class_from_module(ModelClassCell& cell, const char* module, std::string_view name) {
  if (PyObject* ready = cell.ready_class()) return Ref::borrow(ready);
  return lookup_uncached_class(cell, module, name);
}

// The module that holds the model classes.
inline constexpr const char* kModelsModule = "quillon.models";

// The class `name` of `quillon.models` through its cell.
inline ObjectResult get_model_class(ModelClassCell& cell, std::string_view name) {
  return get_class_from_module(cell, kModelsModule, name);
}

// The class `cls` of `quillon.models` through its own cell.
inline ObjectResult get_model_class(ModelClass cls) {
  return get_model_class(model_class_cell(cls), model_class_name(cls));
}

// ---------------------------------------------------------------------------
// Argument objects. Each returns a new reference; creating one fails only
// when the interpreter is out of memory, which throws InternalFailure
// with the fixed message "PyObject pointer is null".

// Returns `obj` as an owned reference, or throws the internal failure (and
// clears the interpreter's pending error) when it is null.
Ref checked(PyObject* obj);

Ref arg_none();
Ref arg_str(std::string_view text);
Ref arg_opt_str(const std::optional<std::string>& text);
Ref arg_int(std::int64_t value);
Ref arg_opt_int(const std::optional<std::int64_t>& value);
Ref arg_bool(bool value);
// True, False or None.
Ref arg_tri(const std::optional<bool>& value);
Ref arg_float(double value);
Ref arg_uint(std::uint64_t value);
// A tuple of str, in list order.
Ref arg_str_tuple(const std::vector<std::string>& texts);
// A tuple holding `items` in order (each must be non-null).
Ref arg_tuple(std::vector<Ref> items);
// A list of str, in order.
Ref arg_str_list(const std::vector<std::string>& texts);

// A new tuple of `size` empty slots for set_tuple_item.
Ref new_tuple(std::size_t size);
// Stores `item` (non-null) into slot `index` of a tuple from new_tuple.
void set_tuple_item(const Ref& tuple, std::size_t index, Ref item);
// A new list of `size` empty slots for set_list_item, which must fill
// every slot before the list reaches Python.
Ref new_list(std::size_t size);
// Stores `item` (non-null) into slot `index` of a list from new_list.
void set_list_item(const Ref& list, std::size_t index, Ref item);

// Calls `cls` with the argument tuple `args` and no keywords. The result
// is whatever object the class returned, unchecked; or the exception the
// call raised, fetched and cleared; or SystemError "attempted to fetch
// exception but none was set" when it returned nothing without raising.
ObjectResult call_with_tuple(PyObject* cls, const Ref& args);

// Calls a looked-up model class with exactly `args` as positional
// arguments (each an argument object made by the caller). The argument
// references are released whether the call succeeds or not.
template <class... Args>
ObjectResult call_model_class(const Ref& cls, Args... args) {
  static_assert((std::is_same_v<Args, Ref> && ...), "model classes take argument objects (Ref)");
  Ref tuple = new_tuple(sizeof...(Args));
  std::size_t index = 0;
  (set_tuple_item(tuple, index++, std::move(args)), ...);
  return call_with_tuple(cls.get(), tuple);
}

}  // namespace quillon::py
