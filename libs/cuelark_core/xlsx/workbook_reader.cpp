#include "cuelark/core/xlsx/workbook_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <deque>
#include <optional>
#include <unordered_map>

#include <fmt/format.h>

#include "cuelark/base/text.h"
#include "xlsx/cell_reference.h"
#include "xlsx/number_format.h"
#include "xlsx/xml_part.h"
#include "xlsx/zip_package.h"

namespace cuelark::xlsx {
namespace {

using detail::CellPosition;
using detail::XmlPart;

tl::unexpected<std::string> failure(std::string text) {
  return tl::unexpected<std::string>(std::move(text));
}

// ---- Package paths -------------------------------------------------------------------

std::string folder_of(std::string_view part) {
  const std::size_t slash = part.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
}

std::string relationships_part_of(std::string_view part) {
  const std::string folder = folder_of(part);
  return folder + "_rels/" + std::string(part.substr(folder.size())) + ".rels";
}

// A relationship target, relative to the source part's folder or absolute from the package
// root, as a part name with "." and ".." settled.
std::string resolve_target(std::string_view source_folder, std::string_view target) {
  const std::string joined = target.starts_with('/')
                                 ? std::string(target.substr(1))
                                 : std::string(source_folder) + std::string(target);
  std::vector<std::string_view> segments;
  std::string_view rest = joined;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
      continue;
    }
    segments.push_back(segment);
  }
  std::string part;
  for (const std::string_view segment : segments) {
    if (!part.empty()) part += '/';
    part += segment;
  }
  return part;
}

// ---- Relationships -------------------------------------------------------------------

struct Relationship {
  std::string id;
  std::string type;
  std::string part;  // the resolved target
};

Expected<std::vector<Relationship>> read_relationships(const detail::ZipPackage& zip,
                                                       std::string_view source_part,
                                                       bool required) {
  const std::string name = relationships_part_of(source_part);
  auto text = zip.read_optional(name);
  if (!text) return failure(std::move(text.error()));
  if (!text->has_value()) {
    if (required) return failure(fmt::format("the package has no part {}", name));
    return std::vector<Relationship>();
  }
  auto xml = detail::parse_part(std::move(**text), name, "Relationships");
  if (!xml) return failure(std::move(xml.error()));

  const std::string folder = folder_of(source_part);
  std::vector<Relationship> relationships;
  detail::for_each_child(
      (*xml)->document.document_element(), "Relationship", [&](const pugi::xml_node& node) {
        if (std::string_view(detail::attribute_named(node, "TargetMode").value()) == "External") {
          return;
        }
        relationships.push_back(
            {detail::attribute_named(node, "Id").value(),
             detail::attribute_named(node, "Type").value(),
             resolve_target(folder, detail::attribute_named(node, "Target").value())});
      });
  return relationships;
}

const Relationship* find_by_type(const std::vector<Relationship>& relationships,
                                 std::string_view type_suffix) {
  for (const Relationship& r : relationships) {
    if (base::ends_with(r.type, type_suffix)) return &r;
  }
  return nullptr;
}

const Relationship* find_by_id(const std::vector<Relationship>& relationships,
                               std::string_view id) {
  for (const Relationship& r : relationships) {
    if (r.id == id) return &r;
  }
  return nullptr;
}

// ---- Shared strings and styles -------------------------------------------------------

std::optional<unsigned> parse_unsigned(std::string_view text) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Plain text, or the runs of a rich text; phonetic runs (<rPh>) are readings, not text.
std::string rich_text(const pugi::xml_node& node) {
  std::string text;
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    if (detail::has_local_name(child, "t")) {
      text += detail::element_text(child);
    } else if (detail::has_local_name(child, "r")) {
      if (const pugi::xml_node t = detail::child_named(child, "t")) text += detail::element_text(t);
    }
  }
  return text;
}

// The workbook's shared strings. Most are one run of plain text, seen where the parsed part
// holds it; the rest (rich runs, escapes) are built once and kept beside it. A Song Book names
// tens of thousands of them: copying each into a string of its own cost more than parsing.
struct SharedStrings {
  std::unique_ptr<XmlPart> xml;  // only its text is kept once the strings are found
  std::deque<std::string> built;
  std::vector<std::string_view> strings;
};

