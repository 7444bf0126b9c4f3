#pragma once
// Strict reading and indented writing of the small JSON records the configuration files
// hold. A record describes its fields once, in declaration order, in a table of
// `JsonFieldSpec`; the same table drives reading and writing.
//
// Reading accepts exactly one JSON value followed by nothing but white space (a byte-order
// mark is not white space). The value is the record as an object (keys matched exactly;
// a key that names no field is skipped, its value still checked as JSON; a field met a
// second time is refused where the second key stands) or as an array of the fields in
// declaration order (missing trailing elements take their defaults; more elements than
// fields are refused). Values must have the field's exact type: `null` fits no field,
// integers fit only unsigned fields, without fraction or exponent and within range.
// Missing fields are settled in declaration order once the object is closed. Every error
// text ends with " at line {} column {}", where reading stopped.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cuelark/base/expected.h"

namespace cuelark::base {

template <class Record>
using JsonMember = std::variant<bool Record::*, std::string Record::*, std::uint32_t Record::*,
                                std::uint64_t Record::*, std::vector<std::string> Record::*>;

template <class Record>
struct JsonFieldSpec {
  std::string_view name;  // the key, and the name in "duplicate field" and "missing field"
  JsonMember<Record> member;
  bool required = false;        // missing is an error, instead of keeping the default
  std::string_view alias = {};  // another key that fills the same field; never written
};

template <class Record>
struct JsonRecordSpec {
  std::string_view name;  // as in "expected struct NAME"
  std::span<const JsonFieldSpec<Record>> fields;
};

namespace detail {

using JsonTarget =
    std::variant<bool*, std::string*, std::uint32_t*, std::uint64_t*, std::vector<std::string>*>;
using JsonSource = std::variant<const bool*, const std::string*, const std::uint32_t*,
                                const std::uint64_t*, const std::vector<std::string>*>;

struct JsonReadSlot {
  std::string_view name;
  std::string_view alias;
  bool required;
  JsonTarget target;
};

struct JsonWriteSlot {
  std::string_view name;
  JsonSource source;
};

// The error text, or the empty text when the slots were filled.
std::string read_strict_json(std::string_view text, std::string_view record_name,
                             std::span<const JsonReadSlot> slots);
base::Expected<std::string> write_indented_json(std::span<const JsonWriteSlot> slots);

}  // namespace detail

// The record read from `text`, starting from `defaults` for the fields the text leaves
// out; or the reader's error text.
template <class Record>
base::Expected<Record> read_strict_json(std::string_view text, const JsonRecordSpec<Record>& spec,
                                        Record defaults) {
  std::vector<detail::JsonReadSlot> slots;
  slots.reserve(spec.fields.size());
  for (const auto& field : spec.fields) {
    slots.push_back(
        {field.name, field.alias, field.required,
         std::visit([&](auto member) -> detail::JsonTarget { return &(defaults.*member); },
                    field.member)});
  }
  std::string error = detail::read_strict_json(text, spec.name, slots);
  if (!error.empty()) return tl::unexpected(std::move(error));
  return defaults;
}

// The record as an object with every field, in declaration order, indented by two spaces
// per level: "{", one `  "key": value` line per field separated by ",", then "}" with no
// line feed after it. A list is "[]" when empty, else one element per line. Texts are
// JSON strings with the required escapes and UTF-8 otherwise; a text that is not UTF-8
// gives the writer's error text.
template <class Record>
base::Expected<std::string> write_indented_json(const JsonRecordSpec<Record>& spec,
                                                const Record& record) {
  std::vector<detail::JsonWriteSlot> slots;
  slots.reserve(spec.fields.size());
  for (const auto& field : spec.fields) {
    slots.push_back(
        {field.name,
         std::visit([&](auto member) -> detail::JsonSource { return &(record.*member); },
                    field.member)});
  }
  return detail::write_indented_json(slots);
}

}  // namespace cuelark::base
