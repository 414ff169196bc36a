#include "platform/time/TimeZoneInfo.h"

#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/time/Clock.h"
#include "platform/time/DateTime.h"

namespace zelvix::platform {
namespace {

constexpr const char* kDefaultZoneDir = "/usr/share/zoneinfo";
constexpr const char* kLocalTimeFile = "/etc/localtime";
// Zone files are a few kilobytes; anything far larger is not one.
constexpr std::streamsize kMaxZoneFileBytes = 1 << 20;
constexpr size_t kTzifHeaderBytes = 44;
// A zone abbreviation longer than this is not one (the C library's own limit
// is far lower); it keeps a garbage TZ from being taken as a name.
constexpr size_t kMaxAbbreviation = 64;
// Offsets lie within a day; rule times may reach a week either way (the tz
// extension of POSIX) so that a transition can name the next or previous day.
constexpr int kMaxOffsetHours = 24;
constexpr int kMaxRuleHours = 167;
constexpr int kSecondsPerDay = 86400;
// Where a zone has daylight time but no rule, the C library applies the
// United States rule, and so do we.
constexpr std::string_view kDefaultRule = "M3.2.0,M11.1.0";
constexpr int kDefaultTransitionSeconds = 2 * 3600;
constexpr char16_t kUtcName[] = u"UTC";

// A cursor over the rule text: every read checks what remains.
class RuleReader {
 public:
  explicit RuleReader(std::string_view text) : text_(text) {}

  bool AtEnd() const { return pos_ >= text_.size(); }
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
  bool Accept(char c) {
    if (Peek() != c || AtEnd()) return false;
    ++pos_;
    return true;
  }

  // An abbreviation: three or more letters, or anything of letters, digits,
  // '+' and '-' between '<' and '>'.
  std::optional<std::string> Name() {
    std::string name;
    if (Accept('<')) {
      while (!AtEnd() && Peek() != '>') {
        const char c = Peek();
        if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-') return std::nullopt;
        name += c;
        ++pos_;
        if (name.size() > kMaxAbbreviation) return std::nullopt;
      }
      if (!Accept('>') || name.empty()) return std::nullopt;
      return name;
    }
    while (IsAlpha(Peek())) {
      name += Peek();
      ++pos_;
      if (name.size() > kMaxAbbreviation) return std::nullopt;
    }
    if (name.size() < 3) return std::nullopt;
    return name;
  }

  // [+-]hh[:mm[:ss]] in seconds, hours up to maxHours.
  std::optional<int> Time(int maxHours) {
    int sign = 1;
    if (Accept('-')) {
      sign = -1;
    } else {
      Accept('+');
    }
    const auto hours = Number(3, maxHours);
    if (!hours) return std::nullopt;
    int seconds = *hours * 3600;
    if (Accept(':')) {
      const auto minutes = Number(2, 59);
      if (!minutes) return std::nullopt;
      seconds += *minutes * 60;
      if (Accept(':')) {
        const auto secs = Number(2, 59);
        if (!secs) return std::nullopt;
        seconds += *secs;
      }
    }
    return sign * seconds;
  }

  // At most maxDigits digits, at least one, with a value up to maxValue.
  std::optional<int> Number(int maxDigits, int maxValue) {
    int value = 0;
    int digits = 0;
    while (IsDigit(Peek())) {
      if (++digits > maxDigits) return std::nullopt;
      value = value * 10 + (Peek() - '0');
      ++pos_;
    }
    if (digits == 0 || value > maxValue) return std::nullopt;
    return value;
  }

 private:
  static bool IsAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