// The text of a plain or rich text when it is one piece of character data with nothing to
// undo in it; nothing when it has to be built.
std::optional<std::string_view> single_text_piece(const pugi::xml_node& node) {
  // Nearly every string is `<si><t>text</t></si>`, the text held by the <t> itself.
  if (const pugi::xml_node t = node.first_child(); t && !t.next_sibling() && !t.first_child() &&
                                                   t.type() == pugi::node_element &&
                                                   detail::has_local_name(t, "t")) {
    const std::string_view text = t.value();
    if (text.find("_x") == std::string_view::npos) return text;
    return std::nullopt;
  }
  std::string_view piece;
  int pieces = 0;
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    pugi::xml_node t;
    if (detail::has_local_name(child, "t")) {
      t = child;
    } else if (detail::has_local_name(child, "r")) {
      t = detail::child_named(child, "t");
    }
    if (!t) continue;
    detail::for_each_text(t, [&](std::string_view data) {
      ++pieces;
      piece = data;
    });
  }
  if (pieces > 1 || piece.find("_x") != std::string_view::npos) return std::nullopt;
  return piece;
}

Expected<SharedStrings> read_shared_strings(const detail::ZipPackage& zip,
                                            const std::string& name) {
  SharedStrings shared;
  if (name.empty()) return shared;
  auto text = zip.read_optional(name);
  if (!text) return failure(std::move(text.error()));
  if (!text->has_value()) return shared;
  auto xml = detail::parse_part(std::move(**text), name, "sst");
  if (!xml) return failure(std::move(xml.error()));
  shared.xml = std::move(*xml);
  const pugi::xml_node root = shared.xml->document.document_element();
  if (const auto count = parse_unsigned(detail::attribute_named(root, "uniqueCount").value())) {
    // The count is the file's claim: trusted only as far as the part could hold that many.
    shared.strings.reserve(std::min<std::size_t>(*count, shared.xml->text.size() / 8));
  }
  detail::for_each_child(root, "si", [&](const pugi::xml_node& si) {
    if (const auto piece = single_text_piece(si)) {
      shared.strings.push_back(*piece);
    } else {
      shared.strings.push_back(shared.built.emplace_back(rich_text(si)));
    }
  });
  // The tree is many times the size of the text it points into: gone before the sheet's.
  shared.xml->document.reset();
  return shared;
}

// For every cell format (the `s` of a cell), whether it shows a date, time or duration.
Expected<std::vector<bool>> read_date_styles(const detail::ZipPackage& zip,
                                             const std::string& name) {
  std::vector<bool> date_styles;
  if (name.empty()) return date_styles;
  auto text = zip.read_optional(name);
  if (!text) return failure(std::move(text.error()));
  if (!text->has_value()) return date_styles;
  auto xml = detail::parse_part(std::move(**text), name, "styleSheet");
  if (!xml) return failure(std::move(xml.error()));
  const pugi::xml_node root = (*xml)->document.document_element();

  // A custom code may also redefine a built-in id.
  std::unordered_map<unsigned, bool> custom;
  detail::for_each_child(
      detail::child_named(root, "numFmts"), "numFmt", [&](const pugi::xml_node& format) {
        const auto id = parse_unsigned(detail::attribute_named(format, "numFmtId").value());
        if (!id) return;
        custom[*id] =
            detail::is_date_format_code(detail::attribute_named(format, "formatCode").value());
      });
  detail::for_each_child(detail::child_named(root, "cellXfs"), "xf", [&](const pugi::xml_node& xf) {
    const auto id = parse_unsigned(detail::attribute_named(xf, "numFmtId").value()).value_or(0);
    const auto found = custom.find(id);
    date_styles.push_back(found != custom.end() ? found->second
                                                : detail::is_builtin_date_format(id));
  });
  return date_styles;
}

// ---- Cells ---------------------------------------------------------------------------

