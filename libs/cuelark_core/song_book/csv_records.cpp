/*
 * Implements a push-driven CSV state machine. `feed` walks each piece through the record-start,
 * field-start, unquoted, quoted and after-quote states. It hands field text to `take` and field
 * ends to `end_field`, which report to the `CsvFields` sink. `finish` ends a last record that has
 * no line end. Text of unwanted fields is never copied, only checked for non-white characters.
 * `read_csv_records` adapts the reader for callers that want every field of every record.
 */
#include "song_book/csv_records.h"

#include <algorithm>
#include <cstddef>

#include <fmt/format.h>

#include "cuelark/base/text.h"

namespace cuelark::detail {
namespace {

bool is_line_end(char c) {
  return c == '\n' || c == '\r';
}

bool holds_value(std::string_view text) {
  return !base::trim_white_space(text).empty();
}

}  // namespace

bool CsvReader::feed(std::string_view text) {
  // The mark is only looked for in the first non-empty piece; since pieces never split a
  // character, it cannot arrive cut.
  if (at_start_ && !text.empty()) {
    at_start_ = false;
    if (text.starts_with(base::kByteOrderMark)) text.remove_prefix(base::kByteOrderMark.size());
  }
  std::size_t counted = 0;  // line ends are counted up to here
  std::size_t i = 0;
  while (i < text.size() && wanted_) {
    const char c = text[i];
    switch (state_) {
      case State::RecordStart:
        if (is_line_end(c)) {
          ++i;
          break;
        }
        state_ = State::FieldStart;
        [[fallthrough]];
      case State::FieldStart:
        start_field();
        if (c == '"') {
          // Line ends are counted only up to this opening quote, so that its line can be named;
          // the rest of the piece is counted after the loop.
          count_lines(text.substr(counted, i - counted));
          counted = i;
          quote_line_ = lines_ + (carriage_return_ ? 1 : 0) + 1;
          ++i;
          state_ = State::Quoted;
        } else {
          state_ = State::Unquoted;  // this character is taken there
        }
        break;
      case State::Unquoted: {
        // The field runs to the next comma or line end in one step. With none in this piece, the
        // rest is taken and the field continues in the next piece.
        const std::size_t stop = std::min(text.find_first_of(",\r\n", i), text.size());
        take(text.substr(i, stop - i));
        i = stop;
        if (i < text.size()) end_field(text[i++]);
        break;
      }
      case State::Quoted: {
        const std::size_t stop = std::min(text.find('"', i), text.size());
        take(text.substr(i, stop - i));
        i = stop;
        if (i < text.size()) {
          state_ = State::QuoteInQuoted;
          ++i;
        }
        break;
      }
      case State::QuoteInQuoted:
        if (c == '"') {
          take("\"");
          state_ = State::Quoted;
          ++i;
        } else if (c == ',' || is_line_end(c)) {
          end_field(text[i++]);
        } else {
          state_ = State::Unquoted;  // the rest up to the comma is plain text of this field
        }
        break;
    }
  }
  count_lines(text.substr(counted));
  return wanted_;
}

std::optional<std::string> CsvReader::finish() {
  // Once the sink has declined, nothing more is reported, not even a quote left open.
  if (!wanted_) return std::nullopt;
  if (state_ == State::Quoted) {
    return fmt::format("the quote opened on line {} is not closed before the end of the file",
                       quote_line_);
  }
  // A last record with no line end is ended here. A trailing comma leaves FieldStart, so "a,"
  // still yields a second, empty field.
  if (state_ != State::RecordStart) {
    if (state_ == State::FieldStart) start_field();
    if (fields_.field(column_, field_, has_value_)) {
      end_record();
    } else {
      wanted_ = false;
    }
  }
  return std::nullopt;
}

void CsvReader::start_field() {
  keep_ = fields_.wants(column_);
  has_value_ = false;
  field_.clear();
}

void CsvReader::take(std::string_view text) {
  if (keep_) {
    field_.append(text);
  } else if (!has_value_) {
    // Unwanted text is only checked until some non-white text is seen, and is then ignored for the
    // rest of the field.
    has_value_ = holds_value(text);
  }
}

// Ends the field at the comma or line end `at`.
void CsvReader::end_field(char at) {
  // A kept field is judged on its whole text, since its white space may span several pieces.
  if (keep_) has_value_ = holds_value(field_);
  if (!fields_.field(column_, field_, has_value_)) {
    wanted_ = false;
    return;
  }
  if (at == ',') {
    ++column_;
    state_ = State::FieldStart;
  } else {
    end_record();  // a line feed after a carriage return is then an empty line
  }
}

void CsvReader::end_record() {
  wanted_ = fields_.end_record();
  column_ = 0;
  state_ = State::RecordStart;
}

// A carriage return and line feed together end one line, each alone ends one too.
void CsvReader::count_lines(std::string_view text) {
  for (const char c : text) {
    // A carriage return followed by anything but a line feed ends a line on its own; when a line
    // feed follows, the line feed does the counting.
    if (carriage_return_ && c != '\n') ++lines_;
    carriage_return_ = c == '\r';
    if (c == '\n') ++lines_;
  }
}

namespace {

// Every field of every record, for the callers that want whole records.
class WholeRecords final : public CsvFields {
 public:
  explicit WholeRecords(const std::function<bool(std::vector<std::string>&)>& on_record)
      : on_record_(on_record) {}

  bool wants(std::size_t) override { return true; }
  bool field(std::size_t, std::string& text, bool) override {
    record_.push_back(std::move(text));
    return true;
  }
  bool end_record() override {
    // The record is passed by reference, so the callback may move fields out; it is cleared
    // afterwards either way.
    const bool more = on_record_(record_);
    record_.clear();
    return more;
  }

 private:
  // Only a reference is held, so the function must outlive this object; read_csv_records keeps it
  // alive for the whole read.
  const std::function<bool(std::vector<std::string>&)>& on_record_;
  std::vector<std::string> record_;
};

}  // namespace

std::optional<std::string> read_csv_records(
    std::string_view text, const std::function<bool(std::vector<std::string>&)>& on_record) {
  WholeRecords records(on_record);
  CsvReader reader(records);
  // A callback that stops the read ends it without an error, and finish is skipped.
  if (!reader.feed(text)) return std::nullopt;
  return reader.finish();
}

}  // namespace cuelark::detail