  std::string_view text_;
  size_t pos_ = 0;
};

enum class DateForm { Julian, ZeroBased, MonthWeekDay };

struct RuleDate {
  DateForm form = DateForm::MonthWeekDay;
  int day = 0;  // Jn: 1..365, n: 0..365
  int month = 0, week = 0, weekday = 0;
  int seconds = kDefaultTransitionSeconds;
};

std::optional<RuleDate> ReadRuleDate(RuleReader& reader) {
  RuleDate date;
  if (reader.Accept('J')) {
    const auto day = reader.Number(3, 365);
    if (!day || *day < 1) return std::nullopt;
    date.form = DateForm::Julian;
    date.day = *day;
  } else if (reader.Accept('M')) {
    const auto month = reader.Number(2, 12);
    if (!month || *month < 1 || !reader.Accept('.')) return std::nullopt;
    const auto week = reader.Number(1, 5);
    if (!week || *week < 1 || !reader.Accept('.')) return std::nullopt;
    const auto weekday = reader.Number(1, 6);
    if (!weekday) return std::nullopt;
    date.month = *month;
    date.week = *week;
    date.weekday = *weekday;
  } else {
    const auto day = reader.Number(3, 365);
    if (!day) return std::nullopt;
    date.form = DateForm::ZeroBased;
    date.day = *day;
  }
  if (reader.Accept('/')) {
    const auto time = reader.Time(kMaxRuleHours);
    if (!time) return std::nullopt;
    date.seconds = *time;
  }
  return date;
}

int64_t DayNumber(int year, int month, int day) {
  return static_cast<int64_t>(EncodeDate(year, month, day));
}

// The day of the month of the week-of-month rule in the year: the week's
// weekday, the fifth week meaning the last.
int MonthWeekDay(int year, int month, int week, int weekday) {
  const int firstWeekday = DayOfWeek(static_cast<double>(DayNumber(year, month, 1))) - 1;
  int day = 1 + (weekday - firstWeekday + 7) % 7 + (week - 1) * 7;
  const int last = DaysInMonth(year, month);
  while (day > last)
    day -= 7;
  return day;
}

SYSTEMTIME ToSystemTime(const RuleDate& date, int year) {
  SYSTEMTIME result;
  if (date.form == DateForm::MonthWeekDay && date.seconds >= 0 && date.seconds <= kSecondsPerDay) {
    result.wMonth = static_cast<uint16_t>(date.month);
    result.wDayOfWeek = static_cast<uint16_t>(date.weekday);
    result.wDay = static_cast<uint16_t>(date.week);
    if (date.seconds == kSecondsPerDay) {
      // The end of the rule's day (Chile's first Saturday of April at 24:00)
      // has no time of day; its last millisecond stands for it, as the
      // system's own zone records have it, and keeps the change yearly.
      result.wHour = 23;
      result.wMinute = 59;
      result.wSecond = 59;
      result.wMilliseconds = 999;
      return result;
    }
    result.wHour = static_cast<uint16_t>(date.seconds / 3600);
    result.wMinute = static_cast<uint16_t>(date.seconds / 60 % 60);
    result.wSecond = static_cast<uint16_t>(date.seconds % 60);
    return result;
  }
  // No yearly rule can say this: give the moment it names in this year.
  int64_t day = 0;
  switch (date.form) {
    case DateForm::Julian: {
      // Jn never counts 29 February.
      int month = 1, rest = date.day;
      while (rest > DaysInMonth(2001, month))
        rest -= DaysInMonth(2001, month++);
      day = DayNumber(year, month, rest);
      break;
    }
    case DateForm::ZeroBased:
      day = DayNumber(year, 1, 1) + date.day;
      break;
    case DateForm::MonthWeekDay:
      day = DayNumber(year, date.month, MonthWeekDay(year, date.month, date.week, date.weekday));
      break;
  }
  const int64_t seconds = day * kSecondsPerDay + date.seconds;
  const int64_t dayNumber =
      seconds >= 0 ? seconds / kSecondsPerDay : -((-seconds + kSecondsPerDay - 1) / kSecondsPerDay);
  const int64_t secondOfDay = seconds - dayNumber * kSecondsPerDay;
  int y = 0, m = 0, d = 0;
  DecodeDate(static_cast<double>(dayNumber), y, m, d);
  result.wYear = static_cast<uint16_t>(y);
  result.wMonth = static_cast<uint16_t>(m);
  result.wDay = static_cast<uint16_t>(d);
  result.wDayOfWeek = static_cast<uint16_t>(DayOfWeek(static_cast<double>(dayNumber)) - 1);
  result.wHour = static_cast<uint16_t>(secondOfDay / 3600);
  result.wMinute = static_cast<uint16_t>(secondOfDay / 60 % 60);
  result.wSecond = static_cast<uint16_t>(secondOfDay % 60);
  return result;
}

std::u16string Widen(const std::string& ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}

uint32_t ReadBigEndian32(std::string_view data, size_t at) {
  return (static_cast<uint32_t>(static_cast<unsigned char>(data[at])) << 24) |
         (static_cast<uint32_t>(static_cast<unsigned char>(data[at + 1])) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(data[at + 2])) << 8) |
         static_cast<uint32_t>(static_cast<unsigned char>(data[at + 3]));
}

// Bytes of the data block that follows a TZif header at `at`, for transition
// times of timeBytes each; none when the header is missing or cut off.
std::optional<uint64_t> TzifBlockBytes(std::string_view data, size_t at, uint64_t timeBytes) {
  if (data.size() < at + kTzifHeaderBytes || data.substr(at, 4) != "TZif") return std::nullopt;
  const uint64_t isutcnt = ReadBigEndian32(data, at + 20);
  const uint64_t isstdcnt = ReadBigEndian32(data, at + 24);
  const uint64_t leapcnt = ReadBigEndian32(data, at + 28);
  const uint64_t timecnt = ReadBigEndian32(data, at + 32);
  const uint64_t typecnt = ReadBigEndian32(data, at + 36);
  const uint64_t charcnt = ReadBigEndian32(data, at + 40);
  return timecnt * (timeBytes + 1) + typecnt * 6 + charcnt + leapcnt * (timeBytes + 4) + isstdcnt +
         isutcnt;
}

std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return std::nullopt;
  // Sized from the file: the zone is read on every call, and most of the
  // time went into clearing a buffer for the largest file there could be.
  const std::streamoff size = file.tellg();
  if (size <= 0 || size > kMaxZoneFileBytes) return std::nullopt;
  file.seekg(0);
  std::string data(static_cast<size_t>(size), '\0');
  file.read(data.data(), size);
  if (file.gcount() != size) return std::nullopt;
  return data;
}

