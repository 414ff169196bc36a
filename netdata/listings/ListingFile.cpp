/*
 * Writes and reads listing documents, which are XML texts with a declaration and one CHANNEL
 * element around the listing's elements, and reads channels and programs out of a parsed one.
 * WriteListingFile and ReadListingFile choose between plain text and an archive holding a single
 * entry by the path's archive extension; writes go through AtomicWriteFile, and reads are capped
 * at kMaxListingBytes. Callers find the channel with FindListingChannel and read its attributes
 * with ReadListingChannel. They then step through programs with NextListingProgram, passing each
 * program found back as after, and turn each into a TListingProgram with ReadListingProgram, whose
 * detail search is one stack walk per program.
 */
#include "netdata/listings/ListingFile.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "common/time/DateUtils.h"
#include "common/utils/TextUtils.h"
#include "netdata/archive/ZL.h"
#include "netdata/xml/XMLParser.h"
#include "platform/fs/Files.h"
#include "platform/stream/Stream.h"
#include "platform/time/DateTime.h"

namespace zelvix::netdata {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kChannelElement = "CHANNEL";
constexpr std::string_view kProgramElement = "PROGRAM";
constexpr std::string_view kTimeElement = "TIME";
constexpr std::string_view kGmtElement = "GMT";
constexpr std::string_view kGmtZone = "GMT";

// Case-insensitive suffix test. Characters are cast to unsigned char before tolower, because
// passing tolower a negative char is undefined.
bool EndsWithNoCase(std::string_view text, std::string_view tail) {
  if (text.size() < tail.size()) return false;
  return std::equal(tail.begin(), tail.end(), text.end() - tail.size(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  });
}

// The file name of path with its extension replaced by ".xml".
std::string EntryNameOf(std::string_view path) {
  // Both slash kinds count as separators, and only the last dot is cut: "d\\a.b.c" gives "a.b"
  // plus the text extension, and a name with no dot keeps all of it.
  const size_t slash = path.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  return std::string(name) + std::string(kListingTextExtension);
}

// A program time. Listings hold tens of thousands of them in the one form
// the writers use, "yyyy/mm/dd hh:nn", read here directly; anything else
// goes to the general reader.
TDateTime ProgramTime(std::string_view text) {
  // Called only after the length check has passed, so every index read stays within the 16
  // characters.
  auto digits = [&](size_t at, size_t count, int& value) {
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      value = value * 10 + (text[i] - '0');
    }
    return true;
  };
  int year, month, day, hour, minute;
  TDateTime date, time;
  // The fast path needs exact positions for the separators, only digits in the fields, a year of
  // 1900 or later, and a date and time that encode. Anything else, such as month 13 or minute 60,
  // goes to the general reader.
  if (text.size() == 16 && text[4] == '/' && text[7] == '/' && text[10] == ' ' && text[13] == ':' &&
      digits(0, 4, year) && digits(5, 2, month) && digits(8, 2, day) && digits(11, 2, hour) &&
      digits(14, 2, minute) && year >= 1900 && platform::TryEncodeDate(year, month, day, date) &&
      platform::TryEncodeTime(hour, minute, 0, 0, time))
    return date + time;
  // The general reader parses by kListingProgramTimeFormat; what it returns for bad text is up to
  // it.
  return common::StrToDateTimeFmt(kListingProgramTimeFormat, text);
}

// Empty or non-numeric text gives 0.
int IntegerOr0(std::string_view text) {
  return common::ParseInteger(text).value_or(0);
}

// A missing or empty attribute gives no stamp rather than a parse of empty text.
std::optional<TDateTime> StampOf(const TXMLSymbol& channel, std::string_view name) {
  const std::string text = channel.GetAttribute(name);
  if (text.empty()) return std::nullopt;
  return common::StrToDateTimeFmt(kListingStampFormat, text);
}

