// Date-time values and their texts: the platform's run-time library routines
// that the system uses, with one fixed format record in place of the user's
// locale (date separator "/", time separator ":", decimal point ".", English
// names, "AM"/"PM", the United States short and long formats).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/time/Clock.h"

namespace zelvix::platform {

struct TFormatSettings {
  char dateSeparator = '/';
  char timeSeparator = ':';
  char decimalSeparator = '.';
  std::string shortDateFormat = "m/d/yyyy";
  std::string longDateFormat = "dddd, mmmm d, yyyy";
  std::string shortTimeFormat = "h:nn AMPM";
  std::string longTimeFormat = "h:nn:ss AMPM";
  std::string timeAMString = "AM";
  std::string timePMString = "PM";
  std::array<std::string, 12> shortMonthNames;
  std::array<std::string, 12> longMonthNames;
  std::array<std::string, 7> shortDayNames;  // Sunday first
  std::array<std::string, 7> longDayNames;
};

// The one format record of the system.
const TFormatSettings& FormatSettings();

// Calendar arithmetic over days since 1899-12-30 (negative values count back;
// the time of day is the absolute value of the fraction, as the platform does).
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime& result);
// Throw std::invalid_argument for an impossible date or time.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int millisecond);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int millisecond);
// The value rounded to whole milliseconds, split into the day number
// (truncated towards zero) and the time of day. Rounding the whole value first
// means a time within half a millisecond of midnight belongs to the next day,
// for the date and the time alike.
void SplitDateTime(TDateTime value, int64_t& dayNumber, int64_t& msOfDay);
void DecodeDate(TDateTime value, int& year, int& month, int& day);
// Milliseconds are rounded to the nearest one before splitting.
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& millisecond);
// 1 = Sunday .. 7 = Saturday.
int DayOfWeek(TDateTime value);
bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// The platform's date formatting: d dd ddd dddd ddddd dddddd, m mm mmm mmmm,
// yy yyyy, h hh, n nn, s ss, z zzz, t tt, c, am/pm a/p ampm, "/" and ":" as the
// separators of the format record, quoted literals in '' or "".
std::string FormatDateTime(std::string_view format, TDateTime value);

}  // namespace zelvix::platform
