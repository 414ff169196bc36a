// Four-part versions of program files. Every binary of the system carries its
// version in an ELF note (see VersionNote.c); the readers find it in any file.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zelvix::platform {

struct FileVersion {
  uint16_t major = 0;
  uint16_t minor = 0;
  uint16_t release = 0;
  uint16_t build = 0;
  bool operator==(const FileVersion&) const = default;
};

// nullopt when the file cannot be read or carries no version note.
std::optional<FileVersion> ReadFileVersion(std::string_view path);

}  // namespace zelvix::platform
