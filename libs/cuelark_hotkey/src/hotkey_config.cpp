#include "cuelark/hotkey/hotkey_config.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cuelark/base/text.h"

namespace cuelark::hotkey {
namespace {

std::string json_string(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string json_bool(bool value) {
  return value ? "true" : "false";
}

std::string modifier_display_name(const std::string& modifier) {
  std::string lower = base::to_lower_full(modifier);
  if (lower == "alt") return "Alt";
  if (lower == "option") return "Option";
  if (lower == "ctrl" || lower == "control") return "Ctrl";
  if (lower == "shift") return "Shift";
  if (lower == "win" || lower == "super" || lower == "windows") return "Win";
  return lower;
}

HotkeyResult<void> write_whole_file(const std::filesystem::path& path, std::string_view text) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return fail(std::strerror(errno));
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  const int write_errno = errno;
  if (std::fclose(file) != 0 && written) return fail(std::strerror(errno));
  if (!written) return fail(std::strerror(write_errno));
  return {};
}

}  // namespace

std::string default_stop() {
  return "3";
}
std::string default_modifier() {
  return "option";
}

HotkeyConfig HotkeyConfig::defaults() {
  return HotkeyConfig{};
}

HotkeyResult<void> HotkeyConfig::save(const std::filesystem::path& path) const {
  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return fail(ec.message());
  }
  const std::string text = fmt::format(
      "{{\n"
      "  \"enabled\": {},\n"
      "  \"prev_key\": {},\n"
      "  \"next_key\": {},\n"
      "  \"play_key\": {},\n"
      "  \"stop_key\": {},\n"
      "  \"require_modifier\": {},\n"
      "  \"modifier\": {},\n"
      "  \"debounce_ms\": {},\n"
      "  \"swallow_keys\": {},\n"
      "  \"debug\": {}\n"
      "}}",
      json_bool(enabled), json_string(prev_key), json_string(next_key), json_string(play_key),
      json_string(stop_key), json_bool(require_modifier), json_string(modifier), debounce_ms,
      json_bool(swallow_keys), json_bool(debug));
  return write_whole_file(path, text);
}

std::string HotkeyConfig::summary() const {
  const std::string prefix = require_modifier ? modifier_display_name(modifier) + "+" : "";
  return fmt::format("{0}{1} Previous · {0}{2} Next · {0}{3} Play/Pause · {0}{4} Stop", prefix,
                     prev_key, next_key, play_key, stop_key);
}

}  // namespace cuelark::hotkey
