/*
 * Checks how POSIX TZ rules, the footers of zone files and the process's TZ setting become
 * TIME_ZONE_INFORMATION records. Biases are minutes west of UTC, so "EST5" gives 300 and "CET-1"
 * gives -60. Changes a yearly rule can express are expected as Rule() values. Changes that only a
 * date can express are expected as Date() values of the year asked for. The LocalZone tests read
 * GetTimeZoneInformation with TZ and the clock overridden, and compare the returned state with
 * what the C library's localtime_r reports for the same moment.
 */
#include "platform/time/TimeZoneInfo.h"

#include <gtest/gtest.h>

#include <time.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/time/Clock.h"
#include "support/TempDir.h"

namespace zelvix::platform {
namespace {

// 2024-07-01 12:00 UTC and 2024-01-15 12:00 UTC.
constexpr int64_t kJuly2024Ms = 1719835200000;
constexpr int64_t kJanuary2024Ms = 1705320000000;
// 2024-03-20 12:00 UTC (Ramadan) and 2025-07-01 12:00 UTC.
constexpr int64_t kRamadan2024Ms = 1710936000000;
constexpr int64_t kJuly2025Ms = 1751371200000;

// Builds the yearly form of a change: wDay holds the week of the month, where 5 means the last
// week, and wDayOfWeek 0 is Sunday. POSIX "M3.2.0" with its default hour becomes Rule(3, 0, 2, 2):
// March, Sunday, second week, 02:00.
SYSTEMTIME Rule(uint16_t month, uint16_t weekday, uint16_t week, uint16_t hour,
                uint16_t minute = 0) {
  SYSTEMTIME t;
  t.wMonth = month;
  t.wDayOfWeek = weekday;
  t.wDay = week;
  t.wHour = hour;
  t.wMinute = minute;
  return t;
}

// A yearly change at the end of its day (24:00), as the record holds it.
SYSTEMTIME EndOfDay(uint16_t month, uint16_t weekday, uint16_t week) {
  // A "/24" change is stored as 23:59:59.999 of the rule's own day, so the record keeps that day
  // rather than the weekday after it.
  SYSTEMTIME t = Rule(month, weekday, week, 23, 59);
  t.wSecond = 59;
  t.wMilliseconds = 999;
  return t;
}

// A change on a fixed date: wDay is the day of the month here. wDayOfWeek must be that date's real
// weekday, for example 5 (Friday) for 2024-03-29.
SYSTEMTIME Date(uint16_t year, uint16_t month, uint16_t day, uint16_t weekday, uint16_t hour,
                uint16_t minute = 0) {
  SYSTEMTIME t;
  t.wYear = year;
  t.wMonth = month;
  t.wDay = day;
  t.wDayOfWeek = weekday;
  t.wHour = hour;
  t.wMinute = minute;
  return t;
}

// Each UTF-16 unit is cut to a char, which is enough for the ASCII names these tests compare.
std::string Narrow(const TZoneName& name) {
  const std::u16string text = ZoneNameText(name);
  return std::string(text.begin(), text.end());
}

// Compares field by field, so that a failure names the field.
void ExpectZone(const TIME_ZONE_INFORMATION& actual, int32_t bias, const char* standardName,
                const SYSTEMTIME& standardDate, int32_t standardBias, const char* daylightName,
                const SYSTEMTIME& daylightDate, int32_t daylightBias) {
  EXPECT_EQ(actual.Bias, bias);
  EXPECT_EQ(Narrow(actual.StandardName), standardName);
  EXPECT_EQ(actual.StandardDate, standardDate);
  EXPECT_EQ(actual.StandardBias, standardBias);
  EXPECT_EQ(Narrow(actual.DaylightName), daylightName);
  EXPECT_EQ(actual.DaylightDate, daylightDate);
  EXPECT_EQ(actual.DaylightBias, daylightBias);
}

TEST(TimeZoneInfo, RecordHasTheWindowsLayout) {
  // 172 bytes = 4 (Bias) + 2 × (64-byte name of 32 UTF-16 units + 16-byte SYSTEMTIME + 4-byte
  // bias).
  EXPECT_EQ(sizeof(TIME_ZONE_INFORMATION), 172u);
  EXPECT_EQ(sizeof(SYSTEMTIME), 16u);
}

// DaylightBias is the daylight offset minus the standard one. "XST3XDT1" gives 60 − 180 = −120. In
// the <-03> row, "/-2:00:00" on the second Sunday of March 2024 (10 March) moves the change to
// Saturday 9 March at 22:00, so it needs a Date(). A rule without changes gives empty dates and
// DaylightBias 0.
TEST(TimeZoneInfo, PosixRulesBecomeZoneRecords) {
  struct Case {
    const char* rule;
    int32_t bias;
    const char* standardName;
    SYSTEMTIME standardDate;
    const char* daylightName;
    SYSTEMTIME daylightDate;
    int32_t daylightBias;
  } const cases[] = {
      {"EST5EDT,M3.2.0,M11.1.0", 300, "EST", Rule(11, 0, 1, 2), "EDT", Rule(3, 0, 2, 2), -60},
      {"CET-1CEST,M3.5.0,M10.5.0/3", -60, "CET", Rule(10, 0, 5, 3), "CEST", Rule(3, 0, 5, 2), -60},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", -600, "AEST", Rule(4, 0, 1, 3), "AEDT", Rule(10, 0, 1, 2),
       -60},
      {"IST-5:30", -330, "IST", {}, "IST", {}, 0},
      {"<+0545>-5:45", -345, "+0545", {}, "+0545", {}, 0},
      {"<-03>3<-02>,M3.2.0/-2:00:00,M11.1.0/-1", 180, "-03", Date(2024, 11, 2, 6, 23), "-02",
       Date(2024, 3, 9, 6, 22), -60},
      // No rule after the daylight name: the C library's default, the US rule.
      {"EST5EDT", 300, "EST", Rule(11, 0, 1, 2), "EDT", Rule(3, 0, 2, 2), -60},
      {"XST3XDT1,M10.1.0/2:30,M3.3.0/1:15:00", 180, "XST", Rule(3, 0, 3, 1, 15), "XDT",
       Rule(10, 0, 1, 2, 30), -120},
      // "Daylight" time behind standard time: read the other way round.
      {"IST-1GMT0,M10.5.0,M3.5.0/1", 0, "GMT", Rule(10, 0, 5, 2), "IST", Rule(3, 0, 5, 1), -60},
      {"<+02>-2<+00>0,M9.1.6/24,M4.1.6/3:30", 0, "+00", EndOfDay(9, 6, 1), "+02",
       Rule(4, 6, 1, 3, 30), -120},
      // Chile and Egypt change at 24:00: the rule day's last millisecond.
      {"<-04>4<-03>,M9.1.6/24,M4.1.6/24", 240, "-04", EndOfDay(4, 6, 1), "-03", EndOfDay(9, 6, 1),
       -60},
      {"EET-2EEST,M4.5.5/0,M10.5.4/24", -120, "EET", EndOfDay(10, 4, 5), "EEST", Rule(4, 5, 5, 0),
       -60},
      {"+05:00 is no name", 0, "", {}, "", {}, 0},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.rule);
    // The year 2024 only fixes the rows whose changes need Date() values. StandardBias is expected
    // to be 0 in every row.
    const auto zone = TimeZoneFromPosixRule(row.rule, 2024);
    // An empty expected name marks a rule that must be refused, such as one whose name starts with
    // a sign.
    if (std::string(row.standardName).empty()) {
      EXPECT_FALSE(zone.has_value());
      continue;
    }
    ASSERT_TRUE(zone.has_value());
    ExpectZone(*zone, row.bias, row.standardName, row.standardDate, 0, row.daylightName,
               row.daylightDate, row.daylightBias);
  }
}

