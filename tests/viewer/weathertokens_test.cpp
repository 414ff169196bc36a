/*
 * Checks three layers of the weather banner: how ExpandBanner splits a banner into text and
 * tokens, how FormatWeatherValue turns a raw reading plus a units word into display text, and how
 * ReadWeatherToken finds a reading by id in a shared token table and formats it. The WeatherTokens
 * fixture owns the table, and SetReading fills it before tokens are read. The last test builds a
 * shared block with bad header words and then opens that block by name, to check that reads stay
 * within the table's real size.
 */
#include "viewer/header/WeatherTokens.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/shm/SharedBlock.h"

namespace zelvix::viewer {
namespace {

using common::kNoTokenValue;
using common::TSharedTokens;
using platform::SharedBlock;
using platform::WordAt;

// Readings as the feeder writes them: 20.00 C outside (29315 hundredths of a
// kelvin), 10.00 C dew point, 760.0 mm of mercury.
constexpr int32_t kOutside = 29315;
constexpr int32_t kDewPoint = 28315;
constexpr int32_t kPressure = 7600;

// Puts value under key, adding the key when the table lacks it.
void SetReading(TSharedTokens& store, int32_t key, int32_t value) {
  // Find returns a negative index for a missing key, and Append then adds it. ASSERT_GE inside
  // this void helper only returns from the helper, so the calling test goes on and fails later at
  // the value it expected.
  const common::TTokenTable table = store.Table();
  int32_t index = table.Find(key);
  if (index < 0) index = table.Append(key);
  ASSERT_GE(index, 0);
  table.SetValue(index, value);
}

TEST(ExpandBanner, FollowsTheTokenGrammar) {
  // Each value shows its letter and options, so the table shows what reached
  // the source.
  const TWeatherTokenSource source = [](char letter, std::string_view options) {
    // The letter followed by its options in brackets, so 'T' with "f" shows as "T(f)". Each
    // expected string thus shows exactly what the grammar passed to the source.
    return std::string(1, letter) + "(" + std::string(options) + ")";
  };
  struct Row {
    const char* name;
    const char* banner;
    // The text with the placed tokens taken out, then the tokens sent left joined by a blank, then
    // those sent right. For example, "a %<T b %<kD c" gives "a  b  c" and "T() D(k)".
    TBannerText expected;
  } rows[] = {
      {"plain text", "Good evening", {"Good evening", "", ""}},
      {"empty", "", {"", "", ""}},
      {"doubled percent", "100%% sure", {"100% sure", "", ""}},
      {"doubled percent before a letter is no token", "%%T", {"%T", "", ""}},
      {"closing percent stays", "rain 50%", {"rain 50%", "", ""}},
      {"token in place", "Now %fT outside", {"Now T(f) outside", "", ""}},
      {"options end at the first capital", "%xyzPQ", {"P(xyz)Q", "", ""}},
      {"lower case letters are options", "%ft", {"%ft", "", ""}},
      {"to the left, blank-separated", "a %<T b %<kD c", {"a  b  c", "T() D(k)", ""}},
      {"to the right", "%>mP end", {" end", "", "P(m)"}},
      {"the last placement wins", "%<>T%><D", {"", "D()", "T()"}},
      {"no capital after a percent keeps the rest", "x %fT %abc %%", {"x T(f) %abc %%", "", ""}},
      {"any other capital goes to the source too", "%Q!", {"Q()!", "", ""}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ExpandBanner(row.banner, source), row.expected);
  }

  // A value that holds a percent sign stays as it came.
  const TWeatherTokenSource percent = [](char, std::string_view) { return std::string("%T"); };
  // A value is not expanded again: each %H becomes "%T", and the result keeps "%T %T" as it came.
  EXPECT_EQ(ExpandBanner("%H %H", percent), (TBannerText{"%T %T", "", ""}));
}

TEST(FormatWeatherValue, GivesTheTextOfEveryCategoryAndUnit) {
  const auto wind = [](int speedTenths, int direction) {
    // The speed in tenths of a km/h goes in the high 16 bits and the direction in the low 16.
    // 0xFFFF shows no direction, and -1 gives speed 65535 tenths, 6553.5, which rounds to the even
    // 6554.
    return int32_t(uint32_t(speedTenths) << 16 | uint32_t(direction));
  };
  // The year goes in the high 16 bits and the reading in the low 16. dated(1998, 30816) is 308.16
  // K, which shows as "35ºC [1998]".
  const auto dated = [](int year, int value) { return int32_t(uint32_t(year) << 16 | value); };
  struct Row {
    const char* name;
    const char* category;
    // Bits 8 and up pick the unit: for temperature 0 is C, 1 is F, 2 is K, and 3 is unknown. The
    // low byte is a sub-kind: 6 in bits 0-3 marks a dated temperature, and 4 in bits 4-7 marks a
    // pressure trend.
    int32_t units;
    // Temperatures are in hundredths of a kelvin and rain in hundredths of a millimetre, so 2540
    // is 25.40 mm, which is "1.00in". Pressure is in tenths of a mm of mercury, so 7600 gives
    // "29.92in" and "1013mb". Humidity is in hundredths of a percent, truncated, so -150 gives
    // "-1%". For INT32_MIN in F, the result, -38655165, needs more than 32 bits on the way.
    int32_t value;
    const char* expected;
  } rows[] = {
      {"no reading", "Temperature", 0, kNoTokenValue, "N/A"},
      {"no reading of an unknown category", "Sunshine", 0, kNoTokenValue, "N/A"},
      {"unknown category shows its name", "Sunshine", 0x100, 5, "Sunshine"},
      {"category case ignored", "tEMPERATURE", 0, 27316,
       "0\xBA"
       "C"},

      {"0 C", "Temperature", 0x000, 27316,
       "0\xBA"
       "C"},
      {"half a degree rounds to even 0", "Temperature", 0x000, 27366,
       "0\xBA"
       "C"},
      {"1.5 C rounds to even 2", "Temperature", 0x000, 27466,
       "2\xBA"
       "C"},
      {"-0.5 C rounds to 0", "Temperature", 0x000, 27266,
       "0\xBA"
       "C"},
      {"-1 C", "Temperature", 0x000, 27216,
       "-1\xBA"
       "C"},
      {"20 C", "Temperature", 0x000, kOutside,
       "20\xBA"
       "C"},
      {"32.9 F", "Temperature", 0x100, 27366,
       "33\xBA"
       "F"},
      {"68 F", "Temperature", 0x100, kOutside,
       "68\xBA"
       "F"},
      {"36.5 F rounds to even 36", "Temperature", 0x100, 27566,
       "36\xBA"
       "F"},
      {"45.5 F rounds to even 46", "Temperature", 0x100, 28066,
       "46\xBA"
       "F"},
      {"lowest value in F does not overflow", "Temperature", 0x100, INT32_MIN,
       "-38655165\xBA"
       "F"},
      {"kelvin", "Temperature", 0x200, kOutside,
       "293.15\xBA"
       "K"},
      {"kelvin below zero", "Temperature", 0x200, -5,
       "-0.05\xBA"
       "K"},
      {"unknown temperature unit", "Temperature", 0x300, kOutside, "N/A"},
      {"dated", "Temperature", 0x006, dated(1998, 30816),
       "35\xBA"
       "C [1998]"},
      {"dated in F", "Temperature", 0x106, dated(1998, 30816),
       "95\xBA"
       "F [1998]"},
      {"dated by bits 0-3 only", "Temperature", 0x016, dated(2099, 27316),
       "0\xBA"
       "C [2099]"},
      {"year 1600 not shown", "Temperature", 0x006, dated(1600, 27316),
       "0\xBA"
       "C"},
      {"year 1601 shown", "Temperature", 0x006, dated(1601, 27316),
       "0\xBA"
       "C [1601]"},
      {"year 2100 not shown", "Temperature", 0x006, dated(2100, 27316),
       "0\xBA"
       "C"},
      {"sub-kind 7 is not dated", "Temperature", 0x007, 27316,
       "0\xBA"
       "C"},

      {"humidity", "Humidity", 0x000, 4567, "45%"},
      {"humidity ignores units", "Humidity", 0x300, 9999, "99%"},
      {"humidity truncates towards zero", "Humidity", 0x000, -150, "-1%"},

      {"rain cm", "Rain", 0x000, 1234, "1.23cm"},
      {"rain in", "Rain", 0x100, 2540, "1.00in"},
      {"rain unknown unit", "Rain", 0x200, 2540, "N/A"},

      {"pressure cm", "Pressure", 0x000, kPressure, "76.00cm"},
      {"pressure in", "Pressure", 0x100, kPressure, "29.92in"},
      {"pressure mb", "Pressure", 0x200, kPressure, "1013mb"},
      {"pressure kPa", "Pressure", 0x300, kPressure, "101KPa"},
      {"pressure unknown unit", "Pressure", 0x400, kPressure, "N/A"},
      {"falling", "Pressure", 0x040, -3, "falling"},
      {"steady", "Pressure", 0x040, 0, "steady"},
      {"rising", "Pressure", 0x040, 7, "rising"},
      {"trend whatever the unit and low bits", "Pressure", 0x24F, 1, "rising"},
      {"sub-kind 0x50 is no trend", "Pressure", 0x050, kPressure, "76.00cm"},

      {"wind km/h, 12.5 rounds to even", "Wind", 0x000, wind(125, 0xFFFF), "12km/h"},
      {"wind km/h, 13.5 rounds to even", "Wind", 0x000, wind(135, 0xFFFF), "14km/h"},
      {"wind mph", "Wind", 0x100, wind(1609, 0xFFFF), "100mph"},
      {"wind knots", "Wind", 0x200, wind(1852, 0xFFFF), "100 knots"},
      {"wind unknown unit", "Wind", 0x300, wind(100, 90), "N/A"},
      {"top speed, no direction", "Wind", 0x000, -1, "6554km/h"},
      {"direction 355", "Wind", 0x000, wind(100, 355), "10km/h N"},
      {"direction 325", "Wind", 0x000, wind(100, 325), "10km/h NNW"},
      {"direction taken mod 360", "Wind", 0x000, wind(100, 360 + 90), "10km/h E"},
  };
  // Each row is traced by its name, so a failing row names itself.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(FormatWeatherValue(row.category, row.units, row.value), row.expected);
  }
}

// The points are not equal 22.5-degree slices; N is split into 0-9 and 351-359, and each row's
// first and last degree pins the edges.
TEST(FormatWeatherValue, NamesTheCompassPointOfEveryDirection) {
  // Each row: the first and last degree of a point.
  struct Row {
    int first;
    int last;
    const char* point;
  } rows[] = {
      {0, 9, "N"},       {10, 34, "NNE"},   {35, 54, "NE"},    {55, 79, "ENE"},   {80, 99, "E"},
      {100, 124, "ESE"}, {125, 144, "SE"},  {145, 169, "SSE"}, {170, 189, "S"},   {190, 214, "SSW"},
      {215, 234, "SW"},  {235, 259, "WSW"}, {260, 279, "W"},   {280, 304, "WNW"}, {305, 324, "NW"},
      {325, 350, "NNW"}, {351, 359, "N"},
  };
  for (const Row& row : rows) {
    for (int direction : {row.first, row.last}) {
      SCOPED_TRACE(direction);
      // 100 << 16 is a speed of 10.0 km/h, so only the point after "10km/h " changes.
      EXPECT_EQ(FormatWeatherValue("Wind", 0, 100 << 16 | direction),
                std::string("10km/h ") + row.point);
    }
  }
}

class WeatherTokens : public ::testing::Test {
 protected:
  // The table that SetReading fills and ReadWeatherToken reads for each test.
  TSharedTokens store_{"WeatherRows", kWeatherStoreSize, false};
};

TEST_F(WeatherTokens, ReadTheirIdsInTheChosenUnits) {
  SetReading(store_, kOutdoorTemperatureId, kOutside);
  SetReading(store_, kDewPointId, kDewPoint);
  SetReading(store_, kBarometricPressureId, kPressure);
  // Options pick the unit: f wins over k, and m wins over i. Capital options are ignored, so "F"
  // still gives C. A letter with no id gives "n/a", while an id with no reading gives "N/A".
  struct Row {
    char letter;
    const char* options;
    const char* expected;
  } rows[] = {
      {'T', "",
       "20\xBA"
       "C"},
      {'T', "f",
       "68\xBA"
       "F"},
      {'T', "k",
       "293.15\xBA"
       "K"},
      {'T', "kf",
       "68\xBA"
       "F"},
      {'T', "F",
       "20\xBA"
       "C"},
      {'D', "",
       "10\xBA"
       "C"},
      {'H', "f", "N/A"},
      {'P', "", "76.00cm"},
      {'P', "m", "1013mb"},
      {'P', "i", "29.92in"},
      {'P', "im", "1013mb"},
      {'P', "M", "76.00cm"},
      {'X', "", "n/a"},
  };
  // The humidex ('H') has no reading, yet asking for it adds its id to the table.
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(1, row.letter) + row.options);
    EXPECT_EQ(ReadWeatherToken(store_, row.letter, row.options), row.expected);
  }
  // The humidex was asked for, so the table now lists it for the feeder.
  EXPECT_GE(store_.Table().Find(kHumidexId), 0);
}

