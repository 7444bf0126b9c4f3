#pragma once
// A value or an error that the caller must look at. Every operation that can fail returns one
// of these: the compiler refuses a call whose result is dropped, so a failure can never pass
// unseen. A deliberate drop is written out as a cast to void with a comment saying why.

#include <string>
#include <utility>

#include <tl/expected.hpp>

#include "checked/checked.h"

namespace cuelark::base {

// The tree's must-use result; see checked/checked.h.
template <class T, class E>
using Checked = checked::Checked<T, E>;

// The text-error form: a value or a plain text for the operator.
template <class T>
using Expected = Checked<T, std::string>;

// Shorthand for the error side: `return fail("Unsupported key: a");`
inline tl::unexpected<std::string> fail(std::string text) {
  return tl::unexpected<std::string>(std::move(text));
}

}  // namespace cuelark::base
