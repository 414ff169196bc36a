/*
 * Builds a TLocaleDataW record of date, time, number and currency formats from the C library's
 * locale data. TLibcLocaleSource opens a POSIX locale and answers numbered item queries by reading
 * nl_langinfo_l values. It widens those values to UTF-16 and turns strftime formats into picture
 * strings through PictureOfStrftime. GetFormatSettingsW asks a TLocaleSource for each setting
 * through GetLocaleStrW, GetLocaleCharW and ToNumber, so an empty answer falls back to a fixed
 * English default. LocaleDataW fills one record from the environment's locale on its first call
 * and returns that same record afterwards.
 */
#include "netdata/wide/LocaleDataW.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <vector>

#include "netdata/wide/WideStrings.h"
#include "platform/text/Ansi.h"

namespace zelvix::netdata {

namespace {

// The names of the system's own 8-bit format settings, the fallback for a
// locale without names.
constexpr std::array<const char16_t*, 12> kLongMonths = {
    u"January", u"February", u"March",     u"April",   u"May",      u"June",
    u"July",    u"August",   u"September", u"October", u"November", u"December"};
constexpr std::array<const char16_t*, 12> kShortMonths = {
    u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun", u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
constexpr std::array<const char16_t*, 7> kLongDays = {
    u"Sunday", u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday"};
constexpr std::array<const char16_t*, 7> kShortDays = {u"Sun", u"Mon", u"Tue", u"Wed",
                                                       u"Thu", u"Fri", u"Sat"};

// Turns the stored void* back into the C library's locale handle.
locale_t Loc(void* locale) {
  return static_cast<locale_t>(locale);
}

// Parses an optional '-' followed by decimal digits. Empty text, a lone '-' or any other character
// gives fallback. Once value exceeds 100000000, another digit also gives fallback, which keeps the
// result at or below 1000000009, inside int. Example: "-12" gives -12, and "1e3" gives fallback.
int ToNumber(std::u16string_view text, int fallback) {
  if (text.empty()) return fallback;
  int value = 0;
  bool negative = false;
  size_t i = 0;
  if (text[0] == u'-') {
    negative = true;
    i = 1;
  }
  if (i >= text.size()) return fallback;
  for (; i < text.size(); ++i) {
    if (text[i] < u'0' || text[i] > u'9') return fallback;
    if (value > 100000000) return fallback;
    value = value * 10 + (text[i] - u'0');
  }
  return negative ? -value : value;
}

// The digits are ASCII, so widening byte by byte is exact.
std::u16string Number(int value) {
  std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

// The character between the first two conversions of a format ('/' in
// "%m/%d/%y"); 0 when there is none.
char16_t SeparatorOf(std::u16string_view picture) {
  // Letters, quotes and spaces are skipped, so "dd.MM.yyyy" gives '.'; a picture made only of
  // those gives 0.
  for (char16_t c : picture) {
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'\'' || c == u' ') continue;
    return c;
  }
  return 0;
}

// The time format with %T, %R and %r spelled out.
std::string ExpandTime(std::string format, const std::string& ampm) {
  // Searches again after each replacement until no %T, %R or %r is left. %r becomes the locale's
  // am/pm format, or "%I:%M:%S %p" when that is empty. Example: "%T" gives "%H:%M:%S".
  for (;;) {
    size_t at = format.find("%T");
    if (at != std::string::npos) {
      format.replace(at, 2, "%H:%M:%S");
      continue;
    }
    at = format.find("%R");
    if (at != std::string::npos) {
      format.replace(at, 2, "%H:%M");
      continue;
    }
    at = format.find("%r");
    if (at != std::string::npos) {
      format.replace(at, 2, ampm.empty() ? "%I:%M:%S %p" : ampm);
      continue;
    }
    return format;
  }
}

// One era by name, holding the earliest start year among all its entries.
struct Era {
  std::u16string name;
  int startYear = 0;
};

}  // namespace

// Looks up "language_territory" first, then the language alone with bit 10 set: "fa" gives 0x400 |
// 0x29 = 0x429. Anything else gives 0, which GetFormatSettingsW replaces with its default id.
uint32_t LocaleIdOf(std::string_view language, std::string_view territory) {
  static const std::map<std::string, uint32_t, std::less<>> kIds = {
      {"ar_SA", 0x0401}, {"zh_TW", 0x0404}, {"cs_CZ", 0x0405}, {"da_DK", 0x0406}, {"de_DE", 0x0407},
      {"el_GR", 0x0408}, {"en_US", 0x0409}, {"fi_FI", 0x040B}, {"fr_FR", 0x040C}, {"he_IL", 0x040D},
      {"hu_HU", 0x040E}, {"it_IT", 0x0410}, {"ja_JP", 0x0411}, {"ko_KR", 0x0412}, {"nl_NL", 0x0413},
      {"nb_NO", 0x0414}, {"pl_PL", 0x0415}, {"pt_BR", 0x0416}, {"ru_RU", 0x0419}, {"sv_SE", 0x041D},
      {"tr_TR", 0x041F}, {"zh_CN", 0x0804}, {"de_CH", 0x0807}, {"en_GB", 0x0809}, {"es_MX", 0x080A},
      {"fr_BE", 0x080C}, {"nl_BE", 0x0813}, {"pt_PT", 0x0816}, {"de_AT", 0x0C07}, {"en_AU", 0x0C09},
      {"es_ES", 0x0C0A}, {"fr_CA", 0x0C0C}, {"zh_HK", 0x0C04}, {"en_CA", 0x1009}, {"fr_CH", 0x100C},
      {"en_NZ", 0x1409}, {"en_IE", 0x1809}};
  static const std::map<std::string, uint32_t, std::less<>> kLanguages = {
      {"ar", 0x01}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06}, {"de", 0x07}, {"el", 0x08},
      {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C}, {"he", 0x0D}, {"hu", 0x0E},
      {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12}, {"nl", 0x13}, {"nb", 0x14}, {"pl", 0x15},
      {"pt", 0x16}, {"ru", 0x19}, {"sv", 0x1D}, {"tr", 0x1F}, {"fa", 0x29}, {"ur", 0x20}};
  const std::string key = std::string(language) + "_" + std::string(territory);
  if (auto found = kIds.find(key); found != kIds.end()) return found->second;
  if (auto found = kLanguages.find(language); found != kLanguages.end())
    return (1u << 10) | found->second;
  return 0;
}

// Converts a strftime format to picture letters: "%d.%m.%Y" gives "dd.MM.yyyy", and "%-d" gives
// "d". Conversions with no case below are dropped.
std::u16string PictureOfStrftime(std::string_view format) {
  std::u16string out;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%' || i + 1 >= format.size()) {
      // Literal text: the locale's own letters as UTF-8.
      size_t end = format.find('%', i);
      // Literal text runs up to the next '%', and a '%' that ends the format is taken as one
      // literal byte. i is set to the run's last byte because the loop adds one.
      if (end == std::string_view::npos || end == i) end = (end == i) ? i + 1 : format.size();
      out += platform::Utf8ToWide(format.substr(i, end - i));
      i = end - 1;
      continue;
    }
    char c = format[++i];
    bool padded = true;
    // '-' and '_' ask for no padding, while 'E' and 'O' are skipped and keep the padded form. A
    // flag at the very end is read as the conversion itself, which no case matches.
    if ((c == '-' || c == '_' || c == 'E' || c == 'O') && i + 1 < format.size()) {
      padded = c != '-' && c != '_';
      c = format[++i];
    }
    switch (c) {
      case 'd':
        out += padded ? u"dd" : u"d";
        break;
      case 'e':
        out += u"d";
        break;
      case 'm':
        out += padded ? u"MM" : u"M";
        break;
      case 'y':
        out += u"yy";
        break;
      case 'Y':
        out += u"yyyy";
        break;
      case 'C':
        out += u"gg";
        break;
      case 'b':
      case 'h':
        out += u"MMM";
        break;
      case 'B':
        out += u"MMMM";
        break;
      case 'a':
        out += u"ddd";
        break;
      case 'A':
        out += u"dddd";
        break;
      case 'H':
        out += padded ? u"HH" : u"H";
        break;
      case 'k':
        out += u"H";
        break;
      case 'I':
        out += padded ? u"hh" : u"h";
        break;
      case 'l':
        out += u"h";
        break;
      case 'M':
        out += u"mm";
        break;
      case 'S':
        out += u"ss";
        break;
      case 'p':
        out += u"tt";
        break;
      case 'D':
        out += u"MM/dd/yy";
        break;
      case 'F':
        out += u"yyyy-MM-dd";
        break;
      case 'T':
        out += u"HH:mm:ss";
        break;
      case 'R':
        out += u"HH:mm";
        break;
      case '%':
        out += u"%";
        break;
      default:
        break;
    }
  }
  return out;
}

