// The libxlsxwriter back-end of XlsxWriter; the only file that includes its headers.
#include "cuelark/core/xlsx/xlsx_writer.h"

#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "cuelark/base/file_replacement.h"
#include "cuelark/base/text.h"
#include "xlsx/cell_escape.h"
#include "xlsx/zip_package.h"

namespace cuelark::detail {
namespace {

CoreError writer_error(lxw_error error) {
  return CoreError::internal(lxw_strerror(error));
}

CoreError no_sheet() {
  return CoreError::internal("The workbook has no worksheet");
}

// The temporary file's failures name the book as the operator named it.
CoreError cannot_write(const std::filesystem::path& target, const std::string& reason) {
  return CoreError::io(fmt::format("Cannot write {}: {}", base::path_text(target), reason));
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); !from.empty() && at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// In a cell "_xHHHH_" stands for the character HHHH, and the library writes texts as they
// are: a file name such as "Mix_xface_.mp3" would read back as another name. Such a text
// is written with its "_" escaped as "_x005F_", as spreadsheet programs write it.
std::string with_literal_escapes(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (xlsx::detail::starts_with_escape(std::string_view(text).substr(i))) {
      out += "_x005F";
    }
    out += text[i];
  }
  return out;
}

// libxlsxwriter reports a failed save on standard error as well as in its return value. The
// operator gets the failure in the returned error, so those lines are taken out of standard
// error while the library saves, and kept for the error text. Whatever else reaches standard
// error meanwhile (another thread's lines) is passed on afterwards, not lost.
class LibraryLinesCapture {
 public:
  LibraryLinesCapture() : lock_(mutex()) {
    std::fflush(stderr);
    sink_ = std::tmpfile();
    if (sink_ == nullptr) {
      return;
    }
    saved_ = ::dup(STDERR_FILENO);
    if (saved_ < 0 || ::dup2(::fileno(sink_), STDERR_FILENO) < 0) {
      restore();
    }
  }
  ~LibraryLinesCapture() { finish(); }
  LibraryLinesCapture(const LibraryLinesCapture&) = delete;
  LibraryLinesCapture& operator=(const LibraryLinesCapture&) = delete;

  // Ends the capture and returns the library's lines without their tags, joined by "; ".
  std::string finish() {
    if (sink_ == nullptr) {
      return {};
    }
    std::fflush(stderr);
    restore();
    std::string captured;
    std::rewind(sink_);
    char buffer[4096];
    for (size_t n = 0; (n = std::fread(buffer, 1, sizeof buffer, sink_)) > 0;) {
      captured.append(buffer, n);
    }
    std::fclose(sink_);
    sink_ = nullptr;
    return split(captured);
  }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }

  void restore() {
    if (saved_ >= 0) {
      ::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
      saved_ = -1;
    }
  }

  static std::string split(std::string_view captured) {
    std::string library;
    std::string others;
    while (!captured.empty()) {
      const size_t end = captured.find('\n');
      const std::string_view line =
          captured.substr(0, end == std::string_view::npos ? captured.size() : end + 1);
      captured.remove_prefix(line.size());
      if (line.starts_with("[ERROR]") || line.starts_with("[WARNING]")) {
        if (!library.empty()) {
          library += "; ";
        }
        library += untagged(line);
      } else {
        others += line;
      }
    }
    for (std::string_view rest = others; !rest.empty();) {
      const ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
      if (n <= 0) {
        break;
      }
      rest.remove_prefix(static_cast<size_t>(n));
    }
    return library;
  }

  // "[ERROR] workbook_close(): Error creating ..." and "[ERROR][file.c:12]: Error in ..."
  // give "Error creating ..." and "Error in ...".
  static std::string_view untagged(std::string_view line) {
    line = base::trim_white_space(line);
    while (line.starts_with('[') && line.find(']') != std::string_view::npos) {
      line.remove_prefix(line.find(']') + 1);
    }
    if (line.starts_with(':')) {
      line.remove_prefix(1);
    }
    if (const size_t call = line.find("(): "); call != std::string_view::npos) {
      line.remove_prefix(call + 4);
    }
    return base::trim_white_space(line);
  }

  std::unique_lock<std::mutex> lock_;
  std::FILE* sink_ = nullptr;
  int saved_ = -1;
};

// The root element's name: the first tag that is not a declaration, a comment or a doctype.
std::string_view root_name(std::string_view head) {
  for (std::size_t open = head.find('<'); open != std::string_view::npos;
       open = head.find('<', open + 1)) {
    if (open + 1 < head.size() && (head[open + 1] == '?' || head[open + 1] == '!')) {
      continue;
    }
    const std::size_t start = open + 1;
    const std::size_t end = head.find_first_of(" \t\r\n/>", start);
    if (end == std::string_view::npos) {
      return {};
    }
    return head.substr(start, end - start);
  }
  return {};
}

