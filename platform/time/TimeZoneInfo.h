// The local time zone described the Windows way: biases in minutes, the two
// zone names and the yearly changes to daylight and standard time. Derived from
// the zone's POSIX rule, which is the TZ variable itself or the last line of
// the zone file (TZ naming a file, or /etc/localtime when TZ is unset), so that
// it agrees with the C library's local time.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelvix::platform {

// A calendar moment; as a transition date with wYear 0 it is a yearly rule:
// wMonth, wDayOfWeek (0 = Sunday) and wDay as the week of the month (1..5,
// 5 = the last) at the time of day.
struct SYSTEMTIME {
  uint16_t wYear = 0;
  uint16_t wMonth = 0;
  uint16_t wDayOfWeek = 0;
  uint16_t wDay = 0;
  uint16_t wHour = 0;
  uint16_t wMinute = 0;
  uint16_t wSecond = 0;
  uint16_t wMilliseconds = 0;
  bool operator==(const SYSTEMTIME&) const = default;
};

// Zone names are zero-terminated in 32 characters, so at most 31 are kept.
constexpr size_t kZoneNameLength = 32;
using TZoneName = std::array<char16_t, kZoneNameLength>;

// UTC = local time + Bias (+ StandardBias or DaylightBias), all in minutes.
// StandardDate.wMonth 0 means the zone has no daylight-saving time.
struct TIME_ZONE_INFORMATION {
  int32_t Bias = 0;
  TZoneName StandardName{};
  SYSTEMTIME StandardDate;
  int32_t StandardBias = 0;
  TZoneName DaylightName{};
  SYSTEMTIME DaylightDate;
  int32_t DaylightBias = 0;
  bool operator==(const TIME_ZONE_INFORMATION&) const = default;
};

// Results of GetTimeZoneInformation.
constexpr uint32_t kTimeZoneIdUnknown = 0;   // the zone has no daylight-saving time
constexpr uint32_t kTimeZoneIdStandard = 1;  // standard time is in force now
constexpr uint32_t kTimeZoneIdDaylight = 2;  // daylight time is in force now

// Fills info for the C library's local zone at the current moment (the clock
// override counts) and returns one of the results above. The bias in force
// (Bias plus StandardBias or DaylightBias, by the result) is always the C
// library's offset of the moment, also where the zone file's listed changes
// depart from its closing rule. A TZ that names no
// zone file and is no valid rule gives UTC.
uint32_t GetTimeZoneInformation(TIME_ZONE_INFORMATION& info);

// The record for a POSIX rule such as "EST5EDT,M3.2.0,M11.1.0". A change at
// 24:00 becomes its day's 23:59:59.999. Transitions that a yearly
// week-of-month rule cannot express (Jn and n days, times outside 0..24 h)
// become dates of the given year, whose month and day the readers apply to
// every year. A rule whose daylight time is behind
// its standard time is read the other way round, so that the record's daylight
// time is always the one ahead. None for a malformed rule, or when a change of
// that year would fall outside the years 1 to 9999.
std::optional<TIME_ZONE_INFORMATION> TimeZoneFromPosixRule(std::string_view rule, int year);

// The POSIX rule at the end of a TZif file's contents; none when the data is
// not a version 2 or later zone file, is truncated, or has an empty rule.
std::optional<std::string> TzifFooter(std::string_view data);

// Zone name fields: the text cut to 31 characters plus the terminating zero.
void SetZoneName(TZoneName& field, std::u16string_view name);
std::u16string ZoneNameText(const TZoneName& field);

}  // namespace zelvix::platform
