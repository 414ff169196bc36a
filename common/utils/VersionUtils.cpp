/*
 * Reads the four-part file version of the running module or of a named file through the platform
 * layer and joins it as "major.minor.release.build". GetOwnVersionText builds on GetOwnVersion,
 * while GetFileVersionText can also append the file's last-write time.
 */
#include "common/utils/VersionUtils.h"

#include <optional>

#include "platform/fs/Files.h"
#include "platform/process/Process.h"
#include "platform/time/Clock.h"
#include "platform/time/DateTime.h"
#include "platform/version/Version.h"

namespace zelvix::common {

namespace {

constexpr std::string_view kNoVersion = "0.0.0.0";
constexpr std::string_view kFileDateFormat = "yyyy/mm/dd hh:nn:ss";
// File times come in nanoseconds, while UnixMillisecondsToLocal takes milliseconds; for example,
// 1'500'000'000 ns becomes 1500 ms.
constexpr int64_t kNanosecondsPerMillisecond = 1'000'000;

std::string VersionText(const platform::FileVersion& version) {
  return std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
         std::to_string(version.release) + "." + std::to_string(version.build);
}

}  // namespace

bool GetOwnVersion(uint16_t& major, uint16_t& minor, uint16_t& release, uint16_t& build) {
  // The address of this very function lies in the module whose version is meant.
  const std::string module = platform::ModulePath(reinterpret_cast<const void*>(&GetOwnVersion));
  std::optional<platform::FileVersion> version = platform::ReadFileVersion(module);
  if (!version) return false;
  major = version->major;
  minor = version->minor;
  release = version->release;
  build = version->build;
  return true;
}

std::string GetOwnVersionText() {
  platform::FileVersion version;
  if (!GetOwnVersion(version.major, version.minor, version.release, version.build)) return {};
  return VersionText(version);
}

std::string GetFileVersionText(std::string_view fileName, bool withDate) {
  try {
    std::optional<platform::FileVersion> version = platform::ReadFileVersion(fileName);
    std::string text = version ? VersionText(*version) : std::string(kNoVersion);
    if (withDate) {
      // When the file times cannot be read, the date is left off and the version text stands
      // alone.
      if (std::optional<platform::FileTimes> times = platform::GetFileTimes(fileName)) {
        const int64_t writeMs = times->writeNs / kNanosecondsPerMillisecond;
        text += " " + platform::FormatDateTime(kFileDateFormat,
                                               platform::UnixMillisecondsToLocal(writeMs));
      }
    }
    return text;
  } catch (const std::exception&) {
    return std::string(kNoVersion);
  }
}

}  // namespace zelvix::common
