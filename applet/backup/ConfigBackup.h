// The configuration backup archive: a ZL archive of the current settings file
// and the picture files of its channels, each entry named by the full path
// the file was opened by. Nothing reads these archives back into files; they
// keep the operator's settings and pictures together.
//
// Every picture that is a readable regular file is taken, wherever it lies; a
// relative name is found below the client's listings folder ([Client] Path).
// The archive holds the password: it is built in memory and replaces the
// target at once, readable by its owner only.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "applet/model/ConfigEntries.h"
#include "netdata/archive/ZL.h"
#include "platform/stream/Stream.h"

namespace zelvix::applet {

inline constexpr std::string_view kDefaultBackupBase = "C:\\QRX";
// Larger pictures are left out: a backup is uploaded whole.
inline constexpr int64_t kMaxBackupFileSize = 64 * 1024 * 1024;
// The archive is built in memory: a picture that would take it past this
// size is left out (a picture named by every channel is stored once for
// each of them).
inline constexpr int64_t kMaxBackupArchiveSize = 256 * 1024 * 1024;

class EBackupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TBackupResult {
  std::vector<std::string> entries;  // the stored names, in archive order
  // False when the settings file could not be read (removed, unreadable):
  // the archive then holds only pictures.
  bool holdsSettingsFile = false;
  // The picture names left out, as the channels give them: unreadable, or
  // past the archive's size.
  std::vector<std::string> skipped;
};

// Appends source as one entry named name; when reading or packing fails
// part-way, the archive is cut back to where the entry began, so it stays
// well-formed. False when the entry was left out.
bool AddBackupEntry(platform::TStream& archive, platform::TStream& source, const std::string& name,
                    const netdata::TArchiveFileData* fileData);

// Writes the archive to target. settingsFile is read from disk as it stands;
// pictures come from channels in list order. A name that neither begins with
// two backslashes nor holds ":" (nor begins with "/") is taken relative to
// clientPath (or kDefaultBackupBase when empty); the others are used as they
// are. A picture that cannot be read, or whose bytes would take the archive
// past maxArchiveSize, is left out and named in the result. EBackupError
// when the archive cannot be written, or when target is one of the files it
// would hold (the settings file, a picture); the target is then untouched.
TBackupResult WriteConfigBackup(const std::string& target, const std::string& settingsFile,
                                const std::vector<TChnlData>& channels,
                                const std::string& clientPath,
                                int64_t maxArchiveSize = kMaxBackupArchiveSize);

}  // namespace zelvix::applet
