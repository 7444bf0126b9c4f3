// A worksheet's rows and cells: each <c> read as a typed cell where it is declared, placed by
// its reference (or after the one before it), and handed to the used range.

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "xlsx/workbook_reading.h"

namespace cuelark::xlsx::detail {
namespace {

// The character data of `node` as the sheet holds it when that is one piece with nothing to
// undo in it, which is nearly always; otherwise built once and kept with the range.
std::string_view text_of(const pugi::xml_node& node, std::deque<std::string>& built) {
  // Counts the pieces of character data. One or no piece with no "_x" can be viewed in place.
  // Anything else is rebuilt by element_text and kept in `built`; a deque's elements stay where
  // they are as it grows, so the returned view stays valid.
  std::string_view piece;
  int pieces = 0;
  for_each_text(node, [&](std::string_view data) {
    ++pieces;
    piece = data;
  });
  if (pieces <= 1 && piece.find("_x") == std::string_view::npos) return piece;
  return built.emplace_back(element_text(node));
}

std::string_view trim_xml_space(std::string_view text) {
  // Only the four XML white-space characters are trimmed, not other Unicode spaces.
  const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

bool is_integer_literal(std::string_view text) {
  // An optional minus followed by one or more digits. "-" alone, "1.0" and "1e3" do not count as
  // integer literals here.
  if (text.starts_with('-')) text.remove_prefix(1);
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<double> parse_double(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A value beyond double's range still is a number: from_chars reports it as out of range.
  if (end != text.data() + text.size() || text.empty()) return std::nullopt;
  // For example, "1e400" gives +HUGE_VAL and "-1e400" gives -HUGE_VAL, instead of failing the
  // cell.
  if (error == std::errc::result_out_of_range) {
    return text.starts_with('-') ? -HUGE_VAL : HUGE_VAL;
  }
  if (error != std::errc()) return std::nullopt;
  return value;
}

// Where a cell is, for messages; built only when one is needed.
std::string cell_place(CellPosition position, std::string_view part) {
  return fmt::format("cell {} of {}", format_cell_reference(position), part);
}

// Cells are filled where they are declared: most of a sheet's time goes on its cells.
base::Expected<void> number_cell(std::string_view raw, bool date_styled, CellPosition position,
                                 std::string_view part, Cell& cell) {
  // A leading '+' is dropped because from_chars does not accept one; " +42 " becomes "42".
  std::string_view text = trim_xml_space(raw);
  if (text.starts_with('+')) text.remove_prefix(1);
  // A blank value leaves the cell untouched, so read_worksheet skips it if it is still Empty.
  if (text.empty()) return {};
  // Date-styled cells always become Date numbers, even when the value is whole. Other whole values
  // that fit in int64 become Integer; a digit string too long for int64 fails from_chars here and
  // is read as a double instead.
  if (!date_styled && is_integer_literal(text)) {
    std::int64_t integer = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), integer);
    if (error == std::errc() && end == text.data() + text.size()) {
      cell.kind = CellKind::Integer;
      cell.integer = integer;
      return {};
    }
  }
  const auto number = parse_double(text);
  // The error quotes the raw text, untrimmed, so the message shows exactly what the sheet holds.
  if (!number) {
    return base::fail(
        fmt::format("{} holds \"{}\", which is not a number", cell_place(position, part), raw));
  }
  cell.kind = date_styled ? CellKind::Date : CellKind::Number;
  cell.number = *number;
  return {};
}

// Only a view is stored; the caller must keep the text alive as long as the cell, in the shared
// strings or in `built`.
base::Expected<void> text_cell(CellKind kind, std::string_view text, Cell& cell) {
  cell.kind = kind;
  cell.text = text;
  return {};
}

// The attributes of a <c> that matter, taken in one pass.
struct CellAttributes {
  // Null when the <c> has no `r`. The views point into the tree's attribute values.
  const char* reference = nullptr;
  std::string_view type;
  std::string_view style;
};

CellAttributes cell_attributes(const pugi::xml_node& c) {
  CellAttributes attributes;
  for (pugi::xml_attribute a = c.first_attribute(); a; a = a.next_attribute()) {
    // Attributes are matched by their local name, so a namespace prefix does not stop them from
    // matching.
    const std::string_view name = local_name(a.name());
    if (name == "r") {
      attributes.reference = a.value();
    } else if (name == "t") {
      attributes.type = a.value();
    } else if (name == "s") {
      attributes.style = a.value();
    }
  }
  return attributes;
}

base::Expected<void> read_cell(const pugi::xml_node& c, std::string_view type,
                               std::string_view style, CellPosition position,
                               const SheetContext& sheet, Cell& cell) {
  const pugi::xml_node v = child_named(c, "v");
  // No type, or "n", is a number. A missing or unparsable style counts as index 0, and an index
  // past the table counts as not a date.
  if (type.empty() || type == "n") {
    if (!v) return {};
    const auto index = parse_unsigned(style).value_or(0);
    const bool date_styled = index < sheet.date_styles.size() && sheet.date_styles[index];
    return number_cell(v.child_value(), date_styled, position, sheet.part, cell);
  }
  if (type == "s") {
    if (!v) return {};  // a formula without a cached result holds no value
    const auto index = parse_unsigned(trim_xml_space(v.child_value()));
    // An index that is not a number, or that reaches the table's size, is an error naming the
    // cell; index 5 with 5 strings fails.
    if (!index || *index >= sheet.shared_strings.size()) {
      return base::fail(fmt::format("{} names shared string \"{}\", but the workbook has {}",
                                    cell_place(position, sheet.part), v.child_value(),
                                    sheet.shared_strings.size()));
    }
    cell.kind = CellKind::Text;
    cell.text = sheet.shared_strings[*index];
    return {};
  }
  if (type == "inlineStr") {
    // Inline text lives in <is> and is read the way shared strings are. A bare <v> is accepted
    // when <is> is absent.
    if (const pugi::xml_node is = child_named(c, "is")) {
      if (const auto piece = single_text_piece(is)) return text_cell(CellKind::Text, *piece, cell);
      return text_cell(CellKind::Text, sheet.built.emplace_back(rich_text(is)), cell);
    }
    return v ? text_cell(CellKind::Text, text_of(v, sheet.built), cell) : base::Expected<void>();
  }
  if (!v) return {};  // a formula without a cached result holds no value
  if (type == "str") return text_cell(CellKind::Text, text_of(v, sheet.built), cell);
  // Type "d" keeps its text unparsed, as DateTimeText.
  if (type == "d") return text_cell(CellKind::DateTimeText, text_of(v, sheet.built), cell);
  if (type == "e") return text_cell(CellKind::Error, text_of(v, sheet.built), cell);
  if (type == "b") {
    const std::string_view flag = trim_xml_space(v.child_value());
    // Only these four spellings count as booleans, after trimming; "True" or "yes" fail.
    if (flag != "0" && flag != "1" && flag != "false" && flag != "true") {
      return base::fail(fmt::format("{} holds \"{}\", which is not a boolean",
                                    cell_place(position, sheet.part), v.child_value()));
    }
    cell.kind = CellKind::Boolean;
    cell.boolean = flag == "1" || flag == "true";
    return {};
  }
  // Any other type fails the whole sheet instead of being skipped.
  return base::fail(
      fmt::format("{} has the unknown type \"{}\"", cell_place(position, sheet.part), type));
}

}  // namespace

// Makes the same choices as read_cell for a cell gathered while streaming, where `v` and `is` are
// null when absent. Numbers, shared-string indices and flags use `first()` of `v`. Text types use
// the whole `text()`, copied into `built` by `kept`, so the cell's view lasts as long as `built`.
base::Expected<void> read_streamed_cell(const StreamedCell& streamed, CellPosition position,
                                        const SheetContext& sheet, Cell& cell) {
  const CollectedText* v = streamed.v;
  const std::string_view type = streamed.type;
  const auto kept = [&](std::string_view text) {
    return std::string_view(sheet.built.emplace_back(text));
  };
  if (type.empty() || type == "n") {
    if (v == nullptr) return {};
    const auto index = parse_unsigned(streamed.style).value_or(0);
    const bool date_styled = index < sheet.date_styles.size() && sheet.date_styles[index];
    return number_cell(v->first(), date_styled, position, sheet.part, cell);
  }
  if (type == "s") {
    if (v == nullptr) return {};
    const auto index = parse_unsigned(trim_xml_space(v->first()));
    if (!index || *index >= sheet.shared_strings.size()) {
      return base::fail(fmt::format("{} names shared string \"{}\", but the workbook has {}",
                                    cell_place(position, sheet.part), v->first(),
                                    sheet.shared_strings.size()));
    }
    cell.kind = CellKind::Text;
    cell.text = sheet.shared_strings[*index];
    return {};
  }
  if (type == "inlineStr") {
    if (streamed.is != nullptr) return text_cell(CellKind::Text, kept(streamed.is->text()), cell);
    return v != nullptr ? text_cell(CellKind::Text, kept(v->text()), cell) : base::Expected<void>();
  }
  if (v == nullptr) return {};
  if (type == "str") return text_cell(CellKind::Text, kept(v->text()), cell);
  if (type == "d") return text_cell(CellKind::DateTimeText, kept(v->text()), cell);
  if (type == "e") return text_cell(CellKind::Error, kept(v->text()), cell);
  if (type == "b") {
    const std::string_view flag = trim_xml_space(v->first());
    if (flag != "0" && flag != "1" && flag != "false" && flag != "true") {
      return base::fail(fmt::format("{} holds \"{}\", which is not a boolean",
                                    cell_place(position, sheet.part), v->first()));
    }
    cell.kind = CellKind::Boolean;
    cell.boolean = flag == "1" || flag == "true";
    return {};
  }
  return base::fail(
      fmt::format("{} has the unknown type \"{}\"", cell_place(position, sheet.part), type));
}

// Walks <sheetData> row by row and cell by cell, skipping non-element nodes and other elements.
// The first error stops the walk, and cells already added stay in `range`.
base::Expected<void> read_worksheet(const XmlPart& xml, const SheetContext& sheet,
                                    RangeBuilder& range) {
  const pugi::xml_node data = child_named(xml.document.document_element(), "sheetData");
  std::uint32_t next_row = 0;  // rows and cells without `r` follow the one before them

  for (pugi::xml_node row = data.first_child(); row; row = row.next_sibling()) {
    if (row.type() != pugi::node_element || !has_local_name(row, "row")) continue;
    // After a row with r="5" (index 4), a row without `r` gets index 5.
    std::uint32_t row_index = next_row;
    std::string_view row_number;  // the row's `r`, which its cells' references repeat
    if (const pugi::xml_attribute r = attribute_named(row, "r")) {
      row_number = r.value();
      const auto number = parse_row_number(row_number);
      if (!number)
        return base::fail(fmt::format("{} has a row numbered \"{}\"", sheet.part, r.value()));
      row_index = *number - 1;
    } else if (row_index >= kMaxRows) {
      return base::fail(fmt::format("{} has more than {} rows", sheet.part, kMaxRows));
    }
    std::uint32_t next_column = 0;
    for (pugi::xml_node c = row.first_child(); c; c = c.next_sibling()) {
      if (c.type() != pugi::node_element || !has_local_name(c, "c")) continue;
      CellPosition position{row_index, next_column};
      const CellAttributes attributes = cell_attributes(c);
      if (attributes.reference != nullptr) {
        const auto parsed =
            parse_cell_reference_in_row(attributes.reference, row_number, row_index);
        if (!parsed)
          return base::fail(
              fmt::format("{} has a cell at \"{}\"", sheet.part, attributes.reference));
        position = *parsed;
      } else if (next_column >= kMaxColumns) {
        return base::fail(
            fmt::format("{} has a row of more than {} cells", sheet.part, kMaxColumns));
      }
      // The next column follows the position actually used, so after C1 a cell with no reference
      // lands in D. References may also go backwards; no duplicate check is made here.
      next_column = position.column + 1;
      Cell cell;
      if (auto read = read_cell(c, attributes.type, attributes.style, position, sheet, cell); !read)
        return base::fail(std::move(read.error()));
      // Cells left Empty, such as those without a <v>, are not handed to the range and do not
      // count toward its limit.
      if (cell.kind == CellKind::Empty) continue;
      // The check comes before adding, so exactly kMaxRangeCells cells are allowed.
      if (range.size() == kMaxRangeCells) {
        return base::fail(fmt::format("{} holds more than {} cells", sheet.part, kMaxRangeCells));
      }
      range.add(position, cell);
    }
    // next_row follows the index actually used, so after a row with r="10" a row without `r` gets
    // index 10.
    next_row = row_index + 1;
  }
  return {};
}

}  // namespace cuelark::xlsx::detail
