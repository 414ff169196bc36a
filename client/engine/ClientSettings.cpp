/*
 * Reads and writes the client's stored settings in two places. ReadClientSettings takes the user
 * id, password, listing path and full interval from the client's ini file in the given folder, and
 * PublishClientPath writes one key of the client section into every settings file found there. The
 * options and the request deadline live under the client's registry key. Autostart is kept both in
 * the registry run key and in the desktop's autostart entry, and AutoLoadRegistered reports it as
 * on when either one is present.
 */
#include "client/engine/ClientSettings.h"

#include <algorithm>
#include <charconv>

#include "client/engine/Protocol.h"
#include "client/engine/Scheduler.h"
#include "common/settings/IniPath.h"
#include "common/settings/SettingsFiles.h"
#include "common/utils/FileUtils.h"
#include "common/utils/RegUtils.h"
#include "platform/autostart/Autostart.h"
#include "platform/fs/Files.h"
#include "platform/profile/Profile.h"
#include "platform/registry/Registry.h"

namespace zelvix::client {

namespace {

using namespace common;  // the settings files' section and key names

constexpr std::string_view kNotesValue = "Notes";
constexpr std::string_view kRequestDeadlineValue = "RequestDeadline";
constexpr std::string_view kGMTValue = "GMT";
constexpr std::string_view kCompressValue = "Compress";
constexpr std::string_view kDaysValue = "Days";
constexpr int kDefaultDays = 7;

}  // namespace

int32_t ParseUserId(std::string_view text) {
  int32_t value = 0;
  // Only text that starts with a digit is parsed, so a sign or a blank gives 0; trailing
  // characters, overflow or 0 itself also give 0, so 0 means no valid id.
  if (text.empty() || text.front() < '0' || text.front() > '9') return 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return value > 0 ? value : 0;
}

TClientSettings ReadClientSettings(std::string_view iniFolder, std::string_view programFolder) {
  TClientSettings settings;
  const std::string file = std::string(iniFolder) + std::string(kClientIniFile);
  settings.UserId = ParseUserId(platform::GetPrivateProfileStringA(kSectionID, kKeyID, "", file));
  // The text form follows the parsed id, so an invalid entry shows as "0".
  settings.UserIdText = std::to_string(settings.UserId);
  settings.Password = platform::GetPrivateProfileStringA(kSectionID, kKeyPassword, "", file);

  const std::string path = platform::GetPrivateProfileStringA(kSectionDatabase, kKeyPath, "", file);
  settings.ListingPath = path;
  // A path without a final separator gets a backslash, so "data" becomes "data\"; a path already
  // ending in either separator is kept as it is.
  if (!path.empty() && path.back() != '\\' && path.back() != '/') settings.ListingPath += '\\';
  // An empty path means the program folder itself; otherwise the path is resolved against the
  // program folder and given a trailing delimiter.
  settings.ListingFolder = settings.ListingPath.empty()
                               ? std::string(programFolder)
                               : common::IncludeTrailingDelimiter(
                                     common::ResolvePath(settings.ListingPath, programFolder));

  settings.FullInterval =
      FullIntervalOf(platform::GetPrivateProfileIntA(kSectionID, kKeyFull, kDefaultFull, file),
                     platform::GetPrivateProfileIntA(kSectionID, kKeyDivide, kDefaultDivide, file));
  return settings;
}

int PublishClientPath(std::string_view iniFolder, std::string_view key, std::string_view value) {
  int written = 0;
  for (const std::string& name : platform::FindFiles(iniFolder, common::kSettingsFilePattern)) {
    const std::string file = std::string(iniFolder) + name;
    // Files that already hold the value are not rewritten, and the count holds only successful
    // writes, so 0 can mean that every file was already current.
    if (platform::GetPrivateProfileStringA(kSectionClient, key, "", file) == value) continue;
    if (platform::WritePrivateProfileStringA(kSectionClient, key, value, file)) ++written;
  }
  return written;
}

std::optional<TClientOptions> LoadClientOptions() {
  TClientOptions options;
  platform::TRegistry reg;
  // Without the client key there are no options at all, rather than the defaults.
  if (!reg.OpenKeyReadOnly(kClientRegKey)) return std::nullopt;
  // Notes is 0 for off, 1 for full notes and 2 for short notes; SaveClientOptions writes back the
  // same three values.
  const int notes = common::ReadRegInteger(reg, kNotesValue, 0);
  options.GetNotes = notes > 0;
  options.ShortNotes = notes == 2;
  // A missing GMT or Compress value reads as 1, so both default to on.
  options.GMT = common::ReadRegInteger(reg, kGMTValue, 1) > 0;
  options.Compress = common::ReadRegInteger(reg, kCompressValue, 1) > 0;
  options.Days =
      std::clamp(common::ReadRegInteger(reg, kDaysValue, kDefaultDays), kMinDays, kMaxDays);
  return options;
}

void SaveClientOptions(const TClientOptions& options) {
  platform::TRegistry reg;
  // When the key cannot be opened or created, nothing is saved and no failure is reported.
  if (!reg.OpenKey(kClientRegKey, true)) return;
  reg.WriteInteger(kNotesValue, !options.GetNotes ? 0 : options.ShortNotes ? 2 : 1);
  reg.WriteInteger(kDaysValue, options.Days);
  reg.WriteInteger(kGMTValue, options.GMT ? 1 : 0);
  reg.WriteInteger(kCompressValue, options.Compress ? 1 : 0);
}

int32_t LoadRequestDeadlineSeconds() {
  platform::TRegistry reg;
  // Falls back to the default both when the key is missing and when the value is; a stored value
  // outside the range is clamped.
  if (!reg.OpenKeyReadOnly(kClientRegKey)) return kDefaultRequestDeadlineSeconds;
  return std::clamp(
      common::ReadRegInteger(reg, kRequestDeadlineValue, kDefaultRequestDeadlineSeconds),
      kMinRequestDeadlineSeconds, kMaxRequestDeadlineSeconds);
}

bool AutoLoadRegistered() {
  platform::TRegistry reg;
  if (reg.OpenKeyReadOnly(kRunRegKey) && reg.ValueExists(kRunValueName)) return true;
  return platform::AutostartEntryProgram(kRunValueName).has_value();
}

void SetAutoLoad(bool on, std::string_view programPath) {
  platform::TRegistry reg;
  if (reg.OpenKey(kRunRegKey, true)) {
    if (on) {
      reg.WriteString(kRunValueName, programPath);
    } else if (reg.ValueExists(kRunValueName)) {
      reg.DeleteValue(kRunValueName);
    }
  }
  // What the desktop starts at log-on.
  if (on) {
    // The desktop entry is written or removed even when the registry key could not be opened.
    platform::WriteAutostartEntry(kRunValueName, platform::ToOsPath(programPath));
  } else {
    platform::RemoveAutostartEntry(kRunValueName);
  }
}

std::string DefaultUpdateServer() {
  return common::GetUpdateHost();
}

}  // namespace zelvix::client
