/*
 * Date-time values are encoded from and decoded to calendar fields, and formatted as text. Every
 * decoder goes through SplitDateTime, which rounds to whole milliseconds and splits off the day
 * number, so the date, the time and the weekday always agree on the day. Encoding counts days from
 * 0001-01-01 and shifts them by kDateDelta. FormatDateTime builds a Formatter that decodes the
 * value once, then walks the format one letter run at a time, appending text from the shared
 * format record.
 */
#include "platform/time/DateTime.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace zelvix::platform {
namespace {

// Clamping to kMaxDays keeps value * kMsPerDay near 8.64e15, well inside int64_t.
constexpr int64_t kMsPerDay = 86400000;
// Days from 0001-01-01 (day 1) to 1899-12-30, the platform's date origin.
constexpr int64_t kDateDelta = 693594;
constexpr double kMaxDays = 1e8;
constexpr int kMinYear = 1;
constexpr int kMaxYear = 9999;
// Nested formats (ddddd, c, t inside a format) expand at most this deep, as the
// platform does, so a format record naming itself cannot recurse forever.
constexpr int kMaxFormatNesting = 2;

// Row 1 is for leap years; entry m holds the days before month m+1, so DaysInMonth(2024, 2) is 60
// - 31 = 29.
constexpr int kDaysBeforeMonth[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366}};

TFormatSettings MakeFormatSettings() {
  TFormatSettings settings;
  settings.shortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  settings.longMonthNames = {"January", "February", "March",     "April",   "May",      "June",
                             "July",    "August",   "September", "October", "November", "December"};
  settings.shortDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  settings.longDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                           "Thursday", "Friday", "Saturday"};
  return settings;
}

// Only ASCII letters change case, so the result does not depend on the C locale.
char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

bool StartsNoCase(std::string_view text, size_t at, std::string_view prefix) {
  if (text.size() - at < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (UpperAscii(text[at + i]) != UpperAscii(prefix[i])) return false;
  }
  return true;
}

// Pads with zeros to at least digits characters and never cuts a wider value: 3 with digits 2
// gives "03", 123 gives "123".
void AppendNumber(std::string& out, int value, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*d", digits, value);
  out += buffer;
}

class Formatter {
 public:
  // Fields are decoded once. For a value with no calendar date, year, month and day are 0 and
  // month names come out empty.
  explicit Formatter(TDateTime value) : value_(value) {
    DecodeDate(value, year_, month_, day_);
    DecodeTime(value, hour_, minute_, second_, millisecond_);
  }

