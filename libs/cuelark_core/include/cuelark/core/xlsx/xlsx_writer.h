#pragma once
// The XLSX writer both spreadsheets are written with: one workbook, text and number cells,
// a bold header format, and a save that replaces the target only once the file is complete.
// Errors arrive as CoreError already in the operator's words: saving fails with Io
// "Cannot write {}: {}", everything else with Internal and the writer's own text.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "cuelark/core/result.h"

namespace cuelark::detail {

enum class CellStyle : std::uint8_t { Plain, Bold };

class XlsxWriter {
 public:
  // A workbook that `save` puts at `target`. Nothing touches the disk before `save`.
  static Result<XlsxWriter> create(const std::filesystem::path& target);

  XlsxWriter(XlsxWriter&&) noexcept;
  XlsxWriter& operator=(XlsxWriter&&) noexcept;
  ~XlsxWriter();  // an unsaved workbook is dropped without writing anything

  // Adds the worksheet the cells go to and names it.
  Result<void> add_sheet(const std::string& name);
  // Zero-based row and column. An empty text writes no cell.
  Result<void> write_text(std::uint32_t row, std::uint16_t column, const std::string& text,
                          CellStyle style = CellStyle::Plain);
  Result<void> write_number(std::uint32_t row, std::uint16_t column, double value);
  // Writes the file and puts it in place of the target; the workbook is spent afterwards.
  Result<void> save();

 private:
  struct State;
  explicit XlsxWriter(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace cuelark::detail