// J300 of 2024 counts 31+28+31+30+31+30+31+31+30 = 273 days through September, so it falls on 27
// October, a Sunday. For "0,365/1" in 2023, day 365 lies past 31 December (day 364), so the change
// lands on 1 January 2024.
TEST(TimeZoneInfo, RulesNoYearlyRuleCanSayBecomeDatesOfTheYear) {
  struct Case {
    const char* name;
    const char* rule;
    int year;
    SYSTEMTIME standardDate;
    SYSTEMTIME daylightDate;
  } const cases[] = {
      // Thursday of the fourth week at 26:00 is Friday 02:00.
      {"hour 26", "IST-2IDT,M3.4.4/26,M10.5.0", 2024, Rule(10, 0, 5, 2), Date(2024, 3, 29, 5, 2)},
      // The last Sunday of March at -1:00 is the Saturday before at 23:00.
      {"negative hour", "<-02>2<-01>,M3.5.0/-1,M10.5.0/0", 2024, Rule(10, 0, 5, 0),
       Date(2024, 3, 30, 6, 23)},
      // Jn never counts 29 February: J60 is 1 March even in a leap year.
      {"julian day", "XST5XDT,J60,J300/3", 2024, Date(2024, 10, 27, 0, 3), Date(2024, 3, 1, 5, 2)},
      // n counts from 0 and includes 29 February.
      {"zero-based day", "XST5XDT,59,365/1", 2024, Date(2024, 12, 31, 2, 1),
       Date(2024, 2, 29, 4, 2)},
      {"zero-based day 365 of a common year", "XST5XDT,0,365/1", 2023, Date(2024, 1, 1, 1, 1),
       Date(2023, 1, 1, 0, 2)},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const auto zone = TimeZoneFromPosixRule(row.rule, row.year);
    ASSERT_TRUE(zone.has_value());
    EXPECT_EQ(zone->StandardDate, row.standardDate);
    EXPECT_EQ(zone->DaylightDate, row.daylightDate);
  }
}