  // level counts how deep nested formats (ddddd, t, c) have gone. An empty top-level format means
  // "C", while an empty nested format appends nothing.
  void Append(std::string_view format, int level) {
    const TFormatSettings& fs = FormatSettings();
    if (format.empty() && level == 0) format = "C";
    char lastToken = ' ';
    size_t i = 0;
    while (i < format.size()) {
      const char starter = format[i++];
      char token = UpperAscii(starter);
      if (token >= 'A' && token <= 'Z') {
        // An "m" run after an hour field means minutes, so "h:mm" gives hour and minute.
        // Non-letters such as ':' leave lastToken unchanged.
        if (token == 'M' && lastToken == 'H') token = 'N';
        lastToken = token;
      }
      size_t count = 1;
      // Only repeats of the exact starting character count, so "yY" is two runs of one each.
      auto takeCount = [&] {
        while (i < format.size() && format[i] == starter) {
          ++i;
          ++count;
        }
      };
      switch (token) {
        case 'Y':
          takeCount();
          // "yy" gives the year modulo 100 with two digits (2024 gives "24"). Three or more y's
          // give four digits.
          if (count <= 2) {
            AppendNumber(out_, year_ % 100, 2);
          } else {
            AppendNumber(out_, year_, 4);
          }
          break;
        case 'M':
          takeCount();
          if (count <= 2) {
            AppendNumber(out_, month_, static_cast<int>(count));
          } else if (count == 3) {
            out_ += MonthName(fs.shortMonthNames);
          } else {
            out_ += MonthName(fs.longMonthNames);
          }
          break;
        case 'D':
          takeCount();
          if (count <= 2) {
            AppendNumber(out_, day_, static_cast<int>(count));
          } else if (count == 3) {
            out_ += fs.shortDayNames[DayOfWeek(value_) - 1];
          } else if (count == 4) {
            out_ += fs.longDayNames[DayOfWeek(value_) - 1];
          } else if (count == 5) {
            Nested(fs.shortDateFormat, level);
          } else {
            Nested(fs.longDateFormat, level);
          }
          break;
        case 'H': {
          takeCount();
          int hour = hour_;
          // The rest of the format, after the hour run, decides the 12-hour clock. Hour 0 shows as
          // 12 and hour 13 as 1.
          if (UsesTwelveHourClock(format.substr(i))) {
            if (hour == 0) {
              hour = 12;
            } else if (hour > 12) {
              hour -= 12;
            }
          }
          AppendNumber(out_, hour, count > 2 ? 2 : static_cast<int>(count));
          break;
        }
        case 'N':
          takeCount();
          AppendNumber(out_, minute_, count > 2 ? 2 : static_cast<int>(count));
          break;
        case 'S':
          takeCount();
          AppendNumber(out_, second_, count > 2 ? 2 : static_cast<int>(count));
          break;
        case 'Z':
          takeCount();
          AppendNumber(out_, millisecond_, count > 3 ? 3 : static_cast<int>(count));
          break;
        case 'T':
          takeCount();
          Nested(count == 1 ? fs.shortTimeFormat : fs.longTimeFormat, level);
          break;
        case 'C':
          takeCount();
          Nested(fs.shortDateFormat, level);
          // Only a time of day other than midnight to the second adds the long time, so
          // milliseconds alone never add it.
          if (hour_ != 0 || minute_ != 0 || second_ != 0) {
            out_ += ' ';
            Nested(fs.longTimeFormat, level);
          }
          break;
        case 'A': {
          const size_t start = i - 1;
          const bool pm = hour_ >= 12;
          if (StartsNoCase(format, start, "AM/PM")) {
            // The letters keep the case that the format gives them.
            out_ += format.substr(start + (pm ? 3 : 0), 2);
            i = start + 5;
          } else if (StartsNoCase(format, start, "A/P")) {
            out_ += format[start + (pm ? 2 : 0)];
            i = start + 3;
          } else if (StartsNoCase(format, start, "AMPM")) {
            out_ += pm ? fs.timePMString : fs.timeAMString;
            i = start + 4;
          } else {
            // A lone "a" that starts no AM/PM field is copied as written.
            out_ += starter;
          }
          break;
        }
        case '/':
          out_ += fs.dateSeparator;
          break;
        case ':':
          out_ += fs.timeSeparator;
          break;
        case '\'':
        case '"': {
          const size_t close = format.find(starter, i);
          // An unclosed quote takes the rest of the format as literal text.
          const size_t end = close == std::string_view::npos ? format.size() : close;
          out_ += format.substr(i, end - i);
          i = close == std::string_view::npos ? format.size() : close + 1;
          break;
        }
        default:
          out_ += starter;
          break;
      }
    }
  }

  // Moves the text out, so a second call returns an empty string.
  std::string Take() { return std::move(out_); }

 private:
  void Nested(const std::string& format, int level) {
    // From level 0 a nested format expands at levels 1 and 2, and at level 2 nested fields produce
    // nothing.
    if (level < kMaxFormatNesting) Append(format, level + 1);
  }

  std::string MonthName(const std::array<std::string, 12>& names) const {
    return (month_ >= 1 && month_ <= 12) ? names[month_ - 1] : std::string();
  }

  // The hour is on the 12-hour clock when an AM/PM field follows before the
  // next hour field; the first "a" outside quotes decides.
  static bool UsesTwelveHourClock(std::string_view rest) {
    bool quoted = false;
    for (size_t p = 0; p < rest.size(); ++p) {
      const char c = rest[p];
      if (c == '\'' || c == '"') {
        quoted = !quoted;
      } else if (!quoted && (c == 'A' || c == 'a')) {
        return StartsNoCase(rest, p, "AM/PM") || StartsNoCase(rest, p, "A/P") ||
               StartsNoCase(rest, p, "AMPM");
      } else if (!quoted && (c == 'H' || c == 'h')) {
        return false;
      }
    }
    return false;
  }

  TDateTime value_;
  int year_ = 0, month_ = 0, day_ = 0;
  int hour_ = 0, minute_ = 0, second_ = 0, millisecond_ = 0;
  std::string out_;
};

}  // namespace

void SplitDateTime(TDateTime value, int64_t& dayNumber, int64_t& msOfDay) {
  // Far outside the calendar (or not a number) the value has no date; keep
  // it where the conversion to whole milliseconds stays defined.
  if (std::isnan(value)) value = 0;
  value = std::clamp(value, -kMaxDays, kMaxDays);
  // Multiplying before rounding turns 0.9999999999 into day 1 at 00:00:00.000 rather than
  // 23:59:59.999.
  const int64_t total = static_cast<int64_t>(std::nearbyint(value * kMsPerDay));
  // Division truncates towards zero and the remainder's sign is dropped: -1.25 gives total
  // -108000000, day -1 and 21600000 ms (06:00).
  dayNumber = total / kMsPerDay;
  msOfDay = std::llabs(total % kMsPerDay);
}

// Never freed, as the local time's zone: the log's time stamps use them in
// the clean-ups at the end of the process.
const TFormatSettings& FormatSettings() {
  static const TFormatSettings* const settings = new TFormatSettings(MakeFormatSettings());
  return *settings;
}

