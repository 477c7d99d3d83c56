// The one result type of everything that reads the user's input (the command
// line, key scripts, output paths): a value, or the one line the user sees.
// Parsers return it instead of throwing, so a caller decides what a refusal
// means (exit code 2 on the command line, a failed test, a skipped input).
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "platform/errors.h"

namespace vx {

// A refusal: the message is one line, without the "vexaroon: " its printer adds.
struct Failure {
  std::string message;
};

// The value of a check that yields nothing but its verdict.
struct Done {};

template <class T = Done>
class [[nodiscard]] Parsed {
 public:
  // Both convert implicitly, so a parser says `return value;` or
  // `return Failure{"..."};`.
  Parsed(T value) : value_(std::move(value)) {}
  Parsed(Failure failure) : error_(std::move(failure.message)) {}

  explicit operator bool() const { return value_.has_value(); }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  // Why the input was refused (empty when it was not).
  const std::string& Error() const { return error_; }

  // The value, or UsageError with the message: for callers whose input was
  // meant to be valid already (the browser's address, tests).
  T Take() && {
    if (!value_) throw UsageError(error_);
    return std::move(*value_);
  }

 private:
  std::optional<T> value_;
  std::string error_;
};

}  // namespace vx