// The name "" takes the locale from the environment. When newlocale fails, locale_ is null and
// every query below answers empty, so callers get their fallbacks.
TLibcLocaleSource::TLibcLocaleSource(const std::string& name) : name_(name) {
  locale_ = newlocale(LC_ALL_MASK, name.c_str(), locale_t(0));
}

TLibcLocaleSource::~TLibcLocaleSource() {
  if (locale_ != nullptr) freelocale(Loc(locale_));
}

std::u16string TLibcLocaleSource::Langinfo(int item) const {
  if (locale_ == nullptr) return {};
  // Values are bytes in the locale's codeset: the two ISO-8859 codesets listed go through
  // AnsiToWide, and any other through Utf8ToWide.
  const char* value = nl_langinfo_l(nl_item(item), Loc(locale_));
  if (value == nullptr) return {};
  const std::string_view codeset = nl_langinfo_l(CODESET, Loc(locale_));
  if (codeset == "ISO-8859-1" || codeset == "ISO-8859-15") return platform::AnsiToWide(value);
  return platform::Utf8ToWide(value);
}

std::string TLibcLocaleSource::Language() const {
  if (locale_ == nullptr) return {};
  // The LC_TIME locale name, such as "de_DE.UTF-8@euro", is cut at the first '_', '.' or '@',
  // which gives "de"; "C" and "POSIX" count as no language.
  std::string name = nl_langinfo_l(_NL_LOCALE_NAME(LC_TIME), Loc(locale_));
  const size_t end = name.find_first_of("_.@");
  name = name.substr(0, end);
  return name == "C" || name == "POSIX" ? std::string() : name;
}

