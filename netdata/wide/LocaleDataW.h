// The process's wide copy of the locale's format settings, filled once at
// start-up from the C library's locale data of the user's environment (read
// through a locale object of its own; the process locale is never changed).
// Every value the locale does not give falls back to a fixed default.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace zelvix::netdata {

// Locale items, with the numbers the settings are known by.
enum TLocaleItem : uint32_t {
  LOCALE_SLIST = 0xC,
  LOCALE_SDECIMAL = 0xE,
  LOCALE_STHOUSAND = 0xF,
  LOCALE_SCURRENCY = 0x14,
  LOCALE_ICURRDIGITS = 0x19,
  LOCALE_ICURRENCY = 0x1B,
  LOCALE_INEGCURR = 0x1C,
  LOCALE_SDATE = 0x1D,
  LOCALE_STIME = 0x1E,
  LOCALE_SSHORTDATE = 0x1F,
  LOCALE_SLONGDATE = 0x20,
  LOCALE_ITIME = 0x23,
  LOCALE_ITLZERO = 0x25,
  LOCALE_S1159 = 0x28,
  LOCALE_S2359 = 0x29,
  LOCALE_SDAYNAME1 = 0x2A,        // Monday; ..7 = 0x30 Sunday
  LOCALE_SABBREVDAYNAME1 = 0x31,  // Monday; ..7 = 0x37 Sunday
  LOCALE_SMONTHNAME1 = 0x38,
  LOCALE_SABBREVMONTHNAME1 = 0x44,
  LOCALE_ITIMEMARKPOSN = 0x1005,
  LOCALE_ICALENDARTYPE = 0x1009,
  LOCALE_IOPTIONALCALENDAR = 0x100B,
};
enum TCalendarItem : uint32_t { CAL_IYEAROFFSETRANGE = 3, CAL_SERASTRING = 4 };

// Where the record's values come from: the locale calls of the system. Empty
// texts mean that the locale gives nothing.
class TLocaleSource {
 public:
  virtual ~TLocaleSource() = default;
  virtual uint32_t ThreadLocale() const = 0;  // 0 when not known
  virtual bool DbcsEnabled() const = 0;
  virtual bool MidEastEnabled() const = 0;
  virtual int AnsiCodePage() const = 0;
  virtual std::u16string GetLocaleInfo(uint32_t item) const = 0;
  // Calls found with each value of the item in turn until it answers false.
  virtual void EnumCalendarInfo(uint32_t item,
                                const std::function<bool(std::u16string_view)>& found) const = 0;
};

// The C library's data of a locale: "" for the user's environment, "C", or a
// name such as "de_DE.UTF-8". A locale that cannot be loaded gives nothing.
class TLibcLocaleSource : public TLocaleSource {
 public:
  explicit TLibcLocaleSource(const std::string& name);
  ~TLibcLocaleSource() override;
  TLibcLocaleSource(const TLibcLocaleSource&) = delete;
  TLibcLocaleSource& operator=(const TLibcLocaleSource&) = delete;

  bool Loaded() const { return locale_ != nullptr; }
  uint32_t ThreadLocale() const override;
  bool DbcsEnabled() const override;
  bool MidEastEnabled() const override;
  int AnsiCodePage() const override;
  std::u16string GetLocaleInfo(uint32_t item) const override;
  void EnumCalendarInfo(uint32_t item,
                        const std::function<bool(std::u16string_view)>& found) const override;

 private:
  std::u16string Langinfo(int item) const;
  std::string Language() const;  // "de", "ja", ...; empty for C
  std::string Territory() const;

  void* locale_ = nullptr;
  std::string name_;
};

// The language id of a locale name ("de_DE" -> 0x0407); 0 when unknown.
uint32_t LocaleIdOf(std::string_view language, std::string_view territory);
// A C library date or time format as a picture of the locale calls
// ("%d.%m.%Y" -> "dd.MM.yyyy").
std::u16string PictureOfStrftime(std::string_view format);

struct TLocaleDataW {
  uint32_t defaultLocaleId = 0;
  uint32_t primaryLanguage = 0;
  uint32_t subLanguage = 0;
  bool farEast = false;
  bool middleEast = false;
  std::u16string currencyString;
  uint8_t currencyFormat = 0;
  uint8_t negCurrFormat = 0;
  char16_t thousandSeparator = 0;
  char16_t decimalSeparator = 0;
  uint8_t currencyDecimals = 0;
  char16_t dateSeparator = 0;
  std::u16string shortDateFormat;
  std::u16string longDateFormat;
  char16_t timeSeparator = 0;
  std::u16string timeAMString;
  std::u16string timePMString;
  std::u16string shortTimeFormat;
  std::u16string longTimeFormat;
  std::array<std::u16string, 12> shortMonthNames;
  std::array<std::u16string, 12> longMonthNames;
  std::array<std::u16string, 7> shortDayNames;  // Sunday first
  std::array<std::u16string, 7> longDayNames;
  uint16_t twoDigitYearCenturyWindow = 0;
  char16_t listSeparator = 0;
  std::array<std::u16string, 7> eraNames;
  std::array<int32_t, 7> eraYearOffsets{};
};

std::u16string GetLocaleStrW(const TLocaleSource& source, uint32_t item,
                             std::u16string_view fallback);
char16_t GetLocaleCharW(const TLocaleSource& source, uint32_t item, char16_t fallback);
// Rewrites the year and era letters of a date format for the calendar types
// with eras (3, 4, 5); drops the era letters for Chinese, Japanese and Korean
// under any other calendar.
std::u16string TranslateDateFormatW(std::u16string_view format, int calendarType,
                                    uint32_t primaryLanguage);
// The short or long time format from the hour style, clock and marker
// position of the locale.
std::u16string TimeFormatW(const TLocaleSource& source, bool withSeconds);
// Fills record (already zeroed, with its two-digit-year window set) from
// source; the lead-byte set of the process is filled too when still empty on
// a far-east system.
void GetFormatSettingsW(TLocaleDataW& record, const TLocaleSource& source);

// The process's record, filled from the environment's locale on first use.
const TLocaleDataW& LocaleDataW();

}  // namespace zelvix::netdata
