// Result<T, E>: a value or an error, the way errors travel below the Python
// boundary. No exceptions cross our own interfaces; the boundary
// (src/python) turns an error into a Python exception.
//
// A Result is a plain value: it owns what it holds, is moved rather than
// shared and may be moved between threads when T and E may.
#pragma once

#include <type_traits>
#include <utility>
#include <variant>

namespace quillon {

template <class E>
struct Err {
  E error;
};
template <class E>
Err(E) -> Err<E>;

template <class T, class E>
class [[nodiscard]] Result {
 public:
  Result(T value) : storage_(std::in_place_index<0>, std::move(value)) {}
  template <class F, class = std::enable_if_t<std::is_constructible_v<E, F&&>>>
  Result(Err<F> err) : storage_(std::in_place_index<1>, E(std::move(err.error))) {}

  bool ok() const { return storage_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(storage_); }
  const T& value() const& { return std::get<0>(storage_); }
  T&& value() && { return std::get<0>(std::move(storage_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  E& error() & { return std::get<1>(storage_); }
  const E& error() const& { return std::get<1>(storage_); }
  E&& error() && { return std::get<1>(std::move(storage_)); }

 private:
  std::variant<T, E> storage_;
};

}  // namespace quillon

// Evaluates `expr` (a Result); on error returns its error from the
// enclosing function, otherwise yields nothing. For Results whose value is
// needed use QUILLON_ASSIGN.
#define QUILLON_TRY(expr)                                        \
  do {                                                           \
    auto quillon_try_result_ = (expr);                           \
    if (!quillon_try_result_.ok())                               \
      return ::quillon::Err{std::move(quillon_try_result_).error()}; \
  } while (0)

#define QUILLON_CONCAT_INNER(a, b) a##b
#define QUILLON_CONCAT(a, b) QUILLON_CONCAT_INNER(a, b)
#define QUILLON_ASSIGN_IMPL(tmp, lhs, expr)          \
  auto tmp = (expr);                                 \
  if (!tmp.ok()) return ::quillon::Err{std::move(tmp).error()}; \
  lhs = std::move(tmp).value()
// `QUILLON_ASSIGN(auto x, f());` declares x from the value of f(), or returns
// f()'s error from the enclosing function.
#define QUILLON_ASSIGN(lhs, expr) \
  QUILLON_ASSIGN_IMPL(QUILLON_CONCAT(quillon_assign_, __LINE__), lhs, expr)
