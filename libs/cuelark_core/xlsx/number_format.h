#pragma once
// Whether a number format shows a date, a time or a duration: such cells hold day counts.

#include <string_view>

namespace cuelark::xlsx::detail {

// The built-in formats, by id, that show dates, times or durations.
bool is_builtin_date_format(unsigned id);

// Whether a custom format code shows a date, time or duration: a d, m, y, h or s outside
// quoted text, escapes and bracketed colours, locales and conditions, or an elapsed-time
// bracket such as [h] or [mm].
bool is_date_format_code(std::string_view code);

}  // namespace cuelark::xlsx::detail
