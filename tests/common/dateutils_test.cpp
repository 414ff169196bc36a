/*
 * Checks date parsing and daylight-saving rules against fixed cases, pinning the clock with
 * ScopedClockOverride and the system zone with ScopedEnv on TZ so that results tied to now or to
 * the local zone stay fixed. A TDateTime counts days from the 1899/12/30 origin, with the time of
 * day as the fraction, so moments are compared through ExpectMoment to half a millisecond. Zones
 * are TIME_ZONE_INFORMATION records built from weekday rules or absolute dates. The same records
 * feed IsDaylightTime, which judges a local moment, and TDSTInfo, which follows the zone given to
 * SetTimeZone (or the system zone when given none) and converts a UTC moment on Update.
 */
#include "common/time/DateUtils.h"

#include <gtest/gtest.h>

#include <string>

#include "common/time/TimeZones.h"
#include "platform/time/DateTime.h"
#include "support/TempDir.h"

namespace zelvix::common {
namespace {

using platform::EncodeDate;
using platform::EncodeDateTime;
using platform::SYSTEMTIME;

// A TDateTime unit is one day, so dividing milliseconds by this gives a fraction of a day.
constexpr double kMsPerDay = 86400000.0;

// Unix milliseconds of a UTC date-time, for the clock override.
int64_t UnixMs(int year, int month, int day, int hour = 12, int minute = 0) {
  return platform::DateTimeToUnixMilliseconds(EncodeDateTime(year, month, day, hour, minute, 0, 0));
}

// Builds a weekday rule: wDayOfWeek 0 is Sunday and wDay is the week of the month, where 5 means
// the last such weekday, as the case of a month with four Sundays shows. Unlike Absolute, it sets
// no year.
SYSTEMTIME Rule(uint16_t month, uint16_t weekday, uint16_t week, uint16_t hour) {
  SYSTEMTIME t;
  t.wMonth = month;
  t.wDayOfWeek = weekday;
  t.wDay = week;
  t.wHour = hour;
  return t;
}

// Builds an absolute rule with a year and a day of the month; the cases below expect its month and
// day to be reused in any year asked about.
SYSTEMTIME Absolute(uint16_t year, uint16_t month, uint16_t day, uint16_t hour) {
  SYSTEMTIME t;
  t.wYear = year;
  t.wMonth = month;
  t.wDay = day;
  t.wHour = hour;
  return t;
}

// Bias is in minutes subtracted from UTC to get local time, so Eastern's 300 turns 12:00 UTC into
// 07:00. The default DaylightBias of -60 puts daylight time one hour ahead of that.
TIME_ZONE_INFORMATION Zone(int32_t bias, const SYSTEMTIME& daylightDate,
                           const SYSTEMTIME& standardDate, int32_t daylightBias = -60) {
  TIME_ZONE_INFORMATION zone;
  zone.Bias = bias;
  zone.DaylightDate = daylightDate;
  zone.StandardDate = standardDate;
  zone.DaylightBias = daylightBias;
  return zone;
}

// Daylight time from the second Sunday of March to the first Sunday of
// November, both at 02:00.
TIME_ZONE_INFORMATION Eastern() {
  return Zone(300, Rule(3, 0, 2, 2), Rule(11, 0, 1, 2));
}
// Daylight time from the first Sunday of October to the first Sunday of April.
TIME_ZONE_INFORMATION Southern() {
  // Bias -600 gives UTC+10 in standard time and UTC+11 in daylight time. Daylight time ends at
  // 03:00 daylight time, so 02:00 to 02:59 on that Sunday occurs twice.
  return Zone(-600, Rule(10, 0, 1, 2), Rule(4, 0, 1, 3));
}

// Compares to the millisecond and shows both values as texts on failure.
void ExpectMoment(TDateTime actual, TDateTime expected) {
  // Half a millisecond in days, so two values that round to the same millisecond pass.
  EXPECT_NEAR(actual, expected, 0.5 / kMsPerDay)
      << platform::FormatDateTime("yyyy/mm/dd hh:nn:ss.zzz", actual) << " instead of "
      << platform::FormatDateTime("yyyy/mm/dd hh:nn:ss.zzz", expected);
}

// Separators in the text need not match the format ('.' or '-' may stand for '/' and ':'), and a
// text that stops early keeps the fields already read. An impossible date leaves just the time of
// day, so 2011/02/30 09:05 gives 09:05 on the origin day. A bad time field drops itself and the
// time fields after it: 09:61:75 keeps hour 9, and hour 25 keeps only the date.
TEST(StrToDateTimeFmt, ReadsTextsByTheirFormat) {
  // "Now" is 15 June 2011, 12:00 UTC (08:00 in New York).
  platform::ScopedClockOverride clock([] { return UnixMs(2011, 6, 15); });
  // Two-digit years split at 50, so 49 reads as 2049 and 50 as 1950. With "h:nn", "930" gives hour
  // 9 and "1230" hour 12, while "hhnn" takes two digits, finds hour 93 and gives 0. An AM or PM
  // suffix in the text is honoured even where the format has none, and 12 AM is hour 0.
  struct Case {
    const char* format;
    const char* text;
    TDateTime expected;
  } const cases[] = {
      {"yyyy/mm/dd hh:nn", "2011/01/11 09:05", EncodeDateTime(2011, 1, 11, 9, 5, 0, 0)},
      {"yyyy/mm/dd hh:nn", "2011.01.11 09.05", EncodeDateTime(2011, 1, 11, 9, 5, 0, 0)},
      {"yyyy/mm/dd hh:nn", "2011-01-11 09-05", EncodeDateTime(2011, 1, 11, 9, 5, 0, 0)},
      {"yyyy/mm/dd hh:nn:ss.zzz", "2011/01/11 09:05:07.042",
       EncodeDateTime(2011, 1, 11, 9, 5, 7, 42)},
      {"yyyy/mm/dd hh:nn:ss", "2011/01/11", EncodeDate(2011, 1, 11)},
      {"yyyymmdd", "20110111", EncodeDate(2011, 1, 11)},
      {"yyyymmddhhnnss", "20110111090507", EncodeDateTime(2011, 1, 11, 9, 5, 7, 0)},
      {"yyyy-mm-dd'T'hh:nn", "2011-01-11T09:05", EncodeDateTime(2011, 1, 11, 9, 5, 0, 0)},
      // Before the date origin the time of day still counts forwards.
      {"yyyy/mm/dd hh:nn", "1899/12/29 06:00", EncodeDateTime(1899, 12, 29, 6, 0, 0, 0)},
      {"h:nn", "930", EncodeDateTime(1899, 12, 30, 9, 30, 0, 0)},
      {"h:nn", "1230", EncodeDateTime(1899, 12, 30, 12, 30, 0, 0)},
      {"hhnn", "930", 0},  // hour 93: no time
      {"hh:mm", "09:05", EncodeDateTime(1899, 12, 30, 9, 5, 0, 0)},
      {"dd/mm/yy", "11/01/49", EncodeDate(2049, 1, 11)},
      {"dd/mm/yy", "11/01/50", EncodeDate(1950, 1, 11)},
      {"m/d", "3/4", EncodeDate(2011, 3, 4)},
      {"h:nn AM/PM", "9:30 PM", EncodeDateTime(1899, 12, 30, 21, 30, 0, 0)},
      {"h:nn AM/PM", "12:15 AM", EncodeDateTime(1899, 12, 30, 0, 15, 0, 0)},
      {"h:nn AM/PM", "12:15 pm", EncodeDateTime(1899, 12, 30, 12, 15, 0, 0)},
      {"h:nn a/p", "9:30 p", EncodeDateTime(1899, 12, 30, 21, 30, 0, 0)},
      // The M of AM/PM right after an hour is no minute field.
      {"h AM/PM yyyy/mm/dd", "9 PM 2011/01/11", EncodeDateTime(2011, 1, 11, 21, 0, 0, 0)},
      {"h:nn", "9:30PM", EncodeDateTime(1899, 12, 30, 21, 30, 0, 0)},
      {"h:nn", "12:30am", EncodeDateTime(1899, 12, 30, 0, 30, 0, 0)},
      {"c", "1/11/2011 9:05:07 PM", EncodeDateTime(2011, 1, 11, 21, 5, 7, 0)},
      {"t", "9:05 AM", EncodeDateTime(1899, 12, 30, 9, 5, 0, 0)},
      {"", "1/11/2011 9:05:07 AM", EncodeDateTime(2011, 1, 11, 9, 5, 7, 0)},
      {"dd mmm yyyy", "11 jan 2011", EncodeDate(2011, 1, 11)},
      {"d mmmm yyyy", "11 January 2011", EncodeDate(2011, 1, 11)},
      {"ddd, d mmm yyyy", "Tue, 11 Jan 2011", EncodeDate(2011, 1, 11)},
      {"dddd d mmm yyyy", "Someday 11 Jan 2011", EncodeDate(2011, 1, 11)},
      {"yyyy/mm/dd", "2011/02/30", 0},
      {"yyyy/mm/dd", "2011/13/01", 0},
      {"yyyy/mm/dd hh:nn", "2011/02/30 09:05", EncodeDateTime(1899, 12, 30, 9, 5, 0, 0)},
      {"yyyy/mm/dd hh:nn", "2011/01/11 25:00", EncodeDate(2011, 1, 11)},
      {"yyyy/mm/dd hh:nn:ss", "2011/01/11 09:61:75", EncodeDateTime(2011, 1, 11, 9, 0, 0, 0)},
      {"yyyy/mm/dd hh:nn", "2011/01/11 :05", EncodeDateTime(2011, 1, 11, 5, 0, 0, 0)},
      {"yyyy/mm/dd hh:nn", "2011/01", 0},
      {"yyyy/mm/dd", "no date", 0},
  };
  // The clock matters only for the "m/d" row here, whose year 2011 comes from the pinned now.
  for (const auto& row : cases) {
    SCOPED_TRACE(std::string(row.format) + " <- " + row.text);
    ExpectMoment(StrToDateTimeFmt(row.format, row.text), row.expected);
  }
}

// A day and month alone take their year from the pinned now. A January date read in December goes
// to the next year, a December date read in January goes to the year before, and otherwise the
// current year is used. 2/29 in common 2011 gives 0 rather than moving to a leap year.
TEST(StrToDateTimeFmt, YearOfADayAndMonthAlone) {
  struct Case {
    const char* name;
    int64_t now;
    const char* text;
    TDateTime expected;
  } const cases[] = {
      {"January read in December", UnixMs(2011, 12, 20), "1/2", EncodeDate(2012, 1, 2)},
      {"December read in January", UnixMs(2012, 1, 3), "12/31", EncodeDate(2011, 12, 31)},
      {"December read in December", UnixMs(2011, 12, 20), "12/31", EncodeDate(2011, 12, 31)},
      {"29 February of a common year", UnixMs(2011, 6, 1), "2/29", 0},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // The override lasts one iteration, so each row sees its own now; the lambda captures row by
    // reference, which stays valid while the override does.
    platform::ScopedClockOverride clock([&] { return row.now; });
    ExpectMoment(StrToDateTimeFmt("m/d", row.text), row.expected);
  }
}

// A lone "." gives the current local moment whatever the format: the clock's 14:05 UTC comes back
// as 09:05 in the run's local zone, and the Try form agrees. An empty text gives 0.
TEST(StrToDateTimeFmt, DotIsNowAndEmptyIsZero) {
  platform::ScopedClockOverride clock([] { return UnixMs(2011, 1, 11, 14, 5); });
  ExpectMoment(StrToDateTimeFmt("yyyy/mm/dd", "."), EncodeDateTime(2011, 1, 11, 9, 5, 0, 0));
  EXPECT_EQ(StrToDateTimeFmt("yyyy/mm/dd", ""), 0);
  EXPECT_EQ(TryStrToDateTimeFmt("yyyy/mm/dd", "."), EncodeDateTime(2011, 1, 11, 9, 5, 0, 0));
}

// Runs of 400 nines are read without wrapping. An overlong year or month makes the date invalid
// and leaves only 09:05, an overlong hour leaves only the date, and an overlong minute keeps hour
// 9. Four hundred leading zeros before the day still read as 11.
TEST(StrToDateTimeFmt, LongDigitRunsCannotOverflow) {
  const std::string many(400, '9');
  const std::string zeros(400, '0');
  struct Case {
    std::string text;
    TDateTime expected;
  } const cases[] = {
      {many + "/01/11 09:05", EncodeDateTime(1899, 12, 30, 9, 5, 0, 0)},
      {"2011/" + many + "/11 09:05", EncodeDateTime(1899, 12, 30, 9, 5, 0, 0)},
      {"2011/01/11 " + many + ":05", EncodeDate(2011, 1, 11)},
      {"2011/01/11 09:" + many, EncodeDateTime(2011, 1, 11, 9, 0, 0, 0)},
      {"2011/01/" + zeros + "11 09:05", EncodeDateTime(2011, 1, 11, 9, 5, 0, 0)},
      {"2011/01/11 4294967305:05", EncodeDate(2011, 1, 11)},  // 2^32 + 9 is no hour 9
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.text.substr(0, 30));
    ExpectMoment(StrToDateTimeFmt("yyyy/mm/dd hh:nn", row.text), row.expected);
    // TryStrToDateTimeFmt yields a value only when every field reads well, which among these rows
    // is only the one with leading zeros.
    EXPECT_EQ(TryStrToDateTimeFmt("yyyy/mm/dd hh:nn", row.text).has_value(),
              row.expected == EncodeDateTime(2011, 1, 11, 9, 5, 0, 0));
  }
}

// Where StrToDateTimeFmt keeps a partial result, the Try form gives no value at all. That happens
// for a text without the format's seconds, hour 24, minute 60, a dot with no milliseconds after
// it, an unknown month name or a weekday name alone. 00:00 and the origin day still succeed, with
// the value 0.
TEST(TryStrToDateTimeFmt, SaysNoValueForBadInput) {
  platform::ScopedClockOverride clock([] { return UnixMs(2011, 6, 15); });
  struct Case {
    const char* format;
    const char* text;
    bool valid;
    TDateTime expected;
  } const cases[] = {
      {"yyyy/mm/dd hh:nn:ss", "2011/01/11 09:05:07", true, EncodeDateTime(2011, 1, 11, 9, 5, 7, 0)},
      {"yyyy/mm/dd", "2011/01/11", true, EncodeDate(2011, 1, 11)},
      {"hh:nn", "00:00", true, 0},
      {"yyyy/mm/dd hh:nn", "1899/12/30 00:00", true, 0},
      {"m/d", "12/31", true, EncodeDate(2011, 12, 31)},
      {"h:nn AM/PM", "9:30 PM", true, EncodeDateTime(1899, 12, 30, 21, 30, 0, 0)},
      {"yyyy/mm/dd", "", false, 0},
      {"yyyy/mm/dd", "garbage", false, 0},
      {"yyyy/mm/dd", "2011/02/30", false, 0},
      {"yyyy/mm/dd", "2011/01", false, 0},
      {"yyyy/mm/dd hh:nn:ss", "2011/01/11", false, 0},
      {"yyyy/mm/dd hh:nn:ss", "2011/01/11 24:00:00", false, 0},
      {"yyyy/mm/dd hh:nn:ss", "2011/01/11 09:60:00", false, 0},
      {"yyyy/mm/dd hh:nn:ss.zzz", "2011/01/11 09:05:07.", false, 0},
      {"hhnn", "930", false, 0},
      {"d mmm yyyy", "11 Foo 2011", false, 0},
      {"dddd", "Tuesday", false, 0},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(std::string(row.format) + " <- " + row.text);
    const auto value = TryStrToDateTimeFmt(row.format, row.text);
    // ASSERT ends the test at the first row whose validity is wrong, before *value could be read
    // from an empty optional.
    ASSERT_EQ(value.has_value(), row.valid);
    if (value) ExpectMoment(*value, row.expected);
  }
}

// Days become seconds rounded to the nearest whole second: one day plus 0.6 s gives 86401, plus
// 0.4 s stays 86400, and 2011/01/11 is day 40554 after the origin.
TEST(DateTimeToSeconds, RoundsHalfUp) {
  EXPECT_EQ(DateTimeToSeconds(1.0), 86400.0);
  EXPECT_EQ(DateTimeToSeconds(1.0 + 0.6 / 86400), 86401.0);
  EXPECT_EQ(DateTimeToSeconds(1.0 + 0.4 / 86400), 86400.0);
  EXPECT_EQ(DateTimeToSeconds(EncodeDate(2011, 1, 11)), 40554.0 * 86400);
}

TEST(IsDaylightTime, ModesSettleTheRepeatedAndTheMissingHour) {
  const TIME_ZONE_INFORMATION eastern = Eastern();
  // The three flags are modes 0, 1 and 2 around Eastern's 2023 changes. At 02:00 on 12 March, the
  // first moment of the missing hour, only mode 2 says daylight, yet 02:30 is daylight in all
  // modes. In the repeated hour, 01:00 to 01:59 on 5 November, modes 0 and 2 say daylight and mode
  // 1 says standard. At 02:00 that day every mode says standard.
  struct Case {
    const char* name;
    TDateTime moment;
    bool mode0, mode1, mode2;
  } const cases[] = {
      {"winter", EncodeDateTime(2023, 1, 15, 12, 0, 0, 0), false, false, false},
      {"summer", EncodeDateTime(2023, 7, 1, 12, 0, 0, 0), true, true, true},
      {"before the missing hour", EncodeDateTime(2023, 3, 12, 1, 59, 0, 0), false, false, false},
      {"daylight start itself", EncodeDateTime(2023, 3, 12, 2, 0, 0, 0), false, false, true},
      {"inside the missing hour", EncodeDateTime(2023, 3, 12, 2, 30, 0, 0), true, true, true},
      {"inside the repeated hour", EncodeDateTime(2023, 11, 5, 1, 30, 0, 0), true, false, true},
      {"start of the repeated hour", EncodeDateTime(2023, 11, 5, 1, 0, 0, 0), true, false, true},
      {"before the repeated hour", EncodeDateTime(2023, 11, 5, 0, 59, 0, 0), true, true, true},
      {"standard start itself", EncodeDateTime(2023, 11, 5, 2, 0, 0, 0), false, false, false},
      {"after the standard start", EncodeDateTime(2023, 11, 5, 2, 1, 0, 0), false, false, false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(IsDaylightTime(&eastern, 0, row.moment), row.mode0);
    EXPECT_EQ(IsDaylightTime(&eastern, 1, row.moment), row.mode1);
    EXPECT_EQ(IsDaylightTime(&eastern, 2, row.moment), row.mode2);
    EXPECT_EQ(IsDaylightTime(&eastern, 7, row.moment), row.mode1);  // other modes act as 1
  }
}

// The local moment at which standard time returns is standard time in
// either hemisphere and every mode.
TEST(IsDaylightTime, StandardStartItselfIsStandardTime) {
  struct Case {
    const char* name;
    TIME_ZONE_INFORMATION zone;
    TDateTime standardStart;
  } const cases[] = {
      {"north", Eastern(), EncodeDateTime(2024, 11, 3, 2, 0, 0, 0)},
      {"south", Southern(), EncodeDateTime(2024, 4, 7, 3, 0, 0, 0)},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    for (int mode : {0, 1, 2}) {
      SCOPED_TRACE(mode);
      EXPECT_FALSE(IsDaylightTime(&row.zone, mode, row.standardStart));
      // Two hours earlier is 00:00 in the north and 01:00 in the south, each before the hour that
      // repeats, so every mode must call it daylight.
      EXPECT_TRUE(IsDaylightTime(&row.zone, mode, row.standardStart - 2.0 / 24));
    }
  }
}

// Southern daylight time runs across the new year, so 1 November and 1 March are daylight and 1
// June is not. Weekday 7, week 0, month 13 or hour 24 makes a rule unusable and leaves no daylight
// time, as does an absolute 29 February in a common year. With week 5, March 2023 has Sundays on
// the 5th, 12th, 19th and 26th, so the change falls on the 26th and 02:30 is already daylight.
TEST(IsDaylightTime, ZonesAndRules) {
  struct Case {
    const char* name;
    TIME_ZONE_INFORMATION zone;
    TDateTime moment;
    bool expected;
  } const cases[] = {
      {"southern: 1 November", Southern(), EncodeDate(2023, 11, 1), true},
      {"southern: 1 March", Southern(), EncodeDate(2023, 3, 1), true},
      {"southern: 1 June", Southern(), EncodeDate(2023, 6, 1), false},
      {"no daylight time", Zone(-330, {}, {}), EncodeDate(2023, 7, 1), false},
      {"last week of a month with four", Zone(-60, Rule(3, 0, 5, 2), Rule(10, 0, 5, 3)),
       EncodeDateTime(2023, 3, 26, 2, 30, 0, 0), true},
      {"weekday 7", Zone(300, Rule(3, 7, 2, 2), Rule(11, 0, 1, 2)), EncodeDate(2023, 7, 1), false},
      {"week 0", Zone(300, Rule(3, 0, 0, 2), Rule(11, 0, 1, 2)), EncodeDate(2023, 7, 1), false},
      {"month 13", Zone(300, Rule(13, 0, 2, 2), Rule(11, 0, 1, 2)), EncodeDate(2023, 7, 1), false},
      {"hour 24", Zone(300, Rule(3, 0, 2, 24), Rule(11, 0, 1, 2)), EncodeDate(2023, 7, 1), false},
      {"absolute dates", Zone(300, Absolute(2024, 3, 10, 2), Absolute(2024, 11, 3, 2)),
       EncodeDate(2024, 7, 1), true},
      {"absolute dates: their month and day in another year",
       Zone(300, Absolute(2024, 3, 10, 2), Absolute(2024, 11, 3, 2)), EncodeDate(2025, 7, 1), true},
      {"absolute dates: outside their month and day in another year",
       Zone(300, Absolute(2024, 3, 10, 2), Absolute(2024, 11, 3, 2)), EncodeDate(2025, 11, 4),
       false},
      {"impossible absolute date", Zone(300, Absolute(2023, 2, 29, 2), Absolute(2023, 11, 5, 2)),
       EncodeDate(2023, 7, 1), false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(IsDaylightTime(&row.zone, 0, row.moment), row.expected);
  }
}

// With no zone IsDaylightTime reads the system zone from TZ, and with no moment it uses the pinned
// clock. The inner scope ends the July override, so the January one takes over.
TEST(IsDaylightTime, DefaultsToTheSystemZoneAndNow) {
  testing::ScopedEnv tz("TZ", "America/New_York");
  {
    platform::ScopedClockOverride clock([] { return UnixMs(2024, 7, 1); });
    EXPECT_TRUE(IsDaylightTime());
  }
  platform::ScopedClockOverride clock([] { return UnixMs(2024, 1, 15); });
  EXPECT_FALSE(IsDaylightTime());
  // A null zone with an explicit moment still reads TZ but not the clock, so July 2024 is daylight
  // even though now is January.
  EXPECT_TRUE(IsDaylightTime(nullptr, 1, EncodeDate(2024, 7, 1)));
}

// Follow hands over the zone before updating to utc, passing nullptr for the daylight flag, which
// these tests read through IsDaylight instead.
class DstInfo : public ::testing::Test {
 protected:
  // Follows zone as of utc.
  static void Follow(TDSTInfo& info, const TIME_ZONE_INFORMATION& zone, TDateTime utc) {
    info.SetTimeZone(&zone);
    info.Update(nullptr, utc);
  }
};

// DaylightStart and StandardStart give the local moments of a given year's changes, or 0 when the
// zone has no daylight time or a rule is invalid. The year asked need not be the year of utc. One
// info object serves every row, so each Follow has to replace whatever the previous row left.
TEST_F(DstInfo, TransitionsOfAYear) {
  TDSTInfo info;
  const TDateTime utc = EncodeDate(2024, 7, 1);
  struct Case {
    const char* name;
    TIME_ZONE_INFORMATION zone;
    int year;
    TDateTime daylightStart, standardStart;
  } const cases[] = {
      {"weekday rules", Eastern(), 2024, EncodeDateTime(2024, 3, 10, 2, 0, 0, 0),
       EncodeDateTime(2024, 11, 3, 2, 0, 0, 0)},
      {"no daylight time", Zone(-330, {}, {}), 2024, 0, 0},
      {"invalid weekday and week", Zone(300, Rule(3, 9, 2, 2), Rule(11, 0, 0, 2)), 2024, 0, 0},
      {"invalid month and hour", Zone(300, Rule(14, 0, 2, 2), Rule(11, 0, 1, 30)), 2024, 0, 0},
      // An absolute date keeps its month and day in whatever year is asked.
      {"absolute dates moved", Zone(300, Absolute(2011, 3, 13, 2), Absolute(2011, 11, 6, 2)), 2024,
       EncodeDateTime(2024, 3, 13, 2, 0, 0, 0), EncodeDateTime(2024, 11, 6, 2, 0, 0, 0)},
      {"29 February kept in a leap year",
       Zone(300, Absolute(2020, 2, 29, 2), Absolute(2020, 11, 1, 2)), 2024,
       EncodeDateTime(2024, 2, 29, 2, 0, 0, 0), EncodeDateTime(2024, 11, 1, 2, 0, 0, 0)},
      {"29 February moved into a common year",
       Zone(300, Absolute(2020, 2, 29, 2), Absolute(2020, 11, 1, 2)), 2023, 0,
       EncodeDateTime(2023, 11, 1, 2, 0, 0, 0)},
      {"impossible absolute day, month and hour",
       Zone(300, Absolute(2020, 4, 31, 2), Absolute(2020, 13, 1, 25)), 2023, 0, 0},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    Follow(info, row.zone, utc);
    // A start that cannot exist in the year asked gives 0 on its own: 29 February has none in
    // 2023, but the standard start on 1 November is still found.
    ExpectMoment(info.DaylightStart(row.year), row.daylightStart);
    ExpectMoment(info.StandardStart(row.year), row.standardStart);
  }
}

// Eastern daylight time starts at 02:00 local, so 07:00 UTC on 10 March 2024 maps to 03:00 and
// 02:00 to 02:59 never appears. At 06:00 UTC on 3 November local time falls from 01:59:59 daylight
// to 01:00 standard. Southern 15:00 UTC on 31 December plus eleven hours is 02:00 on 1 January
// 2024.
TEST_F(DstInfo, ConvertsUtcToLocalTime) {
  TDSTInfo info;
  struct Case {
    const char* name;
    TIME_ZONE_INFORMATION zone;
    TDateTime utc;
    bool daylight;
    TDateTime local;
  } const cases[] = {
      {"winter", Eastern(), EncodeDateTime(2024, 1, 15, 12, 0, 0, 0), false,
       EncodeDateTime(2024, 1, 15, 7, 0, 0, 0)},
      {"summer", Eastern(), EncodeDateTime(2024, 7, 1, 12, 0, 0, 0), true,
       EncodeDateTime(2024, 7, 1, 8, 0, 0, 0)},
      {"just before the daylight start", Eastern(), EncodeDateTime(2024, 3, 10, 6, 59, 59, 0),
       false, EncodeDateTime(2024, 3, 10, 1, 59, 59, 0)},
      {"at the daylight start", Eastern(), EncodeDateTime(2024, 3, 10, 7, 0, 0, 0), true,
       EncodeDateTime(2024, 3, 10, 3, 0, 0, 0)},
      {"just before the standard start", Eastern(), EncodeDateTime(2024, 11, 3, 5, 59, 59, 0), true,
       EncodeDateTime(2024, 11, 3, 1, 59, 59, 0)},
      {"at the standard start", Eastern(), EncodeDateTime(2024, 11, 3, 6, 0, 0, 0), false,
       EncodeDateTime(2024, 11, 3, 1, 0, 0, 0)},
      {"new year's eve in the east", Eastern(), EncodeDateTime(2024, 1, 1, 3, 0, 0, 0), false,
       EncodeDateTime(2023, 12, 31, 22, 0, 0, 0)},
      {"southern summer over new year", Southern(), EncodeDateTime(2023, 12, 31, 15, 0, 0, 0), true,
       EncodeDateTime(2024, 1, 1, 2, 0, 0, 0)},
      {"southern winter", Southern(), EncodeDateTime(2024, 6, 1, 0, 0, 0, 0), false,
       EncodeDateTime(2024, 6, 1, 10, 0, 0, 0)},
      {"southern standard start", Southern(), EncodeDateTime(2024, 4, 6, 16, 0, 0, 0), false,
       EncodeDateTime(2024, 4, 7, 2, 0, 0, 0)},
      {"no daylight time", Zone(-330, {}, {}), EncodeDateTime(2024, 7, 1, 0, 0, 0, 0), false,
       EncodeDateTime(2024, 7, 1, 5, 30, 0, 0)},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    info.SetTimeZone(&row.zone);
    // The flag starts as the opposite of the answer, so the check below shows that Update wrote
    // it.
    bool daylight = !row.daylight;
    EXPECT_TRUE(info.Update(&daylight, row.utc));
    EXPECT_EQ(daylight, row.daylight);
    EXPECT_EQ(info.IsDaylight(), row.daylight);
    ExpectMoment(info.LocalTime(), row.local);
    ExpectMoment(info.UTCTime(), row.utc);
    // DaylightBias is added only in daylight time: Eastern in summer is 300 - 60 = 240 minutes.
    EXPECT_EQ(info.CurrentBias(), row.zone.Bias + (row.daylight ? row.zone.DaylightBias : 0));
    // Offset is the bias in days with its sign flipped, the amount added to UTC to get local time:
    // 240 minutes gives -240/1440, which is -1/6 day.
    ExpectMoment(info.Offset(), -info.CurrentBias() / 1440.0);
  }
}

// In early January in the south the daylight period began the year before, so DaylightYear is 2023
// while StandardYear is 2024. Its start, 02:00 standard time on 1 October 2023, is 16:00 UTC the
// day before at ten hours ahead. The standard start, 03:00 daylight time on 7 April 2024, is 16:00
// UTC on 6 April at eleven hours ahead.
TEST_F(DstInfo, FirstDaysOfJanuaryInTheSouthUseLastYearsDaylightStart) {
  TDSTInfo info;
  Follow(info, Southern(), EncodeDateTime(2024, 1, 3, 0, 0, 0, 0));
  EXPECT_TRUE(info.IsDaylight());
  EXPECT_EQ(info.DaylightYear(), 2023);
  EXPECT_EQ(info.StandardYear(), 2024);
  ExpectMoment(info.DaylightStartTime(), EncodeDateTime(2023, 10, 1, 2, 0, 0, 0));
  ExpectMoment(info.DaylightStartUTC(), EncodeDateTime(2023, 9, 30, 16, 0, 0, 0));
  ExpectMoment(info.StandardStartTime(), EncodeDateTime(2024, 4, 7, 3, 0, 0, 0));
  ExpectMoment(info.StandardStartUTC(), EncodeDateTime(2024, 4, 6, 16, 0, 0, 0));
}

// With TZ at Berlin and the clock at 10:00 UTC on 1 July 2024, an object given no zone follows the
// system zone. The bias is -60 and the daylight total -120, so local time is 12:00.
TEST_F(DstInfo, FollowsTheSystemZoneAndNow) {
  testing::ScopedEnv tz("TZ", "Europe/Berlin");
  platform::ScopedClockOverride clock([] { return UnixMs(2024, 7, 1, 10); });
  TDSTInfo info;
  EXPECT_EQ(info.Bias(), -60);
  EXPECT_EQ(info.DaylightBiasTotal(), -120);
  EXPECT_EQ(info.StandardBiasTotal(), -60);
  EXPECT_TRUE(info.HasDaylightTime());
  EXPECT_TRUE(info.IsDaylight());
  ExpectMoment(info.LocalTime(), EncodeDateTime(2024, 7, 1, 12, 0, 0, 0));
  // On Linux the registry holds no zones, so there are no per-year rules.
  EXPECT_EQ(info.ZoneEntry(), nullptr);
  EXPECT_EQ(TimeZones().Count(), 0u);

  // Handing the object its own record changes nothing.
  info.Update(nullptr, EncodeDate(2024, 1, 15));
  info.SetTimeZone(&info.Zone());
  ExpectMoment(info.UTCTime(), EncodeDate(2024, 1, 15));
  // A null zone goes back to the system zone and the clock, so UTC returns to 10:00 on 1 July
  // instead of staying at the January moment given to Update.
  info.SetTimeZone(nullptr);
  ExpectMoment(info.UTCTime(), EncodeDateTime(2024, 7, 1, 10, 0, 0, 0));
}

}  // namespace
}  // namespace zelvix::common
