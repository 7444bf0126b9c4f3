#pragma once
// A general XLSX/XLSM workbook reader: open a package, list its sheets in workbook order,
// read one sheet's used range as typed cells. It knows nothing of what the sheets mean.
// Every failure is a text, so a damaged file is a message, never a crash.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cuelark/base/expected.h"
#include "cuelark/core/xlsx/reader_limits.h"

namespace cuelark::xlsx {

namespace detail {
class ZipPackage;
}

enum class CellKind : std::uint8_t {
  Empty,         // no value (a cell with only a style, or a position inside a gap)
  Integer,       // a number stored as a whole decimal that fits 64 bits: `integer`
  Number,        // any other number: `number`
  Text,          // shared, inline or rich text, or a formula's text result: `text`
  Boolean,       // `boolean`
  Date,          // a number shown in a date, time or duration format: `number` (days)
  DateTimeText,  // an ISO 8601 date-time text (t="d"), as stored: `text`
  Error,         // an error value such as "#N/A": `text`
};

// One cell of a used range. Its text is a view of what the range holds (the sheet's and the
// shared strings' own text): a Song Book names tens of thousands of texts, and copying each
// one here and again into the catalogue cost more than parsing them. A cell taken out of its
// range must not outlive it; copy the text to keep it.
struct Cell {
  CellKind kind = CellKind::Empty;
  bool boolean = false;
  std::string_view text;  // Text, DateTimeText and Error
  double number = 0;      // Number and Date
  std::int64_t integer = 0;
};

// A cell the range holds, with its place in the range (0-based from its top-left corner).
struct HeldCell {
  std::uint32_t row = 0;
  std::uint32_t column = 0;
  Cell cell;
};

// The rectangle from the topmost/leftmost to the bottommost/rightmost cell that holds a
// value, row by row from the top, every row as wide as the rectangle. `first_row` and
// `first_column` are 0-based (A1 is 0, 0). A sheet without any value gives no rows.
//
// Only the valued cells are held, so a range costs what its cells cost, however far apart
// they lie; every other position reads as an empty cell. A reader that walks the range
// should walk the rows that hold a value (`held_row`): the rectangle itself may span
// seventeen billion positions.
class UsedRange {
 public:
  // One row of the range, as wide as the range.
  class Row {
   public:
    Row() = default;
    Row(std::uint32_t index, std::size_t width, std::span<const HeldCell> cells)
        : index_(index), width_(width), cells_(cells) {}

    // Its place in the range, 0-based from the range's top row.
    std::uint32_t index() const { return index_; }
    std::size_t size() const { return width_; }
    // The cell at `column` of the range, an empty cell where the row holds none.
    const Cell& operator[](std::size_t column) const;
    // The cells it holds, left to right.
    std::span<const HeldCell> held() const { return cells_; }

   private:
    std::uint32_t index_ = 0;
    std::size_t width_ = 0;
    std::span<const HeldCell> cells_;
  };

  UsedRange() = default;
  // `cells` in row-major order, each place once, places relative to the top-left corner.
  UsedRange(std::uint32_t first_row, std::uint32_t first_column, std::size_t width,
            std::size_t height, std::vector<HeldCell> cells, std::shared_ptr<const void> texts);

  std::uint32_t first_row() const { return first_row_; }
  std::uint32_t first_column() const { return first_column_; }
  bool empty() const { return cells_.empty(); }
  std::size_t height() const { return height_; }
  std::size_t width() const { return width_; }
  // Any row of the range, `index` below `height()`.
  Row row(std::size_t index) const;

  // The rows that hold at least one value, top to bottom; the first is row 0.
  std::size_t held_row_count() const { return row_starts_.empty() ? 0 : row_starts_.size() - 1; }
  Row held_row(std::size_t k) const {
    const std::size_t begin = row_starts_[k];
    return Row(cells_[begin].row, width_,
               std::span<const HeldCell>(cells_).subspan(begin, row_starts_[k + 1] - begin));
  }

 private:
  std::uint32_t first_row_ = 0;
  std::uint32_t first_column_ = 0;
  std::size_t width_ = 0;
  std::size_t height_ = 0;
  std::vector<HeldCell> cells_;            // row-major
  std::vector<std::uint32_t> row_starts_;  // where each held row begins in cells_, and the end
  std::shared_ptr<const void> texts_;      // what the cells' texts point into
};

// Where a sheet's rows are handed as the sheet is read (`Workbook::read_sheet_rows`).
class SheetRows {
 public:
  virtual ~SheetRows() = default;
  // The next row that holds a value, top to bottom: its valued cells, left to right, each at
  // its 0-based place in the sheet (not in the range). Its texts may go once the call returns:
  // copy what is kept.
  virtual void row(std::span<const HeldCell> cells) = 0;
  // Every row handed so far is void: the sheet is handed again from its top row. A sheet whose
  // cells are written out of order (some writers do) is handed so, once its cells are held.
  virtual void restart() = 0;
};

class Workbook {
 public:
  // Opens the package and reads its sheet list; the file stays open until the Workbook
  // goes away.
  static base::Expected<Workbook> open(const std::filesystem::path& path);
  // The same for a package already in memory.
  static base::Expected<Workbook> open_bytes(std::string bytes);

  Workbook(Workbook&&) noexcept;
  Workbook& operator=(Workbook&&) noexcept;
  ~Workbook();

  // Every sheet's name, hidden ones included, in the order of the workbook.
  const std::vector<std::string>& sheet_names() const;

  // The named sheet's used range.
  base::Expected<UsedRange> read_sheet(std::string_view name) const;

  // The same rows the named sheet's used range holds, handed to `rows` as they are read rather
  // than held first, so a reader that keeps less than every cell holds less; the failures are
  // those of `read_sheet`, and on one every row handed is void.
  base::Expected<void> read_sheet_rows(std::string_view name, SheetRows& rows) const;

 private:
  struct Package;
  explicit Workbook(std::unique_ptr<Package> package);
  static base::Expected<Workbook> from_zip(base::Expected<detail::ZipPackage> zip);
  base::Expected<const std::string*> sheet_part(std::string_view name) const;
  std::unique_ptr<Package> package_;
};

}  // namespace cuelark::xlsx
