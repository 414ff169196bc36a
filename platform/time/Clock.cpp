#include "platform/time/Clock.h"

#include <sys/stat.h>
#include <time.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "platform/time/DateTime.h"

namespace zelvix::platform {
namespace {

constexpr int64_t kMsPerSecond = 1000;
constexpr int64_t kMsPerDay = 86400000;
// 1970-01-01 counted in days since 1899-12-30.
constexpr int64_t kUnixEpochDay = 25569;

// The overrides are read from any thread (the log writes from workers), so they
// are swapped as shared pointers under a mutex and called outside it: an
// override may itself take locks or read the clock without deadlocking.
std::mutex overrideMutex;
std::shared_ptr<const std::function<int64_t()>> clockOverride;
std::shared_ptr<const std::function<uint32_t()>> tickOverride;

template <typename T>
std::shared_ptr<const std::function<T()>> Snapshot(
    const std::shared_ptr<const std::function<T()>>& slot) {
  std::lock_guard<std::mutex> lock(overrideMutex);
  return slot;
}

template <typename T>
void Install(std::shared_ptr<const std::function<T()>>& slot, std::function<T()> source) {
  std::shared_ptr<const std::function<T()>> next;
  if (source) next = std::make_shared<const std::function<T()>>(std::move(source));
  std::lock_guard<std::mutex> lock(overrideMutex);
  slot = std::move(next);
}

int64_t MonotonicMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * kMsPerSecond + now.tv_nsec / 1000000;
}

// The C library reads the zone in tzset(), and tzset() is no call to make on
// every conversion from several threads (the row workers convert): with TZ
// unset it copies the zone's name anew and looks at the zone file each time.
// So the zone is read once, under a lock of ours, and again when TZ's value
// changes or when the file that stands for an unset TZ was replaced or
// rewritten, which is looked at no more than once a second. The conversions
// that read the zone run under the same lock.
constexpr const char* kSystemZoneFile = "/etc/localtime";
constexpr int64_t kZoneFileCheckMs = 1000;

struct ZoneFileStamp {
  bool found = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t modifiedNs = 0;
  bool operator==(const ZoneFileStamp&) const = default;
};

ZoneFileStamp StampOf(const char* path) {
  ZoneFileStamp stamp;
  struct stat info {};
  if (::stat(path, &info) != 0) return stamp;
  stamp.found = true;
  stamp.device = info.st_dev;
  stamp.inode = info.st_ino;
  stamp.size = info.st_size;
  stamp.modifiedNs = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  return stamp;
}

class ZoneState {
 public:
  // Holds the lock for the conversions that read the zone, the zone brought
  // up to date first.
  std::unique_lock<std::mutex> Current() {
    std::unique_lock<std::mutex> lock(mutex_);
    const char* tz = std::getenv("TZ");
    bool changed = !read_ || (tz != nullptr) != hasTz_ || (tz != nullptr && tz_ != tz);
    const int64_t now = MonotonicMilliseconds();
    if (tz == nullptr && (changed || now - fileCheckedAt_ >= kZoneFileCheckMs)) {
      const ZoneFileStamp file = StampOf(kSystemZoneFile);
      changed = changed || file != file_;
      file_ = file;
      fileCheckedAt_ = now;
    }
    if (changed) {
      tzset();
      read_ = true;
      hasTz_ = tz != nullptr;
      tz_ = tz != nullptr ? tz : "";
    }
    return lock;
  }

 private:
  std::mutex mutex_;
  bool read_ = false;
  bool hasTz_ = false;
  std::string tz_;
  ZoneFileStamp file_;
  int64_t fileCheckedAt_ = 0;
};

// Never freed: the log stamps its lines with the local time, and the log
// must work in every clean-up at the end of the process, after the static
// objects made later than a clean-up's registration are gone.
ZoneState& Zone() {
  static ZoneState* const zone = new ZoneState;
  return *zone;
}

int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Day number and milliseconds of the day as one date-time value; days before
// 1899-12-30 carry the time of day as a positive fraction after a negative
// integer part, the platform's encoding.
TDateTime Compose(int64_t dayNumber, int64_t msOfDay) {
  const double fraction = static_cast<double>(msOfDay) / kMsPerDay;
  return dayNumber >= 0 ? static_cast<double>(dayNumber) + fraction
                        : static_cast<double>(dayNumber) - fraction;
}

}  // namespace

