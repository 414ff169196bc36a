// Listing files: the programs of one channel as the update client stores them
// in the listing folder and the viewer reads them. "<id>.lch" is a ZL archive
// of one entry "<id>.xml" (level index 3, not scrambled) holding the channel
// document; "<id>.xml" is the same document as plain text. Both sides share
// this unit, so that the bytes one writes are the bytes the other reads.
//
// The channel document: the declaration, "<CHANNEL " + the server's attribute
// text + ">", optionally a GMT element, PROGRAM elements in the order they
// are to be applied (a later program prevails over an earlier one it
// overlaps), "</CHANNEL>", each followed by CR LF.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/time/Clock.h"

namespace zelvix::netdata {

class TXMLParser;
class TXMLSymbol;

using platform::TDateTime;

inline constexpr std::string_view kListingArchiveExtension = ".lch";
inline constexpr std::string_view kListingTextExtension = ".xml";
inline constexpr int kListingLevelIndex = 3;  // zlib's best
inline constexpr std::string_view kListingDeclaration = "<?xml version=\"1.0\"?>";
inline constexpr std::string_view kListingProgramTimeFormat = "yyyy/mm/dd hh:nn";
inline constexpr std::string_view kListingStampFormat = "yyyy/mm/dd hh:nn:ss";

// The channel document of attributeText (the CHANNEL element's, kept as the
// server sent it) and elementsText (the elements' text as the XML writer
// gives it: the GMT element first when there is one, then the programs).
std::string ListingDocument(std::string_view attributeText, std::string_view elementsText);
// The same with the elements written by the XML writer.
std::string ListingDocument(std::string_view attributeText,
                            const std::vector<const TXMLSymbol*>& elements);

// The bytes of a ".lch" file whose entry is entryName: the magic, the
// document as the one entry and the end marker.
std::string ListingArchiveBytes(std::string_view entryName, std::string_view document);
// Replaces the listing file at path atomically with document: as an archive
// when its extension is ".lch" (any case), with the entry named after the
// file with the extension ".xml", else as plain text. Raises
// platform::EPathError when the file cannot be written; the old file stays.
void WriteListingFile(std::string_view path, std::string_view document);

// A listing file, and the document an archive holds, is refused above this
// size: one channel's listings take well under a megabyte, and a file of any
// size in the listing folder must not take the machine's memory.
inline constexpr int64_t kMaxListingBytes = int64_t(16) << 20;

// The document a listing file's bytes hold: for an archive the first entry,
// only when the bytes start with the magic and that entry extracts cleanly
// (CRC and length checked) and holds at most kMaxListingBytes; for plain
// text the bytes as they are. nullopt, with the reason in why, for anything
// else: a damaged listing is no listing.
std::optional<std::string> ListingDocumentOf(std::string_view fileBytes, bool isArchive,
                                             std::string* why = nullptr);
// The document of the listing file at path, which is an archive when its
// extension is ".lch" (any case); nullopt with the reason when the file cannot
// be read, is larger than kMaxListingBytes or holds no document.
std::optional<std::string> ReadListingFile(std::string_view path, std::string* why = nullptr);
bool IsListingArchiveName(std::string_view path);

// The CHANNEL attributes that the viewer reads; an absent or empty one is
// nullopt.
struct TListingChannel {
  std::optional<std::string> K;
  std::optional<TDateTime> TM;  // time stamp of the listing
  std::optional<TDateTime> V;   // programs starting after it are void
  // The times are UTC: a GMT element anywhere in the document, or else a TZ
  // attribute of exactly "GMT".
  bool GMT = false;
};
// What one PROGRAM element says, its times as written (UTC or local as the
// channel says; a date part of 0 is a time of day that repeats daily).
struct TListingProgram {
  TDateTime start = 0;
  TDateTime end = 0;
  uint32_t flags = 0;
  int type = 0;
  std::string name;
  std::string notes;
  std::string episode;
  std::string actors;
  std::string teams;
  std::string genre;
  int year = 0;
  int rating = 0;
  double stars = 0;
};

// The first CHANNEL element at or below the parser's first top-level symbol;
// null when the parser holds nothing or no such element.
TXMLSymbol* FindListingChannel(const TXMLParser& parser);
TListingChannel ReadListingChannel(const TXMLParser& parser, const TXMLSymbol& channel);
// The next PROGRAM element below channel after after (null: the first).
TXMLSymbol* NextListingProgram(const TXMLParser& parser, TXMLSymbol& channel, TXMLSymbol* after);
// The first TIME element inside program; null when it has none, and then the
// program is not a program at all.
TXMLSymbol* ListingProgramTime(const TXMLParser& parser, TXMLSymbol& program);
// START of a TIME element; 0 when empty or unreadable.
TDateTime ListingProgramStart(const TXMLSymbol& time);
// The program's fields; nullopt when it has no TIME element.
std::optional<TListingProgram> ReadListingProgram(const TXMLParser& parser, TXMLSymbol& program);

}  // namespace zelvix::netdata
