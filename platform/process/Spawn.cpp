#include "platform/process/Spawn.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <vector>

#include "platform/fs/Files.h"
#include "platform/process/Beside.h"
#include "platform/process/Process.h"
#include "platform/text/Ansi.h"

extern char** environ;

namespace zelvix::platform {

namespace {

class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* Get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

}  // namespace

std::optional<std::string> FindProgramBeside(std::string_view folder,
                                             std::string_view windowsName) {
  std::optional<std::string> found = FindFileBeside(folder, windowsName, {""});
  if (!found || access(ToOsPath(*found).c_str(), X_OK) != 0) return std::nullopt;
  return found;
}

void SpawnDetached(std::string_view path, std::string_view commandLine,
                   std::string_view workingFolder) {
  const std::string osPath = ToOsPath(path);
  std::vector<std::string> arguments;
  for (const std::string& argument : SplitCommandLine(commandLine))
    arguments.push_back(AnsiToUtf8(argument));
  if (arguments.empty()) arguments.push_back(osPath);
  std::vector<char*> argv;
  for (std::string& argument : arguments)
    argv.push_back(argument.data());
  argv.push_back(nullptr);

  SpawnActions actions;
  // The child gets its standard descriptors and nothing else of ours: a
  // launcher reading our output to its end must not wait for the child too.
  posix_spawn_file_actions_addclosefrom_np(actions.Get(), STDERR_FILENO + 1);
  if (!workingFolder.empty()) {
    const std::string folder = ToOsPath(workingFolder);
    posix_spawn_file_actions_addchdir_np(actions.Get(), folder.c_str());
  }
  pid_t pid = 0;
  const int error = posix_spawn(&pid, osPath.c_str(), actions.Get(), nullptr, argv.data(), environ);
  if (error != 0) throw ESpawnError(std::strerror(error));
  // We never wait for the program, but it must not stay behind as a zombie.
  std::thread([pid] {
    int status = 0;
    waitpid(pid, &status, 0);
  }).detach();
}

}  // namespace zelvix::platform