std::string TLibcLocaleSource::Territory() const {
  if (locale_ == nullptr) return {};
  const std::string name = nl_langinfo_l(_NL_LOCALE_NAME(LC_TIME), Loc(locale_));
  const size_t start = name.find('_');
  if (start == std::string::npos) return {};
  // Takes the text between '_' and the next '.' or '@', or to the end: "de_DE.UTF-8" gives "DE". A
  // name without '_' gives the empty text.
  return name.substr(start + 1, name.find_first_of(".@", start) - start - 1);
}

uint32_t TLibcLocaleSource::ThreadLocale() const {
  return LocaleIdOf(Language(), Territory());
}

bool TLibcLocaleSource::DbcsEnabled() const {
  const std::string language = Language();
  return language == "ja" || language == "zh" || language == "ko";
}

bool TLibcLocaleSource::MidEastEnabled() const {
  const std::string language = Language();
  return language == "ar" || language == "he" || language == "fa" || language == "ur";
}

// Only ja, ko and zh get their own code pages, and zh is split by territory. Every other language,
// including none, gives 1252.
int TLibcLocaleSource::AnsiCodePage() const {
  const std::string language = Language();
  if (language == "ja") return 932;
  if (language == "ko") return 949;
  if (language == "zh") {
    const std::string territory = Territory();
    return territory == "TW" || territory == "HK" ? 950 : 936;
  }
  return 1252;
}

