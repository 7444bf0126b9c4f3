/*
 * Builds the live show from the Song Book. It picks rows whose Show Order starts with a number,
 * orders them by that number and then by Song ID, and checks each one for an existing, MP3/WAV,
 * playable file. It then writes the result as a dated setlist workbook. `build_show_from_catalog`
 * runs these steps in order and stops at the first that fails, while `checked_slots` gathers every
 * song's problem into one message before failing.
 */
#include "cuelark/core/song_book/setlist_builder.h"

#include <algorithm>
#include <ctime>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "cuelark/base/env.h"
#include "cuelark/base/text.h"
#include "cuelark/core/audio/file_probe.h"
#include "cuelark/core/song_book/song_book_reader.h"
#include "cuelark/core/xlsx/xlsx_writer.h"
#include "parent_folder.h"

namespace cuelark {
namespace {

constexpr std::string_view kNoShowOrder =
    "No Show Order values in the Song Book.\nOpen catalogs/Song Book.xlsx, fill Show Order "
    "with 1, 2, 3\u2026, then click Build Live Show Setlist.";
constexpr std::string_view kValidationFailed = "Setlist validation failed:";
constexpr std::string_view kProblemSeparator = "\n  - ";

// One Song Book row chosen for the show, with the number read from its Show Order.
struct MarkedSong {
  SongEntry entry;
  std::uint32_t order = 0;
};

bool setlist_order(const MarkedSong& a, const MarkedSong& b) {
  if (a.order != b.order) {
    return a.order < b.order;
  }
  // Equal Show Orders fall back to Song ID, so two rows both marked "2" come out in Song ID order
  // whatever order the catalog gives.
  return a.entry.song_id < b.entry.song_id;  // char_traits<char> compares bytes unsigned
}

std::vector<MarkedSong> marked_songs(const Catalog& catalog) {
  std::vector<MarkedSong> marked;
  for (const auto& [song_id, entry] : catalog) {
    // Rows whose trimmed Show Order does not begin with a digit are left out of the show.
    if (auto order = show_order_number(entry.show_order)) {
      marked.push_back({entry, *order});
    }
  }
  std::stable_sort(marked.begin(), marked.end(), setlist_order);
  return marked;
}

std::string local_date_text() {
  const std::tm local = base::local_time(std::time(nullptr));
  char text[32];
  // strftime returns 0 when the text does not fit, which would give an empty string; a
  // ten-character YYYY-MM-DD date fits 32 bytes.
  const size_t length = std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return {text, length};
}

// Why the audio thread would refuse the file, found the way it recognises one: opened and its
// header probed, then let go. A song that builds but cannot load would stop the show at the Next
// before it, with the songs after it out of reach.
std::optional<std::string> unplayable_reason(const std::filesystem::path& path) {
  auto refusal = audio::probe_audio_file(path);
  if (!refusal) return std::nullopt;
  // Only an open failure gets a prefix; a refusal of the header passes its reason on unchanged.
  if (refusal->stage == audio::FileRefusal::Stage::Open) {
    return fmt::format("cannot open the file: {}", refusal->reason);
  }
  return std::move(refusal->reason);
}

// Every song is checked, so the operator sees all problems of the setlist at once.
Result<std::vector<ShowSlot>> checked_slots(const std::vector<MarkedSong>& marked) {
  std::vector<ShowSlot> slots;
  std::string problems;
  // Position counts every marked song, failed or not, so slot and problem numbers follow the
  // ranking: the third marked song is Song 3 even when Song 2 fails.
  std::uint32_t position = 0;
  for (const MarkedSong& song : marked) {
    ++position;
    const std::string path = base::path_text(song.entry.path);
    std::error_code ec;
    const auto format = audio_file_format(path);
    // Existence is checked before the ending, so a missing file is reported as missing even if its
    // name is not MP3/WAV. A status error through `ec` also counts as missing.
    if (!std::filesystem::is_regular_file(song.entry.path, ec)) {
      problems += fmt::format("{}Song {} file missing: {}", kProblemSeparator, position, path);
    } else if (!format) {
      problems += fmt::format("{}Song {} is not MP3/WAV: {}", kProblemSeparator, position, path);
    } else if (auto reason = unplayable_reason(song.entry.path)) {
      problems += fmt::format("{}Song {} cannot be played: {}: {}", kProblemSeparator, position,
                              path, *reason);
    } else {
      slots.push_back({song.entry.song_id, song.entry.title, path, position, *format});
    }
  }
  if (!problems.empty()) {
    // Any single problem fails the whole setlist. Two bad songs give the heading followed by two
    // indented dash lines, one per song.
    return fail(CoreError::internal(fmt::format("{}{}", kValidationFailed, problems)));
  }
  return slots;
}

}  // namespace

std::optional<std::uint32_t> show_order_number(std::string_view show_order) {
  const std::string_view text = base::trim_white_space(show_order);
  // The value is 64-bit, so exceeding UINT32_MAX is caught before it can overflow: "4294967296" is
  // refused at its last digit.
  std::uint64_t value = 0;
  size_t digits = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      // Reading stops at the first non-digit, so "12a" gives 12, "3. Opener" gives 3 and "007"
      // gives 7.
      break;
    }
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > UINT32_MAX) {
      return std::nullopt;
    }
    ++digits;
  }
  if (digits == 0) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

