#include "cuelark/hotkey/hotkey_config.h"

#include <array>
#include <system_error>

#include <fmt/format.h>

#include "cuelark/base/files.h"
#include "cuelark/base/strict_json.h"
#include "cuelark/base/text.h"

namespace cuelark::hotkey {
namespace {

using Field = base::JsonFieldSpec<HotkeyConfig>;

// The file's keys, in declaration order: the order of the array form and of the saved file.
const std::array<Field, 10> kFields{{
    {"enabled", &HotkeyConfig::enabled},
    {"prev_key", &HotkeyConfig::prev_key},
    {"next_key", &HotkeyConfig::next_key},
    {"play_key", &HotkeyConfig::play_key},
    {"stop_key", &HotkeyConfig::stop_key},
    {"require_modifier", &HotkeyConfig::require_modifier},
    {"modifier", &HotkeyConfig::modifier},
    {"debounce_ms", &HotkeyConfig::debounce_ms},
    {"swallow_keys", &HotkeyConfig::swallow_keys},
    {"debug", &HotkeyConfig::debug},
}};
const base::JsonRecordSpec<HotkeyConfig> kRecord{"HotkeyConfig", kFields};

// Named by the key a Linux keyboard has for it: the names that register as Option hold Alt,
// those that register as Command hold Super. The file keeps the names as written.
// This table and pedal_modifiers (key_combination.cpp) read the same names but must differ:
// the pedal line shows "Ctrl" where a combination's own text says "Control", and shows a
// name it does not know as written (lower-cased), so the operator sees the typo, while the
// registration falls back to Alt for it.
std::string modifier_display_name(const std::string& modifier) {
  std::string lower = base::to_lower_full(modifier);
  if (lower == "option" || lower == "alt" || lower == "command") return "Alt";
  if (lower == "ctrl" || lower == "control") return "Ctrl";
  if (lower == "shift") return "Shift";
  if (lower == "win" || lower == "super" || lower == "windows") return "Super";
  return lower;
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

base::Expected<HotkeyConfig> HotkeyConfig::load(const std::filesystem::path& path) {
  base::Expected<std::string> text = base::read_utf8_file(path);
  if (!text) return base::fail(std::move(text.error()));
  return base::read_strict_json(*text, kRecord, defaults());
}

base::Expected<void> HotkeyConfig::save(const std::filesystem::path& path) const {
  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return base::fail(ec.message());
  }
  base::Expected<std::string> text = base::write_indented_json(kRecord, *this);
  if (!text) return base::fail(std::move(text.error()));
  // Through a new file that takes the old one's place: a write cut short (a full disk)
  // never leaves a broken configuration that would then fail at every start. Where the folder
  // takes no new file, the file is written in place rather than the operator's keys lost.
  return base::replace_file(path, *text);
}

std::string HotkeyConfig::summary() const {
  const std::string prefix = require_modifier ? modifier_display_name(modifier) + "+" : "";
  return fmt::format("{0}{1} Previous · {0}{2} Next · {0}{3} Play/Pause · {0}{4} Stop", prefix,
                     prev_key, next_key, play_key, stop_key);
}

}  // namespace cuelark::hotkey
