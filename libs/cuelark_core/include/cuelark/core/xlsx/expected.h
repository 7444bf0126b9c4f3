#pragma once
// The workbook reader's result: a value, or the text that says what is wrong with the file.

#include <string>

#include <tl/expected.hpp>

namespace cuelark::xlsx {

template <class T>
using Expected = tl::expected<T, std::string>;

}  // namespace cuelark::xlsx
