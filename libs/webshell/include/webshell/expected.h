#pragma once
// A value or an error that the caller must look at: the compiler refuses a call whose result
// is dropped. A deliberate drop is a cast to void with a comment saying why.

#include <string>

#include "checked/checked.h"

namespace webshell {

// tl::expected marked must-use, the one type the whole tree uses; it converts both ways with
// tl::expected.
template <class T, class E = std::string>
using Expected = checked::Checked<T, E>;

}  // namespace webshell
