// Result<T>: a value, or the one user-facing sentence that says why there is none.
// Errors cross module boundaries as these values; nothing throws across the bridge.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace tolvane {

// The failure half of a Result: one complete sentence, shown to the user unchanged.
struct Error {
  std::string message;
};

inline Error fail(std::string message) { return Error{std::move(message)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const std::string& error() const { return std::get<1>(state_).message; }
  Error take_error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, Error> state_;
};

// Success with no value, or a sentence.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}

  bool ok() const { return !error_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_->message; }
  Error take_error() && { return std::move(*error_); }

 private:
  std::optional<Error> error_;
};

using Status = Result<void>;

}  // namespace tolvane

// Returns early with the error of `expr` when it failed; evaluates to nothing otherwise.
#define TOLVANE_TRY(expr)                                          \
  do {                                                             \
    auto&& tolvane_try_result_ = (expr);                           \
    if (!tolvane_try_result_) return std::move(tolvane_try_result_).take_error(); \
  } while (0)