bool IsLeapYear(int year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int year, int month) {
  if (month < 1 || month > 12) return 0;
  const int leap = IsLeapYear(year) ? 1 : 0;
  return kDaysBeforeMonth[leap][month] - kDaysBeforeMonth[leap][month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& result) {
  if (year < kMinYear || year > kMaxYear || month < 1 || month > 12) return false;
  if (day < 1 || day > DaysInMonth(year, month)) return false;
  const int64_t y = year - 1;
  const int leap = IsLeapYear(year) ? 1 : 0;
  // Days through the end of year y, plus days before the month and the day, minus kDateDelta. For
  // 1899-12-30: 693230 + 334 + 30 - 693594 = 0.
  const int64_t days =
      y * 365 + y / 4 - y / 100 + y / 400 + kDaysBeforeMonth[leap][month - 1] + day - kDateDelta;
  result = static_cast<double>(days);
  return true;
}

bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime& result) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
      millisecond < 0 || millisecond > 999) {
    return false;
  }
  // 1000LL moves the product into 64 bits before the milliseconds are added. 23:59:59.999 gives
  // 86399999 / 86400000, just under one day.
  const int64_t ms = ((hour * 60 + minute) * 60 + second) * 1000LL + millisecond;
  result = static_cast<double>(ms) / kMsPerDay;
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime result = 0;
  if (!TryEncodeDate(year, month, day, result)) {
    throw std::invalid_argument("Invalid argument to date encode");
  }
  return result;
}

TDateTime EncodeTime(int hour, int minute, int second, int millisecond) {
  TDateTime result = 0;
  if (!TryEncodeTime(hour, minute, second, millisecond, result)) {
    throw std::invalid_argument("Invalid argument to time encode");
  }
  return result;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int millisecond) {
  const TDateTime date = EncodeDate(year, month, day);
  const TDateTime time = EncodeTime(hour, minute, second, millisecond);
  // The time is subtracted from a negative date because the fraction's absolute value is the time
  // of day: day -1 at 06:00 is -1.25.
  return date >= 0 ? date + time : date - time;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  int64_t dayNumber = 0, msOfDay = 0;
  SplitDateTime(value, dayNumber, msOfDay);
  // Day 1 is 0001-01-01; anything before it or after 9999 has no calendar date.
  const int64_t serial = dayNumber + kDateDelta;
  // 3652059 is the serial of 9999-12-31.
  if (serial <= 0 || serial > 3652059) {
    year = month = day = 0;
    return;
  }
  int64_t rest = serial - 1;
  int64_t y = 1;
  // Serial days are split into 400-year cycles (146097 days), centuries (36524), four-year groups
  // (1461) and years (365). Value 0 gives 1601, then 1801, 1897 and 1899, with 363 days left,
  // which falls in December as day 30.
  y += 400 * (rest / 146097);
  rest %= 146097;
  int64_t centuries = rest / 36524;
  // Only the last day of a 400-year cycle gives 4 centuries. Clamping to 3 keeps it as day 366 of
  // the cycle's leap year. The same holds for years == 4 below.
  if (centuries == 4) centuries = 3;
  y += 100 * centuries;
  rest -= centuries * 36524;
  y += 4 * (rest / 1461);
  rest %= 1461;
  int64_t years = rest / 365;
  if (years == 4) years = 3;
  y += years;
  rest -= years * 365;
  year = static_cast<int>(y);
  const int leap = IsLeapYear(year) ? 1 : 0;
  int m = 1;
  while (m < 12 && rest >= kDaysBeforeMonth[leap][m])
    ++m;
  month = m;
  day = static_cast<int>(rest - kDaysBeforeMonth[leap][m - 1]) + 1;
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& millisecond) {
  int64_t dayNumber = 0, msOfDay = 0;
  SplitDateTime(value, dayNumber, msOfDay);
  hour = static_cast<int>(msOfDay / 3600000);
  minute = static_cast<int>(msOfDay / 60000 % 60);
  second = static_cast<int>(msOfDay / 1000 % 60);
  millisecond = static_cast<int>(msOfDay % 1000);
}

int DayOfWeek(TDateTime value) {
  int64_t dayNumber = 0, msOfDay = 0;
  SplitDateTime(value, dayNumber, msOfDay);
  // 0001-01-01 (serial 1) was a Monday.
  const int64_t serial = dayNumber + kDateDelta;
  // Adding 7 before the second modulo keeps negative serials in 0..6. Serial 1 gives 2 (Monday),
  // and value 0 (serial 693594) gives 7 (Saturday).
  return static_cast<int>(((serial % 7) + 7) % 7) + 1;
}

std::string FormatDateTime(std::string_view format, TDateTime value) {
  Formatter formatter(value);
  formatter.Append(format, 0);
  return formatter.Take();
}

}  // namespace zelvix::platform