// Among the refused rules: a one-letter name, an offset of 25 hours, minute 60, a single change,
// month 0 or 13, week 6, weekday 7, J0 and J366, day 366, hour 168, a number past any integer,
// trailing text, a third rule, an unclosed or empty quoted name, a control character, and a
// 200-letter name.
TEST(TimeZoneInfo, MalformedRulesAreRefused) {
  const std::string longName = "<" + std::string(200, 'A') + ">5";
  const char* const rules[] = {
      "",
      "E5",
      "EST",
      "EST+",
      "EST25",
      "EST5:60",
      "EST5EDT,",
      "EST5EDT,M3.2.0",
      "EST5EDT,M13.2.0,M11.1.0",
      "EST5EDT,M0.2.0,M11.1.0",
      "EST5EDT,M3.6.0,M11.1.0",
      "EST5EDT,M3.2.7,M11.1.0",
      "EST5EDT,J0,J100",
      "EST5EDT,J366,J100",
      "EST5EDT,366,100",
      "EST5EDT,M3.2.0/168,M11.1.0",
      "EST5EDT,M3.2.0/99999999999999999999,M11.1.0",
      "EST5EDT,M3.2.0,M11.1.0x",
      "EST5EDT,M3.2.0,M11.1.0,M12.1.0",
      "<EST5",
      "<>5",
      "<E\x01T>5",
      "EST5EDT99",
      longName.c_str(),
  };
  for (const char* rule : rules) {
    SCOPED_TRACE(rule);
    EXPECT_FALSE(TimeZoneFromPosixRule(rule, 2024).has_value());
  }
  // Changes that their time of day moves out of the years 1 to 9999.
  EXPECT_FALSE(TimeZoneFromPosixRule("WART4WARST,J1/0,J365/25", 9999).has_value());
  // Day 0 at −1:00 in year 1 would fall in year 0.
  EXPECT_FALSE(TimeZoneFromPosixRule("XST5XDT,0/-1,J300", 1).has_value());
  // In 9998, J365 at 25:00 becomes 1 January 9999 at 01:00, which is still inside the range,
  // unlike the 9999 case above.
  EXPECT_TRUE(TimeZoneFromPosixRule("WART4WARST,J1/0,J365/25", 9998).has_value());
}

// A 40-unit name keeps its first 31 units, and index 31 holds the terminator. A short name is
// terminated right after its text.
TEST(TimeZoneInfo, NamesAreCutToFitTheirField) {
  TZoneName field;
  const std::u16string name(40, u'x');
  SetZoneName(field, name);
  EXPECT_EQ(ZoneNameText(field), name.substr(0, 31));
  EXPECT_EQ(field[31], u'\0');
  SetZoneName(field, u"EST");
  EXPECT_EQ(ZoneNameText(field), u"EST");
  EXPECT_EQ(field[3], u'\0');
}