// Calls visit for each element below program in document order until it
// answers true, leaving out nested programs and all below them: a sound
// listing never nests them, and in a damaged one each program would
// otherwise be searched through every program after it.
template <typename Visit>
void VisitProgramDetails(const TXMLParser& parser, TXMLSymbol& program, Visit visit) {
  // Children are pushed last to first, so popping yields them in document order.
  std::vector<TXMLSymbol*> stack;
  for (int i = program.GetCount(); i-- > 0;)
    stack.push_back(program.GetChild(i));
  while (!stack.empty()) {
    TXMLSymbol* node = stack.back();
    stack.pop_back();
    // A nested program is skipped without pushing its children, so its whole subtree is left out.
    if (parser.SameName(node->Name(), kProgramElement)) continue;
    if (visit(*node)) return;
    for (int i = node->GetCount(); i-- > 0;)
      stack.push_back(node->GetChild(i));
  }
}

}  // namespace

std::string ListingDocument(std::string_view attributeText, std::string_view elementsText) {
  std::string document;
  // The 64 extra bytes cover the fixed parts around the two texts.
  document.reserve(64 + attributeText.size() + elementsText.size());
  document += kListingDeclaration;
  document += kLineEnd;
  document += "<";
  document += kChannelElement;
  document += " ";
  // Inserted as given, so the caller supplies attribute text that is already well formed.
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
  // Each element's own XML is concatenated in the order given.
  std::string texts;
  for (const TXMLSymbol* element : elements)
    texts += element->AsXML();
  return ListingDocument(attributeText, texts);
}

std::string ListingArchiveBytes(std::string_view entryName, std::string_view document) {
  platform::TMemoryStream archive;
  // Built in memory as an archive with one entry at kListingLevelIndex, then returned as bytes.
  TArchiveWriter writer(archive);
  writer.Add(document, entryName, kListingLevelIndex);
  writer.Finish();
  return archive.TakeBytes();
}

bool IsListingArchiveName(std::string_view path) {
  return EndsWithNoCase(path, kListingArchiveExtension);
}

void WriteListingFile(std::string_view path, std::string_view document) {
  // The path's extension decides the form, so a file is always written in the form that
  // ReadListingFile expects from the same name.
  if (IsListingArchiveName(path))
    platform::AtomicWriteFile(path, ListingArchiveBytes(EntryNameOf(path), document));
  else
    platform::AtomicWriteFile(path, document);
}

std::optional<std::string> ListingDocumentOf(std::string_view fileBytes, bool isArchive,
                                             std::string* why) {
  // Plain bytes come back unchanged; for an archive, only the first entry is read.
  if (!isArchive) return std::string(fileBytes);
  // The entry's decompressed size is capped at kMaxListingBytes too, and failures report through
  // why.
  return ReadFirstArchiveEntry(fileBytes, {}, why, kMaxListingBytes);
}

std::optional<std::string> ReadListingFile(std::string_view path, std::string* why) {
  std::optional<std::string> bytes = platform::ReadWholeFile(path, kMaxListingBytes);
  if (!bytes) {
    // errno tells the size cap apart from other read failures, and why is filled only when the
    // caller passed one.
    if (why) {
      *why = errno == EFBIG ? "The file is larger than the " + std::to_string(kMaxListingBytes) +
                                  " bytes a listing may have"
                            : std::string("Cannot read the file: ") + std::strerror(errno);
    }
    return std::nullopt;
  }
  return ListingDocumentOf(*bytes, IsListingArchiveName(path), why);
}

TXMLSymbol* FindListingChannel(const TXMLParser& parser) {
  // An empty parse has no channel; otherwise the search starts at the first symbol.
  if (parser.GetCount() == 0) return nullptr;
  return parser.Find(parser.GetSymbol(0), kChannelElement, {}, -1);
}

