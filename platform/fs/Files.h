// Folders, stored path texts and whole-file operations.
//
// Path texts in the system are ANSI (Windows-1252) and may use "\" or "/";
// every function here takes such a text and maps it (ToOsPath) at the system
// call, and every path it returns is ANSI with "/". Names that exist on disk
// are found without regard to case.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process/Handles.h"

namespace zelvix::platform {

// A path that would leave its folder, or a file operation that failed.
class EPathError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The application root: $ZELVIX_HOME when set, else the folder of the running
// program (for a library, of its host program); always ends with "/".
std::string AppRoot();
// The Windows folder: $ZELVIX_WINDIR when set, else "/etc/zelvix"; no trailing "/".
std::string WindowsDir();

// "\" becomes "/", Windows-1252 becomes UTF-8. Drive letters are left to the
// callers that know where to mirror them.
std::string ToOsPath(std::string_view stored);
// The inverse for texts that the system stores or shows: UTF-8 to Windows-1252.
std::string FromOsPath(std::string_view osPath);

// Where osPath (an OS path; a relative one starts at the current folder)
// really leads: every symbolic link on the way is followed, ".." is taken in
// the real folder it stands in, and the part that does not exist yet is kept
// as it is written. nullopt for a loop of links (errno ELOOP), or with errno
// set when the current folder or a link cannot be read.
std::optional<std::string> RealLocation(std::string_view osPath);

// An existing file or folder whose name matches path without regard to case,
// component by component; nullopt when none does. An exact match wins.
std::optional<std::string> FindExistingNoCase(std::string_view path);
// Plain files (not folders, not hidden) of folder whose names match the
// wildcard (* and ?) without regard to case; names only, sorted.
std::vector<std::string> FindFiles(std::string_view folder, std::string_view wildcard);
bool WildcardMatch(std::string_view wildcard, std::string_view name);  // case ignored

// Whether name begins with a drive letter and a colon ("C:", "d:x.txt",
// "D:\x"). No drive letter names a drive here: ConfinedPath refuses such
// names, and the program folder's rules mirror them below it.
bool IsDriveLetterName(std::string_view name);

// The one checked way from a name that came from outside (server data,
// archive entries, settings) to a path: folder + name, refused with EPathError
// when name is empty, absolute, has a drive letter, a ".." component or a
// control character. "\" separators are accepted and mapped.
std::string ConfinedPath(std::string_view folder, std::string_view name);

bool FileExists(std::string_view path);       // a plain file (case ignored)
bool DirectoryExists(std::string_view path);  // a folder (case ignored)
// Creates every missing folder; false when the folder is not there afterwards.
bool ForceDirectories(std::string_view path);
bool DeleteFileAt(std::string_view path);
// Gives the file at from (found without regard to case; a link is moved as
// the link) the name to, in one rename: whatever file had that name is
// replaced. false when it cannot be moved.
bool RenameFile(std::string_view from, std::string_view to);
bool SetCurrentDir(std::string_view path);
std::string GetCurrentDir();  // with a trailing "/"

// The whole content; nullopt when the file cannot be read, or (errno EFBIG)
// when it holds more than maxBytes (when not negative).
std::optional<std::string> ReadWholeFile(std::string_view path, int64_t maxBytes = -1);
// Appends to content everything from an open descriptor's position to the
// end of its file; false when a read fails, with errno telling why.
bool ReadToEnd(int fd, std::string& content);
// Up to count bytes from the start of the plain file at path (fewer when it
// is shorter); nullopt when it cannot be read.
std::optional<std::string> ReadFileStart(std::string_view path, size_t count);

// What tells one version of a file from the next without reading it. A file
// replaced by a rename has a new inode; the change time is there because no
// one can set it: a rewrite that puts the modification time back still
// moves it.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t modifiedNs = 0;
  int64_t changedNs = 0;
  bool operator==(const FileIdentity&) const = default;
};
FileIdentity IdentityOf(const struct stat& info);
// What path is (found without regard to case, a link followed); nullopt
// when it is missing.
std::optional<struct stat> StatPath(std::string_view path);
// Replaces path atomically: writes a temporary file in the same folder, flushes
// it to disk and renames it over path, so a reader sees the old file or the new
// one. A new file gets newFileMode; an existing one keeps its mode, less the
// group's and others' access when ownerOnly. Symbolic links are followed
// (RealLocation): the file a link points to is replaced and the link stays;
// a loop of links is refused. Temporary files that killed writers left in the
// folder are removed. Throws EPathError on failure and leaves the old file
// untouched.
void AtomicWriteFile(std::string_view path, std::string_view content, mode_t newFileMode = 0644,
                     bool ownerOnly = false);