// Gives an empty string when the file cannot be opened, which the test below turns into a failed
// assertion.
std::string ReadWhole(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Needs the system zone file for Europe/Berlin. The broken rows change the magic bytes, cut the
// data at several points, zero the version byte at offset 4, or make the count at offset 32 far
// larger than the data.
TEST(TimeZoneInfo, FooterOfZoneFiles) {
  const std::string berlin = ReadWhole("/usr/share/zoneinfo/Europe/Berlin");
  ASSERT_FALSE(berlin.empty());
  EXPECT_EQ(TzifFooter(berlin), "CET-1CEST,M3.5.0,M10.5.0/3");

  struct Case {
    const char* name;
    std::string data;
  } const broken[] = {
      {"empty", ""},
      {"no magic", "TZjf" + berlin.substr(4)},
      {"header only", berlin.substr(0, 44)},
      {"cut inside the second block", berlin.substr(0, berlin.size() / 2)},
      {"cut before the rule ends", berlin.substr(0, berlin.size() - 1)},
      {"version 1", berlin.substr(0, 4) + '\0' + berlin.substr(5)},
      {"counts far beyond the data", berlin.substr(0, 32) + "\xFF\xFF\xFF\xFF" + berlin.substr(36)},
  };
  for (const auto& row : broken) {
    SCOPED_TRACE(row.name);
    EXPECT_FALSE(TzifFooter(row.data).has_value());
  }
}

class LocalZone : public ::testing::Test {
 protected:
  // Reads the zone information with TZ and the clock set, then restores both.
  uint32_t Read(const char* tz, int64_t nowMs, TIME_ZONE_INFORMATION& info) {
    // Both overrides end with this scope, so the result is copied out before they are restored.
    testing::ScopedEnv env("TZ", tz);
    ScopedClockOverride clock([nowMs] { return nowMs; });
    const uint32_t result = GetTimeZoneInformation(info);
    return result;
  }
  // Reloads the C library's zone from the restored TZ, so a later test does not start from the
  // last zone a test set.
  void TearDown() override { tzset(); }
};

// July is standard time in Sydney and daylight time in Dublin, where the record's names read the
// other way round. Kolkata has no changes, so both months give kTimeZoneIdUnknown.
TEST_F(LocalZone, ZoneFilesFieldByField) {
  struct Case {
    const char* tz;
    int32_t bias;
    const char* standardName;
    SYSTEMTIME standardDate;
    const char* daylightName;
    SYSTEMTIME daylightDate;
    int32_t daylightBias;
    uint32_t resultInJuly, resultInJanuary;
  } const cases[] = {
      {"America/New_York", 300, "EST", Rule(11, 0, 1, 2), "EDT", Rule(3, 0, 2, 2), -60,
       kTimeZoneIdDaylight, kTimeZoneIdStandard},
      {"Europe/Berlin", -60, "CET", Rule(10, 0, 5, 3), "CEST", Rule(3, 0, 5, 2), -60,
       kTimeZoneIdDaylight, kTimeZoneIdStandard},
      {"Australia/Sydney", -600, "AEST", Rule(4, 0, 1, 3), "AEDT", Rule(10, 0, 1, 2), -60,
       kTimeZoneIdStandard, kTimeZoneIdDaylight},
      {"Europe/Dublin", 0, "GMT", Rule(10, 0, 5, 2), "IST", Rule(3, 0, 5, 1), -60,
       kTimeZoneIdDaylight, kTimeZoneIdStandard},
      {"Asia/Kolkata", -330, "IST", {}, "IST", {}, 0, kTimeZoneIdUnknown, kTimeZoneIdUnknown},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.tz);
    TIME_ZONE_INFORMATION july, january;
    EXPECT_EQ(Read(row.tz, kJuly2024Ms, july), row.resultInJuly);
    EXPECT_EQ(Read(row.tz, kJanuary2024Ms, january), row.resultInJanuary);
    ExpectZone(july, row.bias, row.standardName, row.standardDate, 0, row.daylightName,
               row.daylightDate, row.daylightBias);
    // Only the returned state depends on the moment; the record is the same in July and January.
    EXPECT_EQ(july, january);
  }
}

