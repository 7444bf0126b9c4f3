#pragma once
// A value or an error that the caller must look at, for every library of the tree. Every
// operation that can fail returns one of these: the compiler refuses a call whose result is
// dropped, so a failure can never pass unseen. A deliberate drop is written out as a cast to
// void with a comment saying why. It knows nothing of the application that uses it.

#include <concepts>
#include <type_traits>
#include <utility>

#include <tl/expected.hpp>

namespace checked {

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

}  // namespace checked

// "If it failed, return its error", as statements, in a function whose result takes that
// error. Both evaluate the expression once.
//
//   CHECKED_TRY(writer.save());                        // the value, if any, is not wanted
//   CHECKED_ASSIGN_OR_RETURN(auto line, status_line());  // the value, moved out
#define CHECKED_CONCAT_INNER(a, b) a##b                  // NOLINT(cppcoreguidelines-macro-usage)
#define CHECKED_CONCAT(a, b) CHECKED_CONCAT_INNER(a, b)  // NOLINT(cppcoreguidelines-macro-usage)

// NOLINTNEXTLINE(cppcoreguidelines-macro-usage): returns from the caller
#define CHECKED_TRY(...)                                                           \
  do {                                                                             \
    auto&& checked_try_result = (__VA_ARGS__);                                     \
    if (!checked_try_result) {                                                     \
      return ::tl::unexpected(                                                     \
          std::forward<decltype(checked_try_result)>(checked_try_result).error()); \
    }                                                                              \
  } while (false)

// `lhs` is a declaration or an assignable name; it is left in the caller's scope.
// NOLINTNEXTLINE(cppcoreguidelines-macro-usage): returns from the caller
#define CHECKED_ASSIGN_OR_RETURN(lhs, ...) \
  CHECKED_ASSIGN_OR_RETURN_IMPL(CHECKED_CONCAT(checked_value_, __LINE__), lhs, __VA_ARGS__)
// NOLINTNEXTLINE(cppcoreguidelines-macro-usage): returns from the caller
#define CHECKED_ASSIGN_OR_RETURN_IMPL(held, lhs, ...)                             \
  auto&& held = (__VA_ARGS__);                                                    \
  if (!held) return ::tl::unexpected(std::forward<decltype(held)>(held).error()); \
  lhs = *std::forward<decltype(held)>(held)