std::u16string TLibcLocaleSource::GetLocaleInfo(uint32_t item) const {
  if (locale_ == nullptr) return {};
  // Reads the first byte of a numeric langinfo item. CHAR_MAX or -1 marks the value as unset and
  // yields -1, which makes the item's answer empty.
  auto byteOf = [&](int langinfo) -> int {
    const char* value = nl_langinfo_l(nl_item(langinfo), Loc(locale_));
    if (value == nullptr || value[0] == CHAR_MAX || value[0] == -1) return -1;
    return static_cast<unsigned char>(value[0]);
  };
  const std::string ampm = nl_langinfo_l(T_FMT_AMPM, Loc(locale_));
  // The time format is expanded once here because several items inspect it.
  const std::string time = ExpandTime(nl_langinfo_l(T_FMT, Loc(locale_)), ampm);
  if (item >= LOCALE_SMONTHNAME1 && item < LOCALE_SMONTHNAME1 + 12)
    return Langinfo(MON_1 + int(item - LOCALE_SMONTHNAME1));
  if (item >= LOCALE_SABBREVMONTHNAME1 && item < LOCALE_SABBREVMONTHNAME1 + 12)
    return Langinfo(ABMON_1 + int(item - LOCALE_SABBREVMONTHNAME1));
  // Day 1 is Monday there, Sunday here.
  if (item >= LOCALE_SDAYNAME1 && item < LOCALE_SDAYNAME1 + 7)
    return Langinfo(DAY_1 + int(item - LOCALE_SDAYNAME1 + 1) % 7);
  // Example for both day ranges: offset 0 reads DAY_2, and offset 6 wraps to DAY_1.
  if (item >= LOCALE_SABBREVDAYNAME1 && item < LOCALE_SABBREVDAYNAME1 + 7)
    return Langinfo(ABDAY_1 + int(item - LOCALE_SABBREVDAYNAME1 + 1) % 7);
  switch (item) {
    case LOCALE_SCURRENCY:
      return Langinfo(__CURRENCY_SYMBOL);
    // Combines whether the symbol comes first with whether a space separates it: symbol first with
    // no space gives 0, and symbol after with a space gives 3.
    case LOCALE_ICURRENCY: {
      const int precedes = byteOf(__P_CS_PRECEDES);
      const int space = byteOf(__P_SEP_BY_SPACE);
      if (precedes < 0 || space < 0) return {};
      return Number((precedes ? 0 : 1) + (space ? 2 : 0));
    }
    case LOCALE_INEGCURR: {
      const int precedes = byteOf(__N_CS_PRECEDES);
      const int space = byteOf(__N_SEP_BY_SPACE);
      const int position = byteOf(__N_SIGN_POSN);
      if (precedes < 0 || space < 0 || position < 0 || position > 4) return {};
      // Indexed by symbol position, space and sign position 0 to 4. Example: symbol before, no
      // space, sign position 1 gives kFormats[1][0][1] = 1.
      static constexpr int kFormats[2][2][5] = {
          {{4, 5, 7, 6, 7}, {15, 8, 10, 13, 10}},  // symbol after the number
          {{0, 1, 3, 1, 2}, {14, 9, 11, 9, 12}},   // symbol before it
      };
      return Number(kFormats[precedes ? 1 : 0][space ? 1 : 0][position]);
    }
    case LOCALE_STHOUSAND:
      return Langinfo(THOUSEP);
    case LOCALE_SDECIMAL:
      return Langinfo(RADIXCHAR);
    case LOCALE_ICURRDIGITS: {
      const int digits = byteOf(__FRAC_DIGITS);
      return digits < 0 ? std::u16string() : Number(digits);
    }
    case LOCALE_SDATE: {
      // The separator comes from the short-date picture, not from a langinfo item: "%d.%m.%Y"
      // gives '.'.
      const char16_t separator = SeparatorOf(PictureOfStrftime(nl_langinfo_l(D_FMT, Loc(locale_))));
      return separator == 0 ? std::u16string() : std::u16string(1, separator);
    }
    case LOCALE_SSHORTDATE:
      return PictureOfStrftime(nl_langinfo_l(D_FMT, Loc(locale_)));
    case LOCALE_STIME: {
      const char16_t separator = SeparatorOf(PictureOfStrftime(time));
      return separator == 0 ? std::u16string() : std::u16string(1, separator);
    }
    case LOCALE_S1159:
      return Langinfo(AM_STR);
    case LOCALE_S2359:
      return Langinfo(PM_STR);
    // "1" when the time format holds %H, %k or %-H.
    case LOCALE_ITIME:
      return time.find("%H") != std::string::npos || time.find("%k") != std::string::npos ||
                     time.find("%-H") != std::string::npos
                 ? u"1"
                 : u"0";
    // "1" when the time format holds a padded hour, %H or %I.
    case LOCALE_ITLZERO:
      return time.find("%H") != std::string::npos || time.find("%I") != std::string::npos ? u"1"
                                                                                          : u"0";
    case LOCALE_ITIMEMARKPOSN: {
      // With no am/pm format, "%r" expands to "%I:%M:%S %p". The answer is "1" only when %p comes
      // before the first hour letter found after the first '%', as in "%p %I:%M:%S".
      const std::string clock = ExpandTime(ampm.empty() ? "%r" : ampm, ampm);
      const size_t marker = clock.find("%p");
      const size_t hour = clock.find_first_of("IlHk", clock.find('%'));
      return marker != std::string::npos && marker < hour ? u"1" : u"0";
    }
    case LOCALE_ICALENDARTYPE:
      return u"1";
    case LOCALE_IOPTIONALCALENDAR: {
      bool any = false;
      // The callback records that an era exists and returns false, so the walk stops at the first
      // name; the answer is "3" when at least one era exists and empty otherwise.
      EnumCalendarInfo(CAL_SERASTRING, [&](std::u16string_view) { return !(any = true); });
      return any ? u"3" : std::u16string();
    }
    default:
      return {};
  }
}

