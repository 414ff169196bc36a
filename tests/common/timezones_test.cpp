#include "common/time/TimeZones.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry/Registry.h"
#include "support/RegTZIBytes.h"

namespace zelvix::common {
namespace {

using platform::RegRoot;
using platform::TRegistry;
using testing::RegTZIToBytes;

constexpr const char* kRoot = "\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones";

SYSTEMTIME Rule(uint16_t month, uint16_t week, uint16_t hour) {
  SYSTEMTIME t;
  t.wMonth = month;
  t.wDay = week;
  t.wHour = hour;
  return t;
}

TRegTZI Eastern() {
  TRegTZI record;
  record.Bias = 300;
  record.DaylightBias = -60;
  record.StandardDate = Rule(11, 1, 2);
  record.DaylightDate = Rule(3, 2, 2);
  return record;
}

// Writes the test's private registry store; every test starts from no zones.
class TimeZoneStore : public ::testing::Test {
 protected:
  void SetUp() override {
    TRegistry key(RegRoot::LocalMachine);
    key.DeleteKey(kRoot);
  }

  static std::string ZonePath(const std::string& zone) { return std::string(kRoot) + "\\" + zone; }

  static void WriteZone(const std::string& zone, std::optional<std::vector<uint8_t>> tzi,
                        std::optional<int32_t> index = std::nullopt) {
    TRegistry key(RegRoot::LocalMachine);
    ASSERT_TRUE(key.OpenKey(ZonePath(zone), true));
    if (tzi) key.WriteBinaryData("TZI", *tzi);
    if (index) key.WriteInteger("Index", *index);
  }

  static void WriteString(const std::string& zone, const char* name, const std::string& value) {
    TRegistry key(RegRoot::LocalMachine);
    ASSERT_TRUE(key.OpenKey(ZonePath(zone), true));
    key.WriteString(name, value);
  }

  static void WriteYears(const std::string& zone, std::optional<int32_t> first,
                         std::optional<int32_t> last, const std::vector<int>& years,
                         const TRegTZI& record = Eastern()) {
    TRegistry key(RegRoot::LocalMachine);
    ASSERT_TRUE(key.OpenKey(ZonePath(zone) + "\\Dynamic DST", true));
    if (first) key.WriteInteger("FirstEntry", *first);
    if (last) key.WriteInteger("LastEntry", *last);
    for (int year : years)
      key.WriteBinaryData(std::to_string(year), RegTZIToBytes(record));
  }

