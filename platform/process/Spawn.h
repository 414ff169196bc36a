// Starting another program: posix_spawn with an argument vector, never a
// shell, so nothing in a path or an argument is ever read as a command.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zelvix::platform {

class ESpawnError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Starts path with the arguments of commandLine (split by the Windows rules,
// so switches read the same; its first element is the program's own name) in
// workingFolder, and returns at once without waiting for it. The child is
// reaped when it ends. The child holds only the standard descriptors (0, 1
// and 2). Throws ESpawnError with the system's message.
void SpawnDetached(std::string_view path, std::string_view commandLine,
                   std::string_view workingFolder);

// The program that windowsName ("ZELVIXCLT.EXE") stands for in folder (ending
// with "/"): the name without its extension, found without regard to case,
// a plain executable file; nullopt when there is none.
std::optional<std::string> FindProgramBeside(std::string_view folder, std::string_view windowsName);

}  // namespace zelvix::platform
