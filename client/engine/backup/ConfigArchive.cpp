#include "client/engine/backup/ConfigArchive.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>

#include "common/log/Debug.h"
#include "common/settings/IniPath.h"
#include "common/settings/SettingsFiles.h"
#include "common/utils/FileUtils.h"
#include "netdata/archive/ZL.h"
#include "netdata/xml/XMLParser.h"
#include "platform/fs/Files.h"
#include "platform/profile/Profile.h"
#include "platform/stream/Stream.h"
#include "platform/text/Ansi.h"
#include "platform/text/ControlBytes.h"

namespace zelvix::client::backup {
namespace {

constexpr unsigned kSnapshotFolderMode = 0700;
// The Windows file attributes a backup entry carries.
constexpr uint32_t kAttributeReadOnly = 0x01;
constexpr uint32_t kAttributeArchive = 0x20;
constexpr uint64_t kMiB = 1024 * 1024;
// The element of a server's answer that pushes a configuration.
constexpr std::string_view kPushedElement = "CONFIG";

// The formats the graphic framework reads, by extension.
constexpr std::array<std::string_view, 8> kPictureExtensions = {".bmp", ".gif", ".jpg", ".jpeg",
                                                                ".png", ".ico", ".wmf", ".emf"};
// The listing files a listing folder inside the installation holds.
constexpr std::array<std::string_view, 2> kListingExtensions = {".lch", ".xml"};

std::string Slashed(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

std::string_view BaseName(std::string_view name) {
  const size_t slash = name.find_last_of("/\\");
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

template <size_t N>
bool HasExtensionOf(std::string_view name, const std::array<std::string_view, N>& extensions) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view extension = name.substr(dot);
  return std::any_of(extensions.begin(), extensions.end(), [&](std::string_view known) {
    return platform::AnsiSameText(known, extension);
  });
}

bool HasPictureExtension(std::string_view name) {
  return HasExtensionOf(name, kPictureExtensions);
}

// A folder of such a name stands where the installation keeps a file (the
// archive, the stamp, a settings file, a picture, a listing) and blocks
// that file for good: every later backup, stamp or restore of it fails.
bool NamedAsAKeptFile(std::string_view name) {
  return HasPictureExtension(name) || HasExtensionOf(name, kListingExtensions) ||
         platform::WildcardMatch(common::kSettingsFilePattern, name) ||
         platform::AnsiSameText(name, kArchiveFileName) ||
         platform::AnsiSameText(name, kStampFileName);
}

// The folder with links resolved, ending with "/"; empty when it does not exist.
std::string CanonicalFolder(std::string_view folder) {
  if (folder.empty()) return {};
  const std::optional<std::string> real = platform::RealLocation(platform::ToOsPath(folder));
  if (!real) return {};
  try {
    // Every link on the way is resolved: a folder that opens without one is there.
    platform::OpenFolderNoLinks(*real);
  } catch (const platform::EPathError&) {
    return {};
  }
  return real->back() == '/' ? *real : *real + "/";
}

bool IsBelow(std::string_view path, std::string_view folder) {
  return !folder.empty() && path.size() > folder.size() && path.substr(0, folder.size()) == folder;
}

std::vector<std::string> InstallationFolders(const TBackupPlace& place) {
  std::vector<std::string> folders;
  for (const std::string* folder : {&place.settingsFolder, &place.programFolder})
    if (!folder->empty()) folders.push_back(common::IncludeTrailingDelimiter(Slashed(*folder)));
  return folders;
}

// The sections prefix + n (1 <= n <= the Count of countSection) that the file
// holds, in the order of n: a Count far beyond the sections present costs
// nothing.
std::vector<std::string> CountedSections(const platform::IniDocument& ini,
                                         std::string_view countSection, std::string_view prefix) {
  const int count = ini.ReadInteger(countSection, common::kKeyCount, common::kDefaultCount);
  if (count <= 0) return {};
  std::map<int, std::string> sections;
  for (const std::string& section : ini.SectionNames()) {
    if (section.size() <= prefix.size() || !platform::AnsiStartsText(prefix, section)) continue;
    const std::string_view number = std::string_view(section).substr(prefix.size());
    if (number.size() > 10 || number.front() == '0' ||
        !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    const long long n = std::stoll(std::string(number));
    if (n <= count) sections.emplace(static_cast<int>(n), section);
  }
  std::vector<std::string> names;
  for (auto& [n, section] : sections)
    names.push_back(std::move(section));
  return names;
}

// A size as the operator reads it.
std::string SizeText(uint64_t bytes) {
  return bytes % kMiB == 0 ? std::to_string(bytes / kMiB) + " MiB"
                           : std::to_string(bytes) + " bytes";
}

// The installation's folders with their links resolved.
std::vector<std::string> RealInstallationFolders(const TBackupPlace& place) {
  std::vector<std::string> folders;
  for (const std::string& folder : InstallationFolders(place))
    if (std::string real = CanonicalFolder(folder); !real.empty()) folders.push_back(real);
  return folders;
}

bool IsInsideAny(std::string_view path, const std::vector<std::string>& folders) {
  return std::any_of(folders.begin(), folders.end(),
                     [&](const std::string& folder) { return IsBelow(path, folder); });
}

// The first folder on the way from the installation's folder that real (an
// OS path) lies in to real's file that is named as a kept file (ANSI);
// empty when there is none.
std::string FolderNamedAsAFile(std::string_view real, const std::vector<std::string>& folders) {
  size_t base = 0;
  for (const std::string& folder : folders)
    if (IsBelow(real, folder)) base = std::max(base, folder.size());
  if (base == 0) return {};
  std::string_view rest = real.substr(base);
  for (size_t slash = rest.find('/'); slash != std::string_view::npos; slash = rest.find('/')) {
    const std::string_view part = rest.substr(0, slash);
    if (NamedAsAKeptFile(part)) return platform::FromOsPath(part);
    rest.remove_prefix(slash + 1);
  }
  return {};
}

std::string InFolderNamedAsAFile(const std::string& folder) {
  return "it lies in the folder \"" + folder + "\", which is named as a file of the installation";
}

// Where path (a stored text) really lies: the existing file of that name in
// any case, every link on the way followed and ".." taken in the folder it
// stands in; an OS path. nullopt for a loop of links.
std::optional<std::string> RealPlace(std::string_view path) {
  const std::string found = platform::FindExistingNoCase(path).value_or(std::string(path));
  return platform::RealLocation(platform::ToOsPath(found));
}

std::string RefusedEntry(std::string_view name, std::string_view why) {
  return "Refused the entry \"" + platform::EscapeControlBytes(name) + "\": " + std::string(why);
}

// The path to write for path (a stored text): its real place when that lies
// below one of the installation's real folders; ERestoreError otherwise, as a
// link inside the installation must not carry a file out of it.
std::string InsideRealPath(const std::string& path, const std::vector<std::string>& realFolders,
                           const std::string& entryName) {
  const std::optional<std::string> real = RealPlace(path);
  if (real && IsInsideAny(*real, realFolders)) return platform::FromOsPath(*real);
  throw ERestoreError(RefusedEntry(
      entryName, "\"" + path + "\" leads outside the installation through a symbolic link"));
}

// Where a checked entry goes: only what a backup holds, and where a backup
// of that name read it.
TRestoreFile PlaceEntry(const std::string& name, const TBackupPlace& place,
                        const std::vector<std::string>& realFolders) {
  TRestoreFile file;
  file.entryName = name;
  if (platform::HasControlCharacter(name))
    throw ERestoreError(RefusedEntry(name, "it holds a control character"));
  const std::string_view base = BaseName(name);
  // "pics\", "pics\." or "C:\" names a folder: a file written there would
  // block the folder that later names need.
  if (base.empty() || base == "." || base == ".." ||
      (platform::IsDriveLetterName(name) && name.size() == 2))
    throw ERestoreError(RefusedEntry(name, "it names no file"));
  std::string path;
  try {
    if (platform::WildcardMatch(common::kSettingsFilePattern, base)) {
      path = platform::ConfinedPath(place.settingsFolder, base);
      file.ownerOnly = true;
    } else if (platform::AnsiSameText(base, kStampFileName)) {
      path = place.programFolder + std::string(kStampFileName);
      file.ownerOnly = true;
    } else if (HasPictureExtension(base)) {
      path = PicturePath(place, name);
    } else {
      throw ERestoreError(RefusedEntry(
          name, "a configuration holds only settings files, the backup stamp and pictures"));
    }
  } catch (const platform::EPathError& error) {
    throw ERestoreError(RefusedEntry(name, error.what()));
  }
  const std::optional<std::string> real = RealPlace(path);
  if (!real || !IsInsideAny(*real, realFolders)) {
    // Inside as written, outside where it leads: a link carries it out.
    const std::string written =
        std::filesystem::path(platform::ToOsPath(path)).lexically_normal().string();
    std::vector<std::string> folders;
    for (const std::string& folder : InstallationFolders(place))
      folders.push_back(platform::ToOsPath(folder));
    throw ERestoreError(RefusedEntry(
        name, IsInsideAny(written, folders)
                  ? "\"" + path + "\" leads outside the installation through a symbolic link"
                  : std::string("it names a file outside the installation")));
  }
  if (const std::optional<struct stat> info = platform::StatPath(platform::FromOsPath(*real));
      info && S_ISDIR(info->st_mode))
    throw ERestoreError(RefusedEntry(name, "it names a folder"));
  // A folder made on its way would block that file; a backup takes no such
  // picture either.
  if (const std::string folder = FolderNamedAsAFile(*real, realFolders); !folder.empty())
    throw ERestoreError(RefusedEntry(name, InFolderNamedAsAFile(folder)));
  file.target = platform::FromOsPath(*real);
  return file;
}

// The name of a replaced file's copy below "Backup/", from its real path.
std::string SnapshotName(const std::string& path, const std::string& realProgram,
                         const std::string& realSettings) {
  if (IsBelow(path, realProgram)) return path.substr(realProgram.size());
  if (IsBelow(path, realSettings))
    return std::string(common::kIniFilesFolder) + path.substr(realSettings.size());
  return std::string(BaseName(path));
}

// The folders of one restore, held open by their path (ANSI, "/" first):
// each was opened inside its parent without following a link, and a folder
// that is missing is made. Before every write the chain of folders down to
// the one written in is checked again, so that a folder swapped for a link
// (or moved) after it was opened fails the restore instead of taking files
// where the link leads; the writes themselves go through the descriptors
// and can reach no other folder in any case.
class THeldFolders {
 public:
  // The folder's descriptor, opening (or making, with mode) what is not held.
  int Open(const std::string& folder, mode_t mode = 0777) {
    if (held_.empty()) {
      Hold("/", platform::OpenFolderNoLinks("/"), {}, {});
    }
    std::string path = "/";
    for (const std::string& part : Components(folder)) {
      const std::string parent = path;
      path += part + "/";
      if (held_.count(path)) continue;
      bool made = false;
      platform::UniqueFd fd = platform::OpenFolderAt(held_.at(parent).fd.Get(), part, true,
                                                     path == folder ? mode : 0777, &made);
      Hold(path, std::move(fd), parent, part);
      if (made) made_.push_back(path);
    }
    return held_.at(path).fd.Get();
  }

  // ERestoreError when a folder on the way to folder is no longer the one
  // that was opened.
  void Check(const std::string& folder) const {
    for (std::string path = Slash(folder); path != "/"; path = held_.at(path).parent) {
      const Held& held = held_.at(path);
      const std::optional<struct stat> now =
          platform::StatAt(held_.at(held.parent).fd.Get(), held.name);
      if (!now || !S_ISDIR(now->st_mode) || now->st_dev != held.device || now->st_ino != held.inode)
        throw ERestoreError("The folder \"" + path +
                            "\" was swapped for another while the configuration was restored");
    }
  }

  // Removes the folders this restore made, deepest first; one that still
  // holds something stays.
  void RemoveMade() {
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
      const Held& held = held_.at(*it);
      platform::RemoveFolderAt(held_.at(held.parent).fd.Get(), held.name);
    }
    made_.clear();
  }

 private:
  struct Held {
    platform::UniqueFd fd;
    std::string parent;
    std::string name;
    dev_t device = 0;
    ino_t inode = 0;
  };

  // Notes the folder that fd is open on as it is now: a folder swapped for
  // it later has another device or inode.
  void Hold(const std::string& path, platform::UniqueFd fd, const std::string& parent,
            const std::string& name) {
    const std::optional<struct stat> info = platform::StatOf(fd.Get());
    held_.emplace(
        path, Held{std::move(fd), parent, name, info ? info->st_dev : 0, info ? info->st_ino : 0});
  }

  static std::string Slash(const std::string& folder) {
    return folder.empty() || folder.back() != '/' ? folder + "/" : folder;
  }
  static std::vector<std::string> Components(const std::string& folder) {
    std::vector<std::string> parts;
    std::string_view rest = folder;
    while (!rest.empty()) {
      const size_t slash = std::min(rest.find('/'), rest.size());
      if (slash > 0) parts.emplace_back(rest.substr(0, slash));
      rest.remove_prefix(std::min(slash + 1, rest.size()));
    }
    return parts;
  }

  std::map<std::string, Held> held_;
  std::vector<std::string> made_;
};

// A file path split into its folder (with "/") and its name.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
  const size_t slash = path.rfind('/');
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// What a restore wrote, and what stood there before, so that a failure can
// put it back.
struct TWritten {
  std::string folder;
  std::string name;
  std::optional<std::string> old;
  std::optional<platform::FileTimes> oldTimes;
  mode_t oldMode = kPrivateFileMode;
  bool keptCopy = false;
};

std::optional<platform::FileTimes> TimesAt(int folder, const std::string& name) {
  const std::optional<struct stat> info = platform::StatAt(folder, name);
  if (!info) return std::nullopt;
  return platform::FileTimes{int64_t(info->st_atim.tv_sec) * 1'000'000'000 + info->st_atim.tv_nsec,
                             int64_t(info->st_mtim.tv_sec) * 1'000'000'000 + info->st_mtim.tv_nsec};
}

// Puts back what written lists, newest first. A copy in "Backup/" stays when
// the file it was kept for could not be put back: it is all the operator has.
void PutBack(THeldFolders& folders, const std::vector<TWritten>& written) {
  bool lostOne = false;
  for (auto it = written.rbegin(); it != written.rend(); ++it) {
    if (it->keptCopy && lostOne) continue;
    try {
      const int folder = folders.Open(it->folder);
      if (it->old) {
        // The file put back keeps the mode it had, not the one written over it.
        platform::AtomicWriteFileAt(folder, it->name, *it->old, it->oldMode, false, it->oldTimes);
        platform::SetModeAt(folder, it->name, it->oldMode);
      } else if (!platform::RemoveFileAt(folder, it->name)) {
        lostOne = true;
      }
    } catch (const std::exception&) {
      lostOne = true;
    }
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<TBackupSource> LocateBackupFile(const TBackupPlace& place, std::string entryName,
                                              std::string_view path, bool tracked, std::string* why,
                                              const TArchiveLimits& limits) {
  auto refuse = [why](std::string reason) -> std::optional<TBackupSource> {
    if (why) *why = std::move(reason);
    return std::nullopt;
  };
  // The restore refuses such an entry, and with it the whole archive.
  if (platform::HasControlCharacter(entryName)) return refuse("its name holds a control character");
  const std::optional<std::string> found = platform::FindExistingNoCase(path);
  if (!found) return refuse({});  // missing files are left out silently
  const std::optional<std::string> real = platform::RealLocation(platform::ToOsPath(*found));
  if (!real) return refuse({});
  // Where it lies first: nothing is asked of a file outside.
  const std::vector<std::string> realFolders = RealInstallationFolders(place);
  if (!IsInsideAny(*real, realFolders)) return refuse("outside the installation's folders");
  // The restore refuses such a place, and with it the whole archive.
  if (const std::string folder = FolderNamedAsAFile(*real, realFolders); !folder.empty())
    return refuse(InFolderNamedAsAFile(folder));
  auto [realFolder, realName] = SplitPath(*real);
  if (realName.empty()) return refuse("not a regular file");  // the root
  std::optional<struct stat> info;
  try {
    info = platform::StatAt(platform::OpenFolderNoLinks(realFolder).Get(),
                            platform::FromOsPath(realName));
  } catch (const platform::EPathError&) {
    // A folder on the way went, or was swapped for a link, since the walk.
  }
  if (!info) return refuse({});
  if (!S_ISREG(info->st_mode)) return refuse("not a regular file");
  if (limits.perFile >= 0 && info->st_size > limits.perFile)
    return refuse("larger than the " + SizeText(uint64_t(limits.perFile)) +
                  " a backup takes of one file");
  return TBackupSource{std::move(entryName),    std::move(realFolder), std::move(realName), tracked,
                       uint64_t(info->st_size), std::nullopt};
}

std::optional<TBackupContent> ReadBackupSource(const TBackupSource& source, int64_t perFile) {
  const platform::UniqueFd folder = platform::OpenFolderNoLinks(source.folder);
  struct stat info {};
  std::optional<std::string> bytes =
      platform::ReadFileAt(folder.Get(), platform::FromOsPath(source.name), perFile, &info);
  if (!bytes) return std::nullopt;
  TBackupContent content;
  content.bytes = std::move(*bytes);
  content.lastWriteTime = platform::UnixNsToFileTime(int64_t(info.st_mtim.tv_sec) * 1'000'000'000 +
                                                     info.st_mtim.tv_nsec);
  content.attributes = kAttributeArchive | ((info.st_mode & S_IWUSR) ? 0 : kAttributeReadOnly);
  return content;
}

namespace {

std::optional<TBackupSource> PictureSource(const TBackupPlace& place, std::string_view name,
                                           std::string* why, const TArchiveLimits& limits) {
  if (!HasPictureExtension(name)) {
    if (why) *why = "not a picture";
    return std::nullopt;
  }
  return LocateBackupFile(place, std::string(name), PicturePath(place, name), true, why, limits);
}

void AddPicture(const TBackupPlace& place, std::string_view name, std::vector<TBackupSource>& out,
                const TLogSink& log, const TArchiveLimits& limits) {
  if (name.empty()) return;
  std::string why;
  if (std::optional<TBackupSource> source = PictureSource(place, name, &why, limits)) {
    out.push_back(std::move(*source));
  } else if (!why.empty()) {
    log("Not backing up \"" + std::string(name) + "\": " + why);
  }
}

}  // namespace

std::string PicturePath(const TBackupPlace& place, std::string_view name) {
  return common::ResolvedPathOf(name, place.programFolder);
}

std::optional<std::string> IsBackupPicture(const TBackupPlace& place, std::string_view name,
                                           std::string* why) {
  const std::optional<TBackupSource> source = PictureSource(place, name, why, {});
  if (!source) return std::nullopt;
  return platform::FromOsPath(source->folder + source->name);
}

std::vector<TBackupSource> CollectBackupSources(const TBackupPlace& place, const TLogSink& log,
                                                const TArchiveLimits& limits,
                                                const TBackupProbe& probe) {
  namespace s = common;
  std::vector<TBackupSource> sources;
  for (const std::string& fileName :
       platform::FindFiles(place.settingsFolder, common::kSettingsFilePattern)) {
    const std::string path = place.settingsFolder + fileName;
    std::string why;
    std::optional<TBackupSource> source = LocateBackupFile(place, path, path, true, &why, limits);
    if (!source) {
      if (!why.empty()) log("Not backing up \"" + path + "\": " + why);
      continue;
    }
    if (probe) probe(path);
    platform::IniDocument ini;
    try {
      source->content = ReadBackupSource(*source, limits.perFile);
      if (!source->content) continue;
      ini = platform::IniDocument::Parse(source->content->bytes);
    } catch (const std::exception& error) {
      log("Exception: " + std::string(error.what()));
      continue;
    }
    sources.push_back(std::move(*source));
    for (const std::string& section :
         CountedSections(ini, s::kSectionChannels, s::kSectionChannelPrefix))
      AddPicture(place, ini.ReadString(section, s::kKeyGraphic, ""), sources, log, limits);
    for (const std::string& section :
         CountedSections(ini, s::kSectionMessages, s::kSectionMessagePrefix))
      if (ini.ReadInteger(section, s::kKeyFlags, 0) & s::kMessageFlagGraphic)
        AddPicture(place, ini.ReadString(section, s::kKeyText, ""), sources, log, limits);
  }
  return sources;
}

TBackupArchive BuildConfigArchive(const std::vector<TBackupSource>& sources, const TLogSink& log,
                                  const TArchiveLimits& limits, const TBackupProbe& probe) {
  TBackupArchive result;
  platform::TMemoryStream archive;
  netdata::TArchiveWriter writer(archive);
  uint64_t total = 0;
  size_t entries = 0;
  // Why a file of size bytes cannot join the archive; empty when it can.
  const auto overLimits = [&](uint64_t size) -> std::string {
    if (size > limits.perEntry) return "a restore takes no file over " + SizeText(limits.perEntry);
    if (entries >= limits.entries)
      return "with it the backup would pass the " + std::to_string(limits.entries) +
             " entries a restore takes";
    if (total + size > limits.total)
      return "with it the backup would pass the " + SizeText(limits.total) + " a restore takes";
    return {};
  };
  const auto leaveOut = [&](const TBackupSource& source, const std::string& why) {
    log("Not backing up \"" + source.entryName + "\": " + why);
    result.leftOut.push_back(source.entryName);
  };
  for (const TBackupSource& source : sources) {
    try {
      std::optional<TBackupContent> content = source.content;
      if (!content) {
        // Left out unread when its size at the check already rules it out:
        // a settings file may name one large picture for thousands of
        // channels, and each read would be for nothing.
        if (const std::string why = overLimits(source.size); !why.empty()) {
          leaveOut(source, why);
          continue;
        }
        if (probe) probe(source.entryName);
        content = ReadBackupSource(source, limits.perFile);
      }
      if (!content) continue;  // gone since it was found
      const uint64_t size = content->bytes.size();
      if (const std::string why = overLimits(size); !why.empty()) {
        leaveOut(source, why);
        continue;
      }
      total += size;
      ++entries;
      const netdata::TArchiveFileData data{content->lastWriteTime, content->lastWriteTime,
                                           content->attributes};
      platform::TMemoryStream input(std::move(content->bytes));
      writer.Add(input, source.entryName, kBackupLevelIndex, &data);
      if (source.tracked && data.LastWriteTime > result.newest) result.newest = data.LastWriteTime;
    } catch (const std::exception& error) {
      log("Exception: " + std::string(error.what()));
    }
  }
  writer.Finish();
  result.bytes = archive.TakeBytes();
  return result;
}

std::vector<TRestoreFile> ReadRestoreArchive(std::string_view archiveBytes,
                                             const TBackupPlace& place,
                                             const TArchiveLimits& limits) {
  if (archiveBytes.size() < 4) throw platform::EStreamError("Stream read error");
  platform::TMemoryStream archive{std::string(archiveBytes)};
  netdata::TArchiveReader reader(archive);
  if (!reader.Open()) throw netdata::EDecompressionError("Illegal signature in file.");
  std::vector<TRestoreFile> files;
  const std::vector<std::string> realFolders = RealInstallationFolders(place);
  uint64_t total = 0;
  while (reader.Next()) {
    const netdata::TArchiveHeader& header = reader.Header();
    const std::string& name = header.FileName;
    if (files.size() >= limits.entries)
      throw ERestoreError("The configuration archive holds more than the " +
                          std::to_string(limits.entries) +
                          " entries a restore takes (past it at \"" + name + "\")");
    total += header.OriginalSize;
    if (header.OriginalSize > limits.perEntry)
      throw ERestoreError("The entry \"" + name + "\" holds " +
                          std::to_string(header.OriginalSize) + " bytes, more than the " +
                          SizeText(limits.perEntry) + " a configuration entry may hold");
    if (total > limits.total)
      throw ERestoreError("The configuration archive holds more than the " +
                          SizeText(limits.total) + " a restore takes in all (past it at \"" + name +
                          "\")");
    TRestoreFile file = PlaceEntry(name, place, realFolders);
    std::optional<std::string> bytes = reader.ExtractBytes();
    if (!bytes || bytes->size() != header.OriginalSize)
      throw ERestoreError("The entry \"" + name + "\" of the configuration archive is damaged");
    file.bytes = std::move(*bytes);
    file.lastWriteTime = header.LastWriteTime;
    files.push_back(std::move(file));
  }
  return files;
}

void WriteRestoreFiles(const std::vector<TRestoreFile>& files, const TBackupPlace& place,
                       const TLogSink& log, const TRestoreProbe& probe,
                       const TArchiveLimits& limits) {
  // Every target, and every copy kept of a file it replaces, is resolved to
  // where it really leads before anything is written: one entry that a link
  // would carry out of the installation refuses the whole archive.
  const std::vector<std::string> realFolders = RealInstallationFolders(place);
  // In the text the targets are in (InsideRealPath), so that a folder's name
  // beyond ASCII compares as itself.
  const std::string realProgram = platform::FromOsPath(CanonicalFolder(place.programFolder));
  const std::string realSettings = platform::FromOsPath(CanonicalFolder(place.settingsFolder));
  const std::string snapshotFolder = place.programFolder + std::string(kSnapshotFolder);
  // A file named twice ends as its last entry has it.
  std::vector<std::string> plan;
  std::map<std::string, size_t> planned;  // the index of each path in plan
  std::vector<const TRestoreFile*> sources;
  std::vector<std::string> snapshots;
  // What the files replaced hold: each is read to be kept, and must be one
  // a restore could write back.
  uint64_t replacedBytes = 0;
  const auto countReplaced = [&](const std::string& path, const std::string& entryName) {
    const std::optional<struct stat> info = platform::StatPath(path);
    if (!info || !S_ISREG(info->st_mode)) return;
    const uint64_t size = uint64_t(info->st_size);
    replacedBytes += size;
    if (size > limits.perEntry)
      throw ERestoreError(
          RefusedEntry(entryName, "\"" + path + "\", which it replaces, holds " +
                                      std::to_string(size) + " bytes, more than the " +
                                      SizeText(limits.perEntry) + " a restore keeps a copy of"));
    if (replacedBytes > limits.total)
      throw ERestoreError(RefusedEntry(entryName, "the files it replaces hold more than the " +
                                                      SizeText(limits.total) +
                                                      " a restore keeps copies of"));
  };
  for (const TRestoreFile& file : files) {
    const std::string real = InsideRealPath(file.target, realFolders, file.entryName);
    // Found by an index, not a search of the plan: an archive of a great
    // many entries would cost the square of their number.
    const auto [same, added] = planned.emplace(real, plan.size());
    if (!added) {
      sources[same->second] = &file;
      continue;
    }
    plan.push_back(real);
    sources.push_back(&file);
    if (!platform::FileExists(real)) {
      snapshots.emplace_back();
      continue;
    }
    snapshots.push_back(
        InsideRealPath(snapshotFolder + SnapshotName(real, realProgram, realSettings), realFolders,
                       file.entryName));
    countReplaced(real, file.entryName);
    countReplaced(snapshots.back(), file.entryName);
  }

  const bool keepsCopies = std::any_of(snapshots.begin(), snapshots.end(),
                                       [](const auto& copy) { return !copy.empty(); });
  const std::string snapshotRealFolder =
      keepsCopies ? InsideRealPath(snapshotFolder, realFolders, std::string(kSnapshotFolder)) + "/"
                  : std::string();

  THeldFolders folders;
  std::vector<TWritten> written;
  // Replaces name in folder, noting what stood there first.
  const auto replace = [&](const std::string& folder, const std::string& name,
                           const std::string& bytes, unsigned mode, bool ownerOnly,
                           const std::optional<platform::FileTimes>& times, bool keptCopy,
                           const std::function<void()>& beforeRename) {
    const int fd = folders.Open(folder);
    folders.Check(folder);
    const std::optional<struct stat> before = platform::StatAt(fd, name);
    TWritten entry{folder,
                   name,
                   platform::ReadFileAt(fd, name, int64_t(limits.perEntry)),
                   TimesAt(fd, name),
                   before ? mode_t(before->st_mode & 07777) : mode_t(kPrivateFileMode),
                   keptCopy};
    platform::AtomicWriteFileAt(fd, name, bytes, mode, ownerOnly, times, beforeRename);
    written.push_back(std::move(entry));
  };
  std::string path;
  std::string_view doing = "keep a copy of";
  try {
    for (size_t i = 0; i < plan.size(); ++i) {
      if (snapshots[i].empty()) continue;
      path = plan[i];
      if (probe) probe(TRestoreStep::KeepCopy, path);
      const auto [folder, name] = SplitPath(path);
      const int fd = folders.Open(folder);
      folders.Check(folder);
      const std::optional<std::string> old =
          platform::ReadFileAt(fd, name, int64_t(limits.perEntry));
      if (!old) continue;  // gone since: nothing to keep
      const auto [copyFolder, copyName] = SplitPath(snapshots[i]);
      // The copies hold passwords: their folder is the owner's alone.
      platform::SetModeOf(folders.Open(snapshotRealFolder, kSnapshotFolderMode),
                          kSnapshotFolderMode);
      replace(copyFolder, copyName, *old, kPrivateFileMode, true, TimesAt(fd, name), true,
              [&, folder = copyFolder] { folders.Check(folder); });
    }
    doing = "write";
    for (size_t i = 0; i < plan.size(); ++i) {
      const TRestoreFile& source = *sources[i];
      path = plan[i];
      if (probe) probe(TRestoreStep::WriteFile, path);
      log("Extracting file: " + path);
      std::optional<platform::FileTimes> times;
      if (const std::optional<int64_t> ns = platform::FileTimeToUnixNs(source.lastWriteTime))
        times = platform::FileTimes{*ns, *ns};
      const auto [folder, name] = SplitPath(path);
      replace(folder, name, source.bytes, source.ownerOnly ? kPrivateFileMode : kPictureFileMode,
              source.ownerOnly, times, false, [&, folder = folder] {
                if (probe) probe(TRestoreStep::Rename, path);
                folders.Check(folder);
              });
    }
  } catch (const std::exception& error) {
    PutBack(folders, written);
    folders.RemoveMade();
    throw ERestoreError("Cannot " + std::string(doing) + " \"" + path + "\": " + error.what());
  }
}

void WriteProgramFile(const TBackupPlace& place, std::string_view name, std::string_view bytes,
                      uint64_t lastWriteTime) {
  const std::string folder = CanonicalFolder(place.programFolder);
  if (folder.empty()) throw platform::EPathError("Cannot open the folder " + place.programFolder);
  std::optional<platform::FileTimes> times;
  if (const std::optional<int64_t> ns = platform::FileTimeToUnixNs(lastWriteTime))
    times = platform::FileTimes{*ns, *ns};
  platform::AtomicWriteFileAt(platform::OpenFolderNoLinks(folder).Get(), name, bytes,
                              kPrivateFileMode, true, times);
}

const netdata::TXMLSymbol* FindPushedConfig(const netdata::TXMLParser& parser) {
  if (parser.GetCount() < 1) return nullptr;
  return parser.Find(parser.GetSymbol(0), kPushedElement, "", -1);
}

std::string DecodePushedConfig(std::string_view text) {
  std::string bytes;
  while (!text.empty()) {
    const size_t end = std::min(text.find('\n'), text.size());
    // The server's lines may come indented or with CR LF ends.
    const std::string_view line = platform::TrimView(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
    for (size_t i = 0; i + 1 < line.size(); i += 2) {
      const int high = HexDigit(line[i]);
      const int low = HexDigit(line[i + 1]);
      if (high < 0 || low < 0)
        throw ERestoreError("'" + std::string(line.substr(i, 2)) + "' is not a valid hex pair");
      bytes.push_back(static_cast<char>(high * 16 + low));
    }
  }
  return bytes;
}

}  // namespace zelvix::client::backup
