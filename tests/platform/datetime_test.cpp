/*
 * Tests the date-time values counted in days from 1899-12-30, with the time of day as the
 * fraction: encoding and decoding over years 1 to 9999, rejection of impossible dates and times,
 * rounding to the millisecond, weekdays, format letters, and the clock with its overrides, time
 * zones and threads. Clock overrides are process-wide, so the tests either scope them with
 * ScopedClockOverride or clear them before they end.
 */
#include "platform/time/DateTime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/time/Clock.h"
#include "support/TempDir.h"

namespace zelvix::platform {
namespace {

constexpr double kMsPerDay = 86400000.0;

TEST(DateTime, EncodesAndDecodesAcrossTheCalendar) {
  struct Case {
    const char* name;
    int year, month, day;
    double expected;
  } const cases[] = {
      {"origin", 1899, 12, 30, 0},           {"day before origin", 1899, 12, 29, -1},
      {"first day", 1, 1, 1, -693593},       {"unix epoch", 1970, 1, 1, 25569},
      {"leap day 2000", 2000, 2, 29, 36585}, {"end of 2011 january", 2011, 1, 11, 40554},
      {"last day", 9999, 12, 31, 2958465},
  };
  // Each row is encoded and then decoded from its expected number, so both directions are checked
  // against the same serial day; for example, 25569 days after the origin is 1970-01-01.
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_DOUBLE_EQ(EncodeDate(row.year, row.month, row.day), row.expected);
    int y = 0, m = 0, d = 0;
    DecodeDate(row.expected, y, m, d);
    EXPECT_EQ(y, row.year);
    EXPECT_EQ(m, row.month);
    EXPECT_EQ(d, row.day);
  }
}

TEST(DateTime, RejectsImpossibleDatesAndTimes) {
  struct Case {
    const char* name;
    int year, month, day;
  } const dates[] = {
      {"29 February of a common year", 2011, 2, 29},
      {"1900 is no leap year", 1900, 2, 29},
      {"month 13", 2011, 13, 1},
      {"month 0", 2011, 0, 1},
      {"day 0", 2011, 1, 0},
      {"31 April", 2011, 4, 31},
      {"year 0", 0, 1, 1},
      {"year 10000", 10000, 1, 1},
  };
  for (const auto& row : dates) {
    SCOPED_TRACE(row.name);
    TDateTime value = 123;
    EXPECT_FALSE(TryEncodeDate(row.year, row.month, row.day, value));
    // A failed TryEncodeDate leaves the output untouched, while EncodeDate throws for the same
    // input.
    EXPECT_EQ(value, 123);
    EXPECT_THROW(EncodeDate(row.year, row.month, row.day), std::invalid_argument);
  }
  TDateTime value = 0;
  EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, value));
  EXPECT_FALSE(TryEncodeTime(0, 60, 0, 0, value));
  EXPECT_FALSE(TryEncodeTime(0, 0, 60, 0, value));
  EXPECT_FALSE(TryEncodeTime(0, 0, 0, 1000, value));
  EXPECT_FALSE(TryEncodeTime(-1, 0, 0, 0, value));
  EXPECT_THROW(EncodeTime(0, 0, 0, 1000), std::invalid_argument);
}

TEST(DateTime, DecodingRoundsToTheNearestMillisecond) {
  const TDateTime day = EncodeDate(2011, 1, 11);
  // 1.9996 ms past noon rounds to 2 ms; 0.3 ms before midnight rounds up to 00:00:00.000 and
  // carries the date to the 12th; -1.25 takes its date from the whole day -1, which is 1899-12-29,
  // and reads the fraction 0.25 as a positive time, 06:00.
  struct Case {
    const char* name;
    double value;
    int year, month, day, hour, minute, second, ms;
  } const cases[] = {
      {"just under a millisecond rounds up", day + 1.9996 / kMsPerDay + 0.5, 2011, 1, 11, 12, 0, 0,
       2},
      {"just over rounds down", day + 3.0004 / kMsPerDay, 2011, 1, 11, 0, 0, 0, 3},
      {"near midnight carries into the next day", day + 1 - 0.3 / kMsPerDay, 2011, 1, 12, 0, 0, 0,
       0},
      {"negative values keep a positive time of day", -1.25, 1899, 12, 29, 6, 0, 0, 0},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    DecodeDate(row.value, y, mo, d);
    DecodeTime(row.value, h, mi, s, ms);
    EXPECT_EQ(y, row.year);
    EXPECT_EQ(mo, row.month);
    EXPECT_EQ(d, row.day);
    EXPECT_EQ(h, row.hour);
    EXPECT_EQ(mi, row.minute);
    EXPECT_EQ(s, row.second);
    EXPECT_EQ(ms, row.ms);
  }
  // Encoding follows the same rule: 06:00 on the day before the origin is -1 - 0.25 = -1.25, not
  // -0.75.
  EXPECT_DOUBLE_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), -1.25);

  // Values from outside far beyond the calendar have no date and do no harm.
  int y = 1, m = 1, d = 1;
  // 1e300 decodes to all-zero fields instead of a date, and NaN formats as midnight.
  DecodeDate(1e300, y, m, d);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(m, 0);
  EXPECT_EQ(d, 0);
  EXPECT_EQ(FormatDateTime("hh:nn", std::nan("")), "00:00");
}

