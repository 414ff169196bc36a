/*
 * Evaluates the notification rules and stores them as text. File rules split FROM at ";" into
 * masks, list the matching files with their sizes and write times, and test the mode held in
 * Compare. Disk rules ask for the free space of the FROM path, either through an injected query or
 * through statvfs, and test it against TO. Each mode table gives the editor its mode names and TO
 * kinds. StrToInt64 reads TO, and the two rule classes enter the shared class registry exactly
 * once, on the first call to NotificationClasses.
 */
#include "common/notify/Notifications.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <array>
#include <mutex>
#include <vector>

#include "common/params/Params.h"
#include "common/time/DateUtils.h"
#include "common/utils/FileUtils.h"
#include "platform/fs/Files.h"
#include "platform/text/Ansi.h"
#include "platform/time/DateTime.h"

namespace zelvix::common {

namespace {

// Used both to write and to read the CHECK, FAIL and SUCCESS times, so those times survive a round
// trip down to the millisecond.
constexpr const char* kTimeFormat = "yyyy/mm/dd hh:nn:ss.zzz";
constexpr char kMaskSeparator = ';';
constexpr int64_t kMsPerMinute = 60000;
constexpr int64_t kPercent = 100;

// Wider than any product of two 64-bit values, so a huge TO cannot wrap.
using Wide = __int128;

// The values are the Compare numbers kept in the settings and the indexes into kFileModes, so
// their order cannot change. Check reads TO only for modes from kAnyLarger on.
enum FileMode : int32_t {
  kAnyExists,
  kAllExist,
  kAnyAbsent,
  kAllAbsent,
  kAnyLarger,
  kAnySmaller,
  kTotalLarger,
  kCountLarger,
  kAnyOlder,
  kAllOlder,
  kFileModeCount
};

enum DiskMode : int32_t { kBelowPercent, kBelowBytes, kDiskModeCount };

// name is what CompareName returns for the mode, and toKind is what ToKind returns.
struct ModeInfo {
  const char* name;
  int32_t toKind;
};

constexpr std::array<ModeInfo, kFileModeCount> kFileModes = {{
    {"If ANY FILE in FROM exists", kNotifyKindNone},
    {"If ALL FILE(S) in FROM exist", kNotifyKindNone},
    {"If ANY FILE in FROM absent", kNotifyKindNone},
    {"If ALL FILE(S) in FROM absent", kNotifyKindNone},
    {"If ANY FILE in FROM exceeds TO(MB)", kNotifyKindMegabytes},
    {"If ANY FILE in FROM is smaller than TO(MB)", kNotifyKindMegabytes},
    {"If Total of ALL FILE(S) in FROM exceeds TO(MB)", kNotifyKindMegabytes},
    {"If Count of ALL FILE(S) in FROM exceeds TO(#)", kNotifyKindCount},
    {"If ANY FILE in FROM greater than TO(time) old", kNotifyKindMinutes},
    {"If ALL FILE(S) in FROM greater than TO(time) old", kNotifyKindMinutes},
}};

constexpr std::array<ModeInfo, kDiskModeCount> kDiskModes = {{
    {"If Free Disk Space on Drive FROM is Less than TO(%)", kNotifyKindPercent},
    {"If Free Disk Space on Drive FROM is Less than TO(MB)", kNotifyKindMegabytes},
}};

// Gives null for a negative mode or one at or beyond N, for example file mode 10. Callers then
// return an empty name, kNotifyKindNone, or true from Check.
template <size_t N>
const ModeInfo* ModeAt(const std::array<ModeInfo, N>& modes, int32_t mode) {
  return mode >= 0 && size_t(mode) < N ? &modes[size_t(mode)] : nullptr;
}

std::string FormatTime(TDateTime value) {
  return platform::FormatDateTime(kTimeFormat, value);
}

struct FoundFile {
  int64_t size = 0;
  int64_t writtenMs = 0;  // milliseconds since 1970-01-01 UTC
};

// The plain files that one mask names, as the platform's file search lists
// them (no folders, no hidden files). A relative mask means the program
// folder; a drive-letter mask means the drive's mirror there, and a mirror
// that does not exist is a drive without files. Nothing is created.
std::vector<FoundFile> FindMask(std::string_view mask) {
  const std::string path = ResolvedPathOf(mask);
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string wildcard = slash == std::string::npos ? path : path.substr(slash + 1);
  std::vector<FoundFile> files;
  const std::optional<std::string> existing = platform::FindExistingNoCase(folder);
  // A missing folder, matched without regard to case, and a mask that ends in "/" both give no
  // files, just like a wildcard that matches nothing.
  if (!existing || wildcard.empty()) return files;
  for (const std::string& name : platform::FindFiles(*existing, wildcard)) {
    struct stat info {};
    // A file that disappears between the listing and stat is skipped.
    if (::stat(platform::ToOsPath(*existing + "/" + name).c_str(), &info) != 0) continue;
    // The nanoseconds are truncated to whole milliseconds.
    files.push_back({int64_t(info.st_size),
                     int64_t(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000});
  }
  return files;
}

// A function-local static, so the map exists before any static initializer in another unit
// registers a class.
std::map<std::u16string, std::string>& ClassesByDisplayName() {
  static std::map<std::u16string, std::string> classes;
  return classes;
}

void RegisterStandardClasses() {
  RegisterNotificationClass(u"Disk Space Notification", "TDiskNotification",
                            [] { return std::make_unique<TDiskNotification>(); });
  RegisterNotificationClass(u"File Notification", "TFileNotification",
                            [] { return std::make_unique<TFileNotification>(); });
}

// The rule classes are known by name from start-up, as soon as this unit is
// part of the program, so that any settings text can name them.
const bool kClassesRegistered = !NotificationClasses().empty();

}  // namespace

int64_t StrToInt64(std::string_view text) {
  // The message is built before trimming, so it shows the text exactly as it was given.
  const std::string shown = "'" + std::string(text) + "' is not a valid integer value";
  std::string_view rest = text;
  while (!rest.empty() && static_cast<unsigned char>(rest.front()) <= ' ')
    rest.remove_prefix(1);
  bool negative = false;
  if (!rest.empty() && (rest.front() == '-' || rest.front() == '+')) {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  const bool hex = !rest.empty() && rest.front() == '$';
  if (hex) rest.remove_prefix(1);
  if (rest.empty()) throw EConvertError(shown);
  const unsigned base = hex ? 16 : 10;
  // Up to 2^63 for a negative number, 2^63 - 1 otherwise; hexadecimal texts
  // may use all 64 bits.
  const unsigned __int128 limit =
      hex ? ~uint64_t(0) : (negative ? uint64_t(1) << 63 : (uint64_t(1) << 63) - 1);
  unsigned __int128 value = 0;
  for (char c : rest) {
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = unsigned(c - '0');
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = unsigned(c - 'a' + 10);
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = unsigned(c - 'A' + 10);
    } else {
      throw EConvertError(shown);
    }
    value = value * base + digit;
    if (value > limit) throw EConvertError(shown);
  }
  const uint64_t bits = uint64_t(value);
  // Negation goes through two's complement on unsigned bits, so 2^63 becomes INT64_MIN without
  // signed overflow. Example: "-$1" gives -1.
  return negative ? int64_t(~bits + 1) : int64_t(bits);
}

std::string TBasicNotification::GetAsString() const {
  return "CLASS=" + QuoteParam(ClassName()) + " NAME=" + QuoteParam(platform::WideToUtf8(Name)) +
         " BASIC=(FROM=" + QuoteParam(CompareFrom) + " TO=" + QuoteParam(CompareTo) +
         " COMPARE=" + std::to_string(Compare) + " CHECK=" + QuoteParam(FormatTime(LastCheck)) +
         " FAIL=" + QuoteParam(FormatTime(LastFailure)) +
         " SUCCESS=" + QuoteParam(FormatTime(LastSuccess)) + " FLAGS=" + std::to_string(Flags) +
         ")";
}

void TBasicNotification::SetAsString(std::string_view Text) {
  // NAME is read even when BASIC is missing; in that case the other fields keep their values.
  // Missing COMPARE or FLAGS read as 0.
  Name = platform::Utf8ToWide(GetParam(Text, "NAME"));
  const std::string basic = GetParam(Text, "BASIC");
  if (basic.empty()) return;
  CompareFrom = GetParam(basic, "FROM");
  CompareTo = GetParam(basic, "TO");
  Compare = GetParamInt(basic, "COMPARE", 0);
  LastCheck = StrToDateTimeFmt(kTimeFormat, GetParam(basic, "CHECK"));
  LastFailure = StrToDateTimeFmt(kTimeFormat, GetParam(basic, "FAIL"));
  LastSuccess = StrToDateTimeFmt(kTimeFormat, GetParam(basic, "SUCCESS"));
  Flags = GetParamInt(basic, "FLAGS", 0);
}

std::u16string TBasicNotification::GetDescription() const {
  if (!Name.empty()) return Name;
  // Example: Compare 4 with FROM "*.log" and TO "10" gives "4 FROM:*.log TO:10". The first four
  // file modes have no TO kind, so they show no TO.
  std::string description = std::to_string(Compare);
  if (FromKind() != kNotifyKindNone) description += " FROM:" + CompareFrom;
  if (ToKind(Compare) != kNotifyKindNone) description += " TO:" + CompareTo;
  return platform::AnsiToWide(description);
}

std::unique_ptr<TAsStringObject> TFileNotification::Create() const {
  return std::make_unique<TFileNotification>();
}

int32_t TFileNotification::CompareCount() const {
  return kFileModeCount;
}

std::string TFileNotification::CompareName(int32_t Mode) const {
  const ModeInfo* info = ModeAt(kFileModes, Mode);
  return info ? info->name : "";
}

int32_t TFileNotification::ToKind(int32_t Mode) const {
  const ModeInfo* info = ModeAt(kFileModes, Mode);
  return info ? info->toKind : kNotifyKindNone;
}

bool TFileNotification::Check() const {
  const int32_t mode = Compare;
  if (!ModeAt(kFileModes, mode)) return true;
  // The modes before kAnyLarger never parse TO, so an empty TO cannot raise for them.
  const int64_t to = mode >= kAnyLarger ? StrToInt64(CompareTo) : 0;
  const bool ageMode = mode == kAnyOlder || mode == kAllOlder;
  // Whole milliseconds: now - TO minutes in days would round a file that is
  // exactly TO minutes old to either side.
  const Wide limitMs =
      ageMode
          ? Wide(platform::DateTimeToUnixMilliseconds(nowUtc_ ? nowUtc_() : platform::NowUtc())) -
                Wide(to) * kMsPerMinute
          : 0;

  int64_t found = 0;
  bool anyMissing = false, anyOld = false, allOld = true, anyLarger = false, anySmaller = false;
  Wide total = 0;  // sparse files can claim sizes whose sum leaves 64 bits
  const std::string_view from = platform::TrimView(CompareFrom);
  // The test uses "<=" so that the segment after the last ";" is also read. Empty segments such as
  // the one in "a;;b" are skipped. An empty FROM yields no masks, so kAllExist and kAllOlder hold
  // and kAnyExists does not.
  for (size_t start = 0; start <= from.size();) {
    size_t end = from.find(kMaskSeparator, start);
    if (end == std::string_view::npos) end = from.size();
    const std::string_view mask = platform::TrimView(from.substr(start, end - start));
    start = end + 1;
    if (mask.empty()) continue;
    const std::vector<FoundFile> files = FindMask(mask);
    // anyMissing marks a single mask that matched nothing, even when other masks found files.
    if (files.empty()) anyMissing = true;
    for (const FoundFile& file : files) {
      // A file matched by two masks is counted, sized and aged twice.
      ++found;
      if (ageMode) {
        const bool old = file.writtenMs < limitMs;
        anyOld = anyOld || old;
        allOld = allOld && old;
      } else {
        anySmaller = anySmaller || file.size < to;
        anyLarger = anyLarger || file.size > to;
        total += file.size;
      }
    }
  }

  switch (mode) {
    case kAnyExists:
      return found > 0;
    case kAllExist:
      return !anyMissing;
    case kAnyAbsent:
      return anyMissing;
    case kAllAbsent:
      return found == 0;
    case kAnyLarger:
      return anyLarger;
    case kAnySmaller:
      return anySmaller;
    case kTotalLarger:
      return total > to;
    case kCountLarger:
      return found > to;
    case kAnyOlder:
      return anyOld;
    case kAllOlder:
      return allOld;
    default:
      return true;
  }
}

std::optional<TDiskSpace> QueryFreeSpace(std::string_view path) {
  // A drive letter means its mirror below the program folder; a mirror that
  // does not exist is a missing drive. Nothing is created.
  const std::optional<std::string> existing =
      path.empty() ? std::nullopt : platform::FindExistingNoCase(ResolvedPathOf(path));
  struct statvfs info {};
  if (!existing || ::statvfs(platform::ToOsPath(*existing).c_str(), &info) != 0)
    return std::nullopt;
  // f_frsize is the unit for the block counts; f_bsize is used when f_frsize reports 0.
  const uint64_t unit = info.f_frsize ? info.f_frsize : info.f_bsize;
  // f_bavail leaves out the blocks reserved for privileged users; f_bfree counts them.
  return TDiskSpace{uint64_t(info.f_bavail) * unit, uint64_t(info.f_blocks) * unit,
                    uint64_t(info.f_bfree) * unit};
}

std::unique_ptr<TAsStringObject> TDiskNotification::Create() const {
  return std::make_unique<TDiskNotification>();
}

int32_t TDiskNotification::CompareCount() const {
  return kDiskModeCount;
}

std::string TDiskNotification::CompareName(int32_t Mode) const {
  const ModeInfo* info = ModeAt(kDiskModes, Mode);
  return info ? info->name : "";
}

int32_t TDiskNotification::ToKind(int32_t Mode) const {
  const ModeInfo* info = ModeAt(kDiskModes, Mode);
  return info ? info->toKind : kNotifyKindNone;
}

bool TDiskNotification::Check() const {
  const std::optional<TDiskSpace> space =
      query_ ? query_(CompareFrom) : QueryFreeSpace(CompareFrom);
  // A path that cannot be queried counts as the condition holding. TO is parsed only after the
  // query succeeds, so a missing drive never raises.
  if (!space) return true;
  const int64_t to = StrToInt64(CompareTo);
  const Wide free = space->freeToCaller;
  switch (Compare) {
    case kBelowPercent:
      // The total is divided by 100 before multiplying, in whole bytes. Example: a total of
      // 1,000,000,000 and TO 10 give 100,000,000, so 99,999,999 bytes free holds.
      return free < Wide(space->total / kPercent) * to;
    case kBelowBytes:
      return free < to;
    default:
      return true;
  }
}

const std::map<std::u16string, std::string>& NotificationClasses() {
  static std::once_flag registered;
  // call_once registers the classes exactly once, even when the first calls come at the same time
  // or come from another unit's static initializer.
  std::call_once(registered, RegisterStandardClasses);
  return ClassesByDisplayName();
}

void RegisterNotificationClass(std::u16string_view DisplayName, std::string_view ClassName,
                               TPersistentFactory factory) {
  // A second registration under the same display name replaces the class name listed for it.
  ClassesByDisplayName().insert_or_assign(std::u16string(DisplayName), std::string(ClassName));
  RegisterPersistentClass(ClassName, std::move(factory));
}

}  // namespace zelvix::common
