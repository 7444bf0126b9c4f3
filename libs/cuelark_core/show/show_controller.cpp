// The operations of a constructed ShowController: installing a show, selecting songs,
// transport, status lines and the Song Book rebuild with its report.

#include "cuelark/core/show/show_controller.h"

#include <fmt/format.h>

#include <optional>
#include <utility>

#include "cuelark/base/text.h"
#include "cuelark/core/song_book/song_book_rebuild.h"
#include "show/folder_show.h"
#include "show/show_controller_state.h"

namespace cuelark {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLockFailed = "lock failed";
constexpr const char* kNoSetlist = "No setlist loaded yet (build live show setlist first)";
constexpr const char* kEmptySetlist =
    "Setlist is empty. Fill Show Order in Song Book.xlsx, click Build Live Show Setlist, then "
    "Start.";
constexpr const char* kLoadedHint = " · Loaded (press Play or foot pedal B)";
constexpr const char* kAlreadyLast = "Already on last song";
constexpr const char* kAlreadyFirst = "Already on first song";
constexpr const char* kSkippedLine = "Song {} skipped: {}\n";
constexpr const char* kSongBookNextStep =
    "\n\nNext: open the Excel file → fill Show Order (1, 2, 3…) → Build Live Show Setlist → "
    "Start.";
constexpr const char* kPreviousKept = "\nThe previous Song Book is kept as {}";
constexpr const char* kAudioOutputLine = "\nAudio output: {}";
constexpr const char* kMissingAudioDirs =
    "\n\nThese audio folders were not found — check config.catalog.json:";

CoreError lock_failed() {
  return CoreError::internal(kLockFailed);
}

std::string status_text(const Show& show, std::int32_t current_index) {
  const std::size_t n = show.slots.size();
  if (n == 0) return kNoSetlist;
  if (current_index < 0) return fmt::format("{} songs · show not started", n);
  const auto index = static_cast<std::size_t>(current_index);
  if (index < n) {
    return fmt::format("Now playing {}/{}: {}", index + 1, n, show.slots[index].title);
  }
  return fmt::format("{} songs · show finished", n);
}

std::string sync_message(const SyncReport& report) {
  std::string message = fmt::format("Song Book: {} songs\n{}", report.song_count,
                                    base::path_text(report.catalog_path));
  if (report.previous_copy) {
    message += fmt::format(kPreviousKept, base::path_text(*report.previous_copy));
  }
  message += kSongBookNextStep;
  if (!report.missing_dirs.empty()) {
    message += kMissingAudioDirs;
    for (const fs::path& dir : report.missing_dirs) {
      message += fmt::format("\n  - {}", base::path_text(dir));
    }
  }
  return message;
}

}  // namespace

void ShowController::set_show(Show show) {
  // Each step runs whatever the earlier ones found: a show installed under a broken index
  // lock is still better than the old one.
  if (auto guard = state_->show.lock()) **guard = std::move(show);
  if (auto guard = state_->current_index.lock()) **guard = -1;
  // A Stop that fails leaves nothing to silence: the audio thread is gone.
  if (auto guard = state_->audio.lock()) (void)(*guard)->send({AudioCommand::Stop{}});
}

Result<std::string> ShowController::status_line() {
  auto show = state_->show.lock();
  if (!show) return fail(lock_failed());
  std::int32_t index = -1;
  {
    auto current = state_->current_index.lock();
    if (!current) return fail(lock_failed());
    index = **current;
  }
  return status_text(**show, index);
}

Result<ControllerOutcome> ShowController::status() {
  return with_status({});
}

Result<ControllerOutcome> ShowController::with_status(std::string message) {
  CHECKED_ASSIGN_OR_RETURN(std::string line, status_line());
  return ControllerOutcome{.message = std::move(message), .status = std::move(line)};
}

Result<ControllerOutcome> ShowController::open_index(std::size_t index) {
  bool song_failed = false;
  return open_slot(index, {}, song_failed);
}

Result<ControllerOutcome> ShowController::open_slot(std::size_t index, std::string skipped,
                                                    bool& song_failed) {
  song_failed = false;
  ShowSlot slot;
  {
    auto show = state_->show.lock();
    if (!show) return fail(lock_failed());
    const std::size_t n = (*show)->slots.size();
    if (n == 0) return fail(CoreError::internal(kEmptySetlist));
    if (index >= n) return fail(CoreError::out_of_range(fmt::format("{} / {}", index + 1, n)));
    slot = (*show)->slots[index];
  }

  // Held to the end, so that no other command reaches the audio thread between Load and the
  // status line.
  auto audio = state_->audio.lock();
  if (!audio) return fail(lock_failed());
  std::error_code ec;
  if (!fs::is_regular_file(slot.path, ec)) {
    song_failed = true;
    return fail(CoreError::not_found(slot.path));
  }
  if (auto sent = (*audio)->send({AudioCommand::Load{slot.path}}); !sent) {
    // The audio thread keeps the song it had, still sounding if it was.
    song_failed = true;
    return fail(sent.error());
  }
  CHECKED_TRY((*audio)->send({AudioCommand::Stop{}}));

  // An unusable index lock is not reported here: the status line below fails on it.
  if (auto current = state_->current_index.lock()) **current = static_cast<std::int32_t>(index);

  skipped += fmt::format("Selected: {}{}", slot.title, kLoadedHint);
  return with_status(std::move(skipped));
}

