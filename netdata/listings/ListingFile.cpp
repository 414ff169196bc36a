#include "netdata/listings/ListingFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "common/time/DateUtils.h"
#include "common/utils/TextUtils.h"
#include "netdata/archive/ZL.h"
#include "netdata/xml/XMLParser.h"
#include "platform/fs/Files.h"
#include "platform/stream/Stream.h"

namespace zelvix::netdata {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kChannelElement = "CHANNEL";
constexpr std::string_view kProgramElement = "PROGRAM";
constexpr std::string_view kTimeElement = "TIME";
constexpr std::string_view kGmtElement = "GMT";
constexpr std::string_view kGmtZone = "GMT";

bool EndsWithNoCase(std::string_view text, std::string_view tail) {
  if (text.size() < tail.size()) return false;
  return std::equal(tail.begin(), tail.end(), text.end() - tail.size(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  });
}

// The file name of path with its extension replaced by ".xml".
std::string EntryNameOf(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  return std::string(name) + std::string(kListingTextExtension);
}

int IntegerOr0(std::string_view text) {
  return common::ParseInteger(text).value_or(0);
}

std::optional<TDateTime> StampOf(const TXMLSymbol& channel, std::string_view name) {
  const std::string text = channel.GetAttribute(name);
  if (text.empty()) return std::nullopt;
  return common::StrToDateTimeFmt(kListingStampFormat, text);
}

// The text of the first child element named name, children's text included.
std::string ChildText(const TXMLParser& parser, TXMLSymbol& program, std::string_view name,
                      bool* found = nullptr) {
  TXMLSymbol* child = parser.Find(&program, name, {}, -1);
  if (found) *found = child != nullptr && child != &program;
  if (child == nullptr || child == &program) return {};
  return child->GetText(true);
}

}  // namespace

std::string ListingDocument(std::string_view attributeText, std::string_view elementsText) {
  std::string document;
  document.reserve(64 + attributeText.size() + elementsText.size());
  document += kListingDeclaration;
  document += kLineEnd;
  document += "<";
  document += kChannelElement;
  document += " ";
  document += attributeText;
  document += ">";
  document += kLineEnd;
  document += elementsText;
  document += "</";
  document += kChannelElement;
  document += ">";
  document += kLineEnd;
  return document;
}

std::string ListingDocument(std::string_view attributeText,
                            const std::vector<const TXMLSymbol*>& elements) {
  std::string texts;
  for (const TXMLSymbol* element : elements)
    texts += element->AsXML();
  return ListingDocument(attributeText, texts);
}

std::string ListingArchiveBytes(std::string_view entryName, std::string_view document) {
  platform::TMemoryStream archive;
  TArchiveWriter writer(archive);
  writer.Add(document, entryName, kListingLevelIndex);
  writer.Finish();
  return archive.TakeBytes();
}

bool IsListingArchiveName(std::string_view path) {
  return EndsWithNoCase(path, kListingArchiveExtension);
}

void WriteListingFile(std::string_view path, std::string_view document) {
  if (IsListingArchiveName(path))
    platform::AtomicWriteFile(path, ListingArchiveBytes(EntryNameOf(path), document));
  else
    platform::AtomicWriteFile(path, document);
}

std::optional<std::string> ListingDocumentOf(std::string_view fileBytes, bool isArchive,
                                             std::string* why) {
  if (!isArchive) return std::string(fileBytes);
  return ReadFirstArchiveEntry(fileBytes, {}, why);
}

std::optional<std::string> ReadListingFile(std::string_view path, std::string* why) {
  std::optional<std::string> bytes = platform::ReadWholeFile(path);
  if (!bytes) {
    if (why) *why = std::string("Cannot read the file: ") + std::strerror(errno);
    return std::nullopt;
  }
  return ListingDocumentOf(*bytes, IsListingArchiveName(path), why);
}

TXMLSymbol* FindListingChannel(const TXMLParser& parser) {
  if (parser.GetCount() == 0) return nullptr;
  return parser.Find(parser.GetSymbol(0), kChannelElement, {}, -1);
}

TListingChannel ReadListingChannel(const TXMLParser& parser, const TXMLSymbol& channel) {
  TListingChannel result;
  if (std::string k = channel.GetAttribute("K"); !k.empty()) result.K = std::move(k);
  result.TM = StampOf(channel, "TM");
  result.V = StampOf(channel, "V");
  // The GMT element counts wherever it stands, and only by its presence.
  const bool gmtElement =
      parser.GetCount() > 0 && parser.Find(parser.GetSymbol(0), kGmtElement, {}, -1) != nullptr;
  result.GMT = gmtElement || channel.GetAttribute("TZ") == kGmtZone;
  return result;
}

TXMLSymbol* NextListingProgram(const TXMLParser& parser, TXMLSymbol& channel, TXMLSymbol* after) {
  return parser.FindNext(&channel, after == nullptr ? &channel : after, kProgramElement, {}, true);
}

TXMLSymbol* ListingProgramTime(const TXMLParser& parser, TXMLSymbol& program) {
  TXMLSymbol* time = parser.Find(&program, kTimeElement, {}, -1);
  return time == &program ? nullptr : time;
}

TDateTime ListingProgramStart(const TXMLSymbol& time) {
  return common::StrToDateTimeFmt(kListingProgramTimeFormat, time.GetAttribute("START"));
}

std::optional<TListingProgram> ReadListingProgram(const TXMLParser& parser, TXMLSymbol& program) {
  TXMLSymbol* time = ListingProgramTime(parser, program);
  if (time == nullptr) return std::nullopt;
  TListingProgram result;
  result.start = ListingProgramStart(*time);
  result.end = common::StrToDateTimeFmt(kListingProgramTimeFormat, time->GetAttribute("END"));
  result.flags = uint32_t(IntegerOr0(program.GetAttribute("FLAGS")));
  result.type = IntegerOr0(program.GetAttribute("TYPE"));
  result.name = program.GetAttribute("NAME");
  bool hasNotes = false;
  std::string notes = ChildText(parser, program, "NOTES", &hasNotes);
  result.notes = hasNotes ? std::move(notes) : program.GetText(false);
  result.episode = ChildText(parser, program, "EPISODE");
  result.actors = ChildText(parser, program, "STARS");
  result.teams = ChildText(parser, program, "TEAMS");
  result.genre = ChildText(parser, program, "GENRE");
  TXMLSymbol* movie = parser.Find(&program, "MOVIE", {}, -1);
  if (movie != nullptr && movie != &program) {
    result.year = IntegerOr0(movie->GetAttribute("YEAR"));
    result.rating = IntegerOr0(movie->GetAttribute("RATING"));
    result.stars = common::StrToFloatDef(movie->GetAttribute("STAR"), 0);
  }
  return result;
}

}  // namespace zelvix::netdata