// The library writes each part into a temporary file of its own before it packs it, and a
// write that fails there (its temporary folder is full) goes unnoticed: the part is packed
// cut short and the save reports success. So a package takes the target's place only after
// every XML part in it has been read through and ends with the closing tag of its root.
std::optional<std::string> incomplete_package(const std::filesystem::path& package) {
  constexpr std::size_t kEnds = 512;
  auto zip = xlsx::detail::ZipPackage::open_file(package);
  if (!zip) {
    return fmt::format("the workbook cannot be read back: {}", zip.error());
  }
  auto names = zip->part_names();
  if (!names) {
    return fmt::format("the workbook cannot be read back: {}", names.error());
  }
  for (const std::string& name : *names) {
    if (!name.ends_with(".xml") && !name.ends_with(".rels")) {
      continue;
    }
    auto ends = zip->read_ends(name, kEnds);
    if (!ends) {
      return fmt::format("the workbook cannot be read back: {}", ends.error());
    }
    const std::string_view root = root_name(ends->head);
    const std::string closing = fmt::format("</{}>", root);
    if (root.empty() || !base::trim_white_space(ends->tail).ends_with(closing)) {
      return fmt::format("the workbook's part {} was cut short while saving", name);
    }
  }
  return std::nullopt;
}

}  // namespace

struct XlsxWriter::State {
  std::filesystem::path target;
  base::FileReplacement replacement;
  lxw_workbook* workbook = nullptr;
  lxw_worksheet* sheet = nullptr;
  lxw_format* bold = nullptr;

  explicit State(const std::filesystem::path& path) : target(path), replacement(path) {}
  ~State() {
    if (workbook != nullptr) {
      lxw_workbook_free(workbook);
    }
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;
};

Result<XlsxWriter> XlsxWriter::create(const std::filesystem::path& target) {
  auto state = std::make_unique<State>(target);
  // The library only keeps the name until the save; the file is made there.
  state->workbook = workbook_new(state->replacement.temp_path().c_str());
  if (state->workbook == nullptr) {
    return fail(writer_error(LXW_ERROR_MEMORY_MALLOC_FAILED));
  }
  state->bold = workbook_add_format(state->workbook);
  if (state->bold == nullptr) {
    return fail(writer_error(LXW_ERROR_MEMORY_MALLOC_FAILED));
  }
  format_set_bold(state->bold);
  return XlsxWriter(std::move(state));
}

XlsxWriter::XlsxWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
XlsxWriter::XlsxWriter(XlsxWriter&&) noexcept = default;
XlsxWriter& XlsxWriter::operator=(XlsxWriter&&) noexcept = default;
XlsxWriter::~XlsxWriter() = default;

Result<void> XlsxWriter::add_sheet(const std::string& name) {
  // Checked first: the library would also print its refusal on standard error.
  if (const lxw_error error = workbook_validate_sheet_name(state_->workbook, name.c_str());
      error != LXW_NO_ERROR) {
    return fail(writer_error(error));
  }
  state_->sheet = workbook_add_worksheet(state_->workbook, name.c_str());
  if (state_->sheet == nullptr) {
    return fail(writer_error(LXW_ERROR_MEMORY_MALLOC_FAILED));
  }
  return {};
}

Result<void> XlsxWriter::write_text(std::uint32_t row, std::uint16_t column,
                                    const std::string& text, CellStyle style) {
  if (state_->sheet == nullptr) {
    return fail(no_sheet());
  }
  if (text.empty()) {
    return {};
  }
  lxw_format* format = style == CellStyle::Bold ? state_->bold : nullptr;
  const std::string escaped =
      text.find("_x") == std::string::npos ? std::string() : with_literal_escapes(text);
  const char* cell = escaped.empty() ? text.c_str() : escaped.c_str();
  const lxw_error error = worksheet_write_string(state_->sheet, row, column, cell, format);
  if (error != LXW_NO_ERROR) {
    return fail(writer_error(error));
  }
  return {};
}

Result<void> XlsxWriter::write_number(std::uint32_t row, std::uint16_t column, double value) {
  if (state_->sheet == nullptr) {
    return fail(no_sheet());
  }
  const lxw_error error = worksheet_write_number(state_->sheet, row, column, value, nullptr);
  if (error != LXW_NO_ERROR) {
    return fail(writer_error(error));
  }
  return {};
}

Result<void> XlsxWriter::save() {
  State& state = *state_;
  if (state.workbook == nullptr) {
    return fail(CoreError::internal("The workbook was saved already"));
  }
  if (auto created = state.replacement.create(); !created) {
    return fail(cannot_write(state.target, created.error()));
  }
  lxw_error error = LXW_NO_ERROR;
  std::string library_lines;
  {
    LibraryLinesCapture capture;
    error = workbook_close(state.workbook);  // frees the workbook, whatever the outcome
    state.workbook = nullptr;
    library_lines = capture.finish();
  }
  if (error != LXW_NO_ERROR) {
    std::string text = lxw_strerror(error);
    if (!library_lines.empty()) {
      // The temporary file is ours to know about; the operator knows the Song Book's name.
      text +=
          fmt::format(" ({})", replace_all(library_lines, state.replacement.temp_path().native(),
                                           state.target.native()));
    }
    return fail(
        CoreError::io(fmt::format("Cannot write {}: {}", base::path_text(state.target), text)));
  }
  if (auto incomplete = incomplete_package(state.replacement.temp_path())) {
    return fail(CoreError::io(
        fmt::format("Cannot write {}: {}", base::path_text(state.target), *incomplete)));
  }
  if (auto committed = state.replacement.commit(); !committed) {
    return fail(cannot_write(state.target, committed.error()));
  }
  return {};
}

}  // namespace cuelark::detail
