// The file work of the configuration backup: which files go into ".\CONFIG.ZL"
// and how, and how an archive from the server is checked and laid over the
// installation.
//
// An archive from the server is outside data, and a settings file that a
// pushed configuration brought is too: a picture name in it must not make the
// next backup upload a private file, and an entry name must not reach a file
// outside the installation. The installation is the program folder and the
// settings folder, both fixed when the client starts and named by no
// settings file, so that no restore can widen what a later one may write. A
// restore writes only what a backup holds (settings files, the stamp and
// pictures), each where the backup read it, and is all or nothing: every
// entry is read and checked before the first file is written, each file
// replaced is kept in "Backup/" of the program folder first, and a failure
// while writing puts back what was already replaced.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zelvix::netdata {
class TXMLParser;
class TXMLSymbol;
}  // namespace zelvix::netdata

namespace zelvix::client::backup {

// Where the installation lives; both folders end with "/". The listing
// folder is not one of them: [Database] Path of a settings file names it,
// and a restore replaces the settings files.
struct TBackupPlace {
  std::string programFolder;
  std::string settingsFolder;
};

using TLogSink = std::function<void(std::string_view line)>;

inline constexpr std::string_view kArchiveFileName = "CONFIG.ZL";
inline constexpr std::string_view kStampFileName = "CONFIG.DAT";
inline constexpr std::string_view kSnapshotFolder = "Backup/";
// The largest file a backup takes, pictures and settings files alike: logos
// and message pictures are far smaller, and anything bigger is not what a
// settings file should name.
inline constexpr int64_t kMaxPictureBytes = 16 * 1024 * 1024;
// The most a restore unpacks, entry by entry and in all.
inline constexpr uint32_t kMaxRestoreEntryBytes = 64 * 1024 * 1024;
inline constexpr uint64_t kMaxRestoreBytes = 256 * 1024 * 1024;
// The most entries a restore takes: every file it writes is flushed to the
// disk (some milliseconds each), and an archive of small entries that a
// pushed configuration may carry would otherwise hold the client for an
// hour; an installation's settings files and pictures are far fewer.
inline constexpr size_t kMaxRestoreEntries = 4096;

// What a restore takes, and with it what a backup may hold, so that every
// backup built is one the restore accepts. Tests make them small.
struct TArchiveLimits {
  int64_t perFile = kMaxPictureBytes;  // a backup's cap on each file it reads
  uint64_t perEntry = kMaxRestoreEntryBytes;
  uint64_t total = kMaxRestoreBytes;
  size_t entries = kMaxRestoreEntries;
};
// Both hold the account password.
inline constexpr unsigned kPrivateFileMode = 0600;
inline constexpr unsigned kPictureFileMode = 0644;
// The compression level index of backup entries (the best).
inline constexpr int kBackupLevelIndex = 3;

// A configuration archive that cannot be restored; nothing was written.
class ERestoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a backup read of one file: its bytes and the file data its entry
// carries.
struct TBackupContent {
  std::string bytes;
  uint64_t lastWriteTime = 0;  // FILETIME
  uint32_t attributes = 0;
};

// One file of a backup: the name its entry carries (the settings file's full
// path, a picture's name as the settings write it) and the place its check
// found for it: the folder it really lies in (links resolved, an OS path
// ending with "/"), which was inside the installation, and its name there,
// a plain file then. It is read through that folder, opened without
// following a link, and read without following one either: a file swapped
// for a link after the check is left out, never read where the link leads.
struct TBackupSource {
  std::string entryName;
  std::string folder;
  std::string name;
  bool tracked = true;  // counts for the archive's newest time
  uint64_t size = 0;    // as the check found it
  // Read already: a settings file is read once, for its picture names and
  // for its entry alike.
  std::optional<TBackupContent> content;
};

// The place of path for a backup, when it is a plain file that lies (links
// resolved) below the settings or program folder and holds no more than
// limits.perFile bytes; nullopt for anything else, with the reason in why
// (empty for a missing file, which is left out silently).
std::optional<TBackupSource> LocateBackupFile(const TBackupPlace& place, std::string entryName,
                                              std::string_view path, bool tracked,
                                              std::string* why = nullptr,
                                              const TArchiveLimits& limits = {});
// The bytes of a located file, read through its folder without following a
// link and capped at perFile while reading; nullopt when it is gone.
// EPathError when it became a link, a folder or too large since.
std::optional<TBackupContent> ReadBackupSource(const TBackupSource& source, int64_t perFile);

// Runs between a file's check and its read: tests change the disk there.
using TBackupProbe = std::function<void(const std::string& path)>;

// The settings files "zelvix*.ini" of the settings folder (each read here,
// once), each followed by the pictures of its channels and of its picture
// messages that may go into a backup (IsBackupPicture). Files refused are
// logged.
std::vector<TBackupSource> CollectBackupSources(const TBackupPlace& place, const TLogSink& log,
                                                const TArchiveLimits& limits = {},
                                                const TBackupProbe& probe = {});

// A name from a settings file, resolved as the programs resolve a picture's
// name (PicturePath), that is a picture (by its extension) LocateBackupFile
// takes: the path it really lies at; nullopt for anything else, with the
// reason in why. Nothing is made on the disk.
std::optional<std::string> IsBackupPicture(const TBackupPlace& place, std::string_view name,
                                           std::string* why = nullptr);

struct TBackupArchive {
  std::string bytes;
  uint64_t newest = 0;  // the latest last-write time (FILETIME) of the tracked entries
  // Entries left out as the restore could not take them with the rest.
  std::vector<std::string> leftOut;
};
// The archive of sources: a missing file is left out, one that cannot be
// read logs "Exception: " and the rest goes on, and a file that would take
// the archive past what a restore takes (limits) is left out and logged.
// probe runs before each file is read.
TBackupArchive BuildConfigArchive(const std::vector<TBackupSource>& sources, const TLogSink& log,
                                  const TArchiveLimits& limits = {},
                                  const TBackupProbe& probe = {});

// Replaces name (the archive or the stamp) in the program folder, owner-only:
// the folder is opened from "/" down through no link and the file replaced
// inside it, a link at name replaced too, never written through. With a
// lastWriteTime (FILETIME, not 0) the file has that time before it takes the
// name, so no time is ever set by name. Raises platform::EPathError.
void WriteProgramFile(const TBackupPlace& place, std::string_view name, std::string_view bytes,
                      uint64_t lastWriteTime = 0);

// One file of a checked archive and where it goes.
struct TRestoreFile {
  std::string entryName;
  std::string target;
  std::string bytes;
  uint64_t lastWriteTime = 0;  // FILETIME
  bool ownerOnly = false;
};

// Where a picture named name in the settings is looked for, by a backup and
// by the programs alike: relative and ".\" names in the program folder, a
// drive letter in its mirror of the drive, a full path as it stands; "."
// and ".." are left for the disk to take. Makes no folder.
std::string PicturePath(const TBackupPlace& place, std::string_view name);

// Reads and checks the whole archive: the magic, every header, every entry's
// data against its CRC and size, and every name against the installation.
// Only what a backup holds is taken: settings files ("zelvix*.ini") go into
// the settings folder and the stamp into the program folder whatever folder
// their names hold, and a picture (by its extension) goes where its name
// leads (PicturePath, links followed), which must be a file below the
// program or settings folder: where a backup of that name read it. Any other
// name, one that names no file or a folder, and one holding a control
// character are refused. The targets are the real paths. An entry past
// limits.perEntry, an archive past limits.total and one of more than
// limits.entries entries are refused, the text saying which. Raises ERestoreError (or the archive
// reader's error for a foreign signature or a cut archive) for the first fault.
std::vector<TRestoreFile> ReadRestoreArchive(std::string_view archive, const TBackupPlace& place,
                                             const TArchiveLimits& limits = {});

// The moments of a restore's writing at which a test may change the disk
// under it: before a replaced file's copy is kept, before a file is written
// (its copy kept), and between a file's flushed temporary and its rename.
enum class TRestoreStep { KeepCopy, WriteFile, Rename };
using TRestoreProbe = std::function<void(TRestoreStep step, const std::string& path)>;

// Writes the files checked by ReadRestoreArchive: the file each replaces is
// copied into "Backup/" first, each is written under a temporary name and
// renamed, and takes the entry's last-write time. Every folder is opened
// once from "/" down, no component of it may be a symbolic link, and each
// file, copy and temporary is written relative to its opened folder, which
// is checked again before every write and rename: a folder swapped for a
// link while the restore runs fails it and nothing is written outside. On a
// failure everything written is put back (copies in "Backup/" included, and
// the folders made are removed) before the error is raised. The files it
// replaces (and copies in "Backup/" it replaces) are read to be kept, each
// at most limits.perEntry bytes and all together at most limits.total: a
// larger one refuses the restore before anything is written, unread.
void WriteRestoreFiles(const std::vector<TRestoreFile>& files, const TBackupPlace& place,
                       const TLogSink& log, const TRestoreProbe& probe = {},
                       const TArchiveLimits& limits = {});

// The CONFIG element that pushes a configuration in a server's answer, or
// nullptr when the answer carries none.
const netdata::TXMLSymbol* FindPushedConfig(const netdata::TXMLParser& parser);

// The bytes of a pushed configuration: each line a run of hexadecimal digit
// pairs (a digit left over at a line's end is ignored). ERestoreError for a
// pair that is not hexadecimal.
std::string DecodePushedConfig(std::string_view text);

}  // namespace zelvix::client::backup
