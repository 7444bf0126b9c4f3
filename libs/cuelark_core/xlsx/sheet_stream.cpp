// A worksheet read as it streams: the same rows and cells as the tree walk of sheet_cells.cpp
// finds (the first <sheetData> of the root, its <row>s, their <c>s, a cell's first <v> and
// first <is>), met as events instead of nodes.

#include <fmt/format.h>

#include "xlsx/workbook_reading.h"

namespace cuelark::xlsx::detail {
namespace {

// Where the elements that matter sit.
constexpr int kRootDepth = 1;
// Depths count from the root at 1, and each element is matched only at its exact depth. So a <row>
// or <c> wrapped in some other element sits one level too deep and is passed over, as the "rows
// and cells in odd places" case expects.
constexpr int kSheetDataDepth = 2;
constexpr int kRowDepth = 3;
constexpr int kCellDepth = 4;
constexpr int kValueDepth = 5;  // <v> and <is>

// `Cells` is where the valued cells go: a RangeBuilder or a RowStreamer.
template <class Cells>
class SheetWalk final : public XmlEvents {
 public:
  // Only references are held, so the sheet context and the cell sink must outlive the walk.
  SheetWalk(const SheetContext& sheet, Cells& range) : sheet_(sheet), range_(range) {}

  // The first fault the walk met; a part that is no well-formed XML is told before it, as a
  // whole read finds that first.
  std::optional<std::string>& fault() { return fault_; }

  // Any open text piece is closed before a child opens, so text on either side of a child is kept
  // apart. After a fault, every later start is ignored while the parser runs on.
  void start(int depth, std::string_view name, const char* const* attributes) override {
    close_piece();
    if (fault_) return;
    switch (depth) {
      case kRootDepth:
        if (name != "worksheet") fault_ = fmt::format("{} has no worksheet element", sheet_.part);
        break;
      case kSheetDataDepth:
        // Only the first <sheetData> is read. `data_seen_` keeps a later one from opening
        // `in_data_` again.
        if (name == "sheetData" && !data_seen_) data_seen_ = in_data_ = true;
        break;
      case kRowDepth:
        if (in_data_ && name == "row") start_row(attributes);
        break;
      case kCellDepth:
        if (in_row_ && name == "c") start_cell(attributes);
        break;
      case kValueDepth:
        if (!in_cell_) break;
        // Only the first <v> is taken. A second one finds `has_v_` set and is skipped, and the
        // same holds for <is>.
        if (name == "v" && !has_v_) {
          has_v_ = true;
          collect(v_, depth);
        } else if (name == "is" && !has_is_) {
          has_is_ = in_is_ = true;
        }
        break;
      // Inside <is>, a direct <t> is collected. An <r> opens a run, and only the run's first <t>
      // is taken, one level deeper. Other children such as <rPh> match neither and their text is
      // dropped. Each taken <t> appends to the same `is_`.
      case kValueDepth + 1:
        if (!in_is_) break;
        if (name == "t") {
          collect(is_, depth);
        } else if (name == "r") {
          in_run_ = true;
          run_text_seen_ = false;
        }
        break;
      case kValueDepth + 2:
        // `run_text_seen_` is reset by each <r>, so every run gives at most its first <t>.
        if (in_run_ && name == "t" && !run_text_seen_) {
          run_text_seen_ = true;
          collect(is_, depth);
        }
        break;
      default:
        break;
    }
  }

  // Collection stops when its element closes, before the fault check, so no text is gathered after
  // the element ends even once a fault is set.
  void end(int depth) override {
    close_piece();
    if (depth == collect_depth_) collecting_ = nullptr, collect_depth_ = 0;
    if (fault_) return;
    switch (depth) {
      case kSheetDataDepth:
        in_data_ = false;
        break;
      case kRowDepth:
        if (in_row_) {
          in_row_ = false;
          // A row without `r` takes the index after this one. For example, <row r="3"> gives index
          // 2, so a bare row after it gets index 3.
          next_row_ = row_index_ + 1;
        }
        break;
      case kCellDepth:
        // `in_cell_` is set only by a `start_cell` that got through, so a skipped or refused <c>
        // is never finished.
        if (in_cell_) finish_cell();
        break;
      case kValueDepth:
        // Any element closing at this depth clears `in_is_`, which is harmless for <v> since
        // `in_is_` is already false then.
        in_is_ = false;
        break;
      case kValueDepth + 1:
        in_run_ = false;
        break;
      default:
        break;
    }
  }

  // Text counts only at the exact depth of the collected element. In `a<x>hidden</x>b` inside <v>,
  // only `a` and `b` are kept.
  void text(int depth, std::string_view data) override {
    if (collecting_ != nullptr && depth == collect_depth_) collecting_->add(data);
  }
  // A break between text pieces closes the one being collected. How pieces join is left to
  // CollectedText.
  void piece_break(int) override { close_piece(); }
  // A CDATA section opens a new piece of the collected text. This is why an escape split across
  // CDATA stays as written.
  void cdata_start(int depth) override {
    close_piece();
    if (collecting_ != nullptr && depth == collect_depth_) collecting_->begin_piece();
  }

 private:
  void close_piece() {
    if (collecting_ != nullptr) collecting_->close_piece();
  }
  void collect(CollectedText& text, int depth) {
    collecting_ = &text;
    collect_depth_ = depth;
  }

