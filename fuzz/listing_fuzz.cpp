// The listing-file reader: any bytes, read as a ".lch" archive or as plain
// text, give a document or a reason and never harm; every document walks as
// a channel with its programs read field by field. The input as a document,
// written as a listing archive, reads back as the same document.

#include <string>

#include "fuzz/FuzzSupport.h"
#include "netdata/listings/ListingFile.h"
#include "netdata/xml/XMLParser.h"

namespace {

using namespace zelvix::netdata;

constexpr int kMaxPrograms = 64;

void WalkDocument(std::string_view document) {
  TXMLParser parser;
  parser.LoadFromString(document);
  TXMLSymbol* channel = FindListingChannel(parser);
  if (channel == nullptr) return;
  ReadListingChannel(parser, *channel);
  TXMLSymbol* program = NextListingProgram(parser, *channel, nullptr);
  for (int i = 0; i < kMaxPrograms && program != nullptr; ++i) {
    const std::optional<TListingProgram> fields = ReadListingProgram(parser, *program);
    FUZZ_CHECK(fields.has_value() == (ListingProgramTime(parser, *program) != nullptr));
    program = NextListingProgram(parser, *channel, program);
  }
}

void Read(std::string_view bytes, bool isArchive) {
  std::string why;
  const std::optional<std::string> document = ListingDocumentOf(bytes, isArchive, &why);
  FUZZ_CHECK(document.has_value() || !why.empty());
  if (!isArchive) FUZZ_CHECK(document == bytes);
  if (document) WalkDocument(*document);
}

void RoundTrip(std::string_view document) {
  const std::string bytes = ListingArchiveBytes("WXYZ.xml", document);
  FUZZ_CHECK(ListingDocumentOf(bytes, true) == document);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = zelvix::fuzz::AsText(data, size);
  Read(input, true);
  Read(input, false);
  RoundTrip(input);
  return 0;
}
