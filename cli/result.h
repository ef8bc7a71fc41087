// The one error shape of cli/: a routine that can fail returns Result<T>, either its value
// or an Error saying what went wrong; one that has no value to give returns Result<>. A
// Result must be looked at ([[nodiscard]]).
//
//   Result<int> ParsePort(std::string_view text);
//   if (const Result<int> port = ParsePort(text)) use(*port); else say(port.error().message);
//   return Fail("--page takes a whole number");  // from a routine returning any Result
//
// An Error carries the exit code the program ends with when the error ends the run: a usage
// error (2) unless it says otherwise, as a failed write to stdout does (4).
//
// Thread-safety: plain values.
#ifndef TRAWLER_CLI_RESULT_H_
#define TRAWLER_CLI_RESULT_H_

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "cli/exit_codes.h"

namespace trawler {

struct Error {
  // One line for a person, without the program's name; empty when there is nothing worth
  // saying (the reader of stdout has gone).
  std::string message;
  int exitCode = kExitUsage;
};

// A usage error saying `message`.
// Example: Fail("no KEYWORD given").error().message == "no KEYWORD given" for any Result.
[[nodiscard]] inline Error Fail(std::string message) { return Error{std::move(message)}; }

// `text` between single quotes, as an error message shows what the user wrote.
// Example: Quoted("x y") == "'x y'".
// Built by appending: "'" + std::string(text) makes GCC 12's -Wrestrict see an overlap that
// is not there (at -O2 and above).
[[nodiscard]] inline std::string Quoted(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted += '\'';
  quoted.append(text);
  quoted += '\'';
  return quoted;
}

template <typename T = void>
class [[nodiscard]] Result {
 public:
  // Implicit: a routine returns its value or an Error as it is.
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  [[nodiscard]] bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // The value; only when ok().
  [[nodiscard]] T& value() { return std::get<0>(state_); }
  [[nodiscard]] const T& value() const { return std::get<0>(state_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // What went wrong; only when !ok().
  [[nodiscard]] const Error& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;  // success
  // Implicit: a routine returns an Error as it is.
  Result(Error error) : error_(std::move(error)) {}

  [[nodiscard]] bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  // What went wrong; only when !ok().
  [[nodiscard]] const Error& error() const { return *error_; }

 private:
  std::optional<Error> error_;
};

}  // namespace trawler

#endif  // TRAWLER_CLI_RESULT_H_
