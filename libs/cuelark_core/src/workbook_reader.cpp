/*
 * Workbook keeps its package behind a pointer to the Package declared here, so the public header
 * needs none of its members. Moves and destruction are defaulted in this file, where Package is
 * complete. The opening calls and the sheet reader give back an error text as their result.
 */
#include "cuelark/workbook_reader.h"

namespace cuelark::xlsx {

struct Workbook::Package {
  std::vector<std::string> sheet_names;
};

Workbook::Workbook(std::unique_ptr<Package> package) : package_(std::move(package)) {}
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;
Workbook::~Workbook() = default;

Expected<Workbook> Workbook::open(const std::filesystem::path&) {
  return tl::unexpected<std::string>("workbook reading is not built yet");
}

Expected<Workbook> Workbook::open_bytes(std::string) {
  return tl::unexpected<std::string>("workbook reading is not built yet");
}

const std::vector<std::string>& Workbook::sheet_names() const { return package_->sheet_names; }

Expected<UsedRange> Workbook::read_sheet(std::string_view) const {
  return tl::unexpected<std::string>("workbook reading is not built yet");
}

}  // namespace cuelark::xlsx
