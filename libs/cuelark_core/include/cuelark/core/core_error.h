#pragma once
// The core's one error type. Each variant carries one text; what the operator sees is the
// display text, a fixed prefix plus that text.

#include <cstdint>
#include <string>
#include <utility>

namespace cuelark {

class CoreError {
 public:
  enum class Kind : std::uint8_t { NotFound, OutOfRange, Audio, Io, Internal };

  CoreError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  static CoreError not_found(std::string text) { return {Kind::NotFound, std::move(text)}; }
  static CoreError out_of_range(std::string text) { return {Kind::OutOfRange, std::move(text)}; }
  static CoreError audio(std::string text) { return {Kind::Audio, std::move(text)}; }
  static CoreError io(std::string text) { return {Kind::Io, std::move(text)}; }
  static CoreError internal(std::string text) { return {Kind::Internal, std::move(text)}; }

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }

  // "Not found: {}", "Out of range: {}", "Audio: {}", "IO: {}" or "Internal: {}".
  std::string display_text() const;
  // What a command reply shows: the display text.
  std::string user_message() const { return display_text(); }
  // The variant's name and its quoted, escaped text, e.g. Internal("lock failed").
  std::string debug_text() const;

  friend bool operator==(const CoreError&, const CoreError&) = default;

 private:
  Kind kind_;
  std::string text_;
};

}  // namespace cuelark
