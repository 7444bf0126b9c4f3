/*
 * Builds a Show straight from one folder. Its entries are listed and sorted by path, and each
 * regular MP3 or WAV file becomes a slot titled by its stem; the show is named after the folder's
 * final name.
 */
#include "show/folder_show.h"

#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

#include "cuelark/base/text.h"

namespace cuelark::detail {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUnnamedFolderShow = "Live Show";

// Entries that cannot be read are skipped; listing stops where the folder stops answering.
Result<std::vector<fs::path>> list_entries(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return fail(CoreError::io(ec.message()));
  std::vector<fs::path> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) entries.push_back(it->path());
  return entries;
}

// A failed status check counts as not a regular file. The one path text serves both the format
// check and the slot's path.
std::optional<ShowSlot> slot_for(const fs::path& entry, std::uint32_t number) {
  std::error_code ec;
  if (!fs::is_regular_file(entry, ec)) return std::nullopt;
  std::string text = base::path_text(entry);
  const auto format = audio_file_format(text);
  if (!format) return std::nullopt;
  return ShowSlot{.song_id = {},
                  .title = base::path_text(entry.stem()),
                  .path = std::move(text),
                  .number = number,
                  .format = *format};
}

}  // namespace

std::optional<fs::path> final_name(const fs::path& path) {
  std::optional<fs::path> last;
  // relative_path drops any root, so a root alone gives no parts; a trailing slash shows up as an
  // empty part.
  for (const fs::path& part : path.relative_path()) {
    if (part.empty() || part == ".") continue;
    last = part;
  }
  if (!last || *last == "..") return std::nullopt;
  return last;
}

Result<Show> read_folder_show(const fs::path& folder) {
  auto entries = list_entries(folder);
  if (!entries) return fail(entries.error());
  // path's ordering compares part by part, each part byte by byte.
  std::sort(entries->begin(), entries->end());

  Show show;
  const auto name = final_name(folder);
  show.title = name ? base::path_text(*name) : kUnnamedFolderShow;
  for (const fs::path& entry : *entries) {
    // Numbers follow the slots already kept, so skipped entries leave no gaps: with a.mp3, b.txt
    // and c.wav, c.wav gets 2.
    const auto number = static_cast<std::uint32_t>(show.slots.size() + 1);
    if (auto slot = slot_for(entry, number)) show.slots.push_back(std::move(*slot));
  }
  return show;
}

}  // namespace cuelark::detail
