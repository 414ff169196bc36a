#include "applet/backup/ConfigBackup.h"

#include <sys/stat.h>

#include <optional>

#include "common/utils/FileUtils.h"
#include "netdata/archive/ZL.h"
#include "platform/fs/Files.h"
#include "platform/stream/Stream.h"
#include "platform/text/Ansi.h"

namespace zelvix::applet {
namespace {

// zlib's default level.
constexpr int kBackupLevelIndex = 2;

std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

bool IsRegularFile(const std::string& path, int64_t& size) {
  const std::optional<struct stat> info = platform::StatPath(path);
  if (!info || !S_ISREG(info->st_mode)) return false;
  size = info->st_size;
  return true;
}

// One file as an entry; only regular files, so that a FIFO cannot block. A
// file whose bytes would take the archive past maxArchiveSize is left out
// unread, and so is one that packs larger than it left room for.
bool AddBackupFile(platform::TStream& archive, const std::string& path, int64_t maxArchiveSize) {
  int64_t size = 0;
  if (!IsRegularFile(path, size) || size > kMaxBackupFileSize) return false;
  const int64_t entryStart = archive.Position();
  if (entryStart + size > maxArchiveSize) return false;
  try {
    platform::TFileStream source(path, platform::TFileStream::Mode::OpenRead);
    const std::optional<netdata::TArchiveFileData> fileData = netdata::ArchiveFileDataOf(path);
    if (!AddBackupEntry(archive, source, path, fileData ? &*fileData : nullptr)) return false;
  } catch (const std::exception&) {
    return false;
  }
  if (archive.Position() <= maxArchiveSize) return true;
  archive.SetSize(entryStart);
  archive.SetPosition(entryStart);
  return false;
}

// Both names reach one file (through a link, another spelling of the path,
// another case of a name), found as the atomic write finds its target.
bool SameFile(const std::string& a, const std::string& b) {
  const std::optional<struct stat> first = platform::StatPath(a);
  const std::optional<struct stat> second = platform::StatPath(b);
  return first && second && first->st_dev == second->st_dev && first->st_ino == second->st_ino;
}

}  // namespace

bool AddBackupEntry(platform::TStream& archive, platform::TStream& source, const std::string& name,
                    const netdata::TArchiveFileData* fileData) {
  const int64_t entryStart = archive.Position();
  try {
    netdata::AddArchiveEntry(archive, source, name, kBackupLevelIndex, fileData, 0, {}, nullptr);
    return true;
  } catch (const std::exception&) {
    archive.SetSize(entryStart);
    archive.SetPosition(entryStart);
    return false;
  }
}

TBackupResult WriteConfigBackup(const std::string& target, const std::string& settingsFile,
                                const std::vector<TChnlData>& channels,
                                const std::string& clientPath, int64_t maxArchiveSize) {
  TBackupResult result;
  const std::string base = platform::Trim(clientPath).empty() ? std::string(kDefaultBackupBase)
                                                              : platform::Trim(clientPath);
  const std::string baseFolder = WithSlash(common::ResolvePath(base));

  platform::TMemoryStream archive;
  const uint32_t magic = netdata::kArchiveMagic;
  archive.Write(&magic, sizeof magic);
  // Room for the end marker.
  const int64_t entriesEnd = maxArchiveSize - int64_t{sizeof(uint32_t)};
  if (AddBackupFile(archive, settingsFile, entriesEnd)) {
    result.entries.push_back(settingsFile);
    result.holdsSettingsFile = true;
  }

  for (const TChnlData& channel : channels) {
    const std::string name = platform::Trim(channel.graphic);
    if (name.empty()) continue;
    // A UNC name or a drive name is used as it is, and so is a full path of
    // this system.
    const bool relative =
        !name.starts_with("\\\\") && name.find(':') == std::string::npos && !name.starts_with("/");
    const std::string path =
        relative ? common::ResolvePath(baseFolder + name) : common::ResolvePath(name, baseFolder);
    if (AddBackupFile(archive, path, entriesEnd)) {
      result.entries.push_back(path);
    } else {
      result.skipped.push_back(name);
    }
  }

  const uint32_t end = netdata::kEndMarker;
  archive.Write(&end, sizeof end);
  // The archive would replace a file it holds: the open settings file would
  // become an archive and its keys would be lost.
  std::vector<std::string> held = result.entries;
  held.push_back(settingsFile);
  for (const std::string& file : held) {
    if (SameFile(target, file)) {
      throw EBackupError("The backup archive cannot be written to " + target +
                         ": that is one of the files being backed up. Choose another file.");
    }
  }
  try {
    platform::AtomicWriteFile(target, archive.Bytes(), 0600, true);
  } catch (const std::exception& error) {
    throw EBackupError(std::string("The backup archive could not be written: ") + error.what());
  }
  return result;
}

}  // namespace zelvix::applet