// The zone file that TZ names, as the C library finds it.
std::optional<std::string> ZoneFilePath() {
  const char* tz = std::getenv("TZ");
  if (tz == nullptr) return std::string(kLocalTimeFile);
  std::string name = tz;
  if (!name.empty() && name[0] == ':') name.erase(0, 1);
  if (name.empty()) return std::nullopt;
  if (name[0] == '/') return name;
  const char* dir = std::getenv("TZDIR");
  return std::string(dir != nullptr && *dir != '\0' ? dir : kDefaultZoneDir) + "/" + name;
}

// Where the zone in force is described: whether TZ names a zone file that
// can be read, and the POSIX rule: that file's last line, else TZ itself.
struct ZoneSource {
  bool zoneFileRead = false;
  std::optional<std::string> rule;
};

ZoneSource CurrentZoneSource() {
  ZoneSource source;
  if (const auto path = ZoneFilePath()) {
    if (const auto data = ReadFile(*path)) {
      source.zoneFileRead = true;
      source.rule = TzifFooter(*data);
      return source;
    }
  }
  const char* tz = std::getenv("TZ");
  if (tz != nullptr && tz[0] != ':') source.rule = tz;
  return source;
}

TIME_ZONE_INFORMATION UtcZone() {
  TIME_ZONE_INFORMATION info;
  SetZoneName(info.StandardName, kUtcName);
  SetZoneName(info.DaylightName, kUtcName);
  return info;
}

// A zone file without a rule: the fixed offset and name in force now.
TIME_ZONE_INFORMATION ZoneOfTheMoment(time_t now) {
  tm local{};
  if (!LocalTimeOf(now, local)) return UtcZone();
  TIME_ZONE_INFORMATION info;
  info.Bias = static_cast<int32_t>(-local.tm_gmtoff / 60);
  const std::u16string name = Widen(local.tm_zone != nullptr ? local.tm_zone : "");
  SetZoneName(info.StandardName, name);
  SetZoneName(info.DaylightName, name);
  return info;
}

}  // namespace

void SetZoneName(TZoneName& field, std::u16string_view name) {
  field.fill(u'\0');
  const size_t length = std::min(name.size(), kZoneNameLength - 1);
  std::copy(name.begin(), name.begin() + static_cast<ptrdiff_t>(length), field.begin());
}

std::u16string ZoneNameText(const TZoneName& field) {
  size_t length = 0;
  while (length < field.size() && field[length] != u'\0')
    ++length;
  return std::u16string(field.data(), length);
}

