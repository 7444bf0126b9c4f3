#include "cuelark/base/strict_json.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>

#include "cuelark/base/text.h"

namespace cuelark::base::detail {
namespace {

using Json = nlohmann::json;

// How far the JSON reader has read. The reader asks whether input is left before each
// byte it takes; remembering a "no" tells a number ended by the end of the text from one
// ended by a byte that the reader looked at and put back.
struct ReadCursor {
  const char* begin = nullptr;
  std::size_t consumed = 0;
  bool reached_end = false;
};

class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator(const char* at, ReadCursor* cursor) : at_(at), cursor_(cursor) {}

  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    ++at_;
    cursor_->consumed = static_cast<std::size_t>(at_ - cursor_->begin);
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator old = *this;
    ++*this;
    return old;
  }
  friend bool operator==(const CountingIterator& a, const CountingIterator& b) {
    const bool same = a.at_ == b.at_;
    if (same) a.cursor_->reached_end = true;
    return same;
  }

 private:
  const char* at_;
  ReadCursor* cursor_;
};

// " at line {} column {}" for the point after the first `consumed` bytes: lines count
// from 1, the column is the number of bytes read on that line.
std::string position_text(std::string_view text, std::size_t consumed) {
  const std::string_view read = text.substr(0, std::min(consumed, text.size()));
  const auto lines = 1 + std::count(read.begin(), read.end(), '\n');
  const std::size_t last_break = read.rfind('\n');
  const std::size_t column =
      last_break == std::string_view::npos ? read.size() : read.size() - last_break - 1;
  return fmt::format(" at line {} column {}", lines, column);
}

std::string quoted(const std::string& text) {
  return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// One JSON value as the reader met it, described for "invalid type" messages.
struct Token {
  enum class Kind { Null, Bool, Unsigned, Signed, Float, String, Object, Array };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::uint64_t unsigned_value = 0;
  std::int64_t signed_value = 0;
  std::string text = {};  // a string's value, or a float as written

  std::string describe() const {
    switch (kind) {
      case Kind::Null:
        return "null";
      case Kind::Bool:
        return fmt::format("boolean `{}`", boolean);
      case Kind::Unsigned:
        return fmt::format("integer `{}`", unsigned_value);
      case Kind::Signed:
        return fmt::format("integer `{}`", signed_value);
      case Kind::Float:
        return fmt::format("floating point `{}`", text);
      case Kind::String:
        return "string " + quoted(text);
      case Kind::Object:
        return "map";
      case Kind::Array:
        return "sequence";
    }
    return "value";
  }
};

std::string invalid_type(const Token& found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found.describe(), expected);
}

std::string invalid_value(const Token& found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", found.describe(), expected);
}

// Receives the reader's events and fills the slots; stops at the first refusal.
class RecordHandler : public nlohmann::json_sax<Json> {
 public:
  RecordHandler(std::string_view text, std::string_view record, std::span<const JsonReadSlot> slots,
                ReadCursor& cursor)
      : text_(text),
        record_(record),
        slots_(slots),
        filled_(slots.size(), false),
        cursor_(cursor) {}

  const std::string& error() const { return error_; }

  bool null() override { return value({Token::Kind::Null}); }
  bool boolean(bool v) override { return value({.kind = Token::Kind::Bool, .boolean = v}); }
  bool number_integer(number_integer_t v) override {
    return number({.kind = Token::Kind::Signed, .signed_value = v});
  }
  bool number_unsigned(number_unsigned_t v) override {
    return number({.kind = Token::Kind::Unsigned, .unsigned_value = v});
  }
  bool number_float(number_float_t /*value*/, const string_t& written) override {
    return number({.kind = Token::Kind::Float, .text = written});
  }
  bool string(string_t& v) override {
    return value({.kind = Token::Kind::String, .text = std::move(v)});
  }
  bool binary(binary_t& /*value*/) override { return fail("unexpected binary value"); }

  bool start_object(std::size_t /*elements*/) override { return value({Token::Kind::Object}); }
  bool start_array(std::size_t /*elements*/) override { return value({Token::Kind::Array}); }

  bool key(string_t& name) override {
    if (skip_depth_ > 0) return true;
    const auto found = std::find_if(slots_.begin(), slots_.end(), [&](const JsonReadSlot& slot) {
      return slot.name == name || (!slot.alias.empty() && slot.alias == name);
    });
    if (found == slots_.end()) {
      skip_next_ = true;
      return true;
    }
    const auto index = static_cast<std::size_t>(found - slots_.begin());
    if (filled_[index]) return fail(fmt::format("duplicate field `{}`", found->name));
    filled_[index] = true;
    pending_ = &*found;
    return true;
  }

  bool end_object() override {
    if (skip_depth_ > 0) {
      --skip_depth_;
      return true;
    }
    return settle_missing_keys();
  }

  bool end_array() override {
    if (skip_depth_ > 0) {
      --skip_depth_;
      return true;
    }
    if (list_ != nullptr) {
      list_ = nullptr;
      return true;
    }
    return settle_missing_elements();
  }

  bool parse_error(std::size_t position, const std::string& /*last_token*/,
                   const nlohmann::detail::exception& ex) override {
    // The library's text reads "[json.exception...] parse error at line 1, column 2: ...";
    // keep the part after the position and give the position in this reader's form.
    std::string_view what = ex.what();
    const std::size_t start = what.find("parse error");
    const std::size_t colon = what.find(": ", start == std::string_view::npos ? 0 : start);
    if (colon != std::string_view::npos) what.remove_prefix(colon + 2);
    // `position` counts the bytes read, plus one for a failed read past the end.
    error_ = std::string(what) + position_text(text_, position);
    return false;
  }