Result<Show> build_show_from_catalog(const ResolvedCatalogPaths& paths) {
  auto catalog = load_catalog(paths.catalog_path);
  if (!catalog) {
    return fail(catalog.error());
  }
  const std::vector<MarkedSong> marked = marked_songs(*catalog);
  if (marked.empty()) {
    return fail(CoreError::internal(std::string(kNoShowOrder)));
  }
  // The date is read once, so the show's title and the sheet's date cell always agree.
  const std::string date = local_date_text();
  auto slots = checked_slots(marked);
  if (!slots) {
    return fail(slots.error());
  }
  Show show{fmt::format("Show_{}", date), std::move(*slots)};
  // The workbook is written only after every song has passed, so a failed check leaves the show
  // file as it was.
  if (auto written = write_show_xlsx(paths.show_path, show, date); !written) {
    return fail(written.error());
  }
  return show;
}

Result<void> write_show_xlsx(const std::filesystem::path& show_path, const Show& show,
                             std::string_view date) {
  using detail::CellStyle;
  if (auto folder = detail::create_parent_folder(show_path); !folder) {
    return folder;
  }
  auto writer = detail::XlsxWriter::create(show_path);
  if (!writer) {
    return fail(writer.error());
  }
  if (auto sheet = writer->add_sheet("Setlist"); !sheet) {
    return sheet;
  }

  struct Cell {
    std::uint32_t row;
    std::uint16_t column;
    CellStyle style;
    std::string text;
  };
  // Rows are numbered from 0: rows 2 and 3 stay blank, the table header is row 4, and songs start
  // at row 5.
  const Cell heading[] = {
      {0, 0, CellStyle::Plain, "Show Name"},
      {0, 1, CellStyle::Plain, show.title},
      {1, 0, CellStyle::Plain, "Show Date"},
      {1, 1, CellStyle::Plain, std::string(date)},
      {4, 0, CellStyle::Bold, "#"},
      {4, 1, CellStyle::Bold, "Song ID"},
      {4, 2, CellStyle::Bold, "Title (optional)"},
      {4, 3, CellStyle::Bold, "Notes"},
  };
  for (const Cell& cell : heading) {
    if (auto written = writer->write_text(cell.row, cell.column, cell.text, cell.style); !written) {
      return written;
    }
  }
  std::uint32_t row = 5;
  for (const ShowSlot& slot : show.slots) {
    // Only the number and the Song ID are written; the Title and Notes columns stay empty for the
    // operator.
    if (auto written = writer->write_number(row, 0, slot.number); !written) {
      return written;
    }
    if (auto written = writer->write_text(row, 1, slot.song_id); !written) {
      return written;
    }
    ++row;
  }
  return writer->save();
}

}  // namespace cuelark