struct SheetContext {
  std::string_view part;
  const std::vector<std::string_view>& shared_strings;
  const std::vector<bool>& date_styles;
  std::deque<std::string>& built;  // texts that are no single piece of the sheet's own text
};

// The character data of `node` as the sheet holds it when that is one piece with nothing to
// undo in it, which is nearly always; otherwise built once and kept with the range.
std::string_view text_of(const pugi::xml_node& node, std::deque<std::string>& built) {
  std::string_view piece;
  int pieces = 0;
  detail::for_each_text(node, [&](std::string_view data) {
    ++pieces;
    piece = data;
  });
  if (pieces <= 1 && piece.find("_x") == std::string_view::npos) return piece;
  return built.emplace_back(detail::element_text(node));
}

std::string_view trim_xml_space(std::string_view text) {
  const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

bool is_integer_literal(std::string_view text) {
  if (text.starts_with('-')) text.remove_prefix(1);
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<double> parse_double(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A value beyond double's range still is a number: from_chars reports it as out of range.
  if (end != text.data() + text.size() || text.empty()) return std::nullopt;
  if (error == std::errc::result_out_of_range) {
    return text.starts_with('-') ? -HUGE_VAL : HUGE_VAL;
  }
  if (error != std::errc()) return std::nullopt;
  return value;
}

// Where a cell is, for messages; built only when one is needed.
std::string cell_place(CellPosition position, std::string_view part) {
  return fmt::format("cell {} of {}", detail::format_cell_reference(position), part);
}

// Cells are filled where they are declared: most of a sheet's time goes on its cells.
Expected<void> number_cell(std::string_view raw, bool date_styled, CellPosition position,
                           std::string_view part, Cell& cell) {
  std::string_view text = trim_xml_space(raw);
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return {};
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
  if (!number) {
    return failure(
        fmt::format("{} holds \"{}\", which is not a number", cell_place(position, part), raw));
  }
  cell.kind = date_styled ? CellKind::Date : CellKind::Number;
  cell.number = *number;
  return {};
}

Expected<void> text_cell(CellKind kind, std::string_view text, Cell& cell) {
  cell.kind = kind;
  cell.text = text;
  return {};
}

// The attributes of a <c> that matter, taken in one pass.
struct CellAttributes {
  const char* reference = nullptr;
  std::string_view type;
  std::string_view style;
};

CellAttributes cell_attributes(const pugi::xml_node& c) {
  CellAttributes attributes;
  for (pugi::xml_attribute a = c.first_attribute(); a; a = a.next_attribute()) {
    const std::string_view name = detail::local_name(a.name());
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

Expected<void> read_cell(const pugi::xml_node& c, std::string_view type, std::string_view style,
                         CellPosition position, const SheetContext& sheet, Cell& cell) {
  const pugi::xml_node v = detail::child_named(c, "v");
  if (type.empty() || type == "n") {
    if (!v) return {};
    const auto index = parse_unsigned(style).value_or(0);
    const bool date_styled = index < sheet.date_styles.size() && sheet.date_styles[index];
    return number_cell(v.child_value(), date_styled, position, sheet.part, cell);
  }
  if (type == "s") {
    if (!v) return {};  // a formula without a cached result holds no value
    const auto index = parse_unsigned(trim_xml_space(v.child_value()));
    if (!index || *index >= sheet.shared_strings.size()) {
      return failure(fmt::format("{} names shared string \"{}\", but the workbook has {}",
                                 cell_place(position, sheet.part), v.child_value(),
                                 sheet.shared_strings.size()));
    }
    cell.kind = CellKind::Text;
    cell.text = sheet.shared_strings[*index];
    return {};
  }
  if (type == "inlineStr") {
    if (const pugi::xml_node is = detail::child_named(c, "is")) {
      if (const auto piece = single_text_piece(is)) return text_cell(CellKind::Text, *piece, cell);
      return text_cell(CellKind::Text, sheet.built.emplace_back(rich_text(is)), cell);
    }
    return v ? text_cell(CellKind::Text, text_of(v, sheet.built), cell) : Expected<void>();
  }
  if (!v) return {};  // a formula without a cached result holds no value
  if (type == "str") return text_cell(CellKind::Text, text_of(v, sheet.built), cell);
  if (type == "d") return text_cell(CellKind::DateTimeText, text_of(v, sheet.built), cell);
  if (type == "e") return text_cell(CellKind::Error, text_of(v, sheet.built), cell);
  if (type == "b") {
    const std::string_view flag = trim_xml_space(v.child_value());
    if (flag != "0" && flag != "1" && flag != "false" && flag != "true") {
      return failure(fmt::format("{} holds \"{}\", which is not a boolean",
                                 cell_place(position, sheet.part), v.child_value()));
    }
    cell.kind = CellKind::Boolean;
    cell.boolean = flag == "1" || flag == "true";
    return {};
  }
  return failure(
      fmt::format("{} has the unknown type \"{}\"", cell_place(position, sheet.part), type));
}

// ---- The used range ------------------------------------------------------------------

// Builds the used range while the sheet is read. Spreadsheet programs write the cells in
// order, row by row, and then they are the range as they come; cells out of order (which the
// format allows) are put in order once the sheet is read, a later cell at a place replacing an
// earlier one. The sheet's `dimension` is not trusted for the range: only the valued cells
// are, so a styled cell or a wrong claim changes nothing.
class RangeBuilder {
 public:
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

  UsedRange finish(std::shared_ptr<const void> texts) {
    if (cells_.empty()) return UsedRange();
    if (!in_order_) put_in_order();
    for (HeldCell& held : cells_) {
      held.row -= top_left_.row;
      held.column -= top_left_.column;
    }
    return UsedRange(
        top_left_.row, top_left_.column, std::size_t{bottom_right_.column} - top_left_.column + 1,
        std::size_t{bottom_right_.row} - top_left_.row + 1, std::move(cells_), std::move(texts));
  }

 private:
  static bool before(const HeldCell& a, const HeldCell& b) {
    return a.row != b.row ? a.row < b.row : a.column < b.column;
  }
  static bool same_place(const HeldCell& a, const HeldCell& b) {
    return a.row == b.row && a.column == b.column;
  }

  // Stable, so of the cells at one place the sheet's last comes last, and that one stays.
  void put_in_order() {
    std::stable_sort(cells_.begin(), cells_.end(), before);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < cells_.size(); ++i) {
      if (kept > 0 && same_place(cells_[kept - 1], cells_[i])) {
        cells_[kept - 1] = cells_[i];
      } else {
        cells_[kept++] = cells_[i];
      }
    }
    cells_.resize(kept);
  }

  std::vector<HeldCell> cells_;  // places absolute in the sheet until `finish`
  CellPosition top_left_;
  CellPosition bottom_right_;
  bool in_order_ = true;
};

Expected<void> read_worksheet(const XmlPart& xml, const SheetContext& sheet, RangeBuilder& range) {
  const pugi::xml_node data = detail::child_named(xml.document.document_element(), "sheetData");
  std::uint32_t next_row = 0;  // rows and cells without `r` follow the one before them

  for (pugi::xml_node row = data.first_child(); row; row = row.next_sibling()) {
    if (row.type() != pugi::node_element || !detail::has_local_name(row, "row")) continue;
    std::uint32_t row_index = next_row;
    std::string_view row_number;  // the row's `r`, which its cells' references repeat
    if (const pugi::xml_attribute r = detail::attribute_named(row, "r")) {
      row_number = r.value();
      const auto number = detail::parse_row_number(row_number);
      if (!number)
        return failure(fmt::format("{} has a row numbered \"{}\"", sheet.part, r.value()));
      row_index = *number - 1;
    } else if (row_index >= detail::kMaxRows) {
      return failure(fmt::format("{} has more than {} rows", sheet.part, detail::kMaxRows));
    }
    std::uint32_t next_column = 0;
    for (pugi::xml_node c = row.first_child(); c; c = c.next_sibling()) {
      if (c.type() != pugi::node_element || !detail::has_local_name(c, "c")) continue;
      CellPosition position{row_index, next_column};
      const CellAttributes attributes = cell_attributes(c);
      if (attributes.reference != nullptr) {
        const auto parsed =
            detail::parse_cell_reference_in_row(attributes.reference, row_number, row_index);
        if (!parsed)
          return failure(fmt::format("{} has a cell at \"{}\"", sheet.part, attributes.reference));
        position = *parsed;
      } else if (next_column >= detail::kMaxColumns) {
        return failure(
            fmt::format("{} has a row of more than {} cells", sheet.part, detail::kMaxColumns));
      }
      next_column = position.column + 1;
      Cell cell;
      if (auto read = read_cell(c, attributes.type, attributes.style, position, sheet, cell); !read)
        return failure(std::move(read.error()));
      if (cell.kind == CellKind::Empty) continue;
      if (range.size() == kMaxRangeCells) {
        return failure(fmt::format("{} holds more than {} cells", sheet.part, kMaxRangeCells));
      }
      range.add(position, cell);
    }
    next_row = row_index + 1;
  }
  return {};
}

// ---- The package ---------------------------------------------------------------------

// What opening a package learns once: the sheets and the parts they share.
struct PackageIndex {
  std::vector<std::string> sheet_names;
  std::vector<std::string> sheet_parts;  // empty where the workbook's relationships lack one
  std::string relationships_part;
  std::string shared_strings_part;
  std::string styles_part;
};

// The part a workbook-level relationship of this type names, else the usual part beside
// the workbook.
std::string related_part(const std::vector<Relationship>& relationships, std::string_view type,
                         const std::string& workbook_folder, std::string_view usual_name) {
  if (const Relationship* r = find_by_type(relationships, type)) return r->part;
  return workbook_folder + std::string(usual_name);
}

Expected<PackageIndex> read_index(const detail::ZipPackage& zip) {
  // The package's own relationships name the workbook part; most packages call it so.
  auto root = read_relationships(zip, "", false);
  if (!root) return failure(std::move(root.error()));
  const Relationship* document = find_by_type(*root, "/officeDocument");
  const std::string workbook_part = document != nullptr ? document->part : "xl/workbook.xml";

  auto text = zip.read(workbook_part);
  if (!text) return failure(std::move(text.error()));
  auto workbook = detail::parse_part(std::move(*text), workbook_part, "workbook");
  if (!workbook) return failure(std::move(workbook.error()));
  auto relationships = read_relationships(zip, workbook_part, true);
  if (!relationships) return failure(std::move(relationships.error()));

  PackageIndex index;
  const std::string folder = folder_of(workbook_part);
  index.relationships_part = relationships_part_of(workbook_part);
  index.shared_strings_part =
      related_part(*relationships, "/sharedStrings", folder, "sharedStrings.xml");
  index.styles_part = related_part(*relationships, "/styles", folder, "styles.xml");

  const pugi::xml_node sheets =
      detail::child_named((*workbook)->document.document_element(), "sheets");
  detail::for_each_child(sheets, "sheet", [&](const pugi::xml_node& sheet) {
    const Relationship* target =
        find_by_id(*relationships, detail::attribute_named(sheet, "id").value());
    index.sheet_names.emplace_back(detail::attribute_named(sheet, "name").value());
    index.sheet_parts.push_back(target != nullptr ? target->part : std::string());
  });
  return index;
}

// What a range's cells point into.
struct SheetTexts {
  SharedStrings shared_strings;
  std::unique_ptr<XmlPart> sheet;
  std::deque<std::string> built;
};

}  // namespace

// ---- Workbook ------------------------------------------------------------------------

namespace {
constexpr Cell kNoCell{};
}  // namespace

const Cell& UsedRange::Row::operator[](std::size_t column) const {
  // A row without gaps is its own index, as nearly every Song Book row between its first and
  // last value is.
  if (!cells_.empty() && cells_.front().column + cells_.size() - 1 == cells_.back().column &&
      column >= cells_.front().column && column <= cells_.back().column) {
    return cells_[column - cells_.front().column].cell;
  }
  const auto found = std::lower_bound(
      cells_.begin(), cells_.end(), column,
      [](const HeldCell& held, std::size_t wanted) { return held.column < wanted; });
  return found != cells_.end() && found->column == column ? found->cell : kNoCell;
}

UsedRange::UsedRange(std::uint32_t first_row, std::uint32_t first_column, std::size_t width,
                     std::size_t height, std::vector<HeldCell> cells,
                     std::shared_ptr<const void> texts)
    : first_row_(first_row),
      first_column_(first_column),
      width_(width),
      height_(height),
      cells_(std::move(cells)),
      texts_(std::move(texts)) {
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    if (i == 0 || cells_[i].row != cells_[i - 1].row)
      row_starts_.push_back(static_cast<std::uint32_t>(i));
  }
  if (!cells_.empty()) row_starts_.push_back(static_cast<std::uint32_t>(cells_.size()));
}

UsedRange::Row UsedRange::row(std::size_t index) const {
  const std::size_t count = held_row_count();
  const auto starts_end = row_starts_.begin() + static_cast<std::ptrdiff_t>(count);
  const auto found = std::lower_bound(
      row_starts_.begin(), starts_end, index,
      [&](std::uint32_t start, std::size_t wanted) { return cells_[start].row < wanted; });
  if (found != starts_end && cells_[*found].row == index)
    return held_row(static_cast<std::size_t>(found - row_starts_.begin()));
  return Row(static_cast<std::uint32_t>(index), width_, {});
}

struct Workbook::Package {
  detail::ZipPackage zip;
  PackageIndex index;
};

Workbook::Workbook(std::unique_ptr<Package> package) : package_(std::move(package)) {}
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;
Workbook::~Workbook() = default;

Expected<Workbook> Workbook::open(const std::filesystem::path& path) {
  return from_zip(detail::ZipPackage::open_file(path));
}

Expected<Workbook> Workbook::open_bytes(std::string bytes) {
  return from_zip(detail::ZipPackage::open_bytes(std::move(bytes)));
}

Expected<Workbook> Workbook::from_zip(Expected<detail::ZipPackage> zip) {
  if (!zip) return failure(std::move(zip.error()));
  auto index = read_index(*zip);
  if (!index) return failure(std::move(index.error()));
  return Workbook(std::make_unique<Package>(Package{std::move(*zip), std::move(*index)}));
}

const std::vector<std::string>& Workbook::sheet_names() const {
  return package_->index.sheet_names;
}

Expected<UsedRange> Workbook::read_sheet(std::string_view name) const {
  const auto& names = package_->index.sheet_names;
  const auto found = std::find(names.begin(), names.end(), name);
  if (found == names.end())
    return failure(fmt::format("the workbook has no sheet named \"{}\"", name));
  const std::string& part =
      package_->index.sheet_parts[static_cast<std::size_t>(found - names.begin())];
  if (part.empty()) {
    return failure(
        fmt::format("sheet \"{}\" has no part in {}", name, package_->index.relationships_part));
  }

  auto texts = std::make_shared<SheetTexts>();
  auto shared_strings = read_shared_strings(package_->zip, package_->index.shared_strings_part);
  if (!shared_strings) return failure(std::move(shared_strings.error()));
  texts->shared_strings = std::move(*shared_strings);
  auto date_styles = read_date_styles(package_->zip, package_->index.styles_part);
  if (!date_styles) return failure(std::move(date_styles.error()));
  auto text = package_->zip.read(part);
  if (!text) return failure(std::move(text.error()));
  auto xml = detail::parse_part(std::move(*text), part, "worksheet");
  if (!xml) return failure(std::move(xml.error()));
  texts->sheet = std::move(*xml);

  RangeBuilder range;
  const SheetContext sheet{part, texts->shared_strings.strings, *date_styles, texts->built};
  if (auto read = read_worksheet(*texts->sheet, sheet, range); !read)
    return failure(std::move(read.error()));
  // The cells point into the texts alone: the trees go before the range is handed out.
  texts->sheet->document.reset();
  texts->shared_strings.strings = {};
  return range.finish(std::move(texts));
}

}  // namespace cuelark::xlsx
