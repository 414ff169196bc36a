/*
 * Tests the wide-character locale record. GetFormatSettingsW fills a TLocaleDataW from a
 * TLocaleSource, which answers locale queries either from a libc locale (TLibcLocaleSource) or
 * from fixed test answers (FixedSource). Real locales are compiled with localedef into a temporary
 * folder and selected through LOCPATH; the test skips when the sources are missing. Fill presets
 * twoDigitYearCenturyWindow to 50, the value the tests then expect. The tests also check the
 * helpers TimeFormatW and TranslateDateFormatW row by row, and that LocaleDataW() keeps one
 * process-wide record.
 */
#include "netdata/wide/LocaleDataW.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>

#include "netdata/wide/WideStrings.h"
#include "support/TempDir.h"

namespace zelvix::netdata {
namespace {

// Compiles a locale from the system's locale sources into a folder of the
// test's own, so that the test does not depend on what is installed.
class LocaleFolder {
 public:
  // The language part is the name before the first dot (de_DE from de_DE.UTF-8) and names
  // localedef's input; the output goes to a directory with the full name inside the temporary
  // folder.
  bool Compile(const std::string& name) {
    const std::string lang = name.substr(0, name.find('.'));
    const std::string command =
        "localedef -i " + lang + " -f UTF-8 " + dir_.path() + name + " >/dev/null 2>&1";
    // A failing exit status still counts as success if the locale's directory was written.
    return std::system(command.c_str()) == 0 ||
           std::system(("test -d " + dir_.path() + name).c_str()) == 0;
  }
  const std::string& path() const { return dir_.path(); }

