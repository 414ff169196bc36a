#include "applet/controls/TimeShiftText.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "applet/controls/SpinRules.h"
#include "common/utils/TextUtils.h"
#include "platform/text/Ansi.h"

namespace zelvix::applet {

namespace {

constexpr int64_t kMinutesPerHour = 60;

}  // namespace

std::string TimeShiftToText(int minutes) {
  // In 64 bits: the smallest integer has no positive counterpart in 32.
  const int64_t magnitude = minutes < 0 ? -int64_t(minutes) : int64_t(minutes);
  char text[32];
  std::snprintf(text, sizeof text, "%s%lld:%2.2lld", minutes < 0 ? "-" : "",
                static_cast<long long>(magnitude / kMinutesPerHour),
                static_cast<long long>(magnitude % kMinutesPerHour));
  return text;
}

int TimeShiftFromText(std::string_view text, bool* limited) {
  std::string_view rest = platform::TrimView(text);
  const bool negative = !rest.empty() && rest.front() == '-';
  if (negative) rest.remove_prefix(1);
  auto number = [](std::string_view part) -> int64_t {
    if (const auto value = common::ParseInteger(part)) return *value;
    // Counted as no number, "9999999999" minutes became a shift of 0 with
    // no word, where "99999999:00" was limited and told.
    if (const auto beyond = LimitedNumber(part, INT32_MIN, INT32_MAX))
      // Beyond every shift whatever its sign and the hours' factor do to it.
      return *beyond < 0 ? -kBeyondAnyInt : kBeyondAnyInt;
    return 0;
  };
  int64_t minutes;
  const size_t colon = rest.find(':');
  if (colon == std::string_view::npos)
    minutes = number(rest);
  else
    minutes = number(rest.substr(0, colon)) * kMinutesPerHour + number(rest.substr(colon + 1));
  if (negative) minutes = -minutes;
  const int shift = int(std::clamp<int64_t>(minutes, std::numeric_limits<int>::min(),
                                            std::numeric_limits<int>::max()));
  if (limited) *limited = shift != minutes;
  return shift;
}

}  // namespace zelvix::applet