TEST(DateTime, DayOfWeekCountsFromSunday) {
  // Sunday is 1 and Saturday is 7, so the origin gives 7 and the Sunday six days earlier gives 1.
  EXPECT_EQ(DayOfWeek(EncodeDate(2011, 1, 11)), 3);  // a Tuesday
  EXPECT_EQ(DayOfWeek(EncodeDate(2023, 3, 12)), 1);
  EXPECT_EQ(DayOfWeek(EncodeDate(1899, 12, 30)), 7);
  EXPECT_EQ(DayOfWeek(EncodeDate(1899, 12, 24)), 1);
  EXPECT_EQ(DayOfWeek(EncodeDate(1, 1, 1)), 2);
}

TEST(FormatDateTime, FormatLettersUseTheFixedFormatRecord) {
  const TDateTime morning = EncodeDateTime(2011, 1, 11, 9, 5, 7, 42);
  const TDateTime evening = EncodeDateTime(2011, 1, 11, 21, 30, 0, 0);
  const TDateTime midnight = EncodeDate(2011, 1, 11);
  const TDateTime noon = EncodeDateTime(2011, 1, 11, 12, 0, 0, 0);
  // After h or hh, m and mm mean minutes; quoted text is copied as it stands; "c" and the empty
  // format give the date plus the long time, dropping the time at exactly midnight; "t" shows
  // midnight as 12:00 AM and noon as 12:00 PM.
  struct Case {
    const char* format;
    TDateTime value;
    const char* expected;
  } const cases[] = {
      {"yyyy/mm/dd hh:nn:ss", morning, "2011/01/11 09:05:07"},
      {"yyyy/mm/dd hh:nn:ss.zzz", morning, "2011/01/11 09:05:07.042"},
      {".zzz", morning, ".042"},
      {"z", morning, "42"},
      {"yyyy/mm/dd hh:nn", morning, "2011/01/11 09:05"},
      {"yyyymmdd", morning, "20110111"},
      {"yy", morning, "11"},
      {"y", morning, "11"},
      {"d/m", morning, "11/1"},
      {"ddd", morning, "Tue"},
      {"dddd", morning, "Tuesday"},
      {"ddddd", morning, "1/11/2011"},
      {"dddddd", morning, "Tuesday, January 11, 2011"},
      {"mmm mmmm", morning, "Jan January"},
      {"hh:nn", evening, "21:30"},
      {"h:n:s", morning, "9:5:7"},
      {"hh:mm", morning, "09:05"},
      {"t", morning, "9:05 AM"},
      {"tt", evening, "9:30:00 PM"},
      {"t", midnight, "12:00 AM"},
      {"t", noon, "12:00 PM"},
      {"h:nna/p", evening, "9:30p"},
      {"h:nnA/P", morning, "9:05A"},
      {"h:nn am/pm", evening, "9:30 pm"},
      {"h:nn AM/PM", morning, "9:05 AM"},
      {"hh ampm", evening, "09 PM"},
      {"c", morning, "1/11/2011 9:05:07 AM"},
      {"c", midnight, "1/11/2011"},
      {"", evening, "1/11/2011 9:30:00 PM"},
      {"'hh' \"nn\" hh", morning, "hh nn 09"},
      {"yyyy-mm-dd", morning, "2011-01-11"},
      {"hh ''a", morning, "09 a"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.format);
    EXPECT_EQ(FormatDateTime(row.format, row.value), row.expected);
  }
}

