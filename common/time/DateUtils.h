// Date texts and daylight-saving rules shared by the viewer, the client and
// the auto-updater: reading a date-time text by the format that wrote it,
// telling whether a local moment lies in daylight time, and following one time
// zone year by year to turn UTC times into local times.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/time/Clock.h"
#include "platform/time/TimeZoneInfo.h"

namespace zelvix::common {

using platform::TDateTime;
using platform::TIME_ZONE_INFORMATION;

class TTZIHolder;

// Reads text by a format of the date formatting letters, taking separators
// loosely: "." is now, an empty text 0. Never raises; unreadable fields stay
// unset, an impossible date gives a date part of 0.
TDateTime StrToDateTimeFmt(std::string_view format, std::string_view text);
// The same reading for callers that must reject bad input: none unless every
// date and time field of the format was read and forms a valid value.
std::optional<TDateTime> TryStrToDateTimeFmt(std::string_view format, std::string_view text);

// Whole seconds, rounded half up: value x 86400 + 0.5, truncated.
double DateTimeToSeconds(TDateTime value);

// Whether the local moment lies in daylight time under zone (none: the
// system's zone; moment 0: now). Mode 1 takes the repeated hour as standard
// time, mode 2 the missing hour as daylight time, mode 0 neither.
bool IsDaylightTime(const TIME_ZONE_INFORMATION* zone = nullptr, int mode = 0,
                    TDateTime moment = 0);

// Follows one time zone, with the per-year rules of the time-zone database,
// and converts UTC times into local times.
class TDSTInfo {
 public:
  // Follows the system's zone, updated for now.
  TDSTInfo();

  // Takes a copy of zone (the system's zone when none) and recomputes.
  void SetTimeZone(const TIME_ZONE_INFORMATION* zone);
  void TimeZoneChanged();
  // Converts utc (0: now); isDaylight receives whether daylight time is in
  // force. Always true.
  bool Update(bool* isDaylight = nullptr, TDateTime utc = 0);

  void GetYearRules(int year, TIME_ZONE_INFORMATION& zone) const;
  // Local moments of the year's changes; 0 when there is none or the rule is
  // invalid for that year.
  TDateTime DaylightStart(int year) const;
  TDateTime StandardStart(int year) const;
  void SetYear(int year);
  void ShiftYear(int delta);
  void ConvertTransitions();

  const TIME_ZONE_INFORMATION& Zone() const { return zone_; }
  int32_t StandardYear() const { return standardYear_; }
  int32_t DaylightYear() const { return daylightYear_; }
  const TTZIHolder* ZoneEntry() const { return zoneEntry_; }
  TDateTime LocalTime() const { return localTime_; }
  TDateTime UTCTime() const { return utcTime_; }
  TDateTime DaylightStartTime() const { return daylightStart_; }
  TDateTime DaylightStartUTC() const { return daylightStartUtc_; }
  TDateTime StandardStartTime() const { return standardStart_; }
  TDateTime StandardStartUTC() const { return standardStartUtc_; }
  TDateTime Offset() const { return offset_; }
  bool IsDaylight() const { return isDaylight_; }
  int32_t CurrentBias() const { return currentBias_; }
  int32_t Bias() const { return bias_; }
  int32_t DaylightBiasTotal() const { return daylightBiasTotal_; }
  int32_t StandardBiasTotal() const { return standardBiasTotal_; }
  bool HasDaylightTime() const { return hasDaylightTime_; }

 private:
  TIME_ZONE_INFORMATION zone_;
  int32_t standardYear_ = 0;
  int32_t daylightYear_ = 0;
  const TTZIHolder* zoneEntry_ = nullptr;  // borrowed from TimeZones()
  TDateTime localTime_ = 0;
  TDateTime utcTime_ = 0;
  TDateTime daylightStart_ = 0;
  TDateTime daylightStartUtc_ = 0;
  TDateTime standardStart_ = 0;
  TDateTime standardStartUtc_ = 0;
  TDateTime offset_ = 0;
  bool isDaylight_ = false;
  int32_t currentBias_ = 0;
  int32_t bias_ = 0;
  int32_t daylightBiasTotal_ = 0;
  int32_t standardBiasTotal_ = 0;
  bool hasDaylightTime_ = false;
};

}  // namespace zelvix::common
