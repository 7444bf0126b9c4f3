#include "csv_records.h"

#include <csv.h>

#include "cuelark/base/text.h"

namespace cuelark::detail {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

struct Reading {
  const std::function<bool(std::vector<std::string>&)>& on_record;
  std::vector<std::string> record;
  bool wanted = true;
};

void on_field(void* data, std::size_t size, void* user) {
  auto& reading = *static_cast<Reading*>(user);
  const std::string_view field(static_cast<const char*>(data), data == nullptr ? 0 : size);
  reading.record.emplace_back(base::trim_white_space(field));
}

void on_record_end(int, void* user) {
  auto& reading = *static_cast<Reading*>(user);
  if (reading.wanted) reading.wanted = reading.on_record(reading.record);
  reading.record.clear();
}

}  // namespace

std::optional<std::string> read_csv_records(
    std::string_view text, const std::function<bool(std::vector<std::string>&)>& on_record) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());

  csv_parser parser;
  if (csv_init(&parser, 0) != 0) return std::string(csv_strerror(CSV_ENOMEM));
  // libcsv's own spaces and tabs around fields stay on: without them it takes a blank after
  // a closing quote as text inside the quotes, and the field runs on over commas and line
  // ends, swallowing the records after it. Other white space is trimmed below, quoted or not.

  Reading reading{on_record, {}, true};
  std::optional<std::string> error;
  if (csv_parse(&parser, text.data(), text.size(), on_field, on_record_end, &reading) !=
      text.size()) {
    error = csv_strerror(csv_error(&parser));
  } else if (csv_fini(&parser, on_field, on_record_end, &reading) != 0) {
    error = csv_strerror(csv_error(&parser));
  }
  csv_free(&parser);
  return error;
}

}  // namespace cuelark::detail