void TLibcLocaleSource::EnumCalendarInfo(
    uint32_t item, const std::function<bool(std::u16string_view)>& found) const {
  if (locale_ == nullptr) return;
  // The entry count comes back in place of a string pointer and is read as an integer.
  const auto count = static_cast<uint32_t>(
      reinterpret_cast<uintptr_t>(nl_langinfo_l(_NL_TIME_ERA_NUM_ENTRIES, Loc(locale_))));
  const char* entry = nl_langinfo_l(ERA, Loc(locale_));
  // Entries are "direction:offset:start:end:name:format", newest first; one
  // era may take several. Eras that start before year 2 are the plain
  // calendar's, not eras.
  std::vector<Era> eras;
  // Entries lie one after another, each ended by a NUL. At most 64 are read, and an empty entry
  // stops the walk.
  for (uint32_t i = 0; i < count && i < 64 && entry != nullptr && *entry != 0; ++i) {
    const std::string_view text = entry;
    entry += text.size() + 1;
    std::vector<std::string_view> fields;
    size_t start = 0;
    // Only the first five fields are split off: the name is field 4, and the year is the text of
    // field 2 before its first '/'.
    while (fields.size() < 5) {
      const size_t colon = text.find(':', start);
      if (colon == std::string_view::npos) break;
      fields.push_back(text.substr(start, colon - start));
      start = colon + 1;
    }
    // Entries with fewer than five fields are skipped.
    if (fields.size() < 5) continue;
    const int year = ToNumber(platform::Utf8ToWide(fields[2].substr(0, fields[2].find('/'))), 0);
    const std::u16string name = platform::Utf8ToWide(fields[4]);
    if (year < 2) continue;
    auto same =
        std::find_if(eras.begin(), eras.end(), [&](const Era& e) { return e.name == name; });
    // Entries with the same name collapse into one era that keeps the smallest start year.
    if (same == eras.end()) {
      eras.push_back({name, year});
    } else {
      same->startYear = std::min(same->startYear, year);
    }
  }
  // Eras are reported oldest first, whatever order the entries had.
  std::sort(eras.begin(), eras.end(),
            [](const Era& a, const Era& b) { return a.startYear < b.startYear; });
  for (const Era& era : eras) {
    const std::u16string value = item == CAL_SERASTRING ? era.name : Number(era.startYear);
    // Only CAL_SERASTRING, which gives names, and CAL_IYEAROFFSETRANGE, which gives start years,
    // are answered. Any other item reports nothing, and a false return from found stops the walk.
    if (item != CAL_SERASTRING && item != CAL_IYEAROFFSETRANGE) return;
    if (!found(value)) return;
  }
}

// An empty answer, including one from a locale that failed to open, gives fallback.
std::u16string GetLocaleStrW(const TLocaleSource& source, uint32_t item,
                             std::u16string_view fallback) {
  std::u16string value = source.GetLocaleInfo(item);
  return value.empty() ? std::u16string(fallback) : value;
}

// Only the first UTF-16 unit of a non-empty answer is used; an empty answer gives fallback.
char16_t GetLocaleCharW(const TLocaleSource& source, uint32_t item, char16_t fallback) {
  const std::u16string value = source.GetLocaleInfo(item);
  return value.empty() ? fallback : value.front();
}

