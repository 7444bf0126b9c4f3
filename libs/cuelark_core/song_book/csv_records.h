#pragma once
// Records of CSV text, in the dialect spreadsheet programs write and the common CSV libraries
// read: comma between fields, a field may be quoted, records end at a line feed, a carriage
// return or both. The text comes in pieces, as a file is read, and only the fields the reader
// of the records wants are ever held.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cuelark::detail {

// What is done with the fields, one at a time. Any of them returns false to be told nothing
// further.
class CsvFields {
 public:
  virtual ~CsvFields() = default;
  // Whether the text of the field at `column` (from 0) of the current record is wanted; the
  // text of a field that is not is never held.
  virtual bool wants(std::size_t column) = 0;
  // The field at `column` ended: `text` is its text as written (unquoted, not trimmed) when it
  // was wanted, else empty; `has_value` tells whether it holds more than white space either way.
  virtual bool field(std::size_t column, std::string& text, bool has_value) = 0;
  virtual bool end_record() = 0;
};

// Completely empty lines are no record, a byte-order mark at the very start is skipped, and
// records may differ in length. Inside quotes a doubled quote is one quote and commas and line
// breaks belong to the field; text after a closing quote, up to the next comma or line end,
// belongs to the same field; a quote inside an unquoted field is a plain character.
class CsvReader {
 public:
  explicit CsvReader(CsvFields& fields) : fields_(fields) {}

  // The next piece of the text. Pieces split the text between characters only, never inside
  // one. False once the fields want nothing further.
  [[nodiscard]] bool feed(std::string_view piece);
  // The end of the text. Gives the reader's error text if it met one: only a quote still open
  // at the end of the text, named by its line.
  std::optional<std::string> finish();

 private:
  enum class State {
    RecordStart,    // nothing of the record yet: line ends here are empty lines
    FieldStart,     // after a comma
    Unquoted,       // inside a field that did not begin with a quote
    Quoted,         // inside quotes
    QuoteInQuoted,  // just after a quote inside quotes: it closes them unless another follows
  };

  void start_field();
  void take(std::string_view text);
  void end_field(char at);
  void end_record();
  void count_lines(std::string_view text);

  CsvFields& fields_;
  State state_ = State::RecordStart;
  bool at_start_ = true;
  bool wanted_ = true;
  std::size_t column_ = 0;
  bool keep_ = false;  // the current field's text is wanted
  bool has_value_ = false;
  std::string field_;
  // Line ends counted so far, for the one message that names a line; a carriage return at the
  // end of a piece counts once the next piece shows whether a line feed follows it.
  std::size_t lines_ = 0;
  bool carriage_return_ = false;
  std::size_t quote_line_ = 0;
};

// The whole records of text held in memory, fields exactly as written: `on_record` is called
// for every record in file order and returns false to be given no further records. Gives the
// reader's error text if it met one.
std::optional<std::string> read_csv_records(
    std::string_view text, const std::function<bool(std::vector<std::string>&)>& on_record);

}  // namespace cuelark::detail
