// The shared strings part: every text a sheet's cells name by number, read once a sheet.

#include <algorithm>

#include <fmt/format.h>

#include "xlsx/workbook_reading.h"
#include "xlsx/zip_package.h"

namespace cuelark::xlsx::detail {

// Joins the text of direct <t> children and of the first <t> in each <r> run; other elements are
// skipped. For example, <si><r><t>a</t></r><r><t>b</t></r></si> gives "ab".
std::string rich_text(const pugi::xml_node& node) {
  std::string text;
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    if (has_local_name(child, "t")) {
      text += element_text(child);
    } else if (has_local_name(child, "r")) {
      if (const pugi::xml_node t = child_named(child, "t")) text += element_text(t);
    }
  }
  return text;
}

// Gives a view of the existing text when the string is one piece of character data with no "_x" in
// it, so nothing needs building. Otherwise it gives nothing, and the callers build the text with
// rich_text.
std::optional<std::string_view> single_text_piece(const pugi::xml_node& node) {
  // Nearly every string is `<si><t>text</t></si>`, the text held by the <t> itself.
  if (const pugi::xml_node t = node.first_child(); t && !t.next_sibling() && !t.first_child() &&
                                                   t.type() == pugi::node_element &&
                                                   has_local_name(t, "t")) {
    const std::string_view text = t.value();
    // Any "_x" may start a "_xHHHH_" escape that must be decoded, so such text takes the building
    // path.
    if (text.find("_x") == std::string_view::npos) return text;
    return std::nullopt;
  }
  std::string_view piece;
  int pieces = 0;
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    pugi::xml_node t;
    if (has_local_name(child, "t")) {
      t = child;
    } else if (has_local_name(child, "r")) {
      t = child_named(child, "t");
    }
    if (!t) continue;
    for_each_text(t, [&](std::string_view data) {
      ++pieces;
      piece = data;
    });
  }
  // Several pieces, as with several runs, must be joined, so they go to the building path. No
  // pieces at all give an empty view.
  if (pieces > 1 || piece.find("_x") != std::string_view::npos) return std::nullopt;
  return piece;
}

// An empty name or a missing part gives an empty table. Views in `strings` point into the part's
// text or into `built`, not into the tree, which is why the tree can be reset before returning.
base::Expected<SharedStrings> read_shared_strings(const ZipPackage& zip, const std::string& name) {
  SharedStrings shared;
  if (name.empty()) return shared;
  auto text = zip.read_optional(name);
  if (!text) return base::fail(std::move(text.error()));
  if (!text->has_value()) return shared;
  auto xml = parse_part(std::move(**text), name, "sst");
  if (!xml) return base::fail(std::move(xml.error()));
  shared.xml = std::move(*xml);
  const pugi::xml_node root = shared.xml->document.document_element();
  // For example, a uniqueCount of a billion in an 800-byte part reserves only 100 entries.
  if (const auto count = parse_unsigned(attribute_named(root, "uniqueCount").value())) {
    // The count is the file's claim: trusted only as far as the part could hold that many.
    shared.strings.reserve(std::min<std::size_t>(*count, shared.xml->text.size() / 8));
  }
  for_each_child(root, "si", [&](const pugi::xml_node& si) {
    if (const auto piece = single_text_piece(si)) {
      shared.strings.push_back(*piece);
    } else {
      // emplace_back returns the string it stored in `built`, and the view pushed here refers to
      // that stored copy.
      shared.strings.push_back(shared.built.emplace_back(rich_text(si)));
    }
  });
  // The tree is many times the size of the text it points into: gone before the sheet's.
  shared.xml->document.reset();
  return shared;
}

namespace {

// The shared strings as they stream: every <si> of the root, the same text as `rich_text`
// gives it.
class SharedStringsWalk final : public XmlEvents {
 public:
  // `part` names the part in fault texts. Each finished <si> is added to `table` in document
  // order.
  SharedStringsWalk(std::string_view part, SharedStringTable& table) : part_(part), table_(table) {}

