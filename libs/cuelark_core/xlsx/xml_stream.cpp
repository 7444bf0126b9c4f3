/*
 * Feeds one zip part to expat block by block and passes what it meets to an `XmlEvents` sink:
 * element starts and ends with their depth and local name, character data, and breaks between
 * pieces of text. A shared `Parse` record, reached through expat's user data, carries the depth
 * and the stop flags. A DOCTYPE or nesting deeper than `kMaxElementDepth` stops the parse.
 * `stream_part` then answers with an empty optional when the block reader yields false, an error
 * for too deep a nesting, `NeedsTheTree` for anything expat refused, and otherwise `Read`.
 */
#include "xlsx/xml_stream.h"

#include <expat.h>

#include <fmt/format.h>

#include "xlsx/xml_part.h"
#include "xlsx/zip_package.h"

namespace cuelark::xlsx::detail {
namespace {

// Each handler except `on_doctype` checks `stopped` first, so once a stop is asked for, no further
// event reaches `events`.
struct Parse {
  XML_Parser parser = nullptr;
  XmlEvents& events;
  int depth = 0;
  bool needs_tree = false;  // refused, or a DOCTYPE
  bool too_deep = false;
  bool stopped = false;

  void stop() {
    XML_StopParser(parser, XML_FALSE);
    stopped = true;
  }
};

Parse& of(void* data) {
  return *static_cast<Parse*>(data);
}

void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** attributes) {
  Parse& parse = of(data);
  if (parse.stopped) return;
  // Depth is counted before the check, so the element that opens at depth kMaxElementDepth + 1 is
  // never reported.
  if (++parse.depth > kMaxElementDepth) {
    parse.too_deep = true;
    parse.stop();
    return;
  }
  parse.events.start(parse.depth, local_name(name), attributes);
}

void XMLCALL on_end(void* data, const XML_Char*) {
  Parse& parse = of(data);
  if (parse.stopped) return;
  // `end` gets the same depth that `start` gave the element, because the count drops only
  // afterwards.
  parse.events.end(parse.depth);
  --parse.depth;
}

void XMLCALL on_text(void* data, const XML_Char* text, int length) {
  Parse& parse = of(data);
  if (parse.stopped) return;
  parse.events.text(parse.depth, std::string_view(text, static_cast<std::size_t>(length)));
}

// A comment splits the surrounding character data into two pieces; an escape is never undone
// across them.
void XMLCALL on_comment(void* data, const XML_Char*) {
  Parse& parse = of(data);
  if (!parse.stopped) parse.events.piece_break(parse.depth);
}

void XMLCALL on_instruction(void* data, const XML_Char*, const XML_Char*) {
  Parse& parse = of(data);
  if (!parse.stopped) parse.events.piece_break(parse.depth);
}

void XMLCALL on_cdata_start(void* data) {
  Parse& parse = of(data);
  if (!parse.stopped) parse.events.cdata_start(parse.depth);
}

void XMLCALL on_cdata_end(void* data) {
  Parse& parse = of(data);
  if (!parse.stopped) parse.events.piece_break(parse.depth);
}

// The tree parser skips a DOCTYPE and never expands what it declares; expat would expand
// entities in attribute values and drop undefined ones where an external subset is named.
void XMLCALL on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  Parse& parse = of(data);
  parse.needs_tree = true;
  parse.stop();
}

}  // namespace

void CollectedText::close_piece() {
  if (!in_piece_) return;
  // The first piece is kept as it stands, before any unescaping.
  if (pieces_++ == 0) first_ = piece_;
  if (piece_.find("_x") == std::string::npos) {
    text_ += piece_;
  } else {
    append_unescaped(text_, piece_);
  }
  piece_.clear();
  in_piece_ = false;
}

base::Expected<std::optional<StreamedPart>> stream_part(const ZipPackage& zip,
                                                        std::string_view name, XmlEvents& events) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  if (parser == nullptr) return base::fail(fmt::format("{}: out of memory", name));
  Parse parse{parser, events};
  XML_SetUserData(parser, &parse);
  XML_SetElementHandler(parser, on_start, on_end);
  XML_SetCharacterDataHandler(parser, on_text);
  XML_SetCommentHandler(parser, on_comment);
  XML_SetProcessingInstructionHandler(parser, on_instruction);
  XML_SetCdataSectionHandler(parser, on_cdata_start, on_cdata_end);
  XML_SetStartDoctypeDeclHandler(parser, on_doctype);

  bool failed = false;  // by expat's own judgement, or stopped
  auto streamed = zip.read_in_blocks(name, [&](std::string_view block) {
    // Once the parser has given up, the rest is only inflated, for the zip's own checks.
    if (failed) return;
    // After a failure the remaining blocks are still read but no longer parsed.
    if (XML_Parse(parser, block.data(), static_cast<int>(block.size()), XML_FALSE) != XML_STATUS_OK)
      failed = true;
  });
  // The final call, made only when every block was parsed, makes expat check that the document is
  // complete.
  if (streamed && *streamed && !failed && XML_Parse(parser, nullptr, 0, XML_TRUE) != XML_STATUS_OK)
    failed = true;
  XML_ParserFree(parser);
  if (!streamed) return base::fail(std::move(streamed.error()));
  if (!*streamed) return std::optional<StreamedPart>();
  // A stop makes `XML_Parse` report an error, so `failed` is set too; checking depth first keeps
  // it an error rather than a fallback.
  if (parse.too_deep) {
    return base::fail(fmt::format("{} nests elements more than {} deep", name, kMaxElementDepth));
  }
  if (failed || parse.needs_tree) return std::optional<StreamedPart>(StreamedPart::NeedsTheTree);
  return std::optional<StreamedPart>(StreamedPart::Read);
}

}  // namespace cuelark::xlsx::detail
