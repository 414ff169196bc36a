#include "common/time/DateUtils.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include "common/time/TimeZones.h"
#include "platform/text/Ansi.h"
#include "platform/time/DateTime.h"

namespace zelvix::common {
namespace {

using platform::FormatSettings;
using platform::SYSTEMTIME;

constexpr double kMinutesPerDay = 1440;
constexpr double kMsPerDay = 86400000;
// A digit run longer than this is no date field; its value saturates to one
// that every range check refuses, so long runs cannot overflow.
constexpr size_t kMaxSignificantDigits = 9;
constexpr int kTooLarge = INT_MAX;
// Fixed widths of numeric fields whose letters touch the next field.
constexpr size_t kFixedWidth = 2;
constexpr size_t kMillisecondWidth = 3;
constexpr int kTwoDigitYearPivot = 50;

constexpr int kNotGiven = -1;

struct ReadFields {
  int day = kNotGiven, month = kNotGiven, year = kNotGiven;
  int hour = kNotGiven, minute = kNotGiven, second = kNotGiven, millisecond = kNotGiven;
  int weekday = kNotGiven;
};

struct Parsed {
  ReadFields fields;
  std::string format;  // expanded, upper-cased
  bool dateValid = false;
  TDateTime value = 0;
};

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsWordChar(char c) {
  return IsDigit(c) || IsLetter(c);
}
char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}
bool IsQuote(char c) {
  return c == '"' || c == '\'';
}

bool StartsWith(std::string_view text, size_t at, std::string_view prefix) {
  return text.size() - at >= prefix.size() && text.substr(at, prefix.size()) == prefix;
}

// Leading digits as a number; runs with more significant digits than any
// field can hold give kTooLarge.
int DigitsValue(std::string_view chars) {
  size_t i = 0;
  while (i < chars.size() && chars[i] == '0')
    ++i;
  int64_t value = 0;
  size_t significant = 0;
  for (; i < chars.size() && IsDigit(chars[i]); ++i) {
    if (++significant > kMaxSignificantDigits) return kTooLarge;
    value = value * 10 + (chars[i] - '0');
  }
  return static_cast<int>(value);
}

// The length of the quoted literal that starts at `at`, its quotes included
// (an unclosed one runs to the end); 0 when no quote starts there.
size_t QuotedLength(std::string_view format, size_t at) {
  if (!IsQuote(format[at])) return 0;
  const size_t close = format.find(format[at], at + 1);
  return (close == std::string_view::npos ? format.size() : close + 1) - at;
}

// The format letters "c", "ddddd", "dddddd", "t" and "tt" stand for the formats
// of the format record; only lower-case letters are expanded.
std::string ExpandFormat(std::string_view format) {
  const auto& fs = FormatSettings();
  const std::string dateTime = fs.shortDateFormat + " " + fs.longTimeFormat;
  std::string out;
  size_t i = 0;
  while (i < format.size()) {
    const char c = format[i];
    if (const size_t quoted = QuotedLength(format, i)) {
      out.append(format.substr(i, quoted));
      i += quoted;
    } else if (c == 'c') {
      out += dateTime;
      ++i;
    } else if (StartsWith(format, i, "dddddd")) {
      out += fs.longDateFormat;
      i += 6;
    } else if (StartsWith(format, i, "ddddd")) {
      out += fs.shortDateFormat;
      i += 5;
    } else if (StartsWith(format, i, "tt")) {
      out += fs.longTimeFormat;
      i += 2;
    } else if (c == 't') {
      out += fs.shortTimeFormat;
      ++i;
    } else if (StartsWith(format, i, "am/pm")) {
      out.append(format.substr(i, 5));
      i += 5;
    } else if (StartsWith(format, i, "a/p")) {
      out.append(format.substr(i, 3));
      i += 3;
    } else if (StartsWith(format, i, "ampm")) {
      out.append(format.substr(i, 4));
      i += 4;
    } else {
      out += c;
      ++i;
    }
  }
  return out.empty() ? dateTime : out;
}

size_t AmPmFieldLength(std::string_view format, size_t at) {
  if (StartsWith(format, at, "AM/PM")) return 5;
  if (StartsWith(format, at, "AMPM")) return 4;
  if (StartsWith(format, at, "A/P")) return 3;
  return 0;
}

// The length of what in a normalised format holds no field letters: a quoted
// literal or an AM/PM field; 0 when neither starts at `at`.
size_t LiteralLength(std::string_view format, size_t at) {
  if (const size_t quoted = QuotedLength(format, at)) return quoted;
  return AmPmFieldLength(format, at);
}

// Upper-cases the letters outside quotes and turns the minutes written "m"
// after an hour into "N", the letter the reader knows them by.
std::string NormaliseFormat(std::string format) {
  size_t i = 0;
  while (i < format.size()) {
    if (const size_t quoted = QuotedLength(format, i)) {
      i += quoted;
      continue;
    }
    format[i] = Upper(format[i]);
    ++i;
  }
  bool watching = false;
  i = 0;
  while (i < format.size()) {
    if (const size_t literal = LiteralLength(format, i)) {
      i += literal;
      continue;
    }
    const char c = format[i];
    if (c == 'H') {
      watching = true;
    } else if (watching && (c == 'D' || c == 'N' || c == 'Y')) {
      watching = false;
    } else if (watching && c == 'M') {
      watching = false;
      if (!StartsWith(format, i, "MMM")) {
        format[i] = 'N';
        if (i + 1 < format.size() && format[i + 1] == 'M') format[++i] = 'N';
      }
    }
    ++i;
  }
  return format;
}

class TextReader {
 public:
  explicit TextReader(std::string_view text) : text_(text) {}

