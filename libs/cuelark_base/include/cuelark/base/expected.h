#pragma once
// A value or an error that the caller must look at. Every operation that can fail returns one
// of these: the compiler refuses a call whose result is dropped, so a failure can never pass
// unseen. A deliberate drop is written out as a cast to void with a comment saying why.

#include <concepts>
#include <string>
#include <type_traits>
#include <utility>

#include <tl/expected.hpp>

namespace cuelark::base {

// tl::expected, marked must-use. It converts both ways with tl::expected, so the library's
// monadic operations (and_then, map, ...) still compose.
template <class T, class E>
class [[nodiscard]] Checked : public tl::expected<T, E> {
 public:
  using tl::expected<T, E>::expected;
  Checked(const tl::expected<T, E>& other) : tl::expected<T, E>(other) {}  // NOLINT: converts
  Checked(tl::expected<T, E>&& other)  // NOLINT(google-explicit-constructor): converts
      : tl::expected<T, E>(std::move(other)) {}

  // Without it, tl::expected's "compare with a value" overload also matches two Checked.
  // Both sides deduced, so neither converts into a Checked.
  template <class A, class B>
  requires std::same_as<A, Checked> && std::same_as<B, Checked>
  friend bool operator==(const A& a, const B& b) {
    return static_cast<const tl::expected<T, E>&>(a) == static_cast<const tl::expected<T, E>&>(b);
  }
};

// The text-error form: a value or a plain text for the operator.
template <class T>
using Expected = Checked<T, std::string>;

// Shorthand for the error side: `return fail("Unsupported key: a");`
inline tl::unexpected<std::string> fail(std::string text) {
  return tl::unexpected<std::string>(std::move(text));
}

}  // namespace cuelark::base
