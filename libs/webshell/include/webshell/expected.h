#pragma once
// A value or an error that the caller must look at: the compiler refuses a call whose result
// is dropped. A deliberate drop is a cast to void with a comment saying why.

#include <concepts>
#include <string>
#include <utility>

#include <tl/expected.hpp>

namespace webshell {

// tl::expected marked must-use; it converts both ways with tl::expected.
template <class T, class E = std::string>
class [[nodiscard]] Expected : public tl::expected<T, E> {
 public:
  using tl::expected<T, E>::expected;
  Expected(const tl::expected<T, E>& other) : tl::expected<T, E>(other) {}  // NOLINT: converts
  Expected(tl::expected<T, E>&& other)  // NOLINT(google-explicit-constructor): converts
      : tl::expected<T, E>(std::move(other)) {}

  // Without it, tl::expected's "compare with a value" overload also matches two Expected; both
  // sides deduced, so neither converts.
  template <class A, class B>
  requires std::same_as<A, Expected> && std::same_as<B, Expected>
  friend bool operator==(const A& a, const B& b) {
    return static_cast<const tl::expected<T, E>&>(a) == static_cast<const tl::expected<T, E>&>(b);
  }
};

}  // namespace webshell