// A table whose block header and entry count another program got wrong: the
// banner still shows what the table holds and reads nothing beyond it.
TEST_F(WeatherTokens, ShowWhatATableWithABadCountAndSizeHolds) {
  // Only the first entry, outdoor temperature, holds real data. The block's size word and the
  // table's entry count both claim 0x7FFFFFFF.
  auto foreign = SharedBlock::CreateExclusive(
      "BadWeather", kWeatherStoreSize + common::kBlockFrameSize, [](std::span<uint8_t> bytes) {
        WordAt<int32_t>(bytes, common::kBlockSizeOffset).store(0x7FFFFFFF);
        const size_t table = common::kBlockHeaderSize;
        WordAt<int32_t>(bytes, table + 4).store(0x7FFFFFFF);  // entry count
        WordAt<int32_t>(bytes, table + 8).store(kOutdoorTemperatureId);
        WordAt<int32_t>(bytes, table + 12).store(kOutside);
      });
  ASSERT_NE(foreign, nullptr);
  TSharedTokens bad("BadWeather", kWeatherStoreSize, true);
  // The size comes from the size given when opening, not from the header's claim.
  EXPECT_EQ(bad.Size(), kWeatherStoreSize);
  // The one real entry is found and shown in F. D and P are not in the entry that is written, so
  // they give "N/A".
  EXPECT_EQ(ReadWeatherToken(bad, 'T', "f"),
            "68\xBA"
            "F");
  EXPECT_EQ(ReadWeatherToken(bad, 'D', ""), "N/A");
  EXPECT_EQ(ReadWeatherToken(bad, 'P', "m"), "N/A");
}

}  // namespace
}  // namespace zelvix::viewer
