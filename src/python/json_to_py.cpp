#include "python/json_to_py.h"

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "python/errors.h"
#include "python/str_cache.h"

namespace quillon::py {

namespace {

// Twice the JSON reader's nesting limit: never reached by a parsed value,
// only by values that other code built without a limit.
constexpr int kMaxDepth = 2048;

// Integers that fit 64 bits become ints; every other number is the float
// that the JSON layer reads from its source text (locale-free, correctly
// rounded, infinity or zero when out of range).
Ref number_to_py(json::JsonView value) {
  check_invariant(!value.number_text().empty(), "JSON number without source text");
  const json::Number number = value.number();
  switch (number.type) {
    case json::Number::Type::NonNegative:
      if (number.u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return checked(PyLong_FromLongLong(static_cast<long long>(number.u)));
      return checked(PyLong_FromUnsignedLongLong(number.u));
    case json::Number::Type::Negative:
      return checked(PyLong_FromLongLong(number.i));
    case json::Number::Type::Float:
      break;
  }
  return arg_float(number.f);
}

ObjectResult convert(json::JsonView value, int depth) {
  switch (value.kind()) {
    case json::Kind::Null:
      return arg_none();
    case json::Kind::True:
      return arg_bool(true);
    case json::Kind::False:
      return arg_bool(false);
    case json::Kind::Number:
      return number_to_py(value);
    case json::Kind::String:
      return cached_str(value.string());
    case json::Kind::Array:
    case json::Kind::Object:
      break;
  }
  if (depth >= kMaxDepth)
    return Err{PyError::make(PyExc_RecursionError, "JSON value nested too deeply to convert")};

  if (value.kind() == json::Kind::Array) {
    Ref list = checked(PyList_New(static_cast<Py_ssize_t>(value.size())));
    Py_ssize_t index = 0;
    for (json::JsonView element : value.elements()) {
      QUILLON_ASSIGN(Ref item, convert(element, depth + 1));
      // PyList_SetItem takes the reference over, also when it fails.
      if (PyList_SetItem(list.get(), index++, item.release()) != 0) return Err{PyError::fetch()};
    }
    return list;
  }

  Ref dict = checked(PyDict_New());
  for (auto [name, member] : value.members()) {
    QUILLON_ASSIGN(Ref item, convert(member, depth + 1));
    Ref key = cached_str(name);
    if (PyDict_SetItem(dict.get(), key.get(), item.get()) != 0) return Err{PyError::fetch()};
  }
  return dict;
}

}  // namespace

ObjectResult json_to_py(json::JsonView value) { return convert(value, 0); }

}  // namespace quillon::py