  // The first `r` of a row, as the tree walk takes it.
  void start_row(const char* const* attributes) {
    row_index_ = next_row_;
    has_row_number_ = false;
    row_number_.clear();
    // Attributes come as name/value pairs ended by a null name. `local_name` ignores any prefix,
    // and the loop breaks on the first `r`, so with `x:r="2" y:r="5"` the row is 2.
    for (const char* const* a = attributes; *a != nullptr; a += 2) {
      if (local_name(a[0]) == "r") {
        has_row_number_ = true;
        row_number_ = a[1];
        break;
      }
    }
    if (has_row_number_) {
      const auto number = parse_row_number(row_number_);
      if (!number) {
        fault_ = fmt::format("{} has a row numbered \"{}\"", sheet_.part, row_number_);
        return;
      }
      // Row numbers count from 1: `r="3"` gives index 2.
      row_index_ = *number - 1;
    } else if (row_index_ >= kMaxRows) {
      fault_ = fmt::format("{} has more than {} rows", sheet_.part, kMaxRows);
      return;
    }
    next_column_ = 0;
    in_row_ = true;
  }

  // The last `r`, `t` and `s` of a cell, as the tree walk takes them.
  void start_cell(const char* const* attributes) {
    // The loop never breaks, so the last `r`, `t` and `s` win.
    const char* reference = nullptr;
    type_.clear();
    style_.clear();
    for (const char* const* a = attributes; *a != nullptr; a += 2) {
      const std::string_view name = local_name(a[0]);
      if (name == "r") {
        reference = a[1];
      } else if (name == "t") {
        type_ = a[1];
      } else if (name == "s") {
        style_ = a[1];
      }
    }
    position_ = CellPosition{row_index_, next_column_};
    if (reference != nullptr) {
      // The reference is read against the row's own `r` text, or against an empty view when the
      // row had none.
      const auto parsed = parse_cell_reference_in_row(
          reference, has_row_number_ ? std::string_view(row_number_) : std::string_view(),
          row_index_);
      if (!parsed) {
        fault_ = fmt::format("{} has a cell at \"{}\"", sheet_.part, reference);
        return;
      }
      position_ = *parsed;
    } else if (next_column_ >= kMaxColumns) {
      fault_ = fmt::format("{} has a row of more than {} cells", sheet_.part, kMaxColumns);
      return;
    }
    // Even a referenced cell moves the next column on. After `B3`, a bare <c> lands at C3.
    next_column_ = position_.column + 1;
    in_cell_ = true;
    // Per-cell state is reset here, so nothing from the previous cell leaks in.
    has_v_ = has_is_ = in_is_ = in_run_ = false;
    v_.clear();
    is_.clear();
  }

  void finish_cell() {
    in_cell_ = in_is_ = in_run_ = false;
    // The pointers are null unless the element was present, so a missing <v> reads differently
    // from an empty one.
    const StreamedCell streamed{type_, style_, has_v_ ? &v_ : nullptr, has_is_ ? &is_ : nullptr};
    Cell cell;
    if (auto read = read_streamed_cell(streamed, position_, sheet_, cell); !read) {
      fault_ = std::move(read.error());
      return;
    }
    // Cells with formatting only are dropped. They neither widen the range nor count toward the
    // limit.
    if (cell.kind == CellKind::Empty) return;
    // With exactly `kMaxRangeCells` held, the next valued cell is a fault rather than being added.
    if (range_.size() == kMaxRangeCells) {
      fault_ = fmt::format("{} holds more than {} cells", sheet_.part, kMaxRangeCells);
      return;
    }
    range_.add(position_, cell);
  }

  const SheetContext& sheet_;
  Cells& range_;
  std::optional<std::string> fault_;

  bool data_seen_ = false;
  bool in_data_ = false;
  bool in_row_ = false;
  bool in_cell_ = false;
  bool has_v_ = false;
  bool has_is_ = false;
  bool in_is_ = false;
  bool in_run_ = false;
  bool run_text_seen_ = false;

  std::uint32_t next_row_ = 0;  // rows and cells without `r` follow the one before them
  std::uint32_t row_index_ = 0;
  bool has_row_number_ = false;
  std::string row_number_;  // the row's `r`, which its cells' references repeat
  std::uint32_t next_column_ = 0;
  CellPosition position_;
  std::string type_;
  std::string style_;

  CollectedText v_;
  CollectedText is_;
  // `collecting_` points at `v_` or `is_` while a taken element is open. `collect_depth_` is its
  // depth, and 0 when none is open.
  CollectedText* collecting_ = nullptr;
  int collect_depth_ = 0;
};

template <class Cells>
base::Expected<StreamedPart> stream_cells(const ZipPackage& zip, const SheetContext& sheet,
                                          Cells& range) {
  SheetWalk<Cells> walk(sheet, range);
  auto streamed = stream_part(zip, sheet.part, walk);
  if (!streamed) return base::fail(std::move(streamed.error()));
  if (!*streamed) return base::fail(fmt::format("the package has no part {}", sheet.part));
  // A part expat refuses goes to the tree before any walk fault is reported. So a bad cell
  // followed by malformed XML reads as a tree, whose error text then decides.
  if (**streamed == StreamedPart::NeedsTheTree) return StreamedPart::NeedsTheTree;
  if (walk.fault()) return base::fail(std::move(*walk.fault()));
  return StreamedPart::Read;
}

}  // namespace

// The two overloads differ only in the sink, fixing the template's `Cells`.
base::Expected<StreamedPart> stream_worksheet(const ZipPackage& zip, const SheetContext& sheet,
                                              RangeBuilder& range) {
  return stream_cells(zip, sheet, range);
}

base::Expected<StreamedPart> stream_worksheet(const ZipPackage& zip, const SheetContext& sheet,
                                              RowStreamer& rows) {
  return stream_cells(zip, sheet, rows);
}

}  // namespace cuelark::xlsx::detail
