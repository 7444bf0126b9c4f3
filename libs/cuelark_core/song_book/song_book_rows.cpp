// How a row of the Song Book becomes an entry, whatever file it comes from: headers named by
// canonical field, the rightmost column of a field winning, paths expanded, and the rows kept
// by Song ID, the last row of one winning.

#include "song_book/song_book_rows.h"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "cuelark/base/text.h"
#include "cuelark/core/song_book/catalog_config.h"

namespace cuelark {
namespace {

struct Accepted {
  std::string_view text;
  std::string_view field;
};

// Matched exactly against the key canonical_field builds, so the ASCII texts are written in their
// lower-case, underscore-joined form; several texts can name one field, e.g. "audio_path",
// "project_path" and "素材路径" all give "path".
constexpr Accepted kAcceptedHeaders[] = {
    {"song_id", "song_id"},
    {"歌曲ID", "song_id"},
    {"title", "title"},
    {"歌名", "title"},
    {"title_en", "title_en"},
    {"英文名", "title_en"},
    {"audio_path", "path"},
    {"project_path", "path"},
    {"素材路径", "path"},
    {"Logic工程路径", "path"},
    {"bpm", "bpm"},
    {"key", "key"},
    {"调", "key"},
    {"show_order", "show_order"},
    {"演出序号", "show_order"},
    {"notes", "notes"},
    {"备注", "notes"},
};

// Any byte of 0x80 or above, such as part of a UTF-8 Chinese character, sends a header down the
// non-ASCII path, so a mixed header like "Title 歌名" keeps its case and brackets.
bool is_ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Lower-case, no brackets, words joined by "_": "Title (EN)" gives "title_en".
std::string canonical_ascii(std::string_view text) {
  std::string out;
  // A run of white space becomes one "_" only when text came before it and more follows, so
  // leading and trailing spaces add nothing. Trace for "Title (EN)": "title", the space sets the
  // gap, "(" is dropped, "e" gives "title_e", and the result is "title_en".
  bool pending_gap = false;
  for (const char c : base::ascii_lower(text)) {
    if (c == '(' || c == ')') continue;
    if (is_ascii_space(c)) {
      pending_gap = !out.empty();
      continue;
    }
    if (pending_gap) out += '_';
    pending_gap = false;
    out += c;
  }
  return out;
}

// A leading "~" (or several) is the home folder, whatever follows it.
std::filesystem::path expand_song_path(std::string text) {
  // Without a leading "~", the text is the path as written, relative or absolute.
  if (!text.starts_with('~')) return text;
  std::string_view rest = text;
  while (rest.starts_with('~')) rest.remove_prefix(1);
  while (rest.starts_with('/')) rest.remove_prefix(1);
  // Slashes after the tildes are dropped so the join adds exactly one: "~/Music/a.mp3" with home
  // "/Users/x" gives "/Users/x/Music/a.mp3".
  const std::string home = home_folder();
  // With no home folder, the rest stands as a relative path, e.g. "Music/a.mp3".
  if (home.empty()) return std::string(rest);
  return home + (base::ends_with(home, "/") ? "" : "/") + std::string(rest);
}

}  // namespace

// A name not among kCanonicalFields gives nothing, so set ignores it, take returns an empty text
// and get returns the absent value.
std::optional<std::size_t> RowFields::index_of(std::string_view name) {
  for (std::size_t i = 0; i < kCanonicalFields.size(); ++i) {
    if (kCanonicalFields[i] == name) return i;
  }
  return std::nullopt;
}

void RowFields::set(std::string_view name, std::string text) {
  if (const auto index = index_of(name)) texts_[*index] = std::move(text);
}

std::string RowFields::take(std::string_view name) {
  const auto index = index_of(name);
  return index ? take(*index) : std::string();
}

const std::optional<std::string>& RowFields::get(std::string_view name) const {
  // Static so the returned reference stays valid after the call.
  static const std::optional<std::string> kAbsent;
  const auto index = index_of(name);
  return index ? texts_[*index] : kAbsent;
}

std::optional<std::string> canonical_field(std::string_view header) {
  const std::string_view trimmed = base::trim_white_space(header);
  std::string key;
  if (is_ascii(trimmed)) {
    key = canonical_ascii(trimmed);
  } else {
    // Chinese headers keep their case and brackets; only plain spaces go.
    for (const char c : trimmed) {
      if (c != ' ') key += c;
    }
  }
  for (const Accepted& accepted : kAcceptedHeaders) {
    if (accepted.text == key) return std::string(accepted.field);
  }
  return std::nullopt;
}

Result<std::optional<SongEntry>> entry_from_map(const RowFields& fields) {
  // entry_from_fields moves the texts out, so it works on a copy and leaves `fields` as it was.
  RowFields copy = fields;
  return detail::entry_from_fields(copy);
}

namespace detail {

namespace {

// A field's position, settled when compiling: every row asks for all eight.
consteval std::size_t field(std::string_view name) {
  // Being consteval, reaching the throw stops compilation, so a misspelt field name cannot reach
  // run time.
  for (std::size_t i = 0; i < kCanonicalFields.size(); ++i) {
    if (kCanonicalFields[i] == name) return i;
  }
  throw "not a canonical field";
}

}  // namespace

Result<std::optional<SongEntry>> entry_from_fields(RowFields& fields) {
  std::string song_id = fields.take(field("song_id"));
  // A row with no Song ID, or one starting with "#", is skipped without error, as is a row with no
  // path.
  if (song_id.empty() || song_id.starts_with('#')) return std::nullopt;
  std::string path_text = fields.take(field("path"));
  if (path_text.empty()) return std::nullopt;

  std::filesystem::path path = expand_song_path(std::move(path_text));
  // A Logic project fails the reading of this row with an error rather than skipping it.
  if (path_extension(path.native()) == "logicx") {
    return fail(CoreError::internal(fmt::format(
        "'{}' is a Logic project — booth edition supports MP3/WAV only", base::path_text(path))));
  }
  std::string title = fields.take(field("title"));
  // An empty title falls back to the Song ID.
  if (title.empty()) title = song_id;
  return SongEntry{
      .song_id = std::move(song_id),
      .title = std::move(title),
      .title_en = fields.take(field("title_en")),
      .path = std::move(path),
      .bpm = fields.take(field("bpm")),
      .key = fields.take(field("key")),
      .show_order = fields.take(field("show_order")),
      .notes = fields.take(field("notes")),
  };
}

// Traces: "a/b.tar.gz/" gives "gz"; ".bashrc" gives nothing; "a." gives an empty extension, not
// nothing.
std::optional<std::string_view> path_extension(std::string_view path) {
  while (path.ends_with('/')) path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name == "..") return std::nullopt;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string_view extension = name.substr(dot + 1);
  if (!base::is_valid_utf8(extension)) return std::nullopt;
  return extension;
}

std::optional<CatalogForm> catalog_form(const std::filesystem::path& path) {
  const auto extension = path_extension(path.native());
  // Case is ignored, so "Book.XLSX" is a workbook; a path with no extension gets an empty kind and
  // so no form.
  const std::string kind = extension ? base::ascii_lower(*extension) : std::string();
  if (kind == "xlsx" || kind == "xlsm") return CatalogForm::workbook;
  if (kind == "csv") return CatalogForm::csv;
  return std::nullopt;
}

// `header_at(k)` gives the column and text of the k-th of `count` headers, left to right.
void CatalogRows::name_columns(std::size_t count, auto&& header_at) {
  // Headers come left to right, so a later header of the same field overwrites the earlier column,
  // leaving the rightmost.
  std::array<std::optional<std::size_t>, kCanonicalFields.size()> rightmost;
  for (std::size_t k = 0; k < count; ++k) {
    const auto [column, text] = header_at(k);
    if (const auto field = canonical_field(text)) rightmost[*RowFields::index_of(*field)] = column;
  }
  for (std::size_t field = 0; field < rightmost.size(); ++field) {
    if (rightmost[field]) columns_.push_back({*rightmost[field], field});
  }
  // Sorted by column so that add asks for the texts left to right.
  std::sort(columns_.begin(), columns_.end(),
            [](const FieldColumn& a, const FieldColumn& b) { return a.column < b.column; });
}

CatalogRows::CatalogRows(const std::vector<std::string>& headers) {
  // Here each header's column is its position in the list.
  name_columns(headers.size(), [&](std::size_t k) {
    return std::pair<std::size_t, std::string_view>(k, headers[k]);
  });
}

CatalogRows::CatalogRows(const std::vector<HeaderAt>& headers) {
  name_columns(headers.size(), [&](std::size_t k) {
    return std::pair<std::size_t, std::string_view>(headers[k].column, headers[k].text);
  });
}

std::vector<std::size_t> CatalogRows::columns() const {
  std::vector<std::size_t> columns;
  for (const FieldColumn& named : columns_) columns.push_back(named.column);
  return columns;
}

// True only when some header named the field; an unknown name never matches.
bool CatalogRows::has_field(std::string_view name) const {
  const auto wanted = RowFields::index_of(name);
  return std::any_of(columns_.begin(), columns_.end(),
                     [&](const FieldColumn& named) { return named.field == wanted; });
}

Result<void> CatalogRows::add(RowFields& fields) {
  auto entry = entry_from_fields(fields);
  if (!entry) return fail(std::move(entry.error()));
  // A skipped row adds nothing. insert_or_assign lets a later row with the same Song ID replace
  // the earlier one. The ID is copied before the entry is moved, so the key does not depend on the
  // order in which the two arguments are evaluated.
  if (*entry) {
    std::string song_id = (*entry)->song_id;
    catalog_.insert_or_assign(std::move(song_id), std::move(**entry));
  }
  return {};
}

}  // namespace detail
}  // namespace cuelark
