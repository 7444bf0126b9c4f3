#include "cuelark/core/song_book/song_book_rebuild.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "cuelark/base/text.h"
#include "cuelark/core/song_book/song_book_reader.h"
#include "cuelark/core/xlsx/xlsx_writer.h"
#include "parent_folder.h"
#include "song_book/folder_scan.h"
#include "song_book/previous_copy.h"
#include "song_book/song_book_rows.h"

namespace cuelark {
namespace fs = std::filesystem;
namespace {

constexpr std::uint32_t kMaxIdDigits = 65535;
constexpr const char* kNoSongIdHeader =
    "No Song ID column found in the header row (the first row of the first sheet that holds a "
    "value).\nMove the header row to the top of the sheet, then Build Song Book again.";
constexpr std::array<std::string_view, 8> kHeader = {"Song ID", "Title", "Title (EN)", "Audio Path",
                                                     "BPM",     "Key",   "Show Order", "Notes"};

// Written in the form the reader will read it in: CSV for a ".csv" name, else a workbook.
bool names_csv(const fs::path& path) {
  return detail::catalog_form(path) == detail::CatalogForm::csv;
}

// The previous Song Book's entries, found by the file they name or by their title. Where
// several entries share a key the smallest Song ID wins, so the choice does not depend on
// the catalogue's order.
class PreviousRows {
 public:
  // The keys point into `catalog`, which must outlive the look-up.
  PreviousRows(const Catalog& catalog, const std::vector<detail::ScannedFile>& files,
               detail::CanonicalPaths& canonical) {
    // A path text that is the canonical path of a file found just now resolves to itself,
    // so the common case, a row the last rebuild wrote, needs no file-system call.
    std::unordered_set<std::string_view> found;
    found.reserve(files.size());
    by_identity_.reserve(catalog.size());
    by_title_.reserve(catalog.size());
    for (const auto& file : files) {
      found.insert(file.identity_key);
    }
    for (const auto& [song_id, entry] : catalog) {
      std::string_view identity = entry.path.native();
      if (!found.contains(identity)) {
        identity = resolved_.emplace_back(base::path_text(canonical.of(entry.path)));
      }
      keep(by_identity_, identity, entry);
      keep(by_title_, entry.title, entry);
    }
  }

  const SongEntry* match(const detail::ScannedFile& file, std::string_view stem) const {
    if (auto it = by_identity_.find(file.identity_key); it != by_identity_.end()) {
      return it->second;
    }
    if (auto it = by_title_.find(stem); it != by_title_.end()) {
      return it->second;
    }
    return nullptr;
  }

