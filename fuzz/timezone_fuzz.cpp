// Zone rules from outside: the input as a TZ rule and as a zone file whose
// last line is one. Every record made is one the daylight-time rules can use:
// both changes or neither, and each a valid yearly rule or a valid date, in
// whole seconds but for a yearly change at 24:00 (the day's last millisecond).

#include <string>

#include "common/time/DateUtils.h"
#include "fuzz/FuzzSupport.h"
#include "platform/time/DateTime.h"
#include "platform/time/TimeZoneInfo.h"

namespace {

using zelvix::platform::DaysInMonth;
using zelvix::platform::SYSTEMTIME;
using zelvix::platform::TimeZoneFromPosixRule;
using zelvix::platform::TzifFooter;

constexpr int kYears[] = {1, 1970, 2024, 9999};

void CheckChange(const SYSTEMTIME& date, int year) {
  FUZZ_CHECK(date.wMonth >= 1 && date.wMonth <= 12);
  FUZZ_CHECK(date.wDayOfWeek <= 6);
  FUZZ_CHECK(date.wHour <= 23 && date.wMinute <= 59 && date.wSecond <= 59);
  if (date.wYear == 0) {
    // Whole seconds, except a yearly change at the end of its day (24:00),
    // which stands as the day's last millisecond.
    const bool endOfDay =
        date.wHour == 23 && date.wMinute == 59 && date.wSecond == 59 && date.wMilliseconds == 999;
    FUZZ_CHECK(date.wMilliseconds == 0 || endOfDay);
    FUZZ_CHECK(date.wDay >= 1 && date.wDay <= 5);
  } else {
    FUZZ_CHECK(date.wMilliseconds == 0);
    // A date of the year, or of the next or previous one where the time of
    // the change reaches over the turn of the year.
    FUZZ_CHECK(date.wYear >= year - 1 && date.wYear <= year + 1);
    FUZZ_CHECK(date.wYear >= 1 && date.wYear <= 9999);
    FUZZ_CHECK(date.wDay >= 1 && date.wDay <= DaysInMonth(date.wYear, date.wMonth));
  }
}

void CheckRule(std::string_view rule) {
  for (int year : kYears) {
    const auto zone = TimeZoneFromPosixRule(rule, year);
    if (!zone) continue;
    FUZZ_CHECK((zone->StandardDate.wMonth == 0) == (zone->DaylightDate.wMonth == 0));
    if (zone->StandardDate.wMonth == 0) continue;
    CheckChange(zone->StandardDate, year);
    CheckChange(zone->DaylightDate, year);
    const double midYear = zelvix::platform::EncodeDate(year, 7, 1);
    for (int mode = 0; mode <= 2; ++mode)
      zelvix::common::IsDaylightTime(&*zone, mode, midYear);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = zelvix::fuzz::AsText(data, size);
  if (const auto footer = TzifFooter(input)) {
    FUZZ_CHECK(!footer->empty() && footer->find('\n') == std::string::npos);
    CheckRule(*footer);
  } else {
    CheckRule(input);
  }
  return 0;
}