TEST(Clock, OverrideDrivesNowAndTick) {
  // 2011-01-11 14:05:07.250 UTC is 09:05:07.250 in New York (standard time).
  const int64_t moment = 1294754707250;
  // Now and NowUtc differ by the zone, so TZ is fixed to a zone five hours behind UTC in January.
  testing::ScopedEnv tz("TZ", "America/New_York");
  {
    // The tick value sits 16 below the 32-bit limit. Both overrides apply only while clock is
    // alive, and the check after the block shows the real clock returning.
    ScopedClockOverride clock([&] { return moment; }, [] { return 0xFFFFFFF0u; });
    EXPECT_EQ(UnixMillisecondsNow(), moment);
    EXPECT_EQ(FormatDateTime("yyyy/mm/dd hh:nn:ss.zzz", Now()), "2011/01/11 09:05:07.250");
    EXPECT_EQ(FormatDateTime("yyyy/mm/dd hh:nn:ss.zzz", NowUtc()), "2011/01/11 14:05:07.250");
    EXPECT_EQ(GetTickCount(), 0xFFFFFFF0u);
    // Both conversions must undo NowUtc and Now exactly, down to the 250 ms.
    EXPECT_EQ(DateTimeToUnixMilliseconds(NowUtc()), moment);
    EXPECT_EQ(LocalToUnixMilliseconds(Now()), moment);
  }
  EXPECT_NE(UnixMillisecondsNow(), moment);
}

TEST(Clock, ConvertsMomentsBeforeTheUnixEpoch) {
  // 1969-12-31 23:59:59.500 UTC
  const TDateTime value = UnixMillisecondsToDateTime(-500);
  EXPECT_EQ(FormatDateTime("yyyy/mm/dd hh:nn:ss.zzz", value), "1969/12/31 23:59:59.500");
  // Below, 25569 days × 86,400,000 ms = 2,209,161,600,000 ms is the distance from the date origin
  // back to the Unix epoch; 64,800,000 ms is a further 18 hours back, which lands at 06:00 on
  // 1899-12-29.
  EXPECT_EQ(DateTimeToUnixMilliseconds(value), -500);
  // Before the date origin the time of day is still counted forwards.
  EXPECT_EQ(
      FormatDateTime("yyyy/mm/dd hh:nn", UnixMillisecondsToDateTime(-2209161600000 - 64800000)),
      "1899/12/29 06:00");
}

TEST(Clock, RealTickAdvancesAndOverridesAreThreadSafe) {
  const uint32_t first = GetTickCount();
  std::atomic<bool> stop{false};
  // Keeps reading both clocks while the main thread replaces the overrides 2000 times, so reads
  // that overlap a swap get exercised.
  std::thread reader([&] {
    while (!stop) {
      (void)UnixMillisecondsNow();
      (void)GetTickCount();
    }
  });
  for (int64_t i = 0; i < 2000; ++i) {
    SetClockOverride([i] { return i; });
    SetTickOverride([i] { return static_cast<uint32_t>(i); });
  }
  // Empty functions clear both overrides, so the checks below see the real clock.
  SetClockOverride({});
  SetTickOverride({});
  stop = true;
  reader.join();
  // The subtraction is done in uint32_t, so the elapsed time stays right even if the tick counter
  // wrapped; the real clock's value also lies far above the counts 0 to 1999 that the override
  // returned.
  EXPECT_LT(static_cast<uint32_t>(GetTickCount() - first), 600000u);
  EXPECT_GT(UnixMillisecondsNow(), 1600000000000);
}

// Workers read local time on the real clock with TZ unset, where the zone is
// the system's file; a TZ set afterwards shows at the next call.
TEST(Clock, LocalTimeFromManyThreadsAndAChangedZone) {
  // unsetenv removes TZ altogether, which is not the same as the empty value just set.
  testing::ScopedEnv keep("TZ", "");
  unsetenv("TZ");
  std::vector<std::thread> workers;
  std::atomic<int> wrong{0};
  for (int n = 0; n < 4; ++n) {
    workers.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        const TDateTime local = Now();
        const int64_t back = LocalToUnixMilliseconds(local);
        // Converting local time back to Unix milliseconds must land within a day of the real
        // clock; the day-wide bound catches a garbled result whatever the system's zone is.
        if (std::abs(back - UnixMillisecondsNow()) > 86400000) ++wrong;
      }
    });
  }
  for (std::thread& worker : workers)
    worker.join();
  EXPECT_EQ(wrong, 0);

  // 2011-01-11 14:05:07 UTC.
  const int64_t moment = 1294754707000;
  setenv("TZ", "America/New_York", 1);
  // Each setenv changes the zone seen by the very next conversion: 14:05 UTC is 09:05 in New York
  // and 15:05 in Berlin.
  EXPECT_EQ(FormatDateTime("hh:nn", UnixMillisecondsToLocal(moment)), "09:05");
  setenv("TZ", "Europe/Berlin", 1);
  EXPECT_EQ(FormatDateTime("hh:nn", UnixMillisecondsToLocal(moment)), "15:05");
  tm local{};
  // LocalTimeOf takes whole seconds, so the milliseconds are divided away first.
  ASSERT_TRUE(LocalTimeOf(moment / 1000, local));
  EXPECT_EQ(local.tm_hour, 15);
}

}  // namespace
}  // namespace zelvix::platform
