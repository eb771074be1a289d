#pragma once
// Success or an error text, for the operations of the window shell.

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace dorvane::shell {

using Error = std::string;

// Nothing on success, the error's text otherwise.
using Status = std::optional<Error>;

template <class T>
class Result {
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