 private:
  enum class Form { None, Object, Array };

  // A number is known complete only once the reader has seen the byte after it.
  bool number(Token token) {
    lookahead_ = !cursor_.reached_end;
    const bool ok = value(std::move(token));
    lookahead_ = false;
    return ok;
  }

  bool value(Token token) {
    const bool opens = token.kind == Token::Kind::Object || token.kind == Token::Kind::Array;
    if (skip_depth_ > 0 || skip_next_) {
      skip_next_ = false;
      if (opens) ++skip_depth_;
      return true;
    }
    if (list_ != nullptr) {
      if (token.kind != Token::Kind::String) return fail(invalid_type(token, "a string"));
      list_->push_back(std::move(token.text));
      return true;
    }
    if (pending_ == nullptr) {
      if (form_ == Form::Array) {
        if (elements_ == slots_.size()) return fail("trailing characters");
        pending_ = &slots_[elements_++];
      } else if (form_ == Form::None && token.kind == Token::Kind::Object) {
        form_ = Form::Object;
        return true;
      } else if (form_ == Form::None && token.kind == Token::Kind::Array) {
        form_ = Form::Array;
        return true;
      } else {
        return fail(invalid_type(token, fmt::format("struct {}", record_)));
      }
    }
    const JsonReadSlot& slot = *pending_;
    pending_ = nullptr;
    return std::visit([&](auto* target) { return assign(target, token); }, slot.target);
  }

  bool assign(bool* target, const Token& token) {
    if (token.kind != Token::Kind::Bool) return fail(invalid_type(token, "a boolean"));
    *target = token.boolean;
    return true;
  }

  bool assign(std::string* target, Token& token) {
    if (token.kind != Token::Kind::String) return fail(invalid_type(token, "a string"));
    *target = std::move(token.text);
    return true;
  }

  bool assign(std::uint32_t* target, const Token& token) {
    return assign_unsigned(target, token, "u32");
  }

  bool assign(std::uint64_t* target, const Token& token) {
    return assign_unsigned(target, token, "u64");
  }

  template <class Unsigned>
  bool assign_unsigned(Unsigned* target, const Token& token, std::string_view expected) {
    if (token.kind == Token::Kind::Signed) return fail(invalid_value(token, expected));
    if (token.kind != Token::Kind::Unsigned) return fail(invalid_type(token, expected));
    if (token.unsigned_value > std::numeric_limits<Unsigned>::max()) {
      return fail(invalid_value(token, expected));
    }
    *target = static_cast<Unsigned>(token.unsigned_value);
    return true;
  }

  bool assign(std::vector<std::string>* target, const Token& token) {
    if (token.kind != Token::Kind::Array) return fail(invalid_type(token, "a sequence"));
    target->clear();
    list_ = target;
    return true;
  }

  bool settle_missing_keys() {
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      if (!filled_[i] && slots_[i].required) {
        return fail(fmt::format("missing field `{}`", slots_[i].name));
      }
    }
    return true;
  }

  bool settle_missing_elements() {
    for (std::size_t i = elements_; i < slots_.size(); ++i) {
      if (slots_[i].required) {
        return fail(fmt::format("invalid length {}, expected struct {} with {} elements", i,
                                record_, slots_.size()));
      }
    }
    return true;
  }

  bool fail(std::string message) {
    const std::size_t consumed = cursor_.consumed - (lookahead_ ? 1 : 0);
    error_ = std::move(message) + position_text(text_, consumed);
    return false;
  }

  std::string_view text_;
  std::string_view record_;
  std::span<const JsonReadSlot> slots_;
  std::vector<bool> filled_;
  ReadCursor& cursor_;
  std::string error_;

  Form form_ = Form::None;
  std::size_t elements_ = 0;                  // array form: elements taken so far
  const JsonReadSlot* pending_ = nullptr;     // the field whose value comes next
  std::vector<std::string>* list_ = nullptr;  // inside a list field's array
  bool skip_next_ = false;                    // the next value belongs to an unknown key
  std::size_t skip_depth_ = 0;                // open containers of a skipped value
  bool lookahead_ = false;
};

}  // namespace

std::string read_strict_json(std::string_view text, std::string_view record_name,
                             std::span<const JsonReadSlot> slots) {
  // The library would skip a byte-order mark; here it is a byte that starts no value.
  if (text.starts_with(kByteOrderMark)) return "expected value" + position_text(text, 1);

  ReadCursor cursor{.begin = text.data()};
  RecordHandler handler(text, record_name, slots, cursor);
  const CountingIterator first(text.data(), &cursor);
  const CountingIterator last(text.data() + text.size(), &cursor);
  if (!Json::sax_parse(first, last, &handler, nlohmann::detail::input_format_t::json, true)) {
    return handler.error();
  }
  // The library stops at a NUL byte as at the end of the text, so a value it accepted may
  // still have bytes after it; a NUL inside the value would have failed it.
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
    return "trailing characters" + position_text(text, nul + 1);
  }
  return {};
}

base::Expected<std::string> write_indented_json(std::span<const JsonWriteSlot> slots) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (const auto& slot : slots) {
    std::visit([&](const auto* source) { object[std::string(slot.name)] = *source; }, slot.source);
  }
  try {
    return object.dump(2);
  } catch (const nlohmann::ordered_json::exception& ex) {
    return tl::unexpected(std::string(ex.what()));
  }
}

}  // namespace cuelark::base::detail
