#pragma once
// Every core operation returns a value or a CoreError. The alias keeps callers independent
// of the expected type underneath, so it can become std::expected without touching them.

#include <tl/expected.hpp>

#include "cuelark/core/core_error.h"

namespace cuelark {

template <class T>
using Result = tl::expected<T, CoreError>;

// Shorthand for the error side of a Result: `return fail(CoreError::io(...));`
inline tl::unexpected<CoreError> fail(CoreError error) {
  return tl::unexpected<CoreError>(std::move(error));
}

}  // namespace cuelark