int64_t UnixMillisecondsNow() {
  if (auto source = Snapshot(clockOverride)) return (*source)();
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * kMsPerSecond + now.tv_nsec / 1000000;
}

TDateTime Now() {
  return UnixMillisecondsToLocal(UnixMillisecondsNow());
}

TDateTime NowUtc() {
  return UnixMillisecondsToDateTime(UnixMillisecondsNow());
}

uint32_t GetTickCount() {
  if (auto source = Snapshot(tickOverride)) return (*source)();
  return static_cast<uint32_t>(static_cast<uint64_t>(MonotonicMilliseconds()));
}

bool LocalTimeOf(int64_t unixSeconds, tm& local) {
  const time_t t = static_cast<time_t>(unixSeconds);
  const std::unique_lock<std::mutex> zone = Zone().Current();
  return localtime_r(&t, &local) != nullptr;
}

TDateTime UnixMillisecondsToLocal(int64_t unixMs) {
  const int64_t seconds = FloorDiv(unixMs, kMsPerSecond);
  const int64_t ms = unixMs - seconds * kMsPerSecond;
  tm local{};
  if (!LocalTimeOf(seconds, local)) return UnixMillisecondsToDateTime(unixMs);
  TDateTime date = 0;
  if (!TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, date)) return 0;
  // A leap second (tm_sec 60) is folded into the last regular second.
  const int second = local.tm_sec > 59 ? 59 : local.tm_sec;
  const int64_t msOfDay = ((local.tm_hour * 60 + local.tm_min) * 60 + second) * kMsPerSecond + ms;
  return Compose(static_cast<int64_t>(date), msOfDay);
}

int64_t LocalToUnixMilliseconds(TDateTime local) {
  int64_t dayNumber = 0, msOfDay = 0;
  SplitDateTime(local, dayNumber, msOfDay);
  int year = 0, month = 0, day = 0;
  DecodeDate(static_cast<double>(dayNumber), year, month, day);
  tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = static_cast<int>(msOfDay / 3600000);
  parts.tm_min = static_cast<int>(msOfDay / 60000 % 60);
  parts.tm_sec = static_cast<int>(msOfDay / 1000 % 60);
  parts.tm_isdst = -1;
  time_t t = 0;
  {
    // mktime reads the zone afresh itself.
    const std::unique_lock<std::mutex> zone = Zone().Current();
    t = mktime(&parts);
  }
  return static_cast<int64_t>(t) * kMsPerSecond + msOfDay % kMsPerSecond;
}

TDateTime UnixMillisecondsToDateTime(int64_t unixMs) {
  const int64_t days = FloorDiv(unixMs, kMsPerDay);
  return Compose(days + kUnixEpochDay, unixMs - days * kMsPerDay);
}

int64_t DateTimeToUnixMilliseconds(TDateTime utc) {
  int64_t dayNumber = 0, msOfDay = 0;
  SplitDateTime(utc, dayNumber, msOfDay);
  return (dayNumber - kUnixEpochDay) * kMsPerDay + msOfDay;
}

void SetClockOverride(std::function<int64_t()> unixMilliseconds) {
  Install(clockOverride, std::move(unixMilliseconds));
}

void SetTickOverride(std::function<uint32_t()> tick) {
  Install(tickOverride, std::move(tick));
}

ScopedClockOverride::ScopedClockOverride(std::function<int64_t()> unixMilliseconds,
                                         std::function<uint32_t()> tick) {
  SetClockOverride(std::move(unixMilliseconds));
  SetTickOverride(std::move(tick));
}

ScopedClockOverride::~ScopedClockOverride() {
  SetClockOverride({});
  SetTickOverride({});
}

}  // namespace zelvix::platform