// Letters match case-insensitively. For calendar types 3 to 5 the era and year letters are
// rewritten: "yyyy/MM/dd" gives "eeee/MM/dd", and "gg" gives "ggg". Otherwise, for primary
// languages 0x04, 0x11 and 0x12, every 'g' or 'G' is removed, and for any other language the
// format is returned unchanged.
std::u16string TranslateDateFormatW(std::u16string_view format, int calendarType,
                                    uint32_t primaryLanguage) {
  auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
  auto startsWith = [&](size_t at, std::u16string_view what) {
    if (at + what.size() > format.size()) return false;
    for (size_t k = 0; k < what.size(); ++k)
      if (lower(format[at + k]) != what[k]) return false;
    return true;
  };
  std::u16string out;
  if (calendarType >= 3 && calendarType <= 5) {
    size_t i = 0;
    while (i < format.size()) {
      if (startsWith(i, u"gg")) {
        out += u"ggg";
        i += 2;
      } else if (startsWith(i, u"yyyy")) {
        out += u"eeee";
        i += 4;
      } else if (startsWith(i, u"yy")) {
        out += u"ee";
        i += 2;
      } else if (lower(format[i]) == u'y') {
        out += u"e";
        i += 1;
      } else {
        out += format[i++];
      }
    }
    return out;
  }
  if (primaryLanguage == 0x04 || primaryLanguage == 0x11 || primaryLanguage == 0x12) {
    for (char16_t c : format)
      if (c != u'g' && c != u'G') out += c;
    return out;
  }
  return std::u16string(format);
}

// ITLZERO non-zero gives "hh". ITIME 0 adds the AMPM marker, placed before or after by
// ITIMEMARKPOSN. Example: all three at 0, with seconds, gives "h:mm:ss AMPM".
std::u16string TimeFormatW(const TLocaleSource& source, bool withSeconds) {
  const std::u16string hour = ToNumber(source.GetLocaleInfo(LOCALE_ITLZERO), 0) != 0 ? u"hh" : u"h";
  std::u16string prefix;
  std::u16string suffix;
  if (ToNumber(source.GetLocaleInfo(LOCALE_ITIME), 0) == 0) {
    if (ToNumber(source.GetLocaleInfo(LOCALE_ITIMEMARKPOSN), 0) != 0) {
      prefix = u"AMPM ";
    } else {
      suffix = u" AMPM";
    }
  }
  return prefix + hour + (withSeconds ? u":mm:ss" : u":mm") + suffix;
}

