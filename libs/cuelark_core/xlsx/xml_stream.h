#pragma once
// Reading one package part as a stream of XML events: inflated a block at a time and parsed
// with expat as it comes, so no tree of the part and no copy of its text is ever held.
//
// expat is stricter than the tree parser the small parts use (invalid UTF-8, undefined
// entities, repeated attributes, text after the root element), and a part may declare a
// DOCTYPE: such a part is read again whole as those parts are, so every workbook reads as it
// always has. The stream says so rather than giving its own reading.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "cuelark/base/expected.h"

namespace cuelark::xlsx::detail {

class ZipPackage;

// Deeper than any writer nests its elements (a worksheet's rich text is seven deep).
inline constexpr int kMaxElementDepth = 256;

// What a walk over the events is told, in document order. `depth` is 1 for the root element.
class XmlEvents {
 public:
  virtual ~XmlEvents() = default;
  // `attributes` alternates names and values, ending with a null name.
  virtual void start(int depth, std::string_view local_name, const char* const* attributes) = 0;
  virtual void end(int depth) = 0;
  // Character data; one piece of it may come in several calls.
  virtual void text(int depth, std::string_view data) = 0;
  // A comment, a processing instruction or a CDATA section's start or end: what ends one
  // piece of character data, as the tree parser sees pieces.
  virtual void piece_break(int depth) = 0;
  // A CDATA section begins a piece of its own, even when it holds nothing.
  virtual void cdata_start(int depth) = 0;
};

enum class StreamedPart {
  Read,         // every event was handed to the walk
  NeedsTheTree  // expat refused the part or it declares a DOCTYPE: read it as a tree
};

// Streams the part `name` of `zip` through `events`; nothing when the package has no such
// part. The part is inflated to its end whatever the parser says, so a part too big or
// damaged fails as it would when read whole.
base::Expected<std::optional<StreamedPart>> stream_part(const ZipPackage& zip,
                                                        std::string_view name, XmlEvents& events);

// Pieces of character data gathered as the tree parser would see them: the first piece as it
// stands (a number's or an index's text) and all of them joined, each with its `_xHHHH_`
// escapes undone.
class CollectedText {
 public:
  void clear() {
    first_.clear();
    text_.clear();
    piece_.clear();
    in_piece_ = false;
    pieces_ = 0;
  }
  void add(std::string_view data) {
    in_piece_ = true;
    piece_.append(data);
  }
  void begin_piece() {
    close_piece();
    in_piece_ = true;
  }
  void close_piece();

  std::string_view first() const { return first_; }
  std::string_view text() const { return text_; }

 private:
  std::string first_;
  std::string text_;
  std::string piece_;
  bool in_piece_ = false;
  std::size_t pieces_ = 0;
};

}  // namespace cuelark::xlsx::detail
