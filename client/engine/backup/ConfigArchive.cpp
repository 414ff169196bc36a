#include "client/engine/backup/ConfigArchive.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>

#include "common/settings/IniPath.h"
#include "common/settings/SettingsFiles.h"
#include "common/utils/FileUtils.h"
#include "netdata/archive/ZL.h"
#include "platform/fs/Files.h"
#include "platform/profile/Profile.h"
#include "platform/stream/Stream.h"
#include "platform/text/Ansi.h"

namespace zelvix::client::backup {
namespace {

constexpr unsigned kSnapshotFolderMode = 0700;

// The formats the graphic framework reads, by extension.
constexpr std::array<std::string_view, 8> kPictureExtensions = {".bmp", ".gif", ".jpg", ".jpeg",
                                                                ".png", ".ico", ".wmf", ".emf"};

std::string Slashed(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

std::string_view BaseName(std::string_view name) {
  const size_t slash = name.find_last_of("/\\");
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

bool IsDriveLetterName(std::string_view name) {
  return name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

bool HasPictureExtension(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view extension = name.substr(dot);
  return std::any_of(
      kPictureExtensions.begin(), kPictureExtensions.end(),
      [&](std::string_view known) { return platform::AnsiSameText(known, extension); });
}

// The folder with links resolved, ending with "/"; empty when it does not exist.
std::string CanonicalFolder(std::string_view folder) {
  if (folder.empty()) return {};
  char resolved[PATH_MAX];
  if (!::realpath(platform::ToOsPath(folder).c_str(), resolved)) return {};
  std::string out(resolved);
  if (out.back() != '/') out += '/';
  return out;
}

bool IsBelow(std::string_view path, std::string_view folder) {
  return !folder.empty() && path.size() > folder.size() && path.substr(0, folder.size()) == folder;
}

std::vector<std::string> InstallationFolders(const TBackupPlace& place) {
  std::vector<std::string> folders;
  for (const std::string* folder :
       {&place.settingsFolder, &place.listingFolder, &place.programFolder})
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

void AddPicture(const TBackupPlace& place, std::string_view name, std::vector<TBackupSource>& out,
                const TLogSink& log) {
  if (name.empty()) return;
  std::string why;
  std::optional<std::string> path = IsBackupPicture(place, name, &why);
  if (path) {
    out.push_back({std::string(name), *path, true});
  } else if (!why.empty()) {
    log("Not backing up \"" + std::string(name) + "\": " + why);
  }
}

// Where a drive-letter name lives: "D:\\x\\y" is base + "_D_/x/y", the letter
// upper-cased, ".." stopping at the drive's root; the same place as the
// programs read it from, found without making any folder.
std::string MirroredDrivePath(std::string_view name, std::string_view base) {
  const char drive = static_cast<char>(platform::AsciiUpperCase(name.substr(0, 1))[0]);
  std::vector<std::string_view> parts;
  std::string_view rest = name.substr(2);
  while (!rest.empty()) {
    const size_t slash = std::min(rest.find_first_of("/\\"), rest.size());
    const std::string_view part = rest.substr(0, slash);
    rest.remove_prefix(std::min(slash + 1, rest.size()));
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
  }
  std::string path = common::IncludeTrailingDelimiter(Slashed(base)) + "_" + drive + "_";
  for (std::string_view part : parts)
    path += "/" + std::string(part);
  return path;
}

// Where path really leads (an OS path): every symbolic link on the way is
// followed, ".." is taken in the real folder it stands in, and the part that
// does not exist yet is kept as it is written. nullopt for a loop of links.
std::optional<std::string> RealLocation(const std::string& path) {
  constexpr int kMaxLinks = 40;
  std::deque<std::string> rest;
  auto push = [&rest](std::string_view text, bool front) {
    std::vector<std::string> parts;
    while (!text.empty()) {
      const size_t slash = std::min(text.find('/'), text.size());
      if (slash > 0) parts.emplace_back(text.substr(0, slash));
      text.remove_prefix(std::min(slash + 1, text.size()));
    }
    if (front)
      rest.insert(rest.begin(), parts.begin(), parts.end());
    else
      rest.insert(rest.end(), parts.begin(), parts.end());
  };
  std::string real;
  if (path.empty() || path.front() != '/') {
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd)) return std::nullopt;
    push(cwd, false);
  }
  push(path, false);
  int links = 0;
  bool missing = false;
  while (!rest.empty()) {
    const std::string part = std::move(rest.front());
    rest.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      real.resize(real.rfind('/') == std::string::npos ? 0 : real.rfind('/'));
      continue;
    }
    const std::string next = real + "/" + part;
    struct stat info;
    if (missing || ::lstat(next.c_str(), &info) != 0) {
      missing = true;
      real = next;
      continue;
    }
    if (!S_ISLNK(info.st_mode)) {
      real = next;
      continue;
    }
    if (++links > kMaxLinks) return std::nullopt;
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(next.c_str(), target.data(), target.size());
    if (length <= 0) return std::nullopt;
    target.resize(static_cast<size_t>(length));
    if (target.front() == '/') real.clear();
    push(target, true);
  }
  return real.empty() ? "/" : real;
}

// The installation's folders with their links resolved.
std::vector<std::string> RealInstallationFolders(const TBackupPlace& place) {
  std::vector<std::string> folders;
  for (const std::string& folder : InstallationFolders(place))
    if (std::string real = CanonicalFolder(folder); !real.empty()) folders.push_back(real);
  return folders;
}

// The path to write for path (a stored text): its real place when that lies
// below one of the installation's real folders; ERestoreError otherwise, as a
// link inside the installation must not carry a file out of it.
std::string InsideRealPath(const std::string& path, const std::vector<std::string>& realFolders,
                           const std::string& entryName) {
  const std::optional<std::string> real = RealLocation(platform::ToOsPath(path));
  if (real && std::any_of(realFolders.begin(), realFolders.end(),
                          [&](const std::string& folder) { return IsBelow(*real, folder); }))
    return platform::FromOsPath(*real);
  throw ERestoreError("Refused the entry \"" + entryName + "\": \"" + path +
                      "\" leads outside the installation through a symbolic link");
}

// Makes folder with every missing parent, noting the ones it made (parents
// first) so that a failed restore can take them away again.
bool MakeFolders(const std::string& folder, std::vector<std::string>& made) {
  std::vector<std::string> missing;
  std::string path = folder;
  while (!path.empty() && path.back() == '/')
    path.pop_back();
  while (!path.empty() && !platform::DirectoryExists(path)) {
    missing.push_back(path);
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) break;
    path.resize(slash);
  }
  const bool made_all = platform::ForceDirectories(folder);
  for (auto it = missing.rbegin(); it != missing.rend(); ++it)
    if (platform::DirectoryExists(*it)) made.push_back(*it);
  return made_all;
}

void RemoveMadeFolders(const std::vector<std::string>& made) {
  for (auto it = made.rbegin(); it != made.rend(); ++it)
    ::rmdir(platform::ToOsPath(*it).c_str());  // only an empty one goes
}

// Where a checked entry goes; empty target for a drive-letter name, which is
// resolved only when the files are written, as resolving makes its folders.
TRestoreFile PlaceEntry(const std::string& name, const TBackupPlace& place) {
  TRestoreFile file;
  file.entryName = name;
  const std::string_view base = BaseName(name);
  try {
    if (!base.empty() && platform::WildcardMatch(common::kSettingsFilePattern, base)) {
      file.target = platform::ConfinedPath(place.settingsFolder, base);
      file.ownerOnly = true;
      return file;
    }
    if (platform::AnsiSameText(base, kStampFileName)) {
      file.target = place.programFolder + std::string(kStampFileName);
      file.ownerOnly = true;
      return file;
    }
    if (IsDriveLetterName(name)) {
      // The mirror of a drive keeps ".." at the drive's root, so only control
      // characters are left to refuse.
      for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
          throw ERestoreError("Refused the entry \"" + name + "\": it holds a control character");
      return file;
    }
    if (!name.empty() && (name.front() == '/' || name.front() == '\\')) {
      const std::string slashed = Slashed(name);
      for (const std::string& folder : InstallationFolders(place))
        if (IsBelow(slashed, folder)) {
          file.target = platform::ConfinedPath(folder, slashed.substr(folder.size()));
          return file;
        }
      throw ERestoreError("Refused the entry \"" + name +
                          "\": it names a file outside the installation");
    }
    file.target = platform::ConfinedPath(place.programFolder, name);
    return file;
  } catch (const platform::EPathError& error) {
    throw ERestoreError(error.what());
  }
}

// The name of a replaced file's copy below "Backup/".
std::string SnapshotName(const std::string& path, const TBackupPlace& place) {
  if (IsBelow(path, place.programFolder)) return path.substr(place.programFolder.size());
  if (IsBelow(path, place.settingsFolder))
    return std::string(common::kIniFilesFolder) + path.substr(place.settingsFolder.size());
  if (IsBelow(path, place.listingFolder))
    return "Listings/" + path.substr(place.listingFolder.size());
  return std::string(BaseName(path));
}

struct Replaced {
  std::string path;
  std::optional<std::string> old;
  std::optional<platform::FileTimes> oldTimes;
};

void PutBack(const std::vector<Replaced>& done, size_t count) {
  for (size_t i = count; i-- > 0;) {
    const Replaced& file = done[i];
    try {
      if (!file.old) {
        platform::DeleteFileAt(file.path);
        continue;
      }
      platform::AtomicWriteFile(file.path, *file.old);
      if (file.oldTimes) platform::SetFileTimes(file.path, *file.oldTimes);
    } catch (const std::exception&) {
      // The copy in "Backup/" is still there for the operator.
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

std::optional<std::string> IsBackupPicture(const TBackupPlace& place, std::string_view name,
                                           std::string* why) {
  auto refuse = [why](std::string reason) -> std::optional<std::string> {
    if (why) *why = std::move(reason);
    return std::nullopt;
  };
  if (!HasPictureExtension(name)) return refuse("not a picture");
  const std::string resolved = common::ResolvePath(name, place.programFolder);
  const std::optional<std::string> found = platform::FindExistingNoCase(resolved);
  if (!found) return refuse({});  // missing files are left out silently
  char real[PATH_MAX];
  if (!::realpath(platform::ToOsPath(*found).c_str(), real)) return refuse({});
  struct stat info;
  if (::stat(real, &info) != 0 || !S_ISREG(info.st_mode)) return refuse("not a regular file");
  if (info.st_size > kMaxPictureBytes) return refuse("larger than a picture may be");
  const std::string realPath(real);
  for (const std::string& folder : InstallationFolders(place))
    if (IsBelow(realPath, CanonicalFolder(folder))) return *found;
  return refuse("outside the installation's folders");
}

std::vector<TBackupSource> CollectBackupSources(const TBackupPlace& place, const TLogSink& log) {
  namespace s = common;
  std::vector<TBackupSource> sources;
  for (const std::string& fileName :
       platform::FindFiles(place.settingsFolder, common::kSettingsFilePattern)) {
    const std::string path = place.settingsFolder + fileName;
    sources.push_back({path, path, true});
    platform::IniDocument ini;
    try {
      ini = platform::IniDocument::Load(path);
    } catch (const std::exception& error) {
      log("Exception: " + std::string(error.what()));
      continue;
    }
    for (const std::string& section :
         CountedSections(ini, s::kSectionChannels, s::kSectionChannelPrefix))
      AddPicture(place, ini.ReadString(section, s::kKeyGraphic, ""), sources, log);
    for (const std::string& section :
         CountedSections(ini, s::kSectionMessages, s::kSectionMessagePrefix))
      if (ini.ReadInteger(section, s::kKeyFlags, 0) & s::kMessageFlagGraphic)
        AddPicture(place, ini.ReadString(section, s::kKeyText, ""), sources, log);
  }
  return sources;
}

std::string BuildConfigArchive(const std::vector<TBackupSource>& sources, uint64_t& newest,
                               const TLogSink& log) {
  newest = 0;
  platform::TMemoryStream archive;
  netdata::TArchiveWriter writer(archive);
  for (const TBackupSource& source : sources) {
    const std::optional<std::string> found = platform::FindExistingNoCase(source.path);
    if (!found || !platform::FileExists(*found)) continue;
    try {
      const std::optional<netdata::TArchiveFileData> data = netdata::ArchiveFileDataOf(*found);
      if (!data) continue;
      if (source.tracked && data->LastWriteTime > newest) newest = data->LastWriteTime;
      std::optional<std::string> content = platform::ReadWholeFile(*found);
      if (!content) throw platform::EPathError("Cannot read \"" + *found + "\"");
      platform::TMemoryStream input(std::move(*content));
      writer.Add(input, source.entryName, kBackupLevelIndex, &*data);
    } catch (const std::exception& error) {
      log("Exception: " + std::string(error.what()));
    }
  }
  writer.Finish();
  return archive.TakeBytes();
}

std::vector<TRestoreFile> ReadRestoreArchive(std::string_view archiveBytes,
                                             const TBackupPlace& place) {
  if (archiveBytes.size() < 4) throw platform::EStreamError("Stream read error");
  platform::TMemoryStream archive{std::string(archiveBytes)};
  netdata::TArchiveReader reader(archive);
  if (!reader.Open()) throw netdata::EDecompressionError("Illegal signature in file.");
  std::vector<TRestoreFile> files;
  uint64_t total = 0;
  while (reader.Next()) {
    const netdata::TArchiveHeader& header = reader.Header();
    const std::string& name = header.FileName;
    total += header.OriginalSize;
    if (header.OriginalSize > kMaxRestoreEntryBytes || total > kMaxRestoreBytes)
      throw ERestoreError("The entry \"" + name + "\" is too large for a configuration");
    TRestoreFile file = PlaceEntry(name, place);
    // ".\x" and "x" are one file.
    if (!file.target.empty())
      file.target = std::filesystem::path(file.target).lexically_normal().string();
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
                       const TLogSink& log) {
  // Every target, and every copy kept of a file it replaces, is resolved to
  // where it really leads before anything is written: one entry that a link
  // would carry out of the installation refuses the whole archive.
  const std::vector<std::string> realFolders = RealInstallationFolders(place);
  const std::string snapshotFolder = place.programFolder + std::string(kSnapshotFolder);
  // A file named twice ends as its last entry has it.
  std::vector<Replaced> plan;
  std::vector<const TRestoreFile*> sources;
  std::vector<std::string> snapshots;
  for (const TRestoreFile& file : files) {
    std::string target =
        file.target.empty() ? MirroredDrivePath(file.entryName, place.programFolder) : file.target;
    target = platform::FindExistingNoCase(target).value_or(target);
    const std::string real = InsideRealPath(target, realFolders, file.entryName);
    auto same =
        std::find_if(plan.begin(), plan.end(), [&](const Replaced& r) { return r.path == real; });
    if (same != plan.end()) {
      sources[size_t(same - plan.begin())] = &file;
      continue;
    }
    plan.push_back({real, std::nullopt, std::nullopt});
    sources.push_back(&file);
    snapshots.push_back(platform::FileExists(real)
                            ? InsideRealPath(snapshotFolder + SnapshotName(target, place),
                                             realFolders, file.entryName)
                            : std::string());
  }

  std::vector<std::string> madeFolders;
  try {
    for (size_t i = 0; i < plan.size(); ++i) {
      Replaced& file = plan[i];
      if (snapshots[i].empty()) continue;
      file.old = platform::ReadWholeFile(file.path);
      if (!file.old) throw ERestoreError("Cannot read \"" + file.path + "\" to keep a copy of it");
      file.oldTimes = platform::GetFileTimes(file.path);
      if (!MakeFolders(snapshotFolder, madeFolders))
        throw ERestoreError("Cannot create the folder \"" + snapshotFolder + "\"");
      ::chmod(platform::ToOsPath(snapshotFolder).c_str(), kSnapshotFolderMode);
      const std::string& copy = snapshots[i];
      MakeFolders(copy.substr(0, copy.rfind('/') + 1), madeFolders);
      platform::AtomicWriteFile(copy, *file.old, kPrivateFileMode, true);
      if (file.oldTimes) platform::SetFileTimes(copy, *file.oldTimes);
    }
  } catch (const ERestoreError&) {
    throw;
  } catch (const std::exception& error) {
    throw ERestoreError(error.what());
  }

  for (size_t i = 0; i < plan.size(); ++i) {
    const TRestoreFile& source = *sources[i];
    const std::string& path = plan[i].path;
    log("Extracting file: " + path);
    try {
      MakeFolders(path.substr(0, path.rfind('/') + 1), madeFolders);
      platform::AtomicWriteFile(path, source.bytes,
                                source.ownerOnly ? kPrivateFileMode : kPictureFileMode,
                                source.ownerOnly);
      if (const std::optional<int64_t> ns = platform::FileTimeToUnixNs(source.lastWriteTime))
        platform::SetFileTimes(path, {*ns, *ns});
    } catch (const std::exception& error) {
      PutBack(plan, i);
      RemoveMadeFolders(madeFolders);
      throw ERestoreError("Cannot write \"" + path + "\": " + error.what());
    }
  }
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