void GetFormatSettingsW(TLocaleDataW& record, const TLocaleSource& source) {
  // The system locale: ids, flags, lead bytes.
  const uint32_t id = source.ThreadLocale();
  // With no id, 1033 is used. The low 10 bits give the primary language and the next 6 the
  // sub-language, so id 0x0809 gives 9 and 2. An id whose low 16 bits are all zero gets 9 and 1.
  record.defaultLocaleId = id != 0 ? id : 1033;
  if ((record.defaultLocaleId & 0xFFFF) != 0) {
    record.primaryLanguage = record.defaultLocaleId & 0x3FF;
    record.subLanguage = (record.defaultLocaleId >> 10) & 0x3F;
  } else {
    record.primaryLanguage = 9;
    record.subLanguage = 1;
  }
  record.farEast = source.DbcsEnabled();
  record.middleEast = source.MidEastEnabled();
  // Lead bytes are installed only when AnsiLeadBytesEmpty() is true, so an existing table is kept.
  if (record.farEast && AnsiLeadBytesEmpty())
    SetAnsiLeadBytes(CodePageLeadBytes(source.AnsiCodePage()));

  for (int m = 0; m < 12; ++m) {
    record.shortMonthNames[m] =
        GetLocaleStrW(source, LOCALE_SABBREVMONTHNAME1 + m, kShortMonths[m]);
    record.longMonthNames[m] = GetLocaleStrW(source, LOCALE_SMONTHNAME1 + m, kLongMonths[m]);
  }
  for (int d = 0; d < 7; ++d) {
    // Sunday first: item 7, then 1 to 6.
    const uint32_t offset = d == 0 ? 6 : d - 1;
    record.shortDayNames[d] = GetLocaleStrW(source, LOCALE_SABBREVDAYNAME1 + offset, kShortDays[d]);
    record.longDayNames[d] = GetLocaleStrW(source, LOCALE_SDAYNAME1 + offset, kLongDays[d]);
  }

  if (record.farEast) {
    // The optional-calendar answer is read as a number and is 1 when empty; only 3 to 5 read era
    // names and years.
    const int calendar = ToNumber(source.GetLocaleInfo(LOCALE_IOPTIONALCALENDAR), 1);
    // -1 marks a free offset slot for the fill below.
    record.eraYearOffsets.fill(-1);
    if (calendar >= 3 && calendar <= 5) {
      // Each name goes into the first empty slot. The callback returns false once the last slot is
      // filled, which stops the walk, so any further eras are dropped.
      source.EnumCalendarInfo(CAL_SERASTRING, [&](std::u16string_view name) {
        for (auto& slot : record.eraNames) {
          if (slot.empty()) {
            slot = name;
            break;
          }
        }
        return record.eraNames.back().empty();
      });
      // Each start year goes into the first slot still at -1. The callback always continues, and
      // years beyond the last slot find no free slot and are ignored.
      source.EnumCalendarInfo(CAL_IYEAROFFSETRANGE, [&](std::u16string_view value) {
        for (auto& slot : record.eraYearOffsets) {
          if (slot == -1) {
            slot = ToNumber(value, 0);
            break;
          }
        }
        return true;
      });
    }
  } else {
    record.eraYearOffsets.fill(-1);
  }

  record.currencyString = GetLocaleStrW(source, LOCALE_SCURRENCY, u"");
  // Numeric items that come back empty become 0, and the cast to uint8_t keeps the low byte.
  record.currencyFormat = uint8_t(ToNumber(source.GetLocaleInfo(LOCALE_ICURRENCY), 0));
  record.negCurrFormat = uint8_t(ToNumber(source.GetLocaleInfo(LOCALE_INEGCURR), 0));
  record.thousandSeparator = GetLocaleCharW(source, LOCALE_STHOUSAND, u',');
  record.decimalSeparator = GetLocaleCharW(source, LOCALE_SDECIMAL, u'.');
  record.currencyDecimals = uint8_t(ToNumber(source.GetLocaleInfo(LOCALE_ICURRDIGITS), 0));
  record.dateSeparator = GetLocaleCharW(source, LOCALE_SDATE, u'/');
  // With TLibcLocaleSource this item is "1" whether or not the locale opened, so
  // TranslateDateFormatW only removes 'g' letters, and does so only for the languages it lists.
  const int calendarType = ToNumber(source.GetLocaleInfo(LOCALE_ICALENDARTYPE), 1);
  record.shortDateFormat = TranslateDateFormatW(GetLocaleStrW(source, LOCALE_SSHORTDATE, u"m/d/yy"),
                                                calendarType, record.primaryLanguage);
  // TLibcLocaleSource::GetLocaleInfo has no case for LOCALE_SLONGDATE, so with that source the
  // long date always takes this fallback.
  record.longDateFormat =
      TranslateDateFormatW(GetLocaleStrW(source, LOCALE_SLONGDATE, u"mmmm d, yyyy"), calendarType,
                           record.primaryLanguage);
  record.timeSeparator = GetLocaleCharW(source, LOCALE_STIME, u':');
  record.timeAMString = GetLocaleStrW(source, LOCALE_S1159, u"am");
  record.timePMString = GetLocaleStrW(source, LOCALE_S2359, u"pm");
  // Both time formats come from TimeFormatW and differ only in their seconds.
  record.shortTimeFormat = TimeFormatW(source, false);
  record.longTimeFormat = TimeFormatW(source, true);
  // LOCALE_SLIST also has no case in TLibcLocaleSource::GetLocaleInfo, so with that source the
  // list separator is always ','.
  record.listSeparator = GetLocaleCharW(source, LOCALE_SLIST, u',');
}

const TLocaleDataW& LocaleDataW() {
  // The record is built once, on the first call, by a thread-safe static initializer. The
  // TLibcLocaleSource opened from the environment lives only for that call, so later locale
  // changes do not reach the record.
  static const TLocaleDataW record = [] {
    TLocaleDataW made;
    // twoDigitYearCenturyWindow is set here because GetFormatSettingsW never writes it.
    made.twoDigitYearCenturyWindow = 50;
    GetFormatSettingsW(made, TLibcLocaleSource(""));
    return made;
  }();
  return record;
}

}  // namespace zelvix::netdata
