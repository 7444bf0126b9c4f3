#pragma once
// How much of a package the workbook reader holds at the most, whatever the file claims.

#include <cstddef>

namespace cuelark::xlsx {

// No part of a package may inflate to more than this; a bigger one is refused by name.
inline constexpr std::size_t kMaxPartBytes = std::size_t{64} << 20;
// No sheet may hold more cells with a value than this; a million is some hundred thousand rows
// of a Song Book. Where the cells lie does not matter: a range holds only its valued cells, so
// one stray value at XFD1048576 costs one cell, not the rectangle up to it.
inline constexpr std::size_t kMaxRangeCells = std::size_t{1} << 20;

}  // namespace cuelark::xlsx
