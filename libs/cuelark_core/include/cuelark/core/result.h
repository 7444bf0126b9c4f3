#pragma once
// Every core operation returns a value or a CoreError, which the caller must look at: the
// compiler refuses a dropped result (see cuelark/base/expected.h for how a deliberate drop reads).

#include "cuelark/base/expected.h"
#include "cuelark/core/core_error.h"

namespace cuelark {

template <class T>
using Result = base::Checked<T, CoreError>;

// Shorthand for the error side of a Result: `return fail(CoreError::io(...));`
inline tl::unexpected<CoreError> fail(CoreError error) {
  return tl::unexpected<CoreError>(std::move(error));
}

}  // namespace cuelark
