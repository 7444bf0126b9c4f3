#pragma once
// Records of CSV text held in memory, in the dialect spreadsheet programs write and the
// common CSV libraries read: comma between fields, a field may be quoted, records end at a
// line feed, a carriage return or both.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cuelark::detail {

// Calls `on_record` for every record in file order, fields exactly as written (unquoted, not
// trimmed). Completely empty lines are no record, a byte-order mark at the very start is
// skipped, and records may differ in length. Inside quotes a doubled quote is one quote and
// commas and line breaks belong to the field; text after a closing quote, up to the next comma
// or line end, belongs to the same field; a quote inside an unquoted field is a plain
// character. `on_record` returns false to be given no further records. Gives the reader's error
// text if it met one: only a quote still open at the end of the text, named by its line.
std::optional<std::string> read_csv_records(
    std::string_view text, const std::function<bool(std::vector<std::string>&)>& on_record);

}  // namespace cuelark::detail
