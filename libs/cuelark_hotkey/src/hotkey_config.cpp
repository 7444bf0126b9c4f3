#include "cuelark/hotkey/hotkey_config.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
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

std::string system_text(int error) {
  return std::generic_category().message(error);
}

HotkeyResult<void> write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return fail(system_text(errno));
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

// The text goes to a new file beside the target, which then takes the target's place in
// one step: a failed write (a full disk) never leaves a cut-off configuration behind.
HotkeyResult<void> replace_file(const std::filesystem::path& path, std::string_view text) {
  static std::atomic<unsigned> counter{0};
  std::filesystem::path temp = path;
  temp += fmt::format(".tmp-{}-{}", ::getpid(), counter.fetch_add(1));
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return fail(system_text(errno));
  HotkeyResult<void> written = write_all(fd, text);
  if (written && ::fsync(fd) != 0) written = fail(system_text(errno));
  if (::close(fd) != 0 && written) written = fail(system_text(errno));
  if (written && ::rename(temp.c_str(), path.c_str()) != 0) written = fail(system_text(errno));
  if (!written) ::unlink(temp.c_str());
  return written;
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
  return replace_file(path, text);
}

std::string HotkeyConfig::summary() const {
  const std::string prefix = require_modifier ? modifier_display_name(modifier) + "+" : "";
  return fmt::format("{0}{1} Previous · {0}{2} Next · {0}{3} Play/Pause · {0}{4} Stop", prefix,
                     prev_key, next_key, play_key, stop_key);
}

}  // namespace cuelark::hotkey
