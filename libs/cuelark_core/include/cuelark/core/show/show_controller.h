#pragma once
// The one object that holds the running show: the resolved catalogue paths, the current show,
// the selected song and the audio thread. Operations may be called from any thread; the
// show, the selected index and the audio engine each sit under a mutex of their own, taken in
// the order audio, show, index.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "cuelark/core/result.h"
#include "cuelark/core/show.h"
#include "cuelark/core/song_book/catalog_config.h"

namespace cuelark {

struct AudioCommand;

// The success value of the controller's command operations; a failure is a CoreError.
struct ControllerOutcome {
  std::string message;  // for the page's log and the pedal's log line; empty for status
  std::string status;   // the status line at the end of the operation
  bool ok = true;

  friend bool operator==(const ControllerOutcome&, const ControllerOutcome&) = default;
};

class ShowController {
 public:
  // Locates, copies or creates "config.catalog.json" under `data_root`, resolves and creates
  // the folders, starts with the empty "Demo Show" and no song selected, and starts the audio
  // thread last, so a failed construction leaves no thread behind.
  static Result<ShowController> with_data_root(const std::filesystem::path& data_root);

  // A controller that was moved from may only be destroyed or assigned to.
  ShowController(ShowController&&) noexcept;
  ShowController& operator=(ShowController&&) noexcept;
  // Tells the audio thread to shut down without waiting for it.
  ~ShowController();

  // Fixed at construction, so it needs no lock.
  const ResolvedCatalogPaths& paths() const;

  // Installs the show, clears the selection and stops any sound; a step whose lock is
  // unusable is skipped and nothing is reported.
  void set_show(Show show);

  Result<std::string> status_line();
  Result<ControllerOutcome> status();

  // Loads the slot into the audio thread and stops any sound; never starts playback.
  Result<ControllerOutcome> open_index(std::size_t index);
  // The nearest following (preceding) song that opens; each song passed over because it could
  // not be opened gets a line "Song {position} skipped: {error}" before the usual message.
  // When none opens, the error of the first one tried, with the selection and sound unchanged.
  Result<ControllerOutcome> next();
  Result<ControllerOutcome> prev();

  Result<ControllerOutcome> play();
  Result<ControllerOutcome> pause();
  // "Play" only when the audio thread then reports sound playing, else "Pause".
  Result<ControllerOutcome> toggle_play_pause();
  Result<ControllerOutcome> stop();

  // Rebuilds the Song Book; no controller lock is held meanwhile.
  Result<ControllerOutcome> sync_catalog();
  Result<ControllerOutcome> catalog_paths_info();

  // A show of the folder's MP3 and WAV files in byte order of their paths, titled with the
  // folder's name; installed also when it has no songs.
  Result<ControllerOutcome> load_show_from_folder(const std::filesystem::path& folder);

 private:
  struct State;
  explicit ShowController(std::unique_ptr<State> state);

  // The message with the status line taken now; a failure of the status line is returned.
  Result<ControllerOutcome> with_status(std::string message);
  // open_index with `skipped` put before its message; `song_failed` tells whether a failure
  // was the song's own (its file is missing or the audio thread would not load it).
  Result<ControllerOutcome> open_slot(std::size_t index, std::string skipped, bool& song_failed);
  // Tries the slots from `from` towards `end` (exclusive) by `step`, passing over the songs
  // that cannot be opened.
  Result<ControllerOutcome> open_nearest(std::int64_t from, std::int64_t end, std::int64_t step);
  // Sends one command under the audio lock and answers with the message.
  Result<ControllerOutcome> transport(AudioCommand command, const char* message);

  // Tests reach the inner mutexes through this, to make one unusable or to look inside.
  friend struct ShowControllerTestAccess;

  std::unique_ptr<State> state_;
};

}  // namespace cuelark
