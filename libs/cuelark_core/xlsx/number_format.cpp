#include "xlsx/number_format.h"

namespace cuelark::xlsx::detail {
namespace {

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

bool is_date_letter(char c) {
  c = lower(c);
  return c == 'd' || c == 'm' || c == 'y' || c == 'h' || c == 's';
}

// "[h]", "[mm]", "[ss]" and the like: elapsed time, a duration.
bool is_elapsed_bracket(std::string_view inside) {
  if (inside.empty()) return false;
  const char first = lower(inside.front());
  if (first != 'h' && first != 'm' && first != 's') return false;
  for (char c : inside) {
    if (lower(c) != first) return false;
  }
  return true;
}

}  // namespace

bool is_builtin_date_format(unsigned id) {
  // 14-22 and 45-47 everywhere; 27-36 and 50-58 are the East Asian dates and times.
  return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
         (id >= 50 && id <= 58);
}

bool is_date_format_code(std::string_view code) {
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '"') {
      const std::size_t close = code.find('"', i + 1);
      if (close == std::string_view::npos) return false;
      i = close;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i;  // an escaped character, a padding width or a fill character
    } else if (c == '[') {
      const std::size_t close = code.find(']', i + 1);
      if (close == std::string_view::npos) return false;
      if (is_elapsed_bracket(code.substr(i + 1, close - i - 1))) return true;
      i = close;
    } else if (is_date_letter(c)) {
      return true;
    }
  }
  return false;
}

}  // namespace cuelark::xlsx::detail