std::optional<TIME_ZONE_INFORMATION> TimeZoneFromPosixRule(std::string_view rule, int year) {
  RuleReader reader(rule);
  const auto standardName = reader.Name();
  if (!standardName) return std::nullopt;
  const auto standardOffset = reader.Time(kMaxOffsetHours);
  if (!standardOffset) return std::nullopt;

  TIME_ZONE_INFORMATION info;
  info.Bias = *standardOffset / 60;
  SetZoneName(info.StandardName, Widen(*standardName));
  if (reader.AtEnd()) {
    // The C library names daylight time like standard time in such a zone.
    SetZoneName(info.DaylightName, Widen(*standardName));
    return info;
  }

  const auto daylightName = reader.Name();
  if (!daylightName) return std::nullopt;
  int daylightOffset = *standardOffset - 3600;
  if (!reader.AtEnd() && reader.Peek() != ',') {
    const auto offset = reader.Time(kMaxOffsetHours);
    if (!offset) return std::nullopt;
    daylightOffset = *offset;
  }

  std::optional<RuleDate> start, end;
  if (reader.AtEnd()) {
    RuleReader fallback(kDefaultRule);
    start = ReadRuleDate(fallback);
    fallback.Accept(',');
    end = ReadRuleDate(fallback);
  } else {
    if (!reader.Accept(',')) return std::nullopt;
    start = ReadRuleDate(reader);
    if (!start || !reader.Accept(',')) return std::nullopt;
    end = ReadRuleDate(reader);
    if (!end || !reader.AtEnd()) return std::nullopt;
  }
  if (year < 1 || year > 9999) return std::nullopt;
  // A rule may put its "daylight" time behind its standard time, as the tz
  // data does for Irish winter time ("IST-1GMT0,M10.5.0,M3.5.0/1"). Our record
  // always has daylight time ahead, so such a rule is read the other way round:
  // the time behind is standard, its start is the record's standard date, and
  // the names follow. Both forms give a change at the local time in force
  // before it, so the times of day carry over as they are.
  const bool savingIsNegative = daylightOffset > *standardOffset;
  if (savingIsNegative) {
    info.Bias = daylightOffset / 60;
    SetZoneName(info.StandardName, Widen(*daylightName));
    SetZoneName(info.DaylightName, Widen(*standardName));
    info.DaylightBias = (*standardOffset - daylightOffset) / 60;
    info.StandardDate = ToSystemTime(*start, year);
    info.DaylightDate = ToSystemTime(*end, year);
  } else {
    SetZoneName(info.DaylightName, Widen(*daylightName));
    info.DaylightBias = (daylightOffset - *standardOffset) / 60;
    info.DaylightDate = ToSystemTime(*start, year);
    info.StandardDate = ToSystemTime(*end, year);
  }
  // A change that its time of day moves out of the years 1 to 9999 has no
  // date; without it the record would read as a zone without daylight time.
  if (info.DaylightDate.wMonth == 0 || info.StandardDate.wMonth == 0) return std::nullopt;
  return info;
}

std::optional<std::string> TzifFooter(std::string_view data) {
  const auto firstBlock = TzifBlockBytes(data, 0, 4);
  if (!firstBlock || data[4] < '2') return std::nullopt;
  const uint64_t secondHeader = kTzifHeaderBytes + *firstBlock;
  if (secondHeader > data.size()) return std::nullopt;
  const auto secondBlock = TzifBlockBytes(data, static_cast<size_t>(secondHeader), 8);
  if (!secondBlock) return std::nullopt;
  const uint64_t footer = secondHeader + kTzifHeaderBytes + *secondBlock;
  if (footer >= data.size() || data[static_cast<size_t>(footer)] != '\n') return std::nullopt;
  const size_t start = static_cast<size_t>(footer) + 1;
  const size_t end = data.find('\n', start);
  if (end == std::string_view::npos || end == start) return std::nullopt;
  return std::string(data.substr(start, end - start));
}

uint32_t GetTimeZoneInformation(TIME_ZONE_INFORMATION& info) {
  const int64_t nowMs = UnixMillisecondsNow();
  const time_t now = static_cast<time_t>(nowMs / 1000);
  tm local{};
  const bool haveLocal = LocalTimeOf(now, local);
  const int year = haveLocal ? local.tm_year + 1900 : 1970;

  const ZoneSource source = CurrentZoneSource();
  std::optional<TIME_ZONE_INFORMATION> zone;
  if (source.rule) zone = TimeZoneFromPosixRule(*source.rule, year);
  if (!zone) {
    // A zone file without a rule still has the offset of the moment; a TZ
    // that is neither a file nor a rule is UTC, as the C library takes it.
    zone = source.zoneFileRead ? ZoneOfTheMoment(now) : UtcZone();
  }
  info = *zone;
  if (!haveLocal) return info.StandardDate.wMonth == 0 ? kTimeZoneIdUnknown : kTimeZoneIdStandard;
  // The zone file lists the changes of the years before its closing rule
  // (Morocco's Ramadan, a country that changed its offset this year), and
  // those hold now where they differ from the rule: the bias of the moment
  // is the C library's.
  const int32_t nowBias = static_cast<int32_t>(-local.tm_gmtoff / 60);
  if (info.StandardDate.wMonth == 0) {
    info.Bias = nowBias - info.StandardBias;
    return kTimeZoneIdUnknown;
  }
  if (nowBias == info.Bias + info.StandardBias) return kTimeZoneIdStandard;
  // Daylight time is the record's time ahead of standard time. The C
  // library's daylight flag cannot say so: for a rule read the other way round
  // it marks winter, so the offset of the moment decides.
  if (nowBias == info.Bias + info.DaylightBias) return kTimeZoneIdDaylight;
  // An offset that the rule does not know: the record is moved to it, in
  // the state that the C library gives the moment.
  if (local.tm_isdst > 0) {
    info.Bias = nowBias - info.DaylightBias;
    return kTimeZoneIdDaylight;
  }
  info.Bias = nowBias - info.StandardBias;
  return kTimeZoneIdStandard;
}

}  // namespace zelvix::platform
