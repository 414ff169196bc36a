// The process's view of the current time and the millisecond tick. Both can be
// replaced by tests; the real clock is used when no override is set.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>

namespace zelvix::platform {

// Days since 1899-12-30, the fraction being the time of day.
using TDateTime = double;

// Milliseconds since 1970-01-01 UTC.
int64_t UnixMillisecondsNow();
// Local date-time of the current moment in the C library's zone (TZ, tzdata).
TDateTime Now();
// UTC date-time of the current moment.
TDateTime NowUtc();
// Milliseconds since an arbitrary start, wrapping at 2^32 like GetTickCount.
uint32_t GetTickCount();

// Local date-time of a moment given in Unix milliseconds, and back.
TDateTime UnixMillisecondsToLocal(int64_t unixMs);
int64_t LocalToUnixMilliseconds(TDateTime local);
TDateTime UnixMillisecondsToDateTime(int64_t unixMs);  // UTC, no zone
// The C library's local time of a moment in seconds since 1970, false where it
// has none. Safe from any thread; a changed TZ shows at once, a replaced zone
// file within a second.
bool LocalTimeOf(int64_t unixSeconds, std::tm& local);
int64_t DateTimeToUnixMilliseconds(TDateTime utc);

// Test hooks: a source of Unix milliseconds and a source of ticks; an empty
// function restores the real one. Not for use by the product.
void SetClockOverride(std::function<int64_t()> unixMilliseconds);
void SetTickOverride(std::function<uint32_t()> tick);

// Restores the real clock and tick when it goes out of scope.
class ScopedClockOverride {
 public:
  ScopedClockOverride(std::function<int64_t()> unixMilliseconds,
                      std::function<uint32_t()> tick = {});
  ~ScopedClockOverride();
  ScopedClockOverride(const ScopedClockOverride&) = delete;
  ScopedClockOverride& operator=(const ScopedClockOverride&) = delete;
};

}  // namespace zelvix::platform
