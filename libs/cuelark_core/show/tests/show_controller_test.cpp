/*
 * Drives a ShowController through its public commands and checks both the returned outcome and,
 * through ShowControllerTestAccess, the inner state: the installed show, the current index and
 * whether the audio thread is playing. Each test gets a fixture with its own home, data and
 * working folders, three 20-second WAV files, and a controller already started on the isolated
 * data folder. Selection commands load a song and stop the sound, while transport commands act on
 * the loaded song and answer with the unchanged status line. Later tests spoil song files, hold
 * disk reads, make one inner lock unusable or run commands from several threads, to pin down which
 * state survives each failure.
 */
#include "cuelark/core/show/show_controller.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "cuelark/testing/held_reads_fs.h"
#include "show/folder_show.h"
#include "show/tests/show_controller_test_support.h"

namespace cuelark {
namespace {

namespace fs = std::filesystem;
using testing::IsolatedPlaces;
using testing::TempDir;
using testing::write_file;
using testing::write_wav;
using Access = ShowControllerTestAccess;

// Status when the installed show has no slots: seen on a new controller and after loading an empty
// folder.
constexpr const char* kNoSetlist = "No setlist loaded yet (build live show setlist first)";
// Status of a three-slot show before any selection. The count matches both three_songs() and the
// three audio files in the folder test.
constexpr const char* kNotStarted = "3 songs · show not started";

// Message of a successful selection. The position and title appear separately in the outcome's
// status as "Now playing i/n: title".
std::string selected(const std::string& title) {
  return "Selected: " + title + " · Loaded (press Play or foot pedal B)";
}

// The song_id is "T00" followed by the number, so 1 gives "T001" but 10 would give "T0010". The
// format is always Wav, whatever the file actually holds.
ShowSlot slot(std::string title, const fs::path& path, std::uint32_t number) {
  return ShowSlot{.song_id = "T00" + std::to_string(number),
                  .title = std::move(title),
                  .path = path.string(),
                  .number = number,
                  .format = AudioFileFormat::Wav};
}

// Members are built in declaration order, so HOME and the working folder are redirected before the
// controller resolves its paths. The constructor body then writes the three files into songs.
class ShowControllerTest : public ::testing::Test {
 protected:
  ShowControllerTest() {
    // Long enough that a song never runs out while a test looks at it.
    for (const char* name : {"One", "Two", "Three"})
      write_wav(songs / (std::string(name) + ".wav"), 20);
  }

  // Writes its files afresh, so each use starts with all five playable.
  Show five_songs() const {
    // Each call rewrites all five files, which undoes any file spoiled by an earlier loop pass
    // that used the same names.
    Show show{.title = "Five", .slots = {}};
    for (std::uint32_t n = 1; n <= 5; ++n) {
      const std::string title = "Song " + std::to_string(n);
      write_wav(songs / (title + ".wav"), 20);
      show.slots.push_back(slot(title, songs / (title + ".wav"), n));
    }
    return show;
  }

  // Writes no files. It relies on One, Two and Three from the constructor, so a test that removes
  // one of them must not expect it back.
  Show three_songs() const {
    return Show{.title = "Tonight",
                .slots = {slot("One", songs / "One.wav", 1), slot("Two", songs / "Two.wav", 2),
                          slot("Three", songs / "Three.wav", 3)}};
  }

