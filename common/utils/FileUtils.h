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
// against GetAppDir when BaseDir is empty; absolute names stay; a drive-letter
// name is mirrored below the base as "_X_/"; the result uses "/".
std::string ResolvePath(std::string_view fileName, std::string_view baseDir = {});
// Creates every missing folder of path, ignoring failures.
void ForceFolders(std::string_view path);
// s with ch appended unless s is empty or already ends with "/" or "\".
std::string IncludeTrailingDelimiter(std::string_view s, char ch = '/');

// false when source does not exist; else copies it with its access and write
// times through a temporary name and a rename, so dest is never half written.
// Throws platform::EPathError when the copy fails.
bool CopyFileKeepTime(std::string_view source, std::string_view dest);

}  // namespace zelvix::common
