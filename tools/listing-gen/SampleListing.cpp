/*
 * Builds the text of channel listing documents for the tools. SampleListingDocument seeds a Dice
 * from the channel id and fills the days from midnight with back-to-back programs of drawn
 * lengths. Program turns each one into a PROGRAM element by drawing its title and optional details
 * from the same Dice. MinuteListingDocument draws nothing and writes one-minute programs in either
 * order. Both pass their attributes and program text to ListingDocument: TM holds stampUtc and V
 * holds the end of the listing.
 */
#include "SampleListing.h"

#include <array>
#include <cmath>
#include <cstdint>

#include "netdata/listings/ListingFile.h"
#include "netdata/xml/HTML.h"
#include "platform/time/DateTime.h"

namespace zelvix::tools {

namespace {

// Some titles hold &, ' or < > so that EncodeXMLEntities has something to escape. A title's index
// also fixes its TYPE (index % 10, so indexes 10 and 11 repeat types 0 and 1) and its genre (index
// % 6).
constexpr std::array<std::string_view, 12> kTitles = {
    "News & Weather", "Morning Show",     "Cooking at Home",  "The Long Drive",
    "Nature Hour",    "Late Talk",        "Football Tonight", "Classic Movie",
    "Kids' Cartoons", "Quiz <Champions>", "Documentary",      "Comedy Hour"};
constexpr std::array<std::string_view, 6> kGenres = {"Drama",  "Comedy", "Sports",
                                                     "Nature", "News",   "Family"};
constexpr std::array<std::string_view, 4> kActors = {"Ann Example, Bob Sample", "Cleo Model",
                                                     "Dan Person, Eve Someone, Finn Other",
                                                     "Gail Stand-In"};
// Drawn with equal chance per entry, so 30 minutes comes up 3 times in 8. The mean length is 465 /
// 8, about 58 minutes.
constexpr std::array<int, 8> kLengthsMinutes = {30, 30, 30, 60, 60, 90, 120, 45};

// A small fixed generator: the same id gives the same programs.
class Dice {
 public:
  // Folds each byte of the seed into the state with xor then multiply, so ids that differ in any
  // byte start from different states.
  explicit Dice(std::string_view seed) {
    for (char c : seed)
      state_ = (state_ ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  }
  // Three xor-shift steps, then bits 11 to 42 of the state as the result.
  uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return uint32_t(state_ >> 11);
  }
  // Takes the remainder of Next, so limit must be at least 1; a limit of 0 divides by zero.
  int Below(int limit) { return int(Next() % uint32_t(limit)); }

 private:
  uint64_t state_ = 14695981039346656037ULL;
};

// The draws happen in a fixed order: title, flags, episode chance and number, stars chance and
// actors, movie details. Adding, removing or reordering a draw changes every later program of that
// id.
std::string Program(Dice& dice, platform::TDateTime start, platform::TDateTime end) {
  const int title = dice.Below(int(kTitles.size()));
  // Movies never get an EPISODE line and are the only titles that get a MOVIE line.
  const bool movie = kTitles[title] == "Classic Movie";
  const uint32_t flags = dice.Below(3) == 0 ? 1 : 0;  // closed captions
  std::string text = "<PROGRAM NAME=\"" + netdata::EncodeXMLEntities(kTitles[title]) +
                     "\" TYPE=\"" + std::to_string(title % 10) + "\" FLAGS=\"" +
                     std::to_string(flags) + "\">";
  text += "A sample program about " + netdata::EncodeXMLEntities(kGenres[title % kGenres.size()]) +
          ".\r\n";
  text += "<TIME START=\"" + platform::FormatDateTime(netdata::kListingProgramTimeFormat, start) +
          "\" END=\"" + platform::FormatDateTime(netdata::kListingProgramTimeFormat, end) +
          "\"/>\r\n";
  if (!movie && dice.Below(2) == 0)
    text += "<EPISODE>Episode " + std::to_string(1 + dice.Below(120)) + "</EPISODE>\r\n";
  if (dice.Below(3) == 0)
    text += "<STARS>" + netdata::EncodeXMLEntities(kActors[dice.Below(int(kActors.size()))]) +
            "</STARS>\r\n";
  if (kTitles[title] == "Football Tonight") text += "<TEAMS>Reds v Blues</TEAMS>\r\n";
  text += "<GENRE>" + netdata::EncodeXMLEntities(kGenres[title % kGenres.size()]) + "</GENRE>\r\n";
  if (movie)
    text += "<MOVIE YEAR=\"" + std::to_string(1950 + dice.Below(70)) + "\" RATING=\"" +
            std::to_string(dice.Below(16)) + "\" STAR=\"" + std::to_string(1 + dice.Below(4)) +
            ".5\"/>\r\n";
  text += "</PROGRAM>\r\n";
  return text;
}

}  // namespace

std::string SampleListingDocument(std::string_view id, platform::TDateTime firstDay, int days,
                                  platform::TDateTime stampUtc) {
  Dice dice(id);
  // The end of each program comes from midnight plus the running total of minutes, not from start
  // plus length, so rounding does not build up over the days. The loop stops once a program ends
  // at or past last, so the final program may run over. For example, with 3 days (4320 minutes) a
  // 120-minute program starting at minute 4290 ends at 4410, past V.
  const platform::TDateTime midnight = std::trunc(firstDay);
  const platform::TDateTime last = midnight + days;
  std::string programs;
  int minute = 0;
  for (platform::TDateTime start = midnight; start < last;) {
    minute += kLengthsMinutes[dice.Below(int(kLengthsMinutes.size()))];
    const platform::TDateTime end = midnight + minute / 1440.0;
    programs += Program(dice, start, end);
    start = end;
  }
  const std::string attributes =
      "ID=\"" + netdata::EncodeXMLEntities(id) + "\" K=\"1\" TM=\"" +
      platform::FormatDateTime(netdata::kListingStampFormat, stampUtc) + "\" V=\"" +
      platform::FormatDateTime(netdata::kListingStampFormat, last) + "\" UPD=\"1\"";
  return netdata::ListingDocument(attributes, programs);
}

std::string MinuteListingDocument(std::string_view id, platform::TDateTime firstDay, int count,
                                  bool reverse, platform::TDateTime stampUtc) {
  const platform::TDateTime midnight = std::trunc(firstDay);
  std::string programs;
  for (int n = 0; n < count; ++n) {
    // With reverse and count 3 the programs come out as minutes 2, 1, 0, but each keeps its own
    // start and end times.
    const int minute = reverse ? count - 1 - n : n;
    programs +=
        "<PROGRAM NAME=\"Minute " + std::to_string(minute) + "\"><TIME START=\"" +
        platform::FormatDateTime(netdata::kListingProgramTimeFormat, midnight + minute / 1440.0) +
        "\" END=\"" +
        platform::FormatDateTime(netdata::kListingProgramTimeFormat,
                                 midnight + (minute + 1) / 1440.0) +
        "\"/></PROGRAM>\r\n";
  }
  // V is the end of the last minute, for example count 90 gives 01:30 after midnight.
  const std::string attributes =
      "ID=\"" + netdata::EncodeXMLEntities(id) + "\" K=\"1\" TM=\"" +
      platform::FormatDateTime(netdata::kListingStampFormat, stampUtc) + "\" V=\"" +
      platform::FormatDateTime(netdata::kListingStampFormat, midnight + count / 1440.0) +
      "\" UPD=\"1\"";
  return netdata::ListingDocument(attributes, programs);
}

}  // namespace zelvix::tools