  IsolatedPlaces places;
  TempDir songs;
  // start_controller throws if the controller cannot be built, which fails the test before its
  // body runs.
  ShowController controller = testing::start_controller(places.data.path());
};

// With nothing to step through, next and prev still succeed with a message, but open_index(0) is
// an internal error.
TEST_F(ShowControllerTest, NewControllerHasNoSetlist) {
  EXPECT_EQ(controller.status(), (ControllerOutcome{.message = "", .status = kNoSetlist}));
  EXPECT_EQ(controller.next().value().message, "Already on last song");
  EXPECT_EQ(controller.prev().value().message, "Already on first song");
  EXPECT_EQ(controller.open_index(0).error(),
            CoreError::internal("Setlist is empty. Fill Show Order in Song Book.xlsx, click Build "
                                "Live Show Setlist, then Start."));
  // The title comes from a copy taken under the show lock.
  EXPECT_EQ(Access::show(controller).title, "Demo Show");
}

TEST_F(ShowControllerTest, WalksThroughAThreeSongShow) {
  controller.set_show(three_songs());
  // An installed show with no selection reports its size and "not started".
  EXPECT_EQ(controller.status_line(), kNotStarted);

  EXPECT_EQ(controller.next(),
            (ControllerOutcome{.message = selected("One"), .status = "Now playing 1/3: One"}));
  ASSERT_TRUE(controller.play());
  // Nothing reaches the audio thread: the song goes on sounding.
  EXPECT_EQ(controller.prev(), (ControllerOutcome{.message = "Already on first song",
                                                  .status = "Now playing 1/3: One"}));
  // prev on the first song sends nothing to the audio thread, so the sound from play continues.
  EXPECT_TRUE(Access::is_playing(controller));

  // Selecting only loads: the sound stops and waits for Play.
  EXPECT_EQ(controller.next().value().status, "Now playing 2/3: Two");
  // Selecting Two loaded it and stopped One, so nothing plays until Play.
  EXPECT_FALSE(Access::is_playing(controller));
  EXPECT_EQ(controller.next().value().message, selected("Three"));
  // At the last song, next succeeds and leaves both the selection and its status as they were.
  EXPECT_EQ(controller.next(), (ControllerOutcome{.message = "Already on last song",
                                                  .status = "Now playing 3/3: Three"}));
  EXPECT_EQ(controller.prev().value().status, "Now playing 2/3: Two");
  EXPECT_EQ(controller.open_index(0).value().status, "Now playing 1/3: One");

  // Index 3 equals the slot count, one past the last slot, and the status line reports the show as
  // finished instead of naming a slot.
  Access::set_current_index(controller, 3);
  EXPECT_EQ(controller.status_line(), "3 songs · show finished");
}

TEST_F(ShowControllerTest, FailedSelectionKeepsTheSelectionAndTheSound) {
  controller.set_show(three_songs());
  ASSERT_TRUE(controller.open_index(0));
  ASSERT_TRUE(controller.play());

  // The text is the 1-based position asked for over the slot count: index 5 becomes 6, and the
  // show has 3 slots.
  EXPECT_EQ(controller.open_index(5).error(), CoreError::out_of_range("6 / 3"));

  fs::remove(songs / "Two.wav");
  // The not-found error carries the path exactly as stored in the slot.
  EXPECT_EQ(controller.open_index(1).error(), CoreError::not_found((songs / "Two.wav").string()));

  write_file(songs / "Three.wav", "not audio at all");
  const auto undecodable = controller.open_index(2);
  ASSERT_FALSE(undecodable);
  EXPECT_EQ(undecodable.error().kind(), CoreError::Kind::Audio);
  // Only the prefix is checked, because the decoder's own detail text follows it.
  EXPECT_TRUE(undecodable.error().display_text().starts_with("Audio: Audio: Cannot decode audio: "))
      << undecodable.error().display_text();

  // None of the three failures moved the selection or stopped One.
  EXPECT_EQ(controller.status_line(), "Now playing 1/3: One");
  EXPECT_TRUE(Access::is_playing(controller));
}

TEST_F(ShowControllerTest, NextAndPreviousPassOverASongThatCannotBeOpened) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> spoil;
    std::string error_start;
  };
  // The third slot (index 2) in both cases, between the start at Song 2 and the landing at Song 4.
  const fs::path third = songs / "Song 3.wav";
  const Case cases[] = {
      {"removed", [](const fs::path& file) { fs::remove(file); }, "Not found: " + third.string()},
      {"damaged", [](const fs::path& file) { write_file(file, "not audio at all"); },
       "Audio: Audio: Cannot decode audio: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // five_songs() rewrites Song 3, so the second case starts with an undamaged file again.
    controller.set_show(five_songs());
    ASSERT_TRUE(controller.open_index(1));
    ASSERT_TRUE(controller.play());
    c.spoil(third);

    const auto forward = controller.next();
    ASSERT_TRUE(forward) << forward.error().display_text();
    // The first line of the message reports the skipped song; the text after the newline is the
    // usual selection message.
    const std::string skip_line = forward->message.substr(0, forward->message.find('\n'));
    EXPECT_TRUE(skip_line.starts_with("Song 3 skipped: " + c.error_start)) << skip_line;
    // From index 1, next tries index 2, fails on the spoiled file, and lands on index 3 (Song 4).
    EXPECT_EQ(*forward, (ControllerOutcome{.message = skip_line + "\n" + selected("Song 4"),
                                           .status = "Now playing 4/5: Song 4"}));
    // Landing on Song 4 loaded it, so the sound from Song 2 stopped.
    EXPECT_FALSE(Access::is_playing(controller));

    const auto back = controller.prev();
    // From index 3, prev tries Song 3 again, reports the same skip line, and lands on Song 2.
    EXPECT_EQ(back, (ControllerOutcome{.message = skip_line + "\n" + selected("Song 2"),
                                       .status = "Now playing 2/5: Song 2"}));

    // Asked for by its position, the song is not passed over.
    const auto chosen = controller.open_index(2);
    // open_index reports the failure and leaves the selection on Song 2.
    ASSERT_FALSE(chosen);
    EXPECT_TRUE(chosen.error().display_text().starts_with(c.error_start));
    EXPECT_EQ(controller.status_line(), "Now playing 2/5: Song 2");
  }
}

// With Song 3 (index 2) playing, every other song is missing or undecodable, so next and prev each
// run out of songs to try.
TEST_F(ShowControllerTest, WhenNoSongOpensTheFirstErrorIsReturnedAndTheSongPlaysOn) {
  controller.set_show(five_songs());
  ASSERT_TRUE(controller.open_index(2));
  ASSERT_TRUE(controller.play());
  for (const char* gone : {"Song 1", "Song 2", "Song 4"}) {
    fs::remove(songs / (std::string(gone) + ".wav"));
  }
  write_file(songs / "Song 5.wav", "not audio at all");

  // next tries Song 4 (missing) and then Song 5 (undecodable), and returns the first failure, Song
  // 4's not-found, rather than the last.
  EXPECT_EQ(controller.next().error(), CoreError::not_found((songs / "Song 4.wav").string()));
  // prev tries Song 2 and then Song 1, and returns Song 2's error.
  EXPECT_EQ(controller.prev().error(), CoreError::not_found((songs / "Song 2.wav").string()));
  // After both exhausted searches, the selection is unchanged and the sound continues.
  EXPECT_EQ(controller.status_line(), "Now playing 3/5: Song 3");
  EXPECT_TRUE(Access::is_playing(controller));
}

TEST_F(ShowControllerTest, TransportAnswersWithTheStatusLine) {
  controller.set_show(three_songs());
  // Before any selection, play and toggle fail on the audio side because no track is loaded.
  EXPECT_EQ(controller.play().error().display_text(), "Audio: Audio: No track loaded yet");
  EXPECT_EQ(controller.toggle_play_pause().error().display_text(),
            "Audio: Audio: No track loaded yet");
  ASSERT_TRUE(controller.open_index(1));

  struct Case {
    const char* name;
    std::function<Result<ControllerOutcome>()> operation;
    const char* message;
    bool playing_after;
  };
  // The cases run in order on one controller, each starting from the state the previous one left.
  // A toggle after stop plays rather than staying stopped.
  const Case cases[] = {
      {"play", [&] { return controller.play(); }, "Play", true},
      {"pause", [&] { return controller.pause(); }, "Pause", false},
      {"toggle resumes", [&] { return controller.toggle_play_pause(); }, "Play", true},
      {"toggle pauses", [&] { return controller.toggle_play_pause(); }, "Pause", false},
      {"toggle again", [&] { return controller.toggle_play_pause(); }, "Play", true},
      {"stop", [&] { return controller.stop(); }, "Stop", false},
      {"toggle after stop plays", [&] { return controller.toggle_play_pause(); }, "Play", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.operation(),
              (ControllerOutcome{.message = c.message, .status = "Now playing 2/3: Two"}));
    EXPECT_EQ(Access::is_playing(controller), c.playing_after);
  }
}

TEST_F(ShowControllerTest, ToggleAfterTheSongRanOutPlaysItAgain) {
  // A 0.05-second clip, so it ends on its own within a short wait.
  write_wav(songs / "Blip.wav", 0.05);
  controller.set_show(Show{.title = "Short", .slots = {slot("Blip", songs / "Blip.wav", 1)}});
  ASSERT_TRUE(controller.open_index(0));
  ASSERT_TRUE(controller.play());
  // Polls until the audio thread itself reports that the clip has run out.
  ASSERT_TRUE(testing::eventually([&] { return !Access::is_playing(controller); }));

  // A toggle on a song that has run out starts it again instead of failing.
  EXPECT_EQ(controller.toggle_play_pause(),
            (ControllerOutcome{.message = "Play", .status = "Now playing 1/1: Blip"}));
}

TEST_F(ShowControllerTest, InstallingAShowStopsTheSound) {
  controller.set_show(three_songs());
  ASSERT_TRUE(controller.open_index(2));
  ASSERT_TRUE(controller.play());

  // Installing a show, even the same one, stops the sound and clears the selection.
  controller.set_show(three_songs());
  EXPECT_FALSE(Access::is_playing(controller));
  EXPECT_EQ(controller.status_line(), kNotStarted);
}

TEST_F(ShowControllerTest, StopAnswersWhileTheSongsReadsAreHeld) {
  TempDir place;
  // Songs are reached through disk.path(), whose reads the test can hold and release.
  testing::HeldReadsFs disk(place / "songs", place / "slow");
  // Longer than the output decodes ahead, so it still reads its file while it plays.
  write_wav(place / "songs" / "Long.wav", 30);
  controller.set_show(Show{.title = "Slow", .slots = {slot("Long", disk.path("Long.wav"), 1)}});
  ASSERT_TRUE(controller.next());
  ASSERT_TRUE(controller.play());

  // Reads are held only once playback has started, and the wait makes sure the audio thread is
  // blocked inside a read before Stop is sent.
  disk.hold_reads();
  ASSERT_TRUE(disk.wait_for_a_held_read());
  // Stop runs on its own thread so that a hang shows up as a timeout instead of blocking the test.
  auto stopped = std::async(std::launch::async, [&] { return controller.stop(); });
  const bool answered = stopped.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  if (!answered) disk.let_reads_go();  // so that the waiting Stop, and the test, can end
  ASSERT_TRUE(answered) << "Stop waited for the held read";
  EXPECT_EQ(stopped.get(),
            (ControllerOutcome{.message = "Stop", .status = "Now playing 1/1: Long"}));
  EXPECT_FALSE(Access::is_playing(controller));  // still held: the audio thread answers
  // Releases the held read so the audio thread is not left blocked when the test ends.
  disk.let_reads_go();
}

TEST_F(ShowControllerTest, LoadsAShowFromAFolder) {
  TempDir parent;
  const fs::path folder = parent / "Friday Set";
  // Only names ending in .wav or .mp3, in any letter case, count: notes.txt is left out.
  for (const char* name : {"b.mp3", "A.WAV", "c.Mp3", "notes.txt"}) write_file(folder / name, "x");
  // A folder named d.mp3 and a link to a file that does not exist are also left out.
  fs::create_directories(folder / "d.mp3");
  fs::create_symlink(folder / "gone.wav", folder / "broken.wav");

  EXPECT_EQ(controller.load_show_from_folder(folder),
            (ControllerOutcome{.message = "Loaded 3 songs", .status = kNotStarted}));
  // The title is the folder name. Songs are sorted without regard to case (A, b, c), numbered from
  // 1, titled without their extension, and given an empty song_id and a format taken from the
  // extension.
  const Show expected{.title = "Friday Set",
                      .slots = {{"", "A", (folder / "A.WAV").string(), 1, AudioFileFormat::Wav},
                                {"", "b", (folder / "b.mp3").string(), 2, AudioFileFormat::Mp3},
                                {"", "c", (folder / "c.Mp3").string(), 3, AudioFileFormat::Mp3}}};
  EXPECT_EQ(Access::show(controller), expected);
}

TEST_F(ShowControllerTest, FolderShowTitlesAndOrder) {
  TempDir folder;
  for (const char* name : {"10 Song.mp3", "2 Song.mp3", ".mp3", "Live.v2.wav", "\xff.wav"}) {
    write_file(folder / name, "x");
  }
  const auto show = detail::read_folder_show(folder.path());
  ASSERT_TRUE(show);
  std::vector<std::string> titles;
  for (const ShowSlot& s : show->slots) titles.push_back(s.title);
  // The order is by character, not by number, so "10 Song" comes before "2 Song". A file named
  // only ".mp3" keeps that whole name as its title, and "Live.v2" loses only its last extension.
  EXPECT_EQ(titles,
            (std::vector<std::string>{".mp3", "10 Song", "2 Song", "Live.v2", "\xEF\xBF\xBD"}));
  EXPECT_EQ(show->slots.back().path, (folder.path() / "\xEF\xBF\xBD.wav").string());

  struct Case {
    const char* path;
    const char* title;
  };
  // A trailing slash or a final "." is ignored when finding the name. The root, a path ending in
  // "..", and "." on its own have no name.
  const Case cases[] = {
      {"/srv/Set 1", "Set 1"}, {"/srv/Set 1/", "Set 1"}, {"/srv/Set 1/.", "Set 1"},
      {"Set 1", "Set 1"},      {"/", nullptr},           {"/srv/..", nullptr},
      {".", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto name = detail::final_name(c.path);
    EXPECT_EQ(name.has_value(), c.title != nullptr);
    if (name && c.title) {
      EXPECT_EQ(name->string(), c.title);
    }
  }
  // Loading the root folder succeeds and falls back to the title "Live Show".
  ASSERT_TRUE(controller.load_show_from_folder("/"));
  EXPECT_EQ(Access::show(controller).title, "Live Show");
}

TEST_F(ShowControllerTest, EmptyOrMissingFolder) {
  TempDir empty;
  controller.set_show(three_songs());
  const auto missing = controller.load_show_from_folder(empty / "nowhere");
  ASSERT_FALSE(missing);
  // A missing folder is an Io error and leaves the installed three-song show in place.
  EXPECT_EQ(missing.error().kind(), CoreError::Kind::Io);
  EXPECT_EQ(controller.status_line(), kNotStarted);

  // An empty folder is not an error: it installs a show with no slots.
  EXPECT_EQ(controller.load_show_from_folder(empty.path()),
            (ControllerOutcome{.message = "Loaded 0 songs", .status = kNoSetlist}));
}

TEST_F(ShowControllerTest, CatalogPathsInfo) {
  const ResolvedCatalogPaths& paths = controller.paths();
  // Resolved under the Desktop of the isolated HOME. Only the config file lives under the data
  // root.
  const std::string book = (places.home / "Desktop/Song Book").string();
  EXPECT_EQ(
      controller.catalog_paths_info(),
      (ControllerOutcome{.message = "Song Book folder: " + book + "\nSong Book Excel: " + book +
                                    "/catalogs/Song Book.xlsx\nLive show setlist: " + book +
                                    "/setlists/Live Show.xlsx\nConfig: " +
                                    (paths.data_root / "config.catalog.json").string(),
                         .status = kNoSetlist}));
}

TEST_F(ShowControllerTest, SongBookReport) {
  const std::string next_step =
      "\n\nNext: open the Excel file → fill Show Order (1, 2, 3…) → Build Live Show Setlist → "
      "Start.";
  const fs::path book = places.home / "Desktop/Song Book";
  // The first sync writes a new, empty Song Book.
  EXPECT_EQ(controller.sync_catalog(),
            (ControllerOutcome{.message = "Song Book: 0 songs\n" +
                                          (book / "catalogs/Song Book.xlsx").string() + next_step,
                               .status = kNoSetlist}));
  // A second sync keeps the earlier book beside the new one as "Song Book.previous.xlsx".
  EXPECT_EQ(controller.sync_catalog().value().message,
            "Song Book: 0 songs\n" + (book / "catalogs/Song Book.xlsx").string() +
                "\nThe previous Song Book is kept as " +
                (book / "catalogs/Song Book.previous.xlsx").string() + next_step);

  TempDir data;
  // A plain file where a folder is expected, so nothing under blocker/ can exist as a folder.
  write_file(places.work / "blocker", "a file where folders were expected");
  const fs::path music = places.work / "music";
  const fs::path missing_a = places.work / "blocker/a";
  const fs::path missing_b = places.work / "blocker/b";
  write_file(data / "config.catalog.json",
             "{\"audio_dirs\": [\"" + music.string() + "\", \"" + missing_a.string() + "\", \"" +
                 missing_b.string() +
                 "\"], \"catalog_file\": \"book.xlsx\", \"show_file\": \"show.xlsx\"}");
  // A second controller on its own data root, reading the config written above.
  ShowController with_missing = testing::start_controller(data.path());
  // Written after the controller starts, so it shows that sync_catalog scans the folders when it
  // is called.
  write_wav(music / "Song.wav", 0.1);
  // The relative catalog_file is placed in the first audio folder, and the missing folders are
  // listed after the next step in their config order.
  EXPECT_EQ(with_missing.sync_catalog(),
            (ControllerOutcome{.message = "Song Book: 1 songs\n" + (music / "book.xlsx").string() +
                                          next_step +
                                          "\n\nThese audio folders were not found — check "
                                          "config.catalog.json:\n  - " +
                                          missing_a.string() + "\n  - " + missing_b.string(),
                               .status = kNoSetlist}));
}

TEST_F(ShowControllerTest, UnusableLocksAnswerLockFailed) {
  struct Operation {
    const char* name;
    std::function<Result<ControllerOutcome>(ShowController&)> run;
    // Which unusable lock makes it fail; every other one leaves it working.
    bool needs_audio, needs_show, needs_index;
  };
  const fs::path folder = songs.path();
  const Operation operations[] = {
      {"status", [](ShowController& c) { return c.status(); }, false, true, true},
      {"open_index", [](ShowController& c) { return c.open_index(0); }, true, true, true},
      {"next", [](ShowController& c) { return c.next(); }, true, true, true},
      {"prev", [](ShowController& c) { return c.prev(); }, true, true, true},
      {"play", [](ShowController& c) { return c.play(); }, true, true, true},
      {"pause", [](ShowController& c) { return c.pause(); }, true, true, true},
      {"toggle", [](ShowController& c) { return c.toggle_play_pause(); }, true, true, true},
      {"stop", [](ShowController& c) { return c.stop(); }, true, true, true},
      {"sync_catalog", [](ShowController& c) { return c.sync_catalog(); }, false, true, true},
      {"catalog_paths_info", [](ShowController& c) { return c.catalog_paths_info(); }, false, true,
       true},
      {"load_show_from_folder", [&](ShowController& c) { return c.load_show_from_folder(folder); },
       false, true, true},
  };
  struct Case {
    const char* name;
    Access::Lock lock;
  };
  const Case cases[] = {
      {"audio", Access::Lock::Audio}, {"show", Access::Lock::Show}, {"index", Access::Lock::Index}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh controller for each case, because a lock made unusable stays unusable.
    ShowController poisoned = testing::start_controller(places.data.path());
    poisoned.set_show(three_songs());
    // Song 2 selected, so that prev and next both go through open_index.
    ASSERT_TRUE(poisoned.open_index(1));
    Access::make_unusable(poisoned, c.lock);

    for (const Operation& op : operations) {
      SCOPED_TRACE(op.name);
      // An operation fails exactly when it needs the lock that was made unusable. Per the table,
      // every operation needs the show and index locks, while status, the catalog operations and
      // folder loading do not need the audio lock.
      const bool fails = (c.lock == Access::Lock::Audio && op.needs_audio) ||
                         (c.lock == Access::Lock::Show && op.needs_show) ||
                         (c.lock == Access::Lock::Index && op.needs_index);
      const auto result = op.run(poisoned);
      if (fails) {
        EXPECT_EQ(result, fail(CoreError::internal("lock failed")));
      } else {
        EXPECT_TRUE(result) << result.error().display_text();
      }
    }
    // status_line needs the show and index locks but not the audio lock, so only a broken audio
    // lock leaves it a value.
    EXPECT_EQ(poisoned.status_line().has_value(), c.lock == Access::Lock::Audio);

    // set_show reports nothing and still does the steps whose locks work.
    poisoned.set_show(Show{.title = "After", .slots = {}});
    // The title can be read back only while the show lock works.
    if (c.lock != Access::Lock::Show) {
      EXPECT_EQ(Access::show(poisoned).title, "After");
    }
  }
}

TEST_F(ShowControllerTest, UnusableIndexLockStillLoadsTheSong) {
  controller.set_show(three_songs());
  Access::make_unusable(controller, Access::Lock::Index);
  // Selection needs the index lock, so it fails with the lock error.
  EXPECT_EQ(controller.open_index(0), fail(CoreError::internal("lock failed")));
  // Play reaches the audio thread before its status line fails on the same lock.
  EXPECT_EQ(controller.play(), fail(CoreError::internal("lock failed")));
  // The failed status line did not undo the play command already sent.
  EXPECT_TRUE(Access::is_playing(controller));
}

// Every operation from several threads at once: the inner locks keep each field whole and
// never deadlock. Results may differ from run to run, but no lock becomes unusable.
TEST_F(ShowControllerTest, CommandsFromSeveralThreads) {
  controller.set_show(three_songs());
  TempDir folder;
  write_wav(folder / "Solo.wav", 60);

  // Only lock failures count. Audio, out-of-range and empty-setlist errors are expected results of
  // the random interleaving.
  std::atomic<int> lock_failures{0};
  auto worker = [&](int seed) {
    for (int round = 0; round < 40; ++round) {
      // Starts from status() so that case 7, where set_show returns nothing, still leaves a result
      // to check.
      Result<ControllerOutcome> result = controller.status();
      // Seeds 0, 2, 4 and 6 start each thread at a different operation, and over 40 rounds every
      // thread reaches all nine operations.
      switch ((seed + round) % 9) {
        case 0:
          result = controller.next();
          break;
        case 1:
          result = controller.prev();
          break;
        case 2:
          result = controller.play();
          break;
        case 3:
          result = controller.toggle_play_pause();
          break;
        case 4:
          result = controller.pause();
          break;
        case 5:
          result = controller.stop();
          break;
        case 6:
          // round % 4 gives indexes 0 to 3. Index 3 is past the end of the three-song show, and
          // indexes 1 to 3 are past the end of the one-song folder show.
          result = controller.open_index(static_cast<std::size_t>(round % 4));
          break;
        case 7:
          controller.set_show(three_songs());
          break;
        case 8:
          // Installs a one-song show from the folder, racing with the set_show calls of other
          // threads.
          result = controller.load_show_from_folder(folder.path());
          break;
      }
      if (!result && result.error() == CoreError::internal("lock failed")) ++lock_failures;
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(4);
  for (int seed = 0; seed < 4; ++seed) threads.emplace_back(worker, seed * 2);
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(lock_failures.load(), 0);
  // Installs a known show again so that the final checks do not depend on how the threads
  // interleaved.
  controller.set_show(three_songs());
  EXPECT_EQ(controller.status_line(), kNotStarted);
  EXPECT_EQ(controller.next().value().status, "Now playing 1/3: One");
}

}  // namespace
}  // namespace cuelark