 private:
  using Index = std::unordered_map<std::string_view, const SongEntry*>;
  static void keep(Index& index, std::string_view key, const SongEntry& entry) {
    auto [it, inserted] = index.try_emplace(key, &entry);
    if (!inserted && entry.song_id < it->second->song_id) {
      it->second = &entry;
    }
  }
  std::deque<std::string> resolved_;  // identity texts that are not an entry's own path
  Index by_identity_;
  Index by_title_;
};

CoreError unreadable_song_book(const fs::path& catalog_path, const CoreError& reason) {
  return CoreError::internal(fmt::format("Cannot read existing Song Book {}:\n{}",
                                         base::path_text(catalog_path), reason.display_text()));
}

// The previous Song Book, or nothing when there is none to replace.
Result<std::optional<Catalog>> previous_song_book(const fs::path& catalog_path) {
  std::error_code ec;
  if (!fs::is_regular_file(catalog_path, ec)) {
    return std::optional<Catalog>();
  }
  bool song_id_header = false;
  auto catalog = load_catalog(catalog_path, song_id_header);
  if (!catalog) {
    return fail(unreadable_song_book(catalog_path, catalog.error()));
  }
  // Read without its header, the operator's rows look like none at all, and the rebuild
  // would write over every title, Show Order and note they hold.
  if (!song_id_header) {
    return fail(unreadable_song_book(catalog_path, CoreError::internal(kNoSongIdHeader)));
  }
  return std::optional<Catalog>(std::move(*catalog));
}

std::vector<CatalogRow> catalog_rows(const std::vector<detail::ScannedFile>& files,
                                     const PreviousRows& previous,
                                     const ResolvedCatalogPaths& paths) {
  std::vector<CatalogRow> rows;
  rows.reserve(files.size());
  size_t position = 0;
  for (const detail::ScannedFile& file : files) {
    ++position;
    std::string stem = base::path_text(file.path.stem());
    CatalogRow row;
    row.song_id = fmt::format("{}{:0>{}}", paths.id_prefix, position, paths.id_digits);
    if (const SongEntry* match = previous.match(file, stem)) {
      row.title = match->title;
      row.title_en = match->title_en;
      row.bpm = match->bpm;
      row.key = match->key;
      row.show_order = match->show_order;
      row.notes = match->notes;
    }
    if (row.title.empty()) {
      row.title = std::move(stem);
    }
    row.path = file.path;
    rows.push_back(std::move(row));
  }
  return rows;
}

// The row's cells without copying them; the path cell is given as text.
std::array<const std::string*, 8> cells_of(const CatalogRow& row, const std::string& path_cell) {
  return {&row.song_id, &row.title, &row.title_en,   &path_cell,
          &row.bpm,     &row.key,   &row.show_order, &row.notes};
}

// `previous`, when given, holds the Song Book's old file from just before the new one replaces
// it, so a workbook the writer refuses costs no copy.
Result<void> write_song_book(const fs::path& catalog_path, const std::vector<CatalogRow>& rows,
                             detail::PreviousCopy* previous) {
  using detail::CellStyle;
  CHECKED_TRY(detail::create_parent_folder(catalog_path));
  CHECKED_ASSIGN_OR_RETURN(auto writer, detail::XlsxWriter::create(catalog_path));
  CHECKED_TRY(writer.add_sheet("Song Book"));
  for (std::size_t column = 0; column < kHeader.size(); ++column) {
    CHECKED_TRY(writer.write_text(0, static_cast<std::uint16_t>(column),
                                  std::string(kHeader[column]), CellStyle::Bold));
  }
  std::uint32_t row_index = 1;
  for (const CatalogRow& row : rows) {
    const std::string path_cell = base::path_text(row.path);
    const auto cells = cells_of(row, path_cell);
    for (std::size_t column = 0; column < cells.size(); ++column) {
      CHECKED_TRY(writer.write_text(row_index, static_cast<std::uint16_t>(column), *cells[column]));
    }
    ++row_index;
  }
  if (previous) {
    CHECKED_TRY(previous->hold());
  }
  CHECKED_TRY(writer.save());
  return previous ? previous->commit() : Result<void>();
}

}  // namespace

std::array<std::string, 8> CatalogRow::to_row() const {
  const std::string path_cell = base::path_text(path);
  std::array<std::string, 8> texts;
  const auto cells = cells_of(*this, path_cell);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    texts[i] = *cells[i];
  }
  return texts;
}

Result<SyncReport> sync_catalog(const ResolvedCatalogPaths& paths) {
  if (names_csv(paths.catalog_path)) {
    return fail(CoreError::internal(fmt::format(
        "The Song Book rebuild writes XLSX only, and {} is a CSV path.\nSet catalog_file in "
        "config.catalog.json to an .xlsx file.",
        base::path_text(paths.catalog_path))));
  }
  detail::CanonicalPaths canonical;
  auto files = detail::scan_audio_folders(paths.audio_dirs, paths.dedupe_by_title, canonical);
  if (!files.empty() && paths.id_digits > kMaxIdDigits) {
    return fail(CoreError::internal(
        fmt::format("id_digits {} exceeds the limit of {} for Song ID numbers.\nSet a smaller "
                    "id_digits in config.catalog.json.",
                    paths.id_digits, kMaxIdDigits)));
  }
  detail::sort_natural(files);

  CHECKED_ASSIGN_OR_RETURN(const auto catalog, previous_song_book(paths.catalog_path));
  const Catalog empty;
  const PreviousRows previous(catalog ? *catalog : empty, files, canonical);
  const std::vector<CatalogRow> rows = catalog_rows(files, previous, paths);

  std::optional<detail::PreviousCopy> previous_copy;
  if (catalog) {
    previous_copy.emplace(paths.catalog_path, detail::previous_copy_path(paths.catalog_path));
  }
  CHECKED_TRY(write_song_book(paths.catalog_path, rows, previous_copy ? &*previous_copy : nullptr));

  SyncReport report{paths.catalog_path, {}, {}, rows.size(), std::nullopt};
  if (previous_copy) {
    report.previous_copy = previous_copy->path();
  }
  for (const fs::path& dir : paths.audio_dirs) {
    std::error_code ec;
    (fs::is_directory(dir, ec) ? report.found_dirs : report.missing_dirs).push_back(dir);
  }
  return report;
}

}  // namespace cuelark