struct FileTimes {
  int64_t accessNs = 0;  // nanoseconds since 1970-01-01 UTC
  int64_t writeNs = 0;
};
// A Windows FILETIME (100 ns ticks since 1601-01-01 UTC, as archives store
// it) in nanoseconds since 1970; nullopt for 0 (no time) and for a time that
// 64-bit nanoseconds cannot hold (before 1677-09-21 or after 2262-04-11).
std::optional<int64_t> FileTimeToUnixNs(uint64_t fileTime);
// The FILETIME of nanoseconds since 1970 (every such value has one).
uint64_t UnixNsToFileTime(int64_t unixNs);
std::optional<FileTimes> GetFileTimes(std::string_view path);
bool SetFileTimes(std::string_view path, const FileTimes& times);
// The permission bits (07777) of an existing file or folder.
std::optional<mode_t> GetFileMode(std::string_view path);

// ---- Inside a folder held open ----
//
// A path is looked up again at every call: a folder swapped for a symbolic
// link between a check and a write carries the write wherever the link
// points. Code that must write where it checked opens each folder once,
// refusing links, and then works relative to the descriptor. Names here are
// one component (ANSI, mapped as above): empty, ".", ".." or a name holding
// "/" or "\\" is refused with EPathError.

// The folder name inside the open folder parent (AT_FDCWD: the current
// folder), never through a symbolic link: EPathError when name is a link,
// not a folder or cannot be opened. With create a missing folder is made
// with mode (less the umask) and *made tells whether this call made it.
UniqueFd OpenFolderAt(int parent, std::string_view name, bool create = false, mode_t mode = 0777,
                      bool* made = nullptr);
// The folder osPath (absolute, an OS path), opened from "/" down through
// OpenFolderAt, so that no component of it may be a link.
UniqueFd OpenFolderNoLinks(std::string_view osPath);
// What name in folder is (a link is not followed); nullopt when missing.
std::optional<struct stat> StatAt(int folder, std::string_view name);
// What the open descriptor fd is; nullopt when it cannot be asked.
std::optional<struct stat> StatOf(int fd);
// What a file of mode is, for a line that says why it is not read or
// written: "a folder", "a FIFO", "a device", "a symbolic link", "a socket",
// else "not a regular file".
std::string FileKindText(mode_t mode);
// The permission bits of what fd is open on; false when they cannot be set
// (a descriptor opened for its path only, a file of another owner).
bool SetModeOf(int fd, mode_t mode);
// The permission bits of name in folder, never through a link; EPathError
// when they cannot be set.
void SetModeAt(int folder, std::string_view name, mode_t mode);
// Removes name from folder (a link itself, never what it points to); true
// when it is gone, also when it was not there.
bool RemoveFileAt(int folder, std::string_view name);
// Removes the folder name from folder when it is empty; false when it holds
// something or cannot be removed.
bool RemoveFolderAt(int folder, std::string_view name);
// The content of the plain file name in folder; nullopt when it is missing.
// EPathError when it is a link, not a plain file or cannot be read, and,
// with maxBytes not negative, when it holds more than maxBytes: the cap
// holds while reading, so a file that grows meanwhile is refused too.
// opened (when given) gets the status of the file that was read.
std::optional<std::string> ReadFileAt(int folder, std::string_view name, int64_t maxBytes = -1,
                                      struct stat* opened = nullptr);
// AtomicWriteFile for name in folder: the temporary is made inside that
// folder and renamed over name there, and nothing is followed: a link at
// name is replaced by the file, not written through. times (when given) are
// the new file's before it takes the name. beforeRename runs once the
// temporary is flushed; when it throws, the temporary goes and the
// exception passes on, name untouched.
void AtomicWriteFileAt(int folder, std::string_view name, std::string_view content,
                       mode_t newFileMode = 0644, bool ownerOnly = false,
                       const std::optional<FileTimes>& times = std::nullopt,
                       const std::function<void()>& beforeRename = {});

}  // namespace zelvix::platform
