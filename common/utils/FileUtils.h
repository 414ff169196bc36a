// Where the program lives, how relative file names resolve against it, and
// copying and replacing files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelvix::common {

// The folder of the running program (the application root), ending with "/".
std::string GetAppDir();
// The Windows folder as the platform gives it, without a trailing separator.
std::string GetWindowsDir();

// A relative name (".\" names and plain names) resolves against BaseDir, or
// against GetAppDir when BaseDir is empty; BaseDir is used unchanged, so it
// ends with a separator. A name that begins with "/" or "\" or holds ":" stays
// as it is. A drive-letter name ("D:\x\y") is mirrored below the base as
// "_D_/x/y": no drive letter names a drive here, so every such name is
// mirrored; the letter is upper-cased so that "d:" and "D:" share one folder.
// The folders of a mirrored name that does not exist are created. The result
// uses "/".
std::string ResolvePath(std::string_view fileName, std::string_view baseDir = {});
// The path ResolvePath gives, without creating any folder: for readers that
// leave the disk as they find it.
std::string ResolvedPathOf(std::string_view fileName, std::string_view baseDir = {});
// Creates every missing folder of path (the last name included), ignoring
// failures.
void ForceFolders(std::string_view path);
// s with ch appended unless s is empty or already ends with "/" or "\".
std::string IncludeTrailingDelimiter(std::string_view s, char ch = '/');
// There are no short names here: the existing name itself (as found on disk,
// case ignored), empty when nothing of that name exists.
std::string GetShortPath(std::string_view fileName);

// false when source does not exist; else copies it with its access and write
// times through a temporary name and a rename, so dest is never half written.
// A new dest gets the permission bits of source; an existing one keeps its own.
// Throws platform::EPathError when source cannot be read or dest not written.
bool CopyFileKeepTime(std::string_view source, std::string_view dest);

// Adds "target=source" to the "[rename]" section of the rename list: iniFile
// resolved against the program folder, or "WININIT.INI" in the Windows folder
// when iniFile is empty. The system has no delayed moves at boot, so the list
// is always used; whoever installs the files carries it out. Entries already
// in the list stay, except an earlier one for the same target (a "NUL" target
// deletes its source and may appear many times). The list is replaced
// atomically. Empty source does nothing. Throws platform::EPathError when the
// list cannot be written, or exists and cannot be read (it is then left as
// it is).
void ScheduleFileReplace(std::string_view source, std::string_view target,
                         std::string_view iniFile = {});
// ScheduleFileReplace with both names made full paths against the current
// folder ("NUL" stays as it is).
void ReplaceFileOnReboot(std::string_view source, std::string_view target,
                         std::string_view iniFile = {});

}  // namespace zelvix::common