  std::optional<std::string>& fault() { return fault_; }

  // Depth 1 is the root, depth 2 its items, depth 3 an item's <t> or <r>, and depth 4 a run's <t>.
  // Only the first <t> of each run is collected, matching rich_text.
  void start(int depth, std::string_view name, const char* const*) override {
    // The start of any element ends the text piece being collected, if there is one.
    close_piece();
    if (fault_) return;
    if (depth == 1) {
      // Once a fault is set, the handlers make no further changes to the table, and the caller
      // reports the fault after streaming.
      if (name != "sst") fault_ = fmt::format("{} has no sst element", part_);
    } else if (depth == 2) {
      in_si_ = name == "si";
      if (in_si_) text_.clear();
    } else if (depth == 3 && in_si_) {
      if (name == "t") {
        collect(depth);
      } else if (name == "r") {
        in_run_ = true;
        run_text_seen_ = false;
      }
    } else if (depth == 4 && in_run_ && name == "t" && !run_text_seen_) {
      run_text_seen_ = true;
      collect(depth);
    }
  }

  // collect_depth_ is cleared before the fault check, so a stale depth cannot go on collecting.
  void end(int depth) override {
    close_piece();
    if (depth == collect_depth_) collect_depth_ = 0;
    if (fault_) return;
    if (depth == 2 && in_si_) {
      in_si_ = false;
      // An <si> with no text still adds an empty entry, which keeps the table's indices aligned
      // with the numbers that cells give.
      table_.add(text_.text());
    } else if (depth == 3) {
      // The end of any depth-3 element leaves run mode, including the end of a plain <t>.
      in_run_ = false;
    }
  }

  void text(int depth, std::string_view data) override {
    if (depth == collect_depth_) text_.add(data);
  }
  // A break in the character data closes the current piece, the same way an element boundary does.
  void piece_break(int) override { close_piece(); }
  void cdata_start(int depth) override {
    close_piece();
    if (depth == collect_depth_) text_.begin_piece();
  }

 private:
  void close_piece() {
    if (collect_depth_ != 0) text_.close_piece();
  }
  void collect(int depth) { collect_depth_ = depth; }

  std::string_view part_;
  SharedStringTable& table_;
  std::optional<std::string> fault_;
  bool in_si_ = false;
  bool in_run_ = false;
  bool run_text_seen_ = false;
  CollectedText text_;
  // 0 means no element is being collected; real depths start at 1 for the root.
  int collect_depth_ = 0;
};

// Reads the whole part as a tree through read_shared_strings, resets the table so that nothing a
// streamed pass added remains, then adds every text in order.
base::Expected<void> read_table_as_tree(const ZipPackage& zip, const std::string& name,
                                        SharedStringTable& table) {
  auto shared = read_shared_strings(zip, name);
  if (!shared) return base::fail(std::move(shared.error()));
  table = SharedStringTable();
  for (const std::string_view text : shared->strings) table.add(text);
  return {};
}

}  // namespace

base::Expected<void> read_shared_string_table(const ZipPackage& zip, const std::string& name,
                                              Walk walk, SharedStringTable& table) {
  // With no part name, the table is left as it is.
  if (name.empty()) return {};
  if (walk == Walk::Tree) return read_table_as_tree(zip, name, table);
  SharedStringsWalk strings(name, table);
  auto streamed = stream_part(zip, name, strings);
  if (!streamed) return base::fail(std::move(streamed.error()));
  // When stream_part gives no outcome, the table stays as it is and no error is reported.
  if (!*streamed) return {};
  // The stream can ask for the tree instead; read_table_as_tree then rebuilds the table from
  // scratch.
  if (**streamed == StreamedPart::NeedsTheTree) return read_table_as_tree(zip, name, table);
  if (strings.fault()) return base::fail(std::move(*strings.fault()));
  table.shrink_to_fit();
  return {};
}

}  // namespace cuelark::xlsx::detail
