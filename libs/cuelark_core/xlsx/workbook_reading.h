#pragma once
// What the workbook reader's files share, in the order a sheet is read: the package's index of
// sheets and parts, the shared strings and the date styles, then the worksheet's cells gathered
// into its used range.

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "cuelark/base/expected.h"
#include "cuelark/core/xlsx/workbook_reader.h"
#include "xlsx/cell_reference.h"
#include "xlsx/xml_part.h"
#include "xlsx/xml_stream.h"

namespace cuelark::xlsx::detail {

class ZipPackage;

// Inline: a sheet asks it of every styled cell.
inline std::optional<unsigned> parse_unsigned(std::string_view text) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// ---- The package (package_index.cpp) ----------------------------------------------------

// What opening a package learns once: the sheets and the parts they share.
struct PackageIndex {
  std::vector<std::string> sheet_names;
  std::vector<std::string> sheet_parts;  // empty where the workbook's relationships lack one
  std::string relationships_part;
  std::string shared_strings_part;
  std::string styles_part;
};

base::Expected<PackageIndex> read_index(const ZipPackage& zip);

// ---- Shared strings (shared_strings.cpp) ------------------------------------------------

// The texts of the shared strings, one after another in one buffer: a Song Book names tens of
// thousands of them, and a string of its own for each would cost more than the text.
class SharedStringTable {
 public:
  std::size_t size() const { return ends_.size(); }
  std::string_view operator[](std::size_t index) const {
    const std::size_t start = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(texts_).substr(start, ends_[index] - start);
  }
  void add(std::string_view text) {
    texts_ += text;
    ends_.push_back(texts_.size());
  }
  void shrink_to_fit() {
    texts_.shrink_to_fit();
    ends_.shrink_to_fit();
  }

 private:
  std::string texts_;
  std::vector<std::size_t> ends_;
};

// How a sheet's big parts are walked: streamed, or parsed whole into a tree (what the
// streamed walk falls back on for a part expat refuses, and what it is checked against).
enum class Walk { Streamed, Tree };

// The shared strings part `name` into `table`, which is empty when the workbook names no such
// part or the package lacks it.
base::Expected<void> read_shared_string_table(const ZipPackage& zip, const std::string& name,
                                              Walk walk, SharedStringTable& table);

// The workbook's shared strings. Most are one run of plain text, seen where the parsed part
// holds it; the rest (rich runs, escapes) are built once and kept beside it. A Song Book names
// tens of thousands of them: copying each into a string of its own cost more than parsing.
struct SharedStrings {
  std::unique_ptr<XmlPart> xml;  // only its text is kept once the strings are found
  std::deque<std::string> built;
  std::vector<std::string_view> strings;
};

// Empty when the workbook names no such part or the package lacks it.
base::Expected<SharedStrings> read_shared_strings(const ZipPackage& zip, const std::string& name);

// Plain text, or the runs of a rich text; phonetic runs (<rPh>) are readings, not text.
std::string rich_text(const pugi::xml_node& node);

// The text of a plain or rich text when it is one piece of character data with nothing to
// undo in it; nothing when it has to be built.
std::optional<std::string_view> single_text_piece(const pugi::xml_node& node);

// ---- Styles (date_styles.cpp) -----------------------------------------------------------

// For every cell format (the `s` of a cell), whether it shows a date, time or duration.
base::Expected<std::vector<bool>> read_date_styles(const ZipPackage& zip, const std::string& name);

// ---- The used range (used_range.cpp) ----------------------------------------------------

// Builds the used range while the sheet is read. Spreadsheet programs write the cells in
// order, row by row, and then they are the range as they come; cells out of order (which the
// format allows) are put in order once the sheet is read, a later cell at a place replacing an
// earlier one. The sheet's `dimension` is not trusted for the range: only the valued cells
// are, so a styled cell or a wrong claim changes nothing.
class RangeBuilder {
 public:
  // Inline: it runs for every valued cell of the sheet.
  void add(CellPosition position, const Cell& cell) {
    if (cells_.empty()) {
      top_left_ = bottom_right_ = position;
    } else {
      const HeldCell& last = cells_.back();
      if (position.row < last.row || (position.row == last.row && position.column <= last.column))
        in_order_ = false;
      top_left_.row = std::min(top_left_.row, position.row);
      top_left_.column = std::min(top_left_.column, position.column);
      bottom_right_.row = std::max(bottom_right_.row, position.row);
      bottom_right_.column = std::max(bottom_right_.column, position.column);
    }
    cells_.push_back({position.row, position.column, cell});
  }