Result<ControllerOutcome> ShowController::open_nearest(std::int64_t from, std::int64_t end,
                                                       std::int64_t step) {
  // A song that cannot be opened must not strand the rest of the show: the pedals move on to
  // the nearest one that opens and say which were passed over.
  std::string skipped;
  std::optional<CoreError> first_failure;
  for (std::int64_t index = from; index != end; index += step) {
    bool song_failed = false;
    auto opened = open_slot(static_cast<std::size_t>(index), skipped, song_failed);
    if (opened || !song_failed) return opened;
    if (!first_failure) first_failure = opened.error();
    skipped += fmt::format(kSkippedLine, index + 1, opened.error().display_text());
  }
  return fail(std::move(*first_failure));
}

Result<ControllerOutcome> ShowController::next() {
  std::size_t n = 0;
  {
    auto show = state_->show.lock();
    if (!show) return fail(lock_failed());
    n = (*show)->slots.size();
  }
  std::int32_t i = -1;
  {
    auto current = state_->current_index.lock();
    if (!current) return fail(lock_failed());
    i = **current;
  }
  const std::int64_t following = static_cast<std::int64_t>(i) + 1;
  const auto count = static_cast<std::int64_t>(n);
  if (following < count) return open_nearest(following, count, 1);
  return with_status(kAlreadyLast);
}

Result<ControllerOutcome> ShowController::prev() {
  std::int32_t i = -1;
  {
    auto current = state_->current_index.lock();
    if (!current) return fail(lock_failed());
    i = **current;
  }
  if (i > 0) return open_nearest(static_cast<std::int64_t>(i) - 1, -1, -1);
  return with_status(kAlreadyFirst);
}

Result<ControllerOutcome> ShowController::transport(AudioCommand command, const char* message) {
  auto audio = state_->audio.lock();
  if (!audio) return fail(lock_failed());
  CHECKED_TRY((*audio)->send(std::move(command)));
  return with_status(message);
}

Result<ControllerOutcome> ShowController::play() {
  return transport({AudioCommand::Play{}}, "Play");
}

Result<ControllerOutcome> ShowController::pause() {
  return transport({AudioCommand::Pause{}}, "Pause");
}

Result<ControllerOutcome> ShowController::stop() {
  return transport({AudioCommand::Stop{}}, "Stop");
}

Result<ControllerOutcome> ShowController::toggle_play_pause() {
  // Both exchanges under one hold of the audio lock: the answer must describe the state this
  // toggle left, not one another command made since.
  auto audio = state_->audio.lock();
  if (!audio) return fail(lock_failed());
  CHECKED_TRY((*audio)->send({AudioCommand::TogglePause{}}));
  const bool playing = (*audio)->is_playing().value_or(false);
  return with_status(playing ? "Play" : "Pause");
}

Result<ControllerOutcome> ShowController::sync_catalog() {
  CHECKED_ASSIGN_OR_RETURN(const SyncReport report, cuelark::sync_catalog(state_->paths));
  return with_status(sync_message(report));
}

Result<ControllerOutcome> ShowController::catalog_paths_info() {
  const ResolvedCatalogPaths& paths = state_->paths;
  std::string message = fmt::format(
      "Song Book folder: {}\nSong Book Excel: {}\nLive show setlist: {}\nConfig: {}",
      base::path_text(paths.song_book_dir), base::path_text(paths.catalog_path),
      base::path_text(paths.show_path), base::path_text(paths.data_root / kCatalogConfigFile));
  // Without it the operator would meet only "Audio thread exited" at the first Start. An
  // unusable audio lock tells nothing about the output, and the paths are still worth showing.
  if (auto audio = state_->audio.lock()) {
    if (auto reason = (*audio)->output_failure()) {
      message += fmt::format(kAudioOutputLine, *reason);
    }
  }
  return with_status(std::move(message));
}

Result<ControllerOutcome> ShowController::load_show_from_folder(const fs::path& folder) {
  CHECKED_ASSIGN_OR_RETURN(auto show, detail::read_folder_show(folder));
  std::string message = fmt::format("Loaded {} songs", show.slots.size());
  set_show(std::move(show));
  return with_status(std::move(message));
}

}  // namespace cuelark
