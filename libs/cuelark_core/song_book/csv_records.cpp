#include "song_book/csv_records.h"

#include <algorithm>
#include <cstddef>

#include <fmt/format.h>

namespace cuelark::detail {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool is_line_end(char c) {
  return c == '\n' || c == '\r';
}

// The line, counted from 1 as an editor shows it, on which the byte at `offset` stands: a
// carriage return and line feed together end one line, each alone ends one too.
std::size_t line_of(std::string_view text, std::size_t offset) {
  std::size_t line = 1;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')))
      ++line;
  }
  return line;
}

enum class State {
  RecordStart,    // nothing of the record yet: line ends here are empty lines
  FieldStart,     // after a comma
  Unquoted,       // inside a field that did not begin with a quote
  Quoted,         // inside quotes
  QuoteInQuoted,  // just after a quote inside quotes: it closes them unless another follows
};

class Reader {
 public:
  Reader(std::string_view text, const std::function<bool(std::vector<std::string>&)>& on_record)
      : text_(text), on_record_(on_record) {}

  std::optional<std::string> run() {
    std::size_t i = 0;
    while (i < text_.size() && wanted_) {
      const char c = text_[i];
      switch (state_) {
        case State::RecordStart:
          if (is_line_end(c)) {
            ++i;
            break;
          }
          state_ = State::FieldStart;
          [[fallthrough]];
        case State::FieldStart:
          if (c == '"') {
            quote_opened_ = i++;
            state_ = State::Quoted;
          } else {
            state_ = State::Unquoted;  // this character is taken there
          }
          break;
        case State::Unquoted:
          i = take_until(i, ",\r\n");
          if (i < text_.size()) i = end_field(i);
          break;
        case State::Quoted:
          i = take_until(i, "\"");
          if (i < text_.size()) {
            state_ = State::QuoteInQuoted;
            ++i;
          }
          break;
        case State::QuoteInQuoted:
          if (c == '"') {
            field_ += '"';
            state_ = State::Quoted;
            ++i;
          } else if (c == ',' || is_line_end(c)) {
            i = end_field(i);
          } else {
            state_ = State::Unquoted;  // the rest up to the comma is plain text of this field
          }
          break;
      }
    }
    if (!wanted_) return std::nullopt;
    if (state_ == State::Quoted) {
      return fmt::format("the quote opened on line {} is not closed before the end of the file",
                         line_of(text_, quote_opened_));
    }
    if (state_ != State::RecordStart) {
      record_.push_back(std::move(field_));
      end_record();
    }
    return std::nullopt;
  }

 private:
  // Appends the text from `from` up to the first of `stops`; gives where that one stands.
  std::size_t take_until(std::size_t from, std::string_view stops) {
    const std::size_t stop = std::min(text_.find_first_of(stops, from), text_.size());
    field_.append(text_.substr(from, stop - from));
    return stop;
  }

  // Ends the field at the comma or line end at `at`; gives the place after it.
  std::size_t end_field(std::size_t at) {
    record_.push_back(std::move(field_));
    field_.clear();
    if (text_[at] == ',') {
      state_ = State::FieldStart;
    } else {
      end_record();  // a line feed after a carriage return is then an empty line
    }
    return at + 1;
  }

  void end_record() {
    wanted_ = on_record_(record_);
    record_.clear();
    state_ = State::RecordStart;
  }

  std::string_view text_;
  const std::function<bool(std::vector<std::string>&)>& on_record_;
  State state_ = State::RecordStart;
  std::string field_;
  std::vector<std::string> record_;
  std::size_t quote_opened_ = 0;
  bool wanted_ = true;
};

}  // namespace

std::optional<std::string> read_csv_records(
    std::string_view text, const std::function<bool(std::vector<std::string>&)>& on_record) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  return Reader(text, on_record).run();
}

}  // namespace cuelark::detail