  std::size_t size() const { return cells_.size(); }

  UsedRange finish(std::shared_ptr<const void> texts);
  // The range's rows, in order, each cell at its place in the sheet.
  void hand_rows(SheetRows& rows);

 private:
  void put_in_order();

  std::vector<HeldCell> cells_;  // places absolute in the sheet until `finish`
  CellPosition top_left_;
  CellPosition bottom_right_;
  bool in_order_ = true;
};

// Hands a sheet's rows on as they come while its valued cells come in order, holding one row
// and the texts built for it (`built`, the sheet's own: a writer that puts every text in the
// sheet would otherwise have them all held to the end). Once a cell comes before the one ahead
// of it, it keeps nothing more: the sheet is then read again into a RangeBuilder, which puts
// the cells in order as the range has them.
class RowStreamer {
 public:
  RowStreamer(SheetRows& rows, std::deque<std::string>& built) : rows_(rows), built_(built) {}

  // Inline: it runs for every valued cell of the sheet.
  void add(CellPosition position, const Cell& cell) {
    ++count_;
    if (!in_order_) return;
    if (!row_.empty()) {
      const HeldCell& last = row_.back();
      if (position.row < last.row || (position.row == last.row && position.column <= last.column)) {
        in_order_ = false;
        row_.clear();
        return;
      }
      if (position.row != last.row) {
        rows_.row(row_);
        row_.clear();
        release_texts(cell);
      }
    }
    row_.push_back({position.row, position.column, cell});
  }

  std::size_t size() const { return count_; }
  bool in_order() const { return in_order_; }
  // The last row, once the sheet is read in order.
  void finish() {
    if (in_order_ && !row_.empty()) rows_.row(row_);
    row_.clear();
  }

 private:
  // The texts built for the rows handed on, all but the one `next` (already met) views.
  void release_texts(const Cell& next) {
    const bool next_built = !built_.empty() && next.text.data() == built_.back().data();
    const std::size_t kept = next_built ? 1 : 0;
    while (built_.size() > kept) built_.pop_front();
  }

  SheetRows& rows_;
  std::deque<std::string>& built_;
  std::vector<HeldCell> row_;  // places absolute in the sheet
  std::size_t count_ = 0;      // every valued cell met, as the range would hold them
  bool in_order_ = true;
};

// ---- The worksheet's cells (sheet_cells.cpp) --------------------------------------------

struct SheetContext {
  std::string_view part;
  const SharedStringTable& shared_strings;
  const std::vector<bool>& date_styles;
  std::deque<std::string>& built;  // texts that are no single piece of the sheet's own text
};

// Every valued cell of the parsed worksheet, into `range`.
base::Expected<void> read_worksheet(const XmlPart& xml, const SheetContext& sheet,
                                    RangeBuilder& range);

// A cell as the stream met it: its type and style, and the character data of its first <v>
// and its first <is> where it has them.
struct StreamedCell {
  std::string_view type;
  std::string_view style;
  const CollectedText* v = nullptr;
  const CollectedText* is = nullptr;
};

// The cell's value, as `read_worksheet` reads the same cell.
base::Expected<void> read_streamed_cell(const StreamedCell& streamed, CellPosition position,
                                        const SheetContext& sheet, Cell& cell);

// Every valued cell of the worksheet part, streamed into `range`; NeedsTheTree when the part
// must be read as a tree instead (`range` then holds nothing to keep).
base::Expected<StreamedPart> stream_worksheet(const ZipPackage& zip, const SheetContext& sheet,
                                              RangeBuilder& range);
// The same, each row handed on as it comes while the cells come in order.
base::Expected<StreamedPart> stream_worksheet(const ZipPackage& zip, const SheetContext& sheet,
                                              RowStreamer& rows);

// ---- One sheet (workbook_reader.cpp) ----------------------------------------------------

// The used range of the worksheet in `part`, its big parts walked as `walk` says.
base::Expected<UsedRange> read_sheet_part(const ZipPackage& zip, const PackageIndex& index,
                                          const std::string& part, Walk walk);

// The rows of the same range, handed to `rows` as `Workbook::read_sheet_rows` says.
base::Expected<void> read_sheet_rows_part(const ZipPackage& zip, const PackageIndex& index,
                                          const std::string& part, Walk walk, SheetRows& rows);

}  // namespace cuelark::xlsx::detail
