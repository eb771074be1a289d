#pragma once
// Success or an error text, for the operations of the window shell. Both are [[nodiscard]]: an
// operation that can fail says so, and its caller handles the error or passes it on.

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace dorvane::shell {

using Error = std::string;

// Success, or an error's text. It has no conversion to bool, so that a test of it reads as what it
// asks: `if (!status.ok())`.
class [[nodiscard]] Status {
 public:
  Status() = default;
  static Status failure(Error error) { return Status(std::move(error)); }

  bool ok() const { return !error_.has_value(); }
  // On failure only.
  const Error& error() const { return *error_; }

 private:
  explicit Status(Error error) : error_(std::move(error)) {}
  std::optional<Error> error_;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  static Result failure(Error error) { return Result(std::in_place_index<1>, std::move(error)); }

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  const Error& error() const { return std::get<1>(v_); }

 private:
  template <std::size_t I, class A>
  Result(std::in_place_index_t<I> i, A&& a) : v_(i, std::forward<A>(a)) {}
  std::variant<T, Error> v_;
};

}  // namespace dorvane::shell