TListingChannel ReadListingChannel(const TXMLParser& parser, const TXMLSymbol& channel) {
  TListingChannel result;
  // K keeps its default when the attribute is empty.
  if (std::string k = channel.GetAttribute("K"); !k.empty()) result.K = std::move(k);
  result.TM = StampOf(channel, "TM");
  result.V = StampOf(channel, "V");
  // The GMT element counts wherever it stands, and only by its presence.
  const bool gmtElement =
      parser.GetCount() > 0 && parser.Find(parser.GetSymbol(0), kGmtElement, {}, -1) != nullptr;
  // Without a GMT element, the TZ attribute can still mark the channel as GMT.
  result.GMT = gmtElement || channel.GetAttribute("TZ") == kGmtZone;
  return result;
}

TXMLSymbol* NextListingProgram(const TXMLParser& parser, TXMLSymbol& channel, TXMLSymbol* after) {
  // A null after starts the search at the channel itself; passing the previous program continues
  // after it.
  return parser.FindNext(&channel, after == nullptr ? &channel : after, kProgramElement, {}, true);
}

TXMLSymbol* ListingProgramTime(const TXMLParser& parser, TXMLSymbol& program) {
  // The walk stops at the first TIME in document order.
  TXMLSymbol* time = nullptr;
  VisitProgramDetails(parser, program, [&](TXMLSymbol& node) {
    if (!parser.SameName(node.Name(), kTimeElement)) return false;
    time = &node;
    return true;
  });
  return time;
}

TDateTime ListingProgramStart(const TXMLSymbol& time) {
  return ProgramTime(time.GetAttribute("START"));
}

std::optional<TListingProgram> ReadListingProgram(const TXMLParser& parser, TXMLSymbol& program) {
  // The first of each detail element in document order, as a search from the
  // program for each name would find it, gathered in one walk: a listing has
  // tens of thousands of programs.
  enum Detail { kTime, kNotes, kEpisode, kStars, kTeams, kGenre, kMovie, kDetailCount };
  static constexpr std::array<std::string_view, kDetailCount> kDetailNames = {
      kTimeElement, "NOTES", "EPISODE", "STARS", "TEAMS", "GENRE", "MOVIE"};
  // The first of each detail element found, by detail index; null means absent.
  std::array<TXMLSymbol*, kDetailCount> details{};
  VisitProgramDetails(parser, program, [&](TXMLSymbol& node) {
    // Each node fills at most one detail, and an earlier match is never replaced. The visitor
    // answers false, so the walk covers the whole program.
    for (int detail = 0; detail < kDetailCount; ++detail)
      if (details[detail] == nullptr && parser.SameName(node.Name(), kDetailNames[detail])) {
        details[detail] = &node;
        break;
      }
    return false;
  });
  auto text = [&](Detail detail) {
    return details[detail] != nullptr ? details[detail]->GetText(true) : std::string();
  };

  const TXMLSymbol* time = details[kTime];
  // A program without a TIME element yields nothing, and callers skip it.
  if (time == nullptr) return std::nullopt;
  TListingProgram result;
  result.start = ListingProgramStart(*time);
  result.end = ProgramTime(time->GetAttribute("END"));
  // FLAGS is read as an integer and reinterpreted as unsigned, so a missing value gives 0.
  result.flags = uint32_t(IntegerOr0(program.GetAttribute("FLAGS")));
  result.type = IntegerOr0(program.GetAttribute("TYPE"));
  result.name = program.GetAttribute("NAME");
  // Without a NOTES element, the program's own text serves as the notes.
  result.notes = details[kNotes] != nullptr ? text(kNotes) : program.GetText(false);
  result.episode = text(kEpisode);
  result.actors = text(kStars);
  result.teams = text(kTeams);
  result.genre = text(kGenre);
  // Year, rating and stars are set only when a MOVIE element exists; otherwise they keep
  // TListingProgram's defaults.
  if (const TXMLSymbol* movie = details[kMovie]) {
    result.year = IntegerOr0(movie->GetAttribute("YEAR"));
    result.rating = IntegerOr0(movie->GetAttribute("RATING"));
    result.stars = common::StrToFloatDef(movie->GetAttribute("STAR"), 0);
  }
  return result;
}

}  // namespace zelvix::netdata