  bool AtEnd() const { return pos_ >= text_.size(); }
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
  void Advance() { ++pos_; }

  void SkipBlanks() {
    while (!AtEnd() && text_[pos_] == ' ')
      ++pos_;
  }

  // The next run of digits, skipping anything before it, cut to width (0: the
  // whole run; for the hour, an odd or even remainder of at most 2 digits).
  std::optional<int> Digits(size_t width, bool hourRule) {
    while (!AtEnd() && !IsDigit(text_[pos_]))
      ++pos_;
    if (AtEnd()) return std::nullopt;
    size_t end = pos_;
    while (end < text_.size() && IsDigit(text_[end]))
      ++end;
    size_t take = end - pos_;
    if (width != 0) {
      take = std::min(take, width);
    } else if (hourRule && take > 2) {
      take = take % 2 == 0 ? 2 : 1;
    }
    const int value = DigitsValue(text_.substr(pos_, take));
    pos_ += take;
    return value;
  }

  // The next run of letters and digits, skipping anything before it, without
  // consuming it; none when the text has no more.
  std::optional<std::string_view> PeekWord(size_t& start) const {
    start = pos_;
    while (start < text_.size() && !IsWordChar(text_[start]))
      ++start;
    if (start >= text_.size()) return std::nullopt;
    size_t end = start;
    while (end < text_.size() && IsWordChar(text_[end]))
      ++end;
    return text_.substr(start, end - start);
  }
  void MoveTo(size_t pos) { pos_ = pos; }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

int MatchName(std::string_view word, const auto& shortNames, const auto& longNames) {
  for (size_t i = 0; i < shortNames.size(); ++i) {
    if (platform::AnsiSameText(word, shortNames[i]) || platform::AnsiSameText(word, longNames[i])) {
      return static_cast<int>(i);
    }
  }
  return kNotGiven;
}

void ApplyAmPm(ReadFields& f, bool pm) {
  if (f.hour == kNotGiven) return;
  if (pm) {
    if (f.hour < 12) f.hour += 12;
  } else if (f.hour == 12) {
    f.hour = 0;
  } else if (f.hour > 12) {
    f.hour -= 12;
  }
}

// Walks the format over the text; a field that finds no more digits or words
// ends the walk, keeping what was read.
void WalkFields(std::string_view format, TextReader& text, ReadFields& f) {
  const auto& fs = FormatSettings();
  size_t i = 0;
  while (i < format.size() && !text.AtEnd()) {
    const char c = format[i];
    if (const size_t quoted = QuotedLength(format, i)) {
      // The literal's characters are skipped in the text where they stand.
      std::string_view literal = format.substr(i + 1, quoted - 1);
      if (!literal.empty() && literal.back() == c) literal.remove_suffix(1);
      for (const char expected : literal) {
        if (!text.AtEnd() && Upper(text.Peek()) == Upper(expected)) text.Advance();
      }
      i += quoted;
      continue;
    }
    size_t run = 1;
    while (i + run < format.size() && format[i + run] == c)
      ++run;
    const char next = i + run < format.size() ? format[i + run] : '\0';
    const bool fixed = next != '\0' && next != ' ' && next != '/' && next != ':';
    const size_t width = fixed ? kFixedWidth : 0;

    std::optional<int> value;
    switch (c) {
      case 'D':
        if (run < 3) {
          value = text.Digits(width, false);
          if (!value) return;
          f.day = *value;
        } else {
          size_t start = 0;
          const auto word = text.PeekWord(start);
          if (!word) return;
          const int day = MatchName(*word, fs.shortDayNames, fs.longDayNames);
          if (day != kNotGiven) {
            f.weekday = day + 1;
            text.MoveTo(start + word->size());
          }
        }
        break;
      case 'M': {
        size_t start = 0;
        const auto word = text.PeekWord(start);
        if (!word) return;
        if (IsDigit(word->front())) {
          const size_t take = fixed ? std::min(kFixedWidth, word->size()) : word->size();
          f.month = DigitsValue(word->substr(0, take));
          text.MoveTo(start + take);
        } else {
          const int month = MatchName(*word, fs.shortMonthNames, fs.longMonthNames);
          if (month != kNotGiven) f.month = month + 1;
          text.MoveTo(start + word->size());
        }
        break;
      }
      case 'N':
      case 'S': {
        text.SkipBlanks();
        const char ahead = Upper(text.Peek());
        if (ahead == 'A' || ahead == 'P') break;
        value = text.Digits(width, false);
        if (!value) return;
        (c == 'N' ? f.minute : f.second) = *value;
        break;
      }
      case 'Z':
        value = text.Digits(fixed ? kMillisecondWidth : 0, false);
        if (!value) return;
        f.millisecond = *value;
        break;
      case 'Y':
        value = text.Digits(fixed ? run : 0, false);
        if (!value) return;
        f.year = *value;
        break;
      case 'H':
        value = text.Digits(width, !fixed);
        if (!value) return;
        f.hour = *value;
        break;
      case 'A': {
        if (const size_t length = AmPmFieldLength(format, i)) run = length;
        size_t start = 0;
        const auto word = text.PeekWord(start);
        if (!word) return;
        bool pm = false;
        bool known = true;
        if (platform::AnsiSameText(*word, fs.timeAMString)) {
          pm = false;
        } else if (platform::AnsiSameText(*word, fs.timePMString)) {
          pm = true;
        } else if (Upper(word->front()) == 'A' || Upper(word->front()) == 'P') {
          pm = Upper(word->front()) == 'P';
        } else {
          known = false;
        }
        text.MoveTo(start + word->size());
        if (known) ApplyAmPm(f, pm);
        break;
      }
      default:
        break;
    }
    i += run;
  }
}

Parsed Parse(std::string_view format, std::string_view text) {
  Parsed result;
  result.format = NormaliseFormat(ExpandFormat(format));
  ReadFields& f = result.fields;
  TextReader reader(text);
  WalkFields(result.format, reader, f);

  const char after = Upper(reader.Peek());
  if (after == 'P' && f.hour != kNotGiven && f.hour < 12) f.hour += 12;
  if (after == 'A' && f.hour != kNotGiven && f.hour > 11) f.hour -= 12;

  if (f.year != kNotGiven && f.year < kTwoDigitYearPivot) {
    f.year += 2000;
  } else if (f.year != kNotGiven && f.year < 100) {
    f.year += 1900;
  }

  if (f.year == kNotGiven && result.format.find('Y') == std::string::npos && f.month != kNotGiven &&
      f.day != kNotGiven) {
    // A day and month without a year are the nearest such date: December read
    // in January is last year's, January read in December next year's.
    int year = 0, month = 0, day = 0;
    platform::DecodeDate(platform::Now(), year, month, day);
    if (f.month == 12 && month == 1) {
      --year;
    } else if (f.month == 1 && month == 12) {
      ++year;
    }
    f.year = year;
  }

  TDateTime value = 0;
  if (f.year != kNotGiven && f.month != kNotGiven && f.day != kNotGiven) {
    result.dateValid = platform::TryEncodeDate(f.year, f.month, f.day, value);
    if (!result.dateValid) value = 0;
  }

  if (f.hour == kNotGiven && f.minute != kNotGiven) f.hour = 0;
  if (f.hour >= 0 && f.hour <= 23) {
    const int minute = (f.minute >= 0 && f.minute <= 59) ? f.minute : 0;
    const int second = (f.second >= 0 && f.second <= 59) ? f.second : 0;
    const int millisecond = (f.millisecond >= 0 && f.millisecond <= 999) ? f.millisecond : 0;
    TDateTime time = 0;
    platform::TryEncodeTime(f.hour, minute, second, millisecond, time);
    // Before 1899-12-30 the day count is negative and the time of day is kept
    // as a positive fraction after it, so adding would move back in time.
    value = value < 0 ? value - time : value + time;
  }
  result.value = value;
  return result;
}

bool InRange(int value, int low, int high) {
  return value >= low && value <= high;
}

// Whether the format names a numeric field of the given letter (the day only
// in its numeric forms).
bool HasField(const std::string& format, char letter) {
  size_t i = 0;
  while (i < format.size()) {
    if (const size_t literal = LiteralLength(format, i)) {
      i += literal;
      continue;
    }
    const char c = format[i];
    size_t run = 1;
    while (i + run < format.size() && format[i + run] == c)
      ++run;
    if (c == letter && (letter != 'D' || run < 3)) return true;
    i += run;
  }
  return false;
}

// The change of rule in year. A rule with a date of its own gives that month
// and day in year.
std::optional<TDateTime> TransitionInYear(const SYSTEMTIME& rule, int year) {
  if (rule.wMonth == 0) return std::nullopt;
  TDateTime date = 0;
  if (rule.wYear != 0) {
    if (!platform::TryEncodeDate(year, rule.wMonth, rule.wDay, date)) {
      return std::nullopt;
    }
  } else {
    if (rule.wDayOfWeek > 6 || rule.wDay == 0) return std::nullopt;
    if (!platform::TryEncodeDate(year, rule.wMonth, 1, date)) return std::nullopt;
    // Weekday of the first of the month, 0 = Sunday.
    const int firstWeekday = platform::DayOfWeek(date) - 1;
    int day = 1 + (rule.wDayOfWeek - firstWeekday + 7) % 7 + (rule.wDay - 1) * 7;
    const int last = platform::DaysInMonth(year, rule.wMonth);
    if (day > last) day -= ((day - last + 6) / 7) * 7;
    date += day - 1;
  }
  TDateTime time = 0;
  if (!platform::TryEncodeTime(rule.wHour, rule.wMinute, rule.wSecond, rule.wMilliseconds, time)) {
    return std::nullopt;
  }
  return date + time;
}

// Date-times as whole milliseconds: a transition and a moment built from the
// same clock time by different sums must compare equal, which doubles do not
// promise.
int64_t Ms(TDateTime value) {
  return std::llround(value * kMsPerDay);
}

int YearOf(TDateTime value) {
  int year = 0, month = 0, day = 0;
  platform::DecodeDate(value, year, month, day);
  return year;
}

bool BetweenSeconds(TDateTime moment, TDateTime a, TDateTime b) {
  const double m = DateTimeToSeconds(moment);
  const double low = std::min(DateTimeToSeconds(a), DateTimeToSeconds(b));
  const double high = std::max(DateTimeToSeconds(a), DateTimeToSeconds(b));
  return m >= low && m <= high;
}

}  // namespace

TDateTime StrToDateTimeFmt(std::string_view format, std::string_view text) {
  if (text == ".") return platform::Now();
  if (text.empty()) return 0;
  return Parse(format, text).value;
}

std::optional<TDateTime> TryStrToDateTimeFmt(std::string_view format, std::string_view text) {
  if (text == ".") return platform::Now();
  if (text.empty()) return std::nullopt;
  const Parsed parsed = Parse(format, text);
  const ReadFields& f = parsed.fields;
  const std::string& fmt = parsed.format;
  const bool hasDate = HasField(fmt, 'D') || HasField(fmt, 'M') || HasField(fmt, 'Y');
  if (hasDate && !parsed.dateValid) return std::nullopt;
  const bool hasHour = HasField(fmt, 'H');
  const bool hasMinute = HasField(fmt, 'N');
  if (!hasDate && !hasHour && !hasMinute) return std::nullopt;
  if ((hasHour || hasMinute) && !InRange(f.hour, 0, 23)) return std::nullopt;
  if (hasMinute && !InRange(f.minute, 0, 59)) return std::nullopt;
  if (HasField(fmt, 'S') && !InRange(f.second, 0, 59)) return std::nullopt;
  if (HasField(fmt, 'Z') && !InRange(f.millisecond, 0, 999)) return std::nullopt;
  return parsed.value;
}

double DateTimeToSeconds(TDateTime value) {
  return std::trunc(value * 86400.0 + 0.5);
}

bool IsDaylightTime(const TIME_ZONE_INFORMATION* zone, int mode, TDateTime moment) {
  TIME_ZONE_INFORMATION system;
  if (zone == nullptr) {
    platform::GetTimeZoneInformation(system);
    zone = &system;
  }
  if (moment == 0) moment = platform::Now();
  if (zone->StandardDate.wMonth == 0) return false;
  const int year = YearOf(moment);
  // A change with a date of its own (one that no yearly rule can say) falls
  // on that month and day of every year, as TDSTInfo takes it: compared with
  // its own year's date, every moment of another year would be judged by the
  // wrong year.
  const auto standardStart = TransitionInYear(zone->StandardDate, year);
  const auto daylightStart = TransitionInYear(zone->DaylightDate, year);
  if (!standardStart || !daylightStart) return false;

  // At its exact moment each change has taken effect, in either hemisphere:
  // the local time at which standard time returns is standard time, as the
  // C library and TDSTInfo have it.
  const int64_t m = Ms(moment), d = Ms(*daylightStart), s = Ms(*standardStart);
  const bool daylight = d <= s ? (d < m && m < s) : (m < s || m > d);
  const double shiftDays = (zone->DaylightBias - zone->StandardBias) / kMinutesPerDay;
  if (mode == 0) return daylight;
  if (mode == 2) {
    if (!daylight && BetweenSeconds(moment, *daylightStart, *daylightStart - shiftDays)) {
      return true;
    }
    return daylight;
  }
  if (daylight && BetweenSeconds(moment, *standardStart + shiftDays, *standardStart)) return false;
  return daylight;
}

TDSTInfo::TDSTInfo() {
  SetTimeZone(nullptr);
}

void TDSTInfo::SetTimeZone(const TIME_ZONE_INFORMATION* zone) {
  if (zone == &zone_) return;
  if (zone == nullptr) {
    platform::GetTimeZoneInformation(zone_);
  } else {
    zone_ = *zone;
  }
  TimeZoneChanged();
}

void TDSTInfo::TimeZoneChanged() {
  bias_ = zone_.Bias;
  daylightBiasTotal_ = zone_.Bias + zone_.DaylightBias;
  standardBiasTotal_ = zone_.Bias + zone_.StandardBias;
  hasDaylightTime_ = zone_.StandardDate.wMonth != 0;
  zoneEntry_ =
      TimeZones().FindZone(platform::WideToAnsi(platform::ZoneNameText(zone_.StandardName)));
  Update(nullptr, 0);
}

bool TDSTInfo::Update(bool* isDaylight, TDateTime utc) {
  utcTime_ = utc != 0 ? utc : platform::NowUtc();
  localTime_ = utcTime_ - standardBiasTotal_ / kMinutesPerDay;
  if (!hasDaylightTime_) {
    currentBias_ = standardBiasTotal_;
    isDaylight_ = false;
  } else {
    SetYear(YearOf(utcTime_));
    // A change takes effect at its own moment: at exactly the daylight start
    // the clock already shows daylight time, at the standard start standard
    // time, as the C library's local time does.
    const int64_t utc = Ms(utcTime_);
    if (utc < Ms(daylightStartUtc_) && utc < Ms(standardStartUtc_)) {
      ShiftYear(-1);
    } else if (utc >= Ms(daylightStartUtc_) && utc >= Ms(standardStartUtc_)) {
      ShiftYear(+1);
    }
    const int64_t d = Ms(daylightStartUtc_), s = Ms(standardStartUtc_);
    isDaylight_ = d > s ? (utc < s || utc >= d) : (d <= utc && utc < s);
    currentBias_ = isDaylight_ ? daylightBiasTotal_ : standardBiasTotal_;
  }
  offset_ = -(currentBias_ / kMinutesPerDay);
  localTime_ = utcTime_ + offset_;
  if (isDaylight != nullptr) *isDaylight = isDaylight_;
  return true;
}

void TDSTInfo::GetYearRules(int year, TIME_ZONE_INFORMATION& zone) const {
  zone = zone_;
  if (zoneEntry_ == nullptr || !zoneEntry_->yearRules) return;
  const TDynamicTZList& years = *zoneEntry_->yearRules;
  for (size_t i = 0; i < years.Count(); ++i) {
    zone = years[i].holder->zone;
    if (years[i].holder->index >= year) break;
  }
}

TDateTime TDSTInfo::DaylightStart(int year) const {
  TIME_ZONE_INFORMATION rules;
  GetYearRules(year, rules);
  return TransitionInYear(rules.DaylightDate, year).value_or(0);
}

TDateTime TDSTInfo::StandardStart(int year) const {
  TIME_ZONE_INFORMATION rules;
  GetYearRules(year, rules);
  return TransitionInYear(rules.StandardDate, year).value_or(0);
}

void TDSTInfo::SetYear(int year) {
  daylightStart_ = DaylightStart(year);
  standardStart_ = StandardStart(year);
  daylightYear_ = year;
  standardYear_ = year;
  const int64_t local = Ms(localTime_);
  if (Ms(daylightStart_) > Ms(standardStart_)) {
    if (local <= Ms(standardStart_)) {
      daylightYear_ = year - 1;
      daylightStart_ = DaylightStart(daylightYear_);
    } else if (local > Ms(daylightStart_)) {
      standardYear_ = year + 1;
      standardStart_ = StandardStart(standardYear_);
    }
  } else {
    if (local <= Ms(daylightStart_)) {
      standardYear_ = year - 1;
      standardStart_ = StandardStart(standardYear_);
    } else if (local > Ms(standardStart_)) {
      daylightYear_ = year + 1;
      daylightStart_ = DaylightStart(daylightYear_);
    }
  }
  ConvertTransitions();
}

void TDSTInfo::ShiftYear(int delta) {
  daylightYear_ += delta;
  standardYear_ += delta;
  daylightStart_ = DaylightStart(daylightYear_);
  standardStart_ = StandardStart(standardYear_);
  ConvertTransitions();
}

void TDSTInfo::ConvertTransitions() {
  daylightStartUtc_ = daylightStart_ + standardBiasTotal_ / kMinutesPerDay;
  standardStartUtc_ = standardStart_ + daylightBiasTotal_ / kMinutesPerDay;
}

}  // namespace zelvix::common
