// Starting another program: posix_spawn with an argument vector, never a
// shell, so nothing in a path or an argument is ever read as a command. The
// one way every program of the system starts another: paths and arguments
// are the system's ANSI texts and reach the new program as UTF-8, and the
// program gets nothing of ours beyond what the caller hands over.
#pragma once

#include <sys/types.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zelvix::platform {

class ESpawnError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The first descriptor number that TSpawnOptions::handOver fills.
inline constexpr int kFirstHandedOverDescriptor = 3;

struct TSpawnOptions {
  // The folder the program starts in (an ANSI path text); empty: ours.
  std::string workingFolder;
  // Descriptors of ours that the program finds open at 3, 4, ... in this
  // order. Every other descriptor of ours above 2 stays behind.
  std::vector<int> handOver;
  // The program's standard streams are /dev/null rather than ours, as a
  // program started without inheritance on Windows holds none of its
  // starter's: a launcher that reads our output to its end does not wait
  // for that program as well.
  bool detachStreams = false;
};

// Starts path with arguments (element 0 is the program's own name; an empty
// list gives it the path) and returns at once with its process id, without
// waiting for it; the program is reaped when it ends. Throws ESpawnError
// with the system's message when it cannot start.
pid_t SpawnProgram(std::string_view path, const std::vector<std::string>& arguments,
                   const TSpawnOptions& options = {});

// SpawnProgram with the arguments of commandLine, split by the Windows rules
// so that switches read the same (its first element is the program's name).
void SpawnDetached(std::string_view path, std::string_view commandLine,
                   const TSpawnOptions& options = {});

// The program that windowsName ("ZELVIXCLT.EXE") stands for in folder (ending
// with "/"): the name without its extension, found without regard to case,
// a plain executable file; nullopt when there is none.
std::optional<std::string> FindProgramBeside(std::string_view folder, std::string_view windowsName);

}  // namespace zelvix::platform
