/*
 * Tests of FormatProgramText, which rewrites a program's name, notes and flags from its extra
 * fields as the channel's addFields array chooses, and moves its times from UTC to local time.
 * Each table row builds a fresh channel and program, calls FormatProgramText once and compares the
 * fields it rewrote in place. The rows fix the slots as year, stars, rating, actors and closed
 * captions, then teams and genre. In them 1 appends to the title after " - ", 2 and 3 append to
 * the notes, 5 sets a cell flag, and 4 shows nothing.
 */
#include "viewer/rows/ProgramText.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "cellpaint/ProgramCell.h"
#include "platform/time/DateTime.h"

namespace zelvix::viewer {
namespace {

using platform::EncodeDate;
using platform::EncodeTime;
using platform::SYSTEMTIME;
using platform::TIME_ZONE_INFORMATION;

TEST(FormatProgramText, PlacesTheExtraFieldsByEachChannelsChoice) {
  using Fields = std::array<int, kAddFieldCount>;
  // One case: the program's inputs, the channel's choices, and the name, notes and flags expected
  // afterwards; flags keep the input bits they are given.
  struct Row {
    const char* name;
    Fields addFields;
    int year = 0;
    double stars = 0;
    int rating = 0;
    uint32_t flags = 0;
    const char* actors = "";
    const char* notes = "Plot";
    const char* title;
    const char* expectedNotes;
    uint32_t expectedFlags = 0;
  };
  // Worked numbers: 4.25 stars as text gives "4.3", so halves round up; as a box 1.25 stars is 2.5
  // half stars, giving CellStars(2) by rounding to even, and 4.5 is 9 half stars, capped at 8.
  const Row rows[] = {
      {"nothing placed", {}, 1999, 3.5, 4, 1, "Ann", "Plot", "Film", "Plot", 1},
      {"year after the title", {1}, 1999, 0, 0, 0, "", "Plot", "Film - 1999", "Plot"},
      {"year 0 shows nothing", {1}, 0, 0, 0, 0, "", "Plot", "Film", "Plot"},
      {"stars as text", {0, 1}, 0, 3.5, 0, 0, "", "Plot", "Film - 3.5 Stars", "Plot"},
      {"stars text rounds half up", {0, 1}, 0, 4.25, 0, 0, "", "Plot", "Film - 4.3 Stars", "Plot"},
      {"stars box capped at 8 half stars",
       {0, 5},
       0,
       4.5,
       0,
       0,
       "",
       "Plot",
       "Film",
       "Plot",
       cellpaint::CellStars(8)},
      {"stars box rounds halves to even",
       {0, 5},
       0,
       1.25,
       0,
       0,
       "",
       "Plot",
       "Film",
       "Plot",
       cellpaint::CellStars(2)},
      {"box bit alone shows nothing", {0, 4, 4, 0, 4}, 0, 4.5, 4, 1, "", "Plot", "Film", "Plot", 1},
      {"rating box", {0, 0, 5}, 0, 0, 4, 0, "", "Plot", "Film", "Plot", cellpaint::CellRating(4)},
      {"rating text in the notes", {0, 0, 2}, 0, 0, 12, 0, "", "Plot", "Film", "Plot\r\n(R)"},
      {"rating above the table shows nothing, not even in the box",
       {0, 5, 5},
       0,
       2,
       0x13,
       0,
       "",
       "Plot",
       "Film",
       "Plot",
       cellpaint::CellStars(4)},
      {"closed captions box",
       {0, 0, 0, 0, 5},
       0,
       0,
       0,
       1,
       "",
       "Plot",
       "Film",
       "Plot",
       1 | cellpaint::kCellClosedCaptions},
      {"closed captions text", {0, 0, 0, 0, 1}, 0, 0, 0, 1, "", "Plot", "Film - (CC)", "Plot", 1},
      {"no captions, no text", {0, 0, 0, 0, 1}, 0, 0, 0, 0, "", "Plot", "Film", "Plot"},
      {"actors after the title",
       {0, 0, 0, 1},
       0,
       0,
       0,
       0,
       "Ann, Bob",
       "Plot",
       "Film - Ann, Bob",
       "Plot"},
      {"actors go straight into the notes",
       {0, 0, 0, 3},
       0,
       0,
       0,
       0,
       "Ann",
       "Plot",
       "Film",
       "Plot\r\nAnn"},
      {"actors into empty notes", {0, 0, 0, 2}, 0, 0, 0, 0, "Ann", "", "Film", "Ann"},
      {"several extras joined by blanks",
       {1, 1, 2, 0, 3},
       1999,
       3.5,
       12,
       1,
       "",
       "Plot",
       "Film - 1999 3.5 Stars (CC)",
       "Plot\r\n(R) (CC)",
       1},
  };
  // A new channel and program per row, so no row sees text another one appended.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TChannelData channel(1, "1");
    channel.addFields = row.addFields;
    TProgramData program;
    program.name = "Film";
    program.notes = row.notes;
    program.year = row.year;
    program.stars = row.stars;
    program.rating = row.rating;
    program.flags = row.flags;
    program.actors = row.actors;
    common::TDSTInfo zone;
    FormatProgramText(channel, program, 0, zone);
    EXPECT_EQ(program.name, row.title);
    EXPECT_EQ(program.notes, row.expectedNotes);
    EXPECT_EQ(program.flags, row.expectedFlags);
  }
}

// Teams take slot 5 and genre slot 6: 1 appends teams to the title, 2 puts the genre in notes that
// were empty.
TEST(FormatProgramText, TeamsAndGenreFollowTheirFields) {
  TChannelData channel(1, "1");
  channel.addFields = {0, 0, 0, 0, 0, 1, 2};
  TProgramData program;
  program.name = "Match";
  program.teams = "Reds v Blues";
  program.genre = "Football";
  common::TDSTInfo zone;
  FormatProgramText(channel, program, 0, zone);
  EXPECT_EQ(program.name, "Match - Reds v Blues");
  EXPECT_EQ(program.notes, "Football");
}

// wDay carries the week of the month and wDayOfWeek the weekday, so Rule(3, 2, 2) reads as the
// second Sunday of March at 02:00.
SYSTEMTIME Rule(uint16_t month, uint16_t week, uint16_t hour) {
  SYSTEMTIME rule;
  rule.wMonth = month;
  rule.wDayOfWeek = 0;  // Sunday
  rule.wDay = week;
  rule.wHour = hour;
  return rule;
}

// Five hours behind UTC, four in daylight time, from the second Sunday of
// March to the first Sunday of November, both at 02:00 local time.
TIME_ZONE_INFORMATION Eastern() {
  // Bias is in minutes: 300 gives UTC-5; with DaylightBias -60 daylight time is UTC-4.
  TIME_ZONE_INFORMATION zone;
  zone.Bias = 300;
  zone.DaylightBias = -60;
  zone.DaylightDate = Rule(3, 2, 2);
  zone.StandardDate = Rule(11, 1, 2);
  return zone;
}

TDateTime At(int year, int month, int day, int hour, int minute) {
  return EncodeDate(year, month, day) + EncodeTime(hour, minute, 0, 0);
}

// Around each change: 06:30 UTC on 8 March is 01:30 standard time, and 07:30 UTC is 03:30 because
// 02:00 to 03:00 never happens. On 1 November 05:30 and 06:30 UTC both show 01:30, first in
// daylight and then in standard time.
TEST(FormatProgramText, TurnsUtcTimesIntoLocalTimeAtEveryChange) {
  struct Row {
    const char* name;
    int gmtMode;
    bool gmtListing;
    TDateTime start;
    TDateTime expected;
  };
  // 8 March and 1 November 2026 are the days of the changes.
  const Row rows[] = {
      {"winter", 0, true, At(2026, 1, 10, 12, 0), At(2026, 1, 10, 7, 0)},
      {"summer", 0, true, At(2026, 7, 10, 12, 0), At(2026, 7, 10, 8, 0)},
      {"the last standard hour before spring", 0, true, At(2026, 3, 8, 6, 30),
       At(2026, 3, 8, 1, 30)},
      {"the first daylight hour in spring", 0, true, At(2026, 3, 8, 7, 30), At(2026, 3, 8, 3, 30)},
      {"the last daylight hour in autumn", 0, true, At(2026, 11, 1, 5, 30), At(2026, 11, 1, 1, 30)},
      {"the repeated hour in standard time", 0, true, At(2026, 11, 1, 6, 30),
       At(2026, 11, 1, 1, 30)},
      {"GMTMode 1 keeps UTC", 1, true, At(2026, 7, 10, 12, 0), At(2026, 7, 10, 12, 0)},
      {"local listings stay", 0, false, At(2026, 7, 10, 12, 0), At(2026, 7, 10, 12, 0)},
  };
  const TIME_ZONE_INFORMATION eastern = Eastern();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TChannelData channel(1, "1");
    channel.GMT = row.gmtListing;
    TProgramData program;
    program.start = row.start;
    // A 30-minute program, so that the length check below can see the end converted by the same
    // offset as the start.
    program.end = row.start + 30.0 / 1440;
    common::TDSTInfo zone;
    zone.SetTimeZone(&eastern);
    FormatProgramText(channel, program, row.gmtMode, zone);
    // Times are days as doubles: 0.1 / 86400 is a tenth of a second, room for rounding in the
    // conversion.
    EXPECT_NEAR(program.start, row.expected, 0.1 / 86400)
        << platform::FormatDateTime("yyyy/mm/dd hh:nn", program.start);
    // The length stays 30 minutes even in the hours beside a change.
    EXPECT_NEAR(program.end - program.start, 30.0 / 1440, 0.1 / 86400);
  }
}

}  // namespace
}  // namespace zelvix::viewer