 private:
  testing::TempDir dir_;
};

TLocaleDataW Fill(const TLocaleSource& source) {
  TLocaleDataW record;
  record.twoDigitYearCenturyWindow = 50;
  GetFormatSettingsW(record, source);
  return record;
}

TEST(LocaleDataW, CLocaleTakesTheDefaultsWhereItGivesNothing) {
  TLibcLocaleSource source("C");
  ASSERT_TRUE(source.Loaded());
  const TLocaleDataW r = Fill(source);
  // The default id 1033 (0x409) splits into primary language 0x409 & 0x3FF = 9 and sublanguage
  // 0x409 >> 10 = 1.
  EXPECT_EQ(r.defaultLocaleId, 1033u);
  EXPECT_EQ(r.primaryLanguage, 9u);
  EXPECT_EQ(r.subLanguage, 1u);
  EXPECT_FALSE(r.farEast);
  EXPECT_FALSE(r.middleEast);
  EXPECT_EQ(r.currencyString, u"");
  EXPECT_EQ(r.currencyFormat, 0);
  EXPECT_EQ(r.negCurrFormat, 0);
  EXPECT_EQ(r.thousandSeparator, u',');
  EXPECT_EQ(r.decimalSeparator, u'.');
  EXPECT_EQ(r.currencyDecimals, 0);
  EXPECT_EQ(r.dateSeparator, u'/');
  // The C locale's own answers are kept ("MM/dd/yy" here against "m/d/yy" when nothing loads), so
  // the defaults fill only what the source leaves empty.
  EXPECT_EQ(r.shortDateFormat, u"MM/dd/yy");
  EXPECT_EQ(r.longDateFormat, u"mmmm d, yyyy");
  EXPECT_EQ(r.timeSeparator, u':');
  EXPECT_EQ(r.timeAMString, u"AM");
  EXPECT_EQ(r.timePMString, u"PM");
  EXPECT_EQ(r.shortTimeFormat, u"hh:mm");
  EXPECT_EQ(r.longTimeFormat, u"hh:mm:ss");
  EXPECT_EQ(r.shortMonthNames[0], u"Jan");
  EXPECT_EQ(r.longMonthNames[11], u"December");
  EXPECT_EQ(r.shortDayNames[0], u"Sun");
  EXPECT_EQ(r.longDayNames[1], u"Monday");
  EXPECT_EQ(r.twoDigitYearCenturyWindow, 50);
  EXPECT_EQ(r.listSeparator, u',');
  // All seven era slots stay empty, and -1 marks each unused offset.
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(r.eraNames[i], u"");
    EXPECT_EQ(r.eraYearOffsets[i], -1);
  }
}

TEST(LocaleDataW, AnUnloadableLocaleGivesEveryDefault) {
  TLibcLocaleSource source("xx_NOWHERE.UTF-8");
  // Loading fails, yet Fill still produces a complete record made of defaults.
  EXPECT_FALSE(source.Loaded());
  const TLocaleDataW r = Fill(source);
  EXPECT_EQ(r.defaultLocaleId, 1033u);
  EXPECT_EQ(r.shortDateFormat, u"m/d/yy");
  EXPECT_EQ(r.timeAMString, u"am");
  EXPECT_EQ(r.shortTimeFormat, u"h:mm AMPM");
  EXPECT_EQ(r.longMonthNames[0], u"January");
}

TEST(LocaleDataW, GermanAndFrenchFromTheLibraryData) {
  LocaleFolder folder;
  // Skips rather than fails when localedef or the German or French sources are unavailable.
  if (!folder.Compile("de_DE.UTF-8") || !folder.Compile("fr_FR.UTF-8"))
    GTEST_SKIP() << "no locale sources to compile";
  // Points libc's locale lookup at the compiled folder for the rest of the test.
  testing::ScopedEnv locpath("LOCPATH", folder.path());
  {
    TLibcLocaleSource source("de_DE.UTF-8");
    ASSERT_TRUE(source.Loaded());
    const TLocaleDataW r = Fill(source);
    // 0x0407 splits the same way into primary 7 and sublanguage 1.
    EXPECT_EQ(r.defaultLocaleId, 0x0407u);
    EXPECT_EQ(r.primaryLanguage, 7u);
    EXPECT_EQ(r.subLanguage, 1u);
    EXPECT_EQ(r.currencyString, u"\u20AC");
    EXPECT_EQ(r.currencyFormat, 3);  // "1 €"
    EXPECT_EQ(r.negCurrFormat, 8);   // "-1 €"
    EXPECT_EQ(r.thousandSeparator, u'.');
    EXPECT_EQ(r.decimalSeparator, u',');
    EXPECT_EQ(r.currencyDecimals, 2);
    EXPECT_EQ(r.dateSeparator, u'.');
    EXPECT_EQ(r.shortDateFormat, u"dd.MM.yyyy");
    EXPECT_EQ(r.timeAMString, u"am");  // the locale has no markers
    EXPECT_EQ(r.shortTimeFormat, u"hh:mm");
    EXPECT_EQ(r.longMonthNames[2], u"M\u00E4rz");
    EXPECT_EQ(r.shortDayNames[0], u"So");
    EXPECT_EQ(r.longDayNames[6], u"Samstag");
  }
  {
    TLibcLocaleSource source("fr_FR.UTF-8");
    const TLocaleDataW r = Fill(source);
    EXPECT_EQ(r.defaultLocaleId, 0x040Cu);
    EXPECT_EQ(r.decimalSeparator, u',');
    EXPECT_EQ(r.dateSeparator, u'/');
    EXPECT_EQ(r.shortDateFormat, u"dd/MM/yyyy");
    EXPECT_EQ(r.longMonthNames[1], u"f\u00E9vrier");
    EXPECT_EQ(r.longDayNames[0], u"dimanche");
  }
}

TEST(LocaleDataW, JapaneseFillsErasAndLeadBytes) {
  LocaleFolder folder;
  if (!folder.Compile("ja_JP.UTF-8")) GTEST_SKIP() << "no locale sources to compile";
  testing::ScopedEnv locpath("LOCPATH", folder.path());
  TLibcLocaleSource source("ja_JP.UTF-8");
  ASSERT_TRUE(source.Loaded());
  // Lead bytes are process-wide state. Clearing them first lets the checks see only what Fill
  // sets, and clearing them again after leaves later tests unaffected.
  SetAnsiLeadBytes({});
  const TLocaleDataW r = Fill(source);
  EXPECT_EQ(r.defaultLocaleId, 0x0411u);
  EXPECT_TRUE(r.farEast);
  // Filling from a far-east locale sets the ANSI lead bytes: 0x81 is one and 0xA0 is not.
  EXPECT_TRUE(IsAnsiLeadByte(0x81));
  EXPECT_FALSE(IsAnsiLeadByte(0xA0));
  EXPECT_EQ(r.eraNames[0], u"\u660E\u6CBB");  // the oldest era first
  EXPECT_EQ(r.eraNames[4], u"\u4EE4\u548C");
  EXPECT_EQ(r.eraNames[5], u"");
  const std::array<int32_t, 7> offsets = {1873, 1912, 1926, 1989, 2019, -1, -1};
  // Five eras fill slots 0 to 4 with their start years, and the two unused slots keep -1.
  EXPECT_EQ(r.eraYearOffsets, offsets);
  EXPECT_EQ(r.shortTimeFormat, u"hh:mm");
  SetAnsiLeadBytes({});
}

// A locale source of fixed answers, for the rules that no installed locale
// reaches.
class FixedSource : public TLocaleSource {
 public:
  // Maps info ids to answers; any id not present answers an empty string.
  std::map<uint32_t, std::u16string> items;
  // The era names and year offsets that the calendar enumeration hands out, in order.
  std::vector<std::u16string> eras;
  std::vector<std::u16string> offsets;
  uint32_t id = 0;
  bool farEast = false;
  uint32_t ThreadLocale() const override { return id; }
  bool DbcsEnabled() const override { return farEast; }
  bool MidEastEnabled() const override { return false; }
  int AnsiCodePage() const override { return 1252; }
  std::u16string GetLocaleInfo(uint32_t item) const override {
    auto found = items.find(item);
    return found == items.end() ? std::u16string() : found->second;
  }
  void EnumCalendarInfo(uint32_t item,
                        const std::function<bool(std::u16string_view)>& found) const override {
    // Stops as soon as the callback returns false, so the reader can end the enumeration once its
    // slots are full.
    for (const auto& value : item == CAL_SERASTRING ? eras : offsets)
      if (!found(value)) return;
  }
};

TEST(LocaleDataW, TimeFormatsAndEraSlots) {
  struct Case {
    const char* name;
    const char16_t* leadingZero;
    const char16_t* clock;
    const char16_t* markerFirst;
    const char16_t* shortTime;
    const char16_t* longTime;
  };
  const Case cases[] = {
      {"24-hour with zero", u"1", u"1", u"0", u"hh:mm", u"hh:mm:ss"},
      {"24-hour without zero", u"0", u"1", u"1", u"h:mm", u"h:mm:ss"},
      {"12-hour, marker after", u"0", u"0", u"0", u"h:mm AMPM", u"h:mm:ss AMPM"},
      {"12-hour, marker before", u"1", u"0", u"1", u"AMPM hh:mm", u"AMPM hh:mm:ss"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixedSource source;
    // The leading-zero flag picks hh or h; clock 1 is 24-hour with no marker. Marker position 1
    // puts AMPM first, but only on the 12-hour clock, as the second row shows.
    source.items = {{LOCALE_ITLZERO, c.leadingZero},
                    {LOCALE_ITIME, c.clock},
                    {LOCALE_ITIMEMARKPOSN, c.markerFirst}};
    EXPECT_EQ(TimeFormatW(source, false), c.shortTime);
    EXPECT_EQ(TimeFormatW(source, true), c.longTime);
  }

  FixedSource source;
  source.id = 0x0411;
  source.farEast = true;
  // Calendar type 3 is an era calendar, so the short date's "gg" becomes "ggg" and "yy" becomes
  // "ee".
  source.items = {{LOCALE_IOPTIONALCALENDAR, u"3"},
                  {LOCALE_ICALENDARTYPE, u"3"},
                  {LOCALE_SSHORTDATE, u"gg yy/MM/dd"}};
  source.eras = {u"A", u"B", u"C", u"D", u"E", u"F", u"G", u"H"};
  // "x" does not parse and gives 0 in its slot; only three offsets are enumerated, so slots 3 to 6
  // stay -1.
  source.offsets = {u"1868", u"x", u"1926"};
  const TLocaleDataW r = Fill(source);
  EXPECT_EQ(r.eraNames[6], u"G");  // the enumeration stops once all 7 are full
  const std::array<int32_t, 7> offsets = {1868, 0, 1926, -1, -1, -1, -1};
  EXPECT_EQ(r.eraYearOffsets, offsets);
  EXPECT_EQ(r.shortDateFormat, u"ggg ee/MM/dd");
  // The low ten bits of 0x0411 give primary language 0x11.
  EXPECT_EQ(r.primaryLanguage, 0x11u);

  source.farEast = false;
  const TLocaleDataW plain = Fill(source);
  EXPECT_EQ(plain.eraNames[0], u"");  // eras only on a far-east system
}

TEST(LocaleDataW, DateFormatTranslation) {
  struct Case {
    const char* name;
    const char16_t* format;
    int calendar;
    uint32_t language;
    const char16_t* translated;
  };
  // Calendars 3, 4 and 5 turn each y or Y into e and any run of g or G into "ggg". On calendars 1
  // and 2, languages 0x11, 0x04 and 0x12 drop the era letters but keep the space after them. Every
  // other case leaves the format unchanged.
  const Case cases[] = {
      {"era calendar: years and eras", u"gg yyyy/MM/dd", 3, 0x11, u"ggg eeee/MM/dd"},
      {"era calendar: two-digit year", u"yy.M.d", 4, 0x09, u"ee.M.d"},
      {"era calendar: single y, any case", u"Y-y gG", 5, 0x09, u"e-e ggg"},
      {"era calendar: five y", u"yyyyy", 3, 0x09, u"eeeee"},
      {"Gregorian Japanese drops era letters", u"gg yyyy/MM/dd", 1, 0x11, u" yyyy/MM/dd"},
      {"Gregorian Chinese drops era letters", u"Gyyyy", 1, 0x04, u"yyyy"},
      {"Gregorian Korean drops era letters", u"g yy", 2, 0x12, u" yy"},
      {"anything else unchanged", u"gg dd.MM.yyyy", 1, 0x07, u"gg dd.MM.yyyy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TranslateDateFormatW(c.format, c.calendar, c.language), c.translated);
  }
}

TEST(LocaleDataW, ProcessRecordIsFilledOnce) {
  // Both calls return the same object, so the record is built on the first call and reused
  // afterwards.
  const TLocaleDataW& first = LocaleDataW();
  EXPECT_EQ(&first, &LocaleDataW());
  EXPECT_EQ(first.twoDigitYearCenturyWindow, 50);
  EXPECT_NE(first.defaultLocaleId, 0u);
}

}  // namespace
}  // namespace zelvix::netdata
