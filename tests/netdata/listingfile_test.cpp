/*
 * Tests listing files. A document is written either as a one-entry archive (.LCH) or as plain text
 * (.xml). The tests also cover the CHANNEL envelope built around chosen elements, the refusal of
 * damaged archives with a reason, and the reading of channel attributes and program fields from a
 * parsed tree. Reading follows one path: TXMLParser parses the text, FindListingChannel finds the
 * channel, ReadListingChannel reads its attributes, and NextListingProgram walks the programs.
 * Each step of that walk passes the previous program (nullptr to start), and ReadListingProgram
 * reads each one. The last two tests check that reading leaves no memory in the tree, and that
 * deeply nested programs are still read in linear time.
 */
#include "netdata/listings/ListingFile.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "netdata/archive/ZL.h"
#include "netdata/xml/XMLParser.h"
#include "platform/stream/Stream.h"
#include "platform/time/DateTime.h"
#include "support/ListingXml.h"
#include "support/TempDir.h"

namespace zelvix::netdata {
namespace {

using testing::TempDir;

// Copies four bytes in host order with memcpy, so string data is read without an unaligned access;
// offset + 4 must lie within bytes.
uint32_t Word(std::string_view bytes, size_t offset) {
  uint32_t value = 0;
  std::memcpy(&value, bytes.data() + offset, 4);
  return value;
}

// Offset of the CRC field of the first entry: after the magic and the first
// 28 bytes of its header.
constexpr size_t kFirstEntryCrcOffset = 4 + 28;

TEST(ListingFile, ArchiveHoldsTheDocumentAsOneEntryAtBestLevelUnscrambled) {
  const std::string document = zelvix::testing::ListingXml(20);
  TempDir dir;
  // The .LCH name selects the archive form; the single entry inside takes the file's base name
  // with .xml.
  WriteListingFile(dir.path() + "WXYZ.LCH", document);
  const std::string bytes = dir.Read("WXYZ.LCH");

  EXPECT_EQ(Word(bytes, 0), kArchiveMagic);
  // The archive's last four bytes are kEndMarker, after its one entry.
  EXPECT_EQ(Word(bytes, bytes.size() - 4), kEndMarker);
  platform::TMemoryStream archive(bytes);
  TArchiveReader reader(archive);
  ASSERT_TRUE(reader.Open());
  ASSERT_TRUE(reader.Next());
  EXPECT_EQ(reader.Header().FileName, "WXYZ.xml") << "named after the file, extension .xml";
  // Method packs a compression level under kLevelMask and a scramble kind under kScrambleMask;
  // this entry must have level 3 and kScrambleNone.
  EXPECT_EQ(reader.Header().Method & kLevelMask, 3u);
  EXPECT_EQ(reader.Header().Method & kScrambleMask, kScrambleNone);
  EXPECT_EQ(reader.ExtractBytes(), document);
  EXPECT_FALSE(reader.Next()) << "one entry only";

  // Reading the archive back yields the same document that was written.
  EXPECT_EQ(ReadListingFile(dir.path() + "WXYZ.LCH"), document);
}

TEST(ListingFile, PlainTextListingIsTheDocumentItself) {
  TempDir dir;
  // A .xml name stores the text itself, with no archive framing.
  WriteListingFile(dir.path() + "WXYZ.xml", "<CHANNEL/>");
  EXPECT_EQ(dir.Read("WXYZ.xml"), "<CHANNEL/>");
  EXPECT_EQ(ReadListingFile(dir.path() + "WXYZ.xml"), "<CHANNEL/>");
}

TEST(ListingFile, DocumentIsTheEnvelopeAroundTheElementsAsWritten) {
  TXMLParser parser;
  parser.LoadFromString(
      "<R><GMT>1</GMT><PROGRAM NAME=\"A\"><TIME START=\"2026/12/12 20:00\"/></PROGRAM></R>");
  TXMLSymbol* root = parser.GetSymbol(0);
  const TXMLSymbol* gmt = parser.Find(root, "GMT", {}, -1);
  const TXMLSymbol* program = parser.Find(root, "PROGRAM", {}, -1);
  // The attribute text is pasted verbatim into the CHANNEL start tag, and each element's AsXML
  // follows in the order given, between an XML declaration and a closing tag, with CRLF line ends.
  const std::string document = ListingDocument("ID=\"WXYZ\" UPD=\"1\"", {gmt, program});
  EXPECT_EQ(document, "<?xml version=\"1.0\"?>\r\n<CHANNEL ID=\"WXYZ\" UPD=\"1\">\r\n" +
                          gmt->AsXML() + program->AsXML() + "</CHANNEL>\r\n");
}

TEST(ListingFile, DamagedArchiveGivesNoDocumentAndSaysWhy) {
  const std::string good = ListingArchiveBytes("WXYZ.xml", zelvix::testing::ListingXml(5));
  std::string badMagic = good;
  // One flipped bit in the first byte is enough to fail the signature check.
  badMagic[0] ^= 0x01;
  std::string badCrc = good;
  // Flipping a bit of the stored CRC leaves the data intact, so only the checksum comparison can
  // catch it.
  badCrc[kFirstEntryCrcOffset] ^= 0x01;
  // Eight bytes, the magic then the end marker directly, so the archive has no entry.
  std::string endFirst(8, '\0');
  std::memcpy(endFirst.data(), &kArchiveMagic, 4);
  std::memcpy(endFirst.data() + 4, &kEndMarker, 4);
  // An honest archive of this size would be a megabyte of zeros: the
  // header's word is refused before anything is inflated.
  std::string overCap = good;
  const uint32_t claimed = uint32_t(kMaxListingBytes + 1);
  // Offset 4 + 16 holds the unpacked size in the first entry's header. With 16777217 written
  // there, against the 16777216 allowed, the entry must be refused from the header alone.
  std::memcpy(overCap.data() + 4 + 16, &claimed, 4);
  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;
  };
  const Case cases[] = {
      {"bad magic", badMagic, "No archive signature"},
      {"bad CRC", badCrc, "CRC error"},
      {"truncated in the data", good.substr(0, good.size() / 2), "truncated"},
      {"truncated in the header", good.substr(0, 20), "Stream read error"},
      {"no entry", endFirst, "holds no entry"},
      {"empty file", "", "No archive signature"},
      {"entry over the size cap", overCap, "holds 16777217 bytes, more than the 16777216 allowed"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    std::string why;
    // Every damaged input gives std::nullopt, and why receives a message containing the expected
    // reason.
    EXPECT_EQ(ListingDocumentOf(row.bytes, true, &why), std::nullopt);
    EXPECT_NE(why.find(row.reason), std::string::npos) << why;
  }
}

TEST(ListingFile, ChannelAttributesAndTheGmtRule) {
  struct Case {
    const char* name;
    const char* document;
    bool gmt;
  };
  // GMT is true when TZ is exactly "GMT" (the match is case-sensitive) or when a GMT element
  // appears anywhere in the document, even outside the channel. An ID of "GMT" does not count.
  const Case cases[] = {
      {"TZ GMT", "<CHANNEL TZ=\"GMT\"/>", true},
      {"tz in lower case is not GMT", "<CHANNEL TZ=\"gmt\"/>", false},
      {"GMT element whatever TZ says", "<CHANNEL TZ=\"EST\"><GMT/></CHANNEL>", true},
      {"GMT element outside the channel", "<R><CHANNEL/><X><GMT>0</GMT></X></R>", true},
      {"neither", "<CHANNEL ID=\"GMT\"/>", false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    TXMLParser parser;
    parser.LoadFromString(row.document);
    TXMLSymbol* channel = FindListingChannel(parser);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(ReadListingChannel(parser, *channel).GMT, row.gmt);
  }

  TXMLParser parser;
  parser.LoadFromString("<CHANNEL K=\"12\" TM=\"2026/12/01 10:30:15\" V=\"\"/>");
  const TListingChannel attributes = ReadListingChannel(parser, *FindListingChannel(parser));
  EXPECT_EQ(attributes.K, "12");
  ASSERT_TRUE(attributes.TM);
  // TM is parsed from "yyyy/mm/dd hh:mm:ss" into the platform's encoded date-time double.
  EXPECT_DOUBLE_EQ(*attributes.TM, platform::EncodeDateTime(2026, 12, 1, 10, 30, 15, 0));
  EXPECT_EQ(attributes.V, std::nullopt) << "an empty value is no value";
}

TEST(ListingFile, ProgramFields) {
  TXMLParser parser;
  parser.LoadFromString(
      "<CHANNEL>"
      "<PROGRAM NAME=\"Law &amp; Order\" TYPE=\"3\" FLAGS=\"1\">Own text"
      "<TIME START=\"2026/12/12 20:00\" END=\"2026/12/12 21:00\"/>"
      "<EPISODE>Pilot</EPISODE><STARS>Ann, Bob</STARS><TEAMS>Red v Blue</TEAMS>"
      "<GENRE>Drama</GENRE><MOVIE YEAR=\"1999\" RATING=\"15\" STAR=\"3.5\"/></PROGRAM>"
      "<PROGRAM NAME=\"B\" TYPE=\"x\">Own<NOTES>Note:<B>bold</B></NOTES>"
      "<X><TIME START=\"2026/12/12 21:00\"/></X></PROGRAM>"
      "<PROGRAM NAME=\"no time\"/>"
      "</CHANNEL>");
  TXMLSymbol* channel = FindListingChannel(parser);
  ASSERT_NE(channel, nullptr);
  // Each call gives the program after the one passed, starting from nullptr; after the last
  // program it gives nullptr.
  TXMLSymbol* first = NextListingProgram(parser, *channel, nullptr);
  TXMLSymbol* second = NextListingProgram(parser, *channel, first);
  TXMLSymbol* third = NextListingProgram(parser, *channel, second);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(NextListingProgram(parser, *channel, third), nullptr);

  const std::optional<TListingProgram> a = ReadListingProgram(parser, *first);
  ASSERT_TRUE(a);
  EXPECT_DOUBLE_EQ(a->start, platform::EncodeDateTime(2026, 12, 12, 20, 0, 0, 0));
  EXPECT_DOUBLE_EQ(a->end, platform::EncodeDateTime(2026, 12, 12, 21, 0, 0, 0));
  // The &amp; entity in NAME is decoded to "&".
  EXPECT_EQ(a->name, "Law & Order");
  EXPECT_EQ(a->type, 3);
  EXPECT_EQ(a->flags, 1u);
  // With no NOTES element, notes takes the program's own text, without the text of its child
  // elements.
  EXPECT_EQ(a->notes, "Own text");
  EXPECT_EQ(a->episode, "Pilot");
  EXPECT_EQ(a->actors, "Ann, Bob");
  EXPECT_EQ(a->teams, "Red v Blue");
  EXPECT_EQ(a->genre, "Drama");
  EXPECT_EQ(a->year, 1999);
  EXPECT_EQ(a->rating, 15);
  EXPECT_DOUBLE_EQ(a->stars, 3.5);

  const std::optional<TListingProgram> b = ReadListingProgram(parser, *second);
  ASSERT_TRUE(b);
  // A TYPE that does not parse as a number becomes 0.
  EXPECT_EQ(b->type, 0) << "not a number";
  EXPECT_EQ(b->notes, "Note:bold") << "NOTES replaces the own text, children included";
  EXPECT_DOUBLE_EQ(b->start, platform::EncodeDateTime(2026, 12, 12, 21, 0, 0, 0))
      << "TIME is found at any depth";
  EXPECT_EQ(b->end, 0) << "an absent END";

  EXPECT_EQ(ReadListingProgram(parser, *third), std::nullopt) << "a program needs a TIME";
}

// Reading every program of a listing, as the viewer does, takes no memory
// that stays with the tree: the values read are the caller's. (The
// sanitizers' allocator keeps no figures of its own to compare.)
TEST(ListingFile, ReadingEveryProgramLeavesTheTreeAsLargeAsItWas) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the heap figures are the sanitizer's";
#else
  // mallinfo2 is glibc's heap report. uordblks counts bytes in use in the arena and hblkhd counts
  // bytes in mmapped blocks, so their sum tracks live heap use.
  const auto heap = [] {
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
  };
  const std::string document = testing::ListingXml(20000);
  TXMLParser parser;
  const size_t before = heap();
  parser.LoadFromString(document);
  const size_t parsed = heap();
  TXMLSymbol* channel = FindListingChannel(parser);
  ASSERT_NE(channel, nullptr);
  ReadListingChannel(parser, *channel);
  int programs = 0;
  for (TXMLSymbol* program = NextListingProgram(parser, *channel, nullptr); program;
       program = NextListingProgram(parser, *channel, program))
    programs += ReadListingProgram(parser, *program).has_value();
  EXPECT_EQ(programs, 20000);
  const size_t read = heap();
  // Growth after reading must stay under 1% of the tree's own size; std::min keeps the unsigned
  // subtraction at 0 if reading freed memory.
  EXPECT_LT(read - std::min(read, parsed), (parsed - before) / 100)
      << "tree " << parsed - before << " bytes, then " << read - parsed << " more";
#endif
}

// A damaged listing whose programs are never closed nests every later program
// inside the one before: each program keeps its own details only, and reading
// them all stays linear (a hang check, not a timing).
TEST(ListingFile, NestedProgramsKeepTheirOwnDetailsAndReadInLinearTime) {
  TXMLParser parser;
  // Inner's TIME, nested under X, comes before outer's TIME in document order. Outer's start of
  // 20:00 and empty episode show that the reader skips a nested program's details.
  parser.LoadFromString(
      "<CHANNEL><PROGRAM NAME=\"outer\"><X><PROGRAM NAME=\"inner\">"
      "<TIME START=\"2026/12/12 21:00\"/><EPISODE>Inner</EPISODE></PROGRAM></X>"
      "<TIME START=\"2026/12/12 20:00\"/></PROGRAM></CHANNEL>");
  TXMLSymbol* channel = FindListingChannel(parser);
  ASSERT_NE(channel, nullptr);
  TXMLSymbol* outer = NextListingProgram(parser, *channel, nullptr);
  ASSERT_NE(outer, nullptr);
  const std::optional<TListingProgram> read = ReadListingProgram(parser, *outer);
  ASSERT_TRUE(read);
  EXPECT_DOUBLE_EQ(read->start, platform::EncodeDateTime(2026, 12, 12, 20, 0, 0, 0));
  EXPECT_EQ(read->episode, "");
  EXPECT_EQ(ListingProgramTime(parser, *outer)->GetAttribute("START"), "2026/12/12 20:00");

  constexpr int kPrograms = 40000;
  std::string text = "<CHANNEL>";
  for (int i = 0; i < kPrograms; ++i)
    text += "<PROGRAM><TIME START=\"2026/12/12 20:00\"/>";
  text += "</CHANNEL>";
  TXMLParser nested;
  nested.LoadFromString(text);
  channel = FindListingChannel(nested);
  ASSERT_NE(channel, nullptr);
  const auto started = std::chrono::steady_clock::now();
  int programs = 0;
  for (TXMLSymbol* program = NextListingProgram(nested, *channel, nullptr); program != nullptr;
       program = NextListingProgram(nested, *channel, program)) {
    ASSERT_NE(ListingProgramTime(nested, *program), nullptr);
    programs += ReadListingProgram(nested, *program).has_value();
  }
  EXPECT_EQ(programs, kPrograms);
  // A loose bound that catches a hang, not a measure of speed.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

}  // namespace
}  // namespace zelvix::netdata