TEST_F(LocalZone, WhereTheRuleComesFrom) {
  TIME_ZONE_INFORMATION expectedBerlin;
  // The reference record for the rows with bias −60: both other spellings of Berlin must give
  // exactly this record.
  Read("Europe/Berlin", kJuly2024Ms, expectedBerlin);
  struct Case {
    const char* name;
    const char* tz;
    int32_t bias;
    const char* standardName;
    uint32_t result;
  } const cases[] = {
      {"absolute zone file", "/usr/share/zoneinfo/Europe/Berlin", -60, "CET", kTimeZoneIdDaylight},
      {"file named with a colon", ":Europe/Berlin", -60, "CET", kTimeZoneIdDaylight},
      {"a rule that is no file", "XST3XDT,M10.1.0,M3.3.0", 180, "XST", kTimeZoneIdStandard},
      {"garbage is UTC", "no such zone!", 0, "UTC", kTimeZoneIdUnknown},
      {"empty is UTC", "", 0, "UTC", kTimeZoneIdUnknown},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    TIME_ZONE_INFORMATION info;
    EXPECT_EQ(Read(row.tz, kJuly2024Ms, info), row.result);
    EXPECT_EQ(info.Bias, row.bias);
    EXPECT_EQ(Narrow(info.StandardName), row.standardName);
    if (row.bias == -60) {
      EXPECT_EQ(info, expectedBerlin);
    }
  }
}

TEST_F(LocalZone, UnsetTzReadsTheSystemZoneFile) {
  TIME_ZONE_INFORMATION viaFile, unset;
  const uint32_t fileResult = Read(":/etc/localtime", kJuly2024Ms, viaFile);
  uint32_t unsetResult = 0;
  {
    // Restores TZ's earlier value when the block ends, even though unsetenv removes it inside.
    testing::ScopedEnv keep("TZ", "");
    unsetenv("TZ");
    ScopedClockOverride clock([] { return kJuly2024Ms; });
    unsetResult = GetTimeZoneInformation(unset);
  }
  EXPECT_EQ(unsetResult, fileResult);
  EXPECT_EQ(unset, viaFile);
}

TEST_F(LocalZone, DatesOfTheYearFollowTheClock) {
  TIME_ZONE_INFORMATION info;
  // Israel changes on the Friday after the fourth Thursday of March, which
  // only a date can say.
  Read("Asia/Jerusalem", kJuly2024Ms, info);
  EXPECT_EQ(info.Bias, -120);
  EXPECT_EQ(info.DaylightDate, Date(2024, 3, 29, 5, 2));
  Read("Asia/Jerusalem", kJuly2025Ms, info);
  EXPECT_EQ(info.DaylightDate, Date(2025, 3, 28, 5, 2));
}

// Where the zone file's listed changes depart from its closing rule, the bias
// and the state of the moment are still the C library's.
TEST_F(LocalZone, BiasOfTheMomentIsTheCLibrarys) {
  struct Case {
    const char* tz;
    int64_t nowMs;
  } const cases[] = {
      {"Africa/Casablanca", kJanuary2024Ms},  // before the rule's offset
      {"Africa/Casablanca", kRamadan2024Ms},
      {"Asia/Almaty", kJanuary2024Ms},    // moved by an hour in March 2024
      {"America/Asuncion", kJuly2024Ms},  // kept daylight time from October 2024
      {"America/Asuncion", kJanuary2024Ms},
      {"America/New_York", kJanuary2024Ms},
      {"America/New_York", kJuly2024Ms},
      {"Europe/Dublin", kJuly2024Ms},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(std::string(row.tz) + " at " + std::to_string(row.nowMs));
    TIME_ZONE_INFORMATION info;
    const uint32_t result = Read(row.tz, row.nowMs, info);
    long offset = 0;
    {
      testing::ScopedEnv env("TZ", row.tz);
      // localtime_r need not reread TZ itself, so tzset makes it use the zone just set.
      tzset();
      const time_t now = static_cast<time_t>(row.nowMs / 1000);
      tm local{};
      ASSERT_NE(localtime_r(&now, &local), nullptr);
      offset = local.tm_gmtoff;
    }
    const int32_t bias =
        info.Bias + (result == kTimeZoneIdDaylight ? info.DaylightBias : info.StandardBias);
    EXPECT_EQ(bias, -offset / 60);
    // The result is kTimeZoneIdUnknown exactly when the record holds no change date, which shows
    // as month 0.
    EXPECT_EQ(result == kTimeZoneIdUnknown, info.StandardDate.wMonth == 0);
  }
}

}  // namespace
}  // namespace zelvix::platform
