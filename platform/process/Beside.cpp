/*
 * Builds a path from the folder, the name's stem and each suffix in turn, and returns the first
 * one that the case-blind lookup finds as an existing file.
 */
#include "platform/process/Beside.h"

#include "platform/fs/Files.h"

namespace zelvix::platform {

std::optional<std::string> FindFileBeside(std::string_view folder, std::string_view windowsName,
                                          std::initializer_list<std::string_view> suffixes) {
  std::string_view stem = windowsName;
  const size_t dot = stem.rfind('.');
  // Only the last extension is dropped: "A.B.EXE" becomes "A.B", and "README" stays whole.
  if (dot != std::string_view::npos) stem = stem.substr(0, dot);
  if (stem.empty() || stem.find_first_of("/\\") != std::string_view::npos || stem == "..")
    return std::nullopt;
  for (std::string_view suffix : suffixes) {
    std::optional<std::string> found =
        FindExistingNoCase(std::string(folder) + std::string(stem) + std::string(suffix));
    if (found && FileExists(*found)) return found;
  }
  return std::nullopt;
}

}  // namespace zelvix::platform