  static std::vector<std::string> Names(const TTimeZones& zones) {
    std::vector<std::string> names;
    for (size_t i = 0; i < zones.Count(); ++i)
      names.push_back(zones[i].standardName);
    return names;
  }
};

TEST_F(TimeZoneStore, EmptyStoreHasNoZones) {
  TTimeZones zones;
  EXPECT_EQ(zones.Count(), 0u);
  EXPECT_EQ(zones.FindZone("Eastern Standard Time"), nullptr);
}

TEST_F(TimeZoneStore, ListsZonesWithTziInIndexOrder) {
  const auto tzi = RegTZIToBytes(Eastern());
  // Sorted key names: A, B, C, D, E, F.
  WriteZone("A", tzi);           // position 0
  WriteZone("B", tzi, 7);        //
  WriteZone("C", std::nullopt);  // no TZI: not listed
  WriteZone("D", tzi, 2);        //
  WriteZone("E", tzi, 2);        // same index as D: keeps reading order
  WriteZone("F", tzi);           // position 5
  TTimeZones zones;
  EXPECT_EQ(Names(zones), (std::vector<std::string>{"A", "D", "E", "F", "B"}));
  EXPECT_EQ(zones[0].index, 0);
  EXPECT_EQ(zones[3].index, 5);
}

TEST_F(TimeZoneStore, ZonesWithoutIndexStayInEnumerationOrder) {
  const auto tzi = RegTZIToBytes(Eastern());
  for (const char* name : {"Alpha", "Beta", "Gamma"})
    WriteZone(name, tzi);
  WriteString("Beta", "Index", "not a number");
  TTimeZones zones;
  EXPECT_EQ(Names(zones), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
  EXPECT_EQ(zones[1].index, 1);
}

TEST_F(TimeZoneStore, NamesAndRecord) {
  WriteZone("Eastern Standard Time", RegTZIToBytes(Eastern()));
  WriteString("Eastern Standard Time", "Dst", "Eastern Daylight Time");
  WriteString("Eastern Standard Time", "Display", "(UTC-05:00) Eastern Time");
  const std::string longName(40, 'L');
  WriteZone("Long", RegTZIToBytes(Eastern()));
  WriteString("Long", "Std", longName);
  {
    TRegistry key(RegRoot::LocalMachine);
    ASSERT_TRUE(key.OpenKey(ZonePath("Long"), true));
    key.WriteInteger("Dst", 5);  // of another type: the key name stands in
  }
  TTimeZones zones;
  const TTZIHolder* eastern = zones.FindZone("eastern standard time");
  ASSERT_NE(eastern, nullptr);
  EXPECT_EQ(eastern->standardName, "Eastern Standard Time");
  EXPECT_EQ(eastern->daylightName, "Eastern Daylight Time");
  EXPECT_EQ(eastern->displayName, "(UTC-05:00) Eastern Time");
  EXPECT_EQ(platform::ZoneNameText(eastern->zone.DaylightName), u"Eastern Daylight Time");
  EXPECT_EQ(eastern->zone.Bias, 300);
  EXPECT_EQ(eastern->zone.DaylightBias, -60);
  EXPECT_EQ(eastern->zone.StandardDate, Rule(11, 1, 2));
  EXPECT_EQ(eastern->zone.DaylightDate, Rule(3, 2, 2));
  EXPECT_EQ(eastern->yearRules, nullptr);

  const TTZIHolder* cut = zones.FindZone(longName);
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(cut->standardName, longName);
  EXPECT_EQ(platform::ZoneNameText(cut->zone.StandardName), std::u16string(31, u'L'));
  EXPECT_EQ(cut->daylightName, "Long");
  EXPECT_EQ(cut->displayName, "Long");
}

TEST_F(TimeZoneStore, FindZoneSearchesStandardThenDaylightThenDisplayNames) {
  const auto tzi = RegTZIToBytes(Eastern());
  WriteZone("Z1", tzi, 1);
  WriteString("Z1", "Display", "Shared");
  WriteZone("Z2", tzi, 2);
  WriteString("Z2", "Dst", "Shared");
  WriteZone("Z3", tzi, 3);
  WriteString("Z3", "Std", "SHARED");
  WriteString("Z3", "Dst", "Other");
  TTimeZones zones;
  struct Case {
    const char* name;
    int32_t expectedIndex;  // 0: none
  } const cases[] = {
      {"shared", 3},  // a standard name beats earlier zones' other names
      {"Other", 3},
      {"z2", 2},
      {"nowhere", 0},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const TTZIHolder* zone = zones.FindZone(row.name);
    if (row.expectedIndex == 0) {
      EXPECT_EQ(zone, nullptr);
    } else {
      ASSERT_NE(zone, nullptr);
      EXPECT_EQ(zone->index, row.expectedIndex);
    }
  }
  // Daylight names come before display names.
  WriteString("Z3", "Std", "Z3");
  TTimeZones again;
  EXPECT_EQ(again.FindZone("Shared")->index, 2);
}

TEST_F(TimeZoneStore, ShortOrOddTziValues) {
  std::vector<uint8_t> shortTzi = RegTZIToBytes(Eastern());
  shortTzi.resize(20);  // biases and half of the standard date
  WriteZone("Short", shortTzi);
  WriteZone("Text", std::nullopt);
  WriteString("Text", "TZI", "not binary");
  TTimeZones zones;
  const TTZIHolder* cut = zones.FindZone("Short");
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(cut->zone.Bias, 300);
  EXPECT_EQ(cut->zone.DaylightBias, -60);
  EXPECT_EQ(cut->zone.StandardDate.wMonth, 11);
  EXPECT_EQ(cut->zone.StandardDate.wHour, 0);
  EXPECT_EQ(cut->zone.DaylightDate, SYSTEMTIME{});
  const TTZIHolder* text = zones.FindZone("Text");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->zone.Bias, 0);
  EXPECT_EQ(text->zone.StandardDate, SYSTEMTIME{});
}

TEST_F(TimeZoneStore, ImpossibleRecordsAreRefused) {
  struct Case {
    const char* name;
    SYSTEMTIME date;
  } const cases[] = {
      {"month 13", Rule(13, 1, 2)},
      {"hour 24", Rule(11, 1, 24)},
      {"week 6", Rule(11, 6, 2)},
      {"weekday 7",
       [] {
         SYSTEMTIME t = Rule(11, 1, 2);
         t.wDayOfWeek = 7;
         return t;
       }()},
      {"30 February",
       [] {
         SYSTEMTIME t = Rule(2, 30, 2);
         t.wYear = 2011;
         return t;
       }()},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    SetUp();
    TRegTZI bad = Eastern();
    bad.StandardDate = row.date;
    WriteZone("Bad", RegTZIToBytes(bad));
    WriteZone("Good", RegTZIToBytes(Eastern()));
    WriteYears("Good", 2006, 2008, {2006, 2008});
    WriteYears("Good", std::nullopt, std::nullopt, {2007}, bad);
    TTimeZones zones;
    EXPECT_EQ(zones.FindZone("Bad"), nullptr);
    const TTZIHolder* good = zones.FindZone("Good");
    ASSERT_NE(good, nullptr);
    ASSERT_NE(good->yearRules, nullptr);
    EXPECT_EQ(good->yearRules->Count(), 2u);  // the impossible 2007 is left out
  }
}

TEST_F(TimeZoneStore, YearRules) {
  const auto tzi = RegTZIToBytes(Eastern());
  TRegTZI year2008 = Eastern();
  year2008.Bias = 420;
  WriteZone("Gap", tzi);
  WriteYears("Gap", 2006, 2008, {2006});
  WriteYears("Gap", std::nullopt, std::nullopt, {2008}, year2008);
  WriteZone("NoLast", tzi);
  WriteYears("NoLast", 2006, std::nullopt, {2006});
  WriteZone("Reversed", tzi);
  WriteYears("Reversed", 2008, 2006, {2006, 2007, 2008});
  // A damaged span must not keep the loader looping for billions of years.
  WriteZone("Huge", tzi);
  WriteYears("Huge", -2000000000, 2000000000, {2006});
  TTimeZones zones;

  const TTZIHolder* gap = zones.FindZone("Gap");
  ASSERT_NE(gap, nullptr);
  ASSERT_NE(gap->yearRules, nullptr);
  EXPECT_EQ(gap->firstEntry, 2006);
  EXPECT_EQ(gap->lastEntry, 2008);
  ASSERT_EQ(gap->yearRules->Count(), 2u);
  EXPECT_EQ((*gap->yearRules)[0].year, "2006");
  EXPECT_EQ((*gap->yearRules)[0].holder->index, 2006);
  EXPECT_EQ((*gap->yearRules)[1].year, "2008");
  EXPECT_EQ((*gap->yearRules)[1].holder->zone.Bias, 420);

  const TTZIHolder* noLast = zones.FindZone("NoLast");
  ASSERT_NE(noLast, nullptr);  // the zone stays; only its year list is missing
  EXPECT_EQ(noLast->yearRules, nullptr);

  for (const char* name : {"Reversed", "Huge"}) {
    SCOPED_TRACE(name);
    const TTZIHolder* zone = zones.FindZone(name);
    ASSERT_NE(zone, nullptr);
    ASSERT_NE(zone->yearRules, nullptr);
    EXPECT_EQ(zone->yearRules->Count(), 0u);
  }
}

TEST_F(TimeZoneStore, ClearFreesEveryZone) {
  WriteZone("One", RegTZIToBytes(Eastern()));
  TTimeZones zones;
  EXPECT_EQ(zones.Count(), 1u);
  zones.Clear();
  EXPECT_EQ(zones.Count(), 0u);
  EXPECT_EQ(zones.FindZone("One"), nullptr);
}

TEST(RegTZI, ConvertsTheRegistryLayout) {
  const std::vector<uint8_t> bytes = {
      0x2C, 0x01, 0,    0,                 // Bias 300
      0,    0,    0,    0,                 // StandardBias 0
      0xC4, 0xFF, 0xFF, 0xFF,              // DaylightBias -60
      0,    0,    11,   0,    0, 0, 1, 0,  // StandardDate: month 11, Sunday, week 1
      2,    0,    0,    0,    0, 0, 0, 0,  // 02:00
      0,    0,    3,    0,    0, 0, 2, 0,  // DaylightDate: month 3, Sunday, week 2
      2,    0,    30,   0,    0, 0, 0, 0,  // 02:30
  };
  const TRegTZI record = RegTZIFromBytes(bytes);
  TIME_ZONE_INFORMATION zone;
  platform::SetZoneName(zone.StandardName, u"Kept");
  RegTZIToTimeZoneInfo(record, zone);
  EXPECT_EQ(zone.Bias, 300);
  EXPECT_EQ(zone.StandardBias, 0);
  EXPECT_EQ(zone.DaylightBias, -60);
  EXPECT_EQ(zone.StandardDate, Rule(11, 1, 2));
  SYSTEMTIME daylight = Rule(3, 2, 2);
  daylight.wMinute = 30;
  EXPECT_EQ(zone.DaylightDate, daylight);
  EXPECT_EQ(platform::ZoneNameText(zone.StandardName), u"Kept");
  EXPECT_EQ(RegTZIToBytes(record), bytes);
}

TEST(WideStrings, ZeroTerminatedRoutines) {
  struct Case {
    const char16_t* a;
    const char16_t* b;
    size_t count;
    int expected;
  } const compares[] = {
      {u"abc", u"ABC", 3, 0},       {u"abcx", u"ABCy", 3, 0}, {u"abc", u"abd", 3, -1},
      {u"abd", u"abc", 3, 1},       {u"ab", u"abc", 5, -1},   {u"\u00e9", u"\u00c9", 1, 1},
      {u"\u0430", u"\u0410", 1, 1}, {u"x", nullptr, 1, 1},    {u"", u"", 4, 0},
  };
  for (size_t i = 0; i < std::size(compares); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(WideStrLIComp(compares[i].a, compares[i].b, compares[i].count), compares[i].expected);
  }

  char16_t buffer[8];
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  EXPECT_EQ(WideStrLCopy(buffer, u"abcdef", 3), buffer);
  EXPECT_EQ(WideStrPas(buffer), u"abc");
  EXPECT_EQ(buffer[4], u'#');
  WideStrLCopy(buffer, nullptr, 3);
  EXPECT_EQ(WideStrPas(buffer), u"");
  buffer[0] = u'k';
  WideStrLCopy(buffer, u"xyz", 0);  // a count of 0 leaves dest alone
  EXPECT_EQ(buffer[0], u'k');
  EXPECT_EQ(WideStrLCopy(nullptr, u"xyz", 3), nullptr);
  WideStrPLCopy(buffer, u"wide string", 4);
  EXPECT_EQ(WideStrPas(buffer), u"wide");
  WideStrPLCopy(buffer, u"ab", 7);
  EXPECT_EQ(WideStrPas(buffer), u"ab");

  EXPECT_EQ(WideStrLen(u"four"), 4u);
  EXPECT_EQ(WideStrLen(nullptr), 0u);
  EXPECT_EQ(WideStrPas(nullptr), u"");
  std::u16string made;
  WideSetString(made, u"abcdef", 2);
  EXPECT_EQ(made, u"ab");
}

}  // namespace
}  // namespace zelvix::common
