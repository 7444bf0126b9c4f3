#pragma once
// The hotkey library reports every failure as a plain text for the operator. The alias
// keeps callers independent of the expected type underneath.

#include <string>
#include <utility>

#include <tl/expected.hpp>

namespace cuelark::hotkey {

template <class T>
using HotkeyResult = tl::expected<T, std::string>;

// Shorthand for the error side: `return fail("Unsupported key: a");`
inline tl::unexpected<std::string> fail(std::string text) {
  return tl::unexpected<std::string>(std::move(text));
}

}  // namespace cuelark::hotkey
