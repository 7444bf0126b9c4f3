#pragma once
// The one file that knows libcsv: records of CSV text held in memory, header row first,
// every field trimmed of Unicode white space whether it was quoted or not.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cuelark::detail {

// Calls `on_record` for every record in file order (completely empty lines are no record,
// and a byte-order mark at the very start is skipped); records may differ in length.
// `on_record` returns false to be given no further records. Gives the reader's error text,
// if it met one.
std::optional<std::string> read_csv_records(
    std::string_view text, const std::function<bool(std::vector<std::string>&)>& on_record);

}  // namespace cuelark::detail
