// The daylight-saving rules against the C library's own local time: for every
// hour of four years in zones of both hemispheres, one whose rule calls its
// winter time daylight time, two whose changes fall at 24:00 and one without
// daylight time, IsDaylightTime and
// TDSTInfo must say what localtime_r says. Daylight time is the zone's time
// ahead of its other one, which the C library's tm_isdst does not always mark.
#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/time/DateUtils.h"
#include "platform/time/Clock.h"
#include "platform/time/DateTime.h"
#include "platform/time/TimeZoneInfo.h"
#include "support/TempDir.h"

namespace zelvix::common {
namespace {

constexpr int64_t kSecondsPerHour = 3600;
constexpr double kSecondsPerDay = 86400;
constexpr int kFirstYear = 2023;
constexpr int kLastYear = 2026;
constexpr int kMismatchesShown = 5;
// 2029-07-01 12:00 UTC.
constexpr int64_t kRecordMadeMs = 1877601600000;

// Sets TZ for one scope and has the C library read it on the way in and out.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) : env_(std::make_unique<testing::ScopedEnv>("TZ", tz)) {
    tzset();
  }
  ~ScopedTimeZone() {
    env_.reset();
    tzset();
  }

 private:
  std::unique_ptr<testing::ScopedEnv> env_;
};

struct LocalHour {
  int64_t unixSeconds;
  TDateTime local;
  long utcOffset;  // seconds east of UTC
  bool isDst = false;
};

TDateTime ToDateTime(const tm& t) {
  return platform::EncodeDateTime(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                                  t.tm_sec, 0);
}

int64_t UnixSeconds(int year) {
  return static_cast<int64_t>(
      std::llround((platform::EncodeDate(year, 1, 1) - 25569) * kSecondsPerDay));
}

class DstCrossCheck : public ::testing::TestWithParam<const char*> {};

TEST_P(DstCrossCheck, EveryHourAgreesWithTheCLibrary) {
  ScopedTimeZone tz(GetParam());
  TIME_ZONE_INFORMATION zone;
  {
    // The record is made in a year after those checked: whatever it holds
    // must serve every year alike.
    platform::ScopedClockOverride clock([] { return kRecordMadeMs; });
    platform::GetTimeZoneInformation(zone);
  }
  TDSTInfo info;
  info.SetTimeZone(&zone);

  std::vector<LocalHour> hours;
  std::map<int64_t, int> seen;  // local time in seconds -> how often it occurs
  long standardOffset = std::numeric_limits<long>::max();
  for (int64_t t = UnixSeconds(kFirstYear); t < UnixSeconds(kLastYear + 1); t += kSecondsPerHour) {
    const time_t moment = static_cast<time_t>(t);
    tm local{};
    ASSERT_NE(localtime_r(&moment, &local), nullptr);
    const LocalHour hour{t, ToDateTime(local), local.tm_gmtoff};
    ++seen[static_cast<int64_t>(DateTimeToSeconds(hour.local))];
    hours.push_back(hour);
    standardOffset = std::min(standardOffset, local.tm_gmtoff);
  }
  for (LocalHour& hour : hours)
    hour.isDst = hour.utcOffset > standardOffset;

  int checked = 0, daylightHours = 0, mismatches = 0;
  std::ostringstream shown;
  auto report = [&](const char* what, const LocalHour& hour) {
    if (++mismatches <= kMismatchesShown) {
      shown << what << " at " << platform::FormatDateTime("yyyy/mm/dd hh:nn", hour.local)
            << " local (dst " << hour.isDst << ")\n";
    }
  };
  for (const LocalHour& hour : hours) {
    const TDateTime utc = hour.unixSeconds / kSecondsPerDay + 25569;
    bool daylight = !hour.isDst;
    info.Update(&daylight, utc);
    if (daylight != hour.isDst) report("TDSTInfo daylight", hour);
    if (DateTimeToSeconds(info.LocalTime()) != DateTimeToSeconds(hour.local)) {
      report("TDSTInfo local time", hour);
    }
    // The repeated autumn hour is both; no rule on local time can tell.
    if (seen[static_cast<int64_t>(DateTimeToSeconds(hour.local))] == 1) {
      if (IsDaylightTime(&zone, 1, hour.local) != hour.isDst) report("IsDaylightTime", hour);
    }
    ++checked;
    daylightHours += hour.isDst ? 1 : 0;
  }
  EXPECT_EQ(mismatches, 0) << shown.str();
  EXPECT_EQ(checked, 35064);  // 2023..2026, one of them a leap year
  if (zone.StandardDate.wMonth != 0) {
    EXPECT_GT(daylightHours, 4 * 4000);
  } else {
    EXPECT_EQ(daylightHours, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Zones, DstCrossCheck,
                         ::testing::Values("America/New_York", "Europe/Berlin", "Australia/Sydney",
                                           "Europe/Dublin", "Asia/Kolkata",
                                           // Changes at 24:00, south and north.
                                           "America/Santiago", "Africa/Cairo"),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& c : name) {
                             if (c == '/') c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace zelvix::common
