/*
 * Starts programs through posix_spawn without waiting for them. SpawnProgram converts the path and
 * arguments to UTF-8 and builds file actions that place the handed-over descriptors at 3, 4, ...,
 * close every descriptor above them, optionally point the standard streams at /dev/null and change
 * folder. It then spawns with the current environment. A detached thread reaps each child.
 * SpawnDetached splits a Windows-style command line first, and FindProgramBeside accepts only an
 * executable match.
 */
#include "platform/process/Spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/fs/Files.h"
#include "platform/process/Beside.h"
#include "platform/process/Process.h"
#include "platform/text/Ansi.h"

extern char** environ;

namespace zelvix::platform {

namespace {

constexpr const char* kNullDevice = "/dev/null";

void Check(int error) {
  if (error != 0) throw ESpawnError(std::strerror(error));
}

class SpawnActions {
 public:
  // Owning the actions means they are destroyed on every path, including when a later Check throws
  // ESpawnError.
  SpawnActions() { Check(posix_spawn_file_actions_init(&actions_)); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* Get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// We never wait for the program, but it must not stay behind as a zombie.
void ReapWhenDone(pid_t pid) {
  std::thread([pid] {
    // Retries only when a signal interrupts waitpid; the exit status is discarded.
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace

std::optional<std::string> FindProgramBeside(std::string_view folder,
                                             std::string_view windowsName) {
  std::optional<std::string> found = FindFileBeside(folder, windowsName, {""});
  if (!found || access(ToOsPath(*found).c_str(), X_OK) != 0) return std::nullopt;
  return found;
}

pid_t SpawnProgram(std::string_view path, const std::vector<std::string>& arguments,
                   const TSpawnOptions& options) {
  const std::string osPath = ToOsPath(path);
  std::vector<std::string> osArguments;
  for (const std::string& argument : arguments)
    osArguments.push_back(AnsiToUtf8(argument));
  // With no arguments, argv[0] becomes the OS path, so argv is never empty.
  if (osArguments.empty()) osArguments.push_back(osPath);
  std::vector<char*> argv;
  for (std::string& argument : osArguments)
    argv.push_back(argument.data());
  argv.push_back(nullptr);

  SpawnActions actions;
  // The handed-over descriptors go first above every number involved and
  // from there to 3, 4, ..., so that none is overwritten before it has been
  // copied; each copy loses close-on-exec, the originals keep it.
  const std::vector<int>& handOver = options.handOver;
  const int count = int(handOver.size());
  if (count > 0) {
    // Example: handing over 5 and 3 gives parking = max(3+2, 5+1) = 6. They are copied to 6 and 7,
    // then 6 goes to 3 and 7 to 4, so 3 is read before it is overwritten.
    const int parking = std::max(kFirstHandedOverDescriptor + count,
                                 *std::max_element(handOver.begin(), handOver.end()) + 1);
    for (int i = 0; i < count; ++i)
      Check(posix_spawn_file_actions_adddup2(actions.Get(), handOver[size_t(i)], parking + i));
    for (int i = 0; i < count; ++i)
      Check(posix_spawn_file_actions_adddup2(actions.Get(), parking + i,
                                             kFirstHandedOverDescriptor + i));
  }
  // Runs after the copies, so it closes the parking copies too, along with every other inherited
  // descriptor from the first unused number up.
  Check(
      posix_spawn_file_actions_addclosefrom_np(actions.Get(), kFirstHandedOverDescriptor + count));
  if (options.detachStreams) {
    Check(posix_spawn_file_actions_addopen(actions.Get(), STDIN_FILENO, kNullDevice, O_RDONLY, 0));
    for (const int stream : {STDOUT_FILENO, STDERR_FILENO})
      Check(posix_spawn_file_actions_addopen(actions.Get(), stream, kNullDevice, O_WRONLY, 0));
  }
  const std::string folder = ToOsPath(options.workingFolder);
  if (!folder.empty()) Check(posix_spawn_file_actions_addchdir_np(actions.Get(), folder.c_str()));

  pid_t pid = 0;
  Check(posix_spawn(&pid, osPath.c_str(), actions.Get(), nullptr, argv.data(), environ));
  ReapWhenDone(pid);
  return pid;
}

void SpawnDetached(std::string_view path, std::string_view commandLine,
                   const TSpawnOptions& options) {
  SpawnProgram(path, SplitCommandLine(commandLine), options);
}

}  // namespace zelvix::platform
