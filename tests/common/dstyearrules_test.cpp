// TDSTInfo with a zone of the time-zone database that has per-year rules. The
// database is read once per process, so this program writes its registry
// fixture before anything asks for it.
#include <gtest/gtest.h>

#include "common/time/DateUtils.h"
#include "common/time/TimeZones.h"
#include "platform/registry/Registry.h"
#include "platform/time/DateTime.h"
#include "support/RegTZIBytes.h"

namespace zelvix::common {
namespace {

using platform::EncodeDate;
using platform::EncodeDateTime;
using testing::RegTZIToBytes;

constexpr const char* kZoneKey =
    "\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones\\Eastern Standard Time";

SYSTEMTIME Rule(uint16_t month, uint16_t week) {
  SYSTEMTIME t;
  t.wMonth = month;
  t.wDay = week;
  t.wHour = 2;
  return t;
}

// Daylight time from the first Sunday of April to the last Sunday of October
// until 2006, from the second Sunday of March to the first Sunday of November
// since 2007.
TRegTZI Rules(bool since2007) {
  TRegTZI record;
  record.Bias = 300;
  record.DaylightBias = -60;
  record.DaylightDate = since2007 ? Rule(3, 2) : Rule(4, 1);
  record.StandardDate = since2007 ? Rule(11, 1) : Rule(10, 5);
  return record;
}

class DstYearRules : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    platform::TRegistry key(platform::RegRoot::LocalMachine);
    ASSERT_TRUE(key.OpenKey(kZoneKey, true));
    key.WriteBinaryData("TZI", RegTZIToBytes(Rules(true)));
    ASSERT_TRUE(key.OpenKey(std::string(kZoneKey) + "\\Dynamic DST", true));
    key.WriteInteger("FirstEntry", 2006);
    key.WriteInteger("LastEntry", 2007);
    key.WriteBinaryData("2006", RegTZIToBytes(Rules(false)));
    key.WriteBinaryData("2007", RegTZIToBytes(Rules(true)));
  }

  void SetUp() override {
    TIME_ZONE_INFORMATION zone;
    RegTZIToTimeZoneInfo(Rules(true), zone);
    platform::SetZoneName(zone.StandardName, u"Eastern Standard Time");
    info_.SetTimeZone(&zone);
  }

  TDSTInfo info_;
};

TEST_F(DstYearRules, FindsTheZoneByItsStandardName) {
  ASSERT_NE(info_.ZoneEntry(), nullptr);
  EXPECT_EQ(info_.ZoneEntry()->standardName, "Eastern Standard Time");
  EXPECT_EQ(&TimeZones(), &TimeZones());
  EXPECT_EQ(TimeZones().Count(), 1u);
}

TEST_F(DstYearRules, EachYearTakesTheFirstEntryOfThatYearOrLater) {
  struct Case {
    int year;
    TDateTime daylightStart, standardStart;
  } const cases[] = {
      {2005, EncodeDateTime(2005, 4, 3, 2, 0, 0, 0), EncodeDateTime(2005, 10, 30, 2, 0, 0, 0)},
      {2006, EncodeDateTime(2006, 4, 2, 2, 0, 0, 0), EncodeDateTime(2006, 10, 29, 2, 0, 0, 0)},
      {2007, EncodeDateTime(2007, 3, 11, 2, 0, 0, 0), EncodeDateTime(2007, 11, 4, 2, 0, 0, 0)},
      // Later years keep the last entry's rules.
      {2010, EncodeDateTime(2010, 3, 14, 2, 0, 0, 0), EncodeDateTime(2010, 11, 7, 2, 0, 0, 0)},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.year);
    EXPECT_DOUBLE_EQ(info_.DaylightStart(row.year), row.daylightStart);
    EXPECT_DOUBLE_EQ(info_.StandardStart(row.year), row.standardStart);
  }
}

TEST_F(DstYearRules, UpdateUsesTheRulesOfTheYear) {
  struct Case {
    TDateTime utc;
    bool daylight;
  } const cases[] = {
      {EncodeDateTime(2006, 3, 20, 12, 0, 0, 0), false},  // the old rule: not yet
      {EncodeDateTime(2006, 10, 31, 12, 0, 0, 0), false},
      {EncodeDateTime(2007, 3, 20, 12, 0, 0, 0), true},  // the new rule: already
      {EncodeDateTime(2007, 10, 31, 12, 0, 0, 0), true},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(platform::FormatDateTime("yyyy/mm/dd", row.utc));
    bool daylight = !row.daylight;
    info_.Update(&daylight, row.utc);
    EXPECT_EQ(daylight, row.daylight);
  }
}

}  // namespace
}  // namespace zelvix::common
