#include "common/settings/IniPath.h"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "common/params/Params.h"
#include "common/utils/FileUtils.h"
#include "platform/fs/Files.h"
#include "platform/messages/WindowMessage.h"
#include "platform/profile/Profile.h"
#include "platform/registry/Registry.h"
#include "platform/text/Ansi.h"

namespace zelvix::common {

namespace {

constexpr std::string_view kNoOEMSwitch = "NOOEM";
constexpr std::string_view kJTQSwitch = "JTQ";
// The branding library is looked for beside the program under these names, in
// this order, without regard to case.
constexpr std::array<std::string_view, 2> kOEMLibraryNames = {"OEM.so", "OEM"};
constexpr std::string_view kAnyIniFile = "*.ini";
constexpr std::string_view kSettingsFilePrefix = "zelvix";
// The viewer's working folders, created beside the program at start-up.
constexpr std::string_view kPagesFolder = "Pages/";
constexpr std::array<std::string_view, 4> kWorkingFolders = {kPagesFolder, "Backup/", "Log/",
                                                             "Graphics/Weather/"};
// The branding settings file's DLLs value is read with the buffer the Windows
// path length allows.
constexpr size_t kDLLsBufferSize = 260;

std::string WithTrailingSeparator(std::string_view folder) {
  return IncludeTrailingDelimiter(folder, '/');
}

std::string ExtractFileDir(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

// The folder that the IniPath value of the open key names, when there is one
// as text, ending with a separator. The value may have been written on
// Windows ("C:\Zelvix\IniFiles\") or by hand, so it is mapped as every
// stored path is; a hand-edited value may lack the final separator, and every
// caller appends a file name to it.
std::optional<std::string> ReadIniPathValue(const platform::TRegistry& registry) {
  if (!registry.ValueExists(kIniPathValue)) return std::nullopt;
  const std::string stored = registry.ReadString(kIniPathValue);
  if (stored.empty()) return stored;
  return WithTrailingSeparator(ResolvePath(stored));
}

// A deployment's own update host from the environment, else fallback.
std::string ConfiguredHost(const char* variable, std::string_view fallback) {
  const char* value = std::getenv(variable);
  return value && *value ? std::string(value) : std::string(fallback);
}

// Copies each named file of source into target with its times; the number
// copied. With keepExisting, a file that target already holds stays as it is:
// it may be the operator's migrated settings, newer than the original.
int CopyFilesKeepTime(const std::string& source, const std::string& target,
                      const std::vector<std::string>& names, bool keepExisting = false) {
  int copied = 0;
  for (const std::string& name : names) {
    if (keepExisting && platform::FileExists(target + name)) continue;
    if (CopyFileKeepTime(source + name, target + name)) ++copied;
  }
  return copied;
}

// The loaded branding library and the values that InitProgramPaths keeps for
// the process. The library is closed when the process ends.
class ProgramState {
 public:
  ~ProgramState() { Unload(); }

  void LoadOnce() {
    std::lock_guard lock(mutex_);
    if (tried_) return;
    tried_ = true;
    if (IsSwitch(kNoOEMSwitch)) return;
    std::string appDir = GetAppDir();
    for (std::string_view name : kOEMLibraryNames) {
      std::optional<std::string> found = platform::FindExistingNoCase(appDir + std::string(name));
      if (!found || !platform::FileExists(*found)) continue;
      // Always by absolute path: a bare name would let the loader search its
      // library path and pick up whatever library of that name it finds first.
      library_ = ::dlopen(platform::ToOsPath(*found).c_str(), RTLD_NOW | RTLD_LOCAL);
      return;
    }
  }

  OEMStringExport FindExport(std::string_view exportName) {
    LoadOnce();
    std::lock_guard lock(mutex_);
    if (!library_) return nullptr;
    return reinterpret_cast<OEMStringExport>(::dlsym(library_, std::string(exportName).c_str()));
  }

  void Unload() {
    std::lock_guard lock(mutex_);
    if (library_) ::dlclose(library_);
    library_ = nullptr;
    tried_ = false;
  }

  void SetLibraryFolder(std::string folder) {
    std::lock_guard lock(mutex_);
    libraryFolder_ = std::move(folder);
  }
  std::string LibraryFolder() {
    std::lock_guard lock(mutex_);
    return libraryFolder_;
  }

  std::atomic<uint32_t> systemMessage{0};

 private:
  std::mutex mutex_;
  bool tried_ = false;
  void* library_ = nullptr;
  std::string libraryFolder_;
};

ProgramState& State() {
  static ProgramState state;
  return state;
}

}  // namespace

std::string GetIniPath() {
  const std::string windowsDir = WithTrailingSeparator(GetWindowsDir());
  try {
    platform::TRegistry registry;
    if (!registry.OpenKey(kZelvixRegKey, true)) return windowsDir;
    if (std::optional<std::string> stored = ReadIniPathValue(registry)) return *stored;

    const std::string appDir = GetAppDir();
    // The applet's host lives in the Windows folder: it must not migrate the
    // files into a folder beside the host, and relies on IniPath instead.
    if (platform::AnsiStartsText(windowsDir, appDir)) return windowsDir;

    const std::string iniFiles = appDir + std::string(kIniFilesFolder);
    ForceFolders(iniFiles);
    bool migrated = !platform::FindFiles(iniFiles, kSettingsFilePattern).empty();
    if (!migrated) {
      migrated = CopyFilesKeepTime(windowsDir, iniFiles,
                                   platform::FindFiles(windowsDir, kSettingsFilePattern)) > 0;
    }
    if (!migrated) return windowsDir;
    registry.WriteString(kIniPathValue, iniFiles);
    return iniFiles;
  } catch (const std::exception&) {
    // Migration is best effort: the Windows folder still holds the originals,
    // and the next call tries again.
    return windowsDir;
  }
}

std::string GetUpdateHost() {
  if (IsSwitch(kJTQSwitch)) return ConfiguredHost(kSisterUpdateHostVariable, kSisterUpdateHost);
  return ConfiguredHost(kMakerUpdateHostVariable, kMakerUpdateHost);
}

std::string LocateIniFile(std::string_view fileName, std::string_view key) {
  const std::string resolved = ResolvePath(fileName);
  try {
    platform::TRegistry registry;
    if (!registry.OpenKey(key.empty() ? kBrandingRegKey : key, true)) return resolved;
    if (std::optional<std::string> stored = ReadIniPathValue(registry)) {
      return *stored + std::string(fileName);
    }

    const std::string appDir = GetAppDir();
    if (platform::AnsiStartsText(resolved, appDir)) return resolved;

    const std::string iniFiles = appDir + std::string(kIniFilesFolder);
    ForceFolders(iniFiles);
    // Settings files of this system may have arrived there on their own;
    // any other ini file shows that this migration already ran.
    for (const std::string& name : platform::FindFiles(iniFiles, kAnyIniFile)) {
      if (!platform::AnsiStartsText(kSettingsFilePrefix, name)) return resolved;
    }
    const std::string sourceDir = ExtractFileDir(resolved);
    // The settings files that GetIniPath migrated are there already and are
    // the ones in use: the program folder's copies must not overwrite them.
    if (CopyFilesKeepTime(sourceDir, iniFiles, platform::FindFiles(sourceDir, kAnyIniFile), true) ==
        0) {
      return resolved;
    }
    registry.WriteString(kIniPathValue, iniFiles);
    return iniFiles + std::string(fileName);
  } catch (const std::exception&) {
    return resolved;
  }
}

std::string GetIniFileName() {
  return LocateIniFile(OEMString(0, kGetIniFileExport, kDefaultBrandingIniFile));
}

void InitProgramPaths() {
  std::string pages;
  for (std::string_view folder : kWorkingFolders) {
    std::string resolved = ResolvePath(folder);
    ForceFolders(resolved);
    if (folder == kPagesFolder) pages = resolved;
  }
  std::string pagesDir = pages;
  if (pagesDir.size() > 1 && pagesDir.back() == '/') pagesDir.pop_back();
  if (!platform::SetCurrentDir(pagesDir)) {
    throw EInOutError("Cannot make " + pagesDir + " the current folder");
  }

  std::string libraryFolder = GetAppDir();
  std::string configured = platform::GetPrivateProfileStringA(
      kBrandingPathsSection, kBrandingDLLsKey, "", GetIniFileName(), kDLLsBufferSize);
  if (!configured.empty()) libraryFolder = WithTrailingSeparator(configured);
  State().SetLibraryFolder(std::move(libraryFolder));

  State().systemMessage = platform::RegisterWindowMessage(kSystemMessageName);
}

void LoadOEMLibrary() {
  State().LoadOnce();
}

std::string OEMString(int32_t index, std::string_view exportName, std::string_view def) {
  OEMStringExport get = State().FindExport(exportName);
  if (!get) return std::string(def);
  std::array<char, kOEMBufferSize> buffer{};
  size_t length = std::min(def.size(), kOEMBufferSize - 1);
  std::memcpy(buffer.data(), def.data(), length);
  get(buffer.data(), static_cast<int32_t>(buffer.size()), index);
  // The library is outside the system: a text that fills the whole buffer
  // must not make us read past it.
  buffer.back() = '\0';
  return std::string(buffer.data());
}

std::string OptionalLibraryFolder() {
  return State().LibraryFolder();
}

uint32_t SystemMessage() {
  return State().systemMessage;
}

void ResetOEMLibraryForTesting() {
  State().Unload();
}

}  // namespace zelvix::common
