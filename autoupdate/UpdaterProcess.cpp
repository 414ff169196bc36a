#include "autoupdate/UpdaterProcess.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>
#include <thread>

#include "platform/process/Process.h"

extern char** environ;

namespace zelvix::autoupdate {

namespace {

constexpr int kEventCount = 6;

// Owns a set of spawn file actions.
class FileActions {
 public:
  FileActions() { Check(posix_spawn_file_actions_init(&actions_)); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;

  posix_spawn_file_actions_t* get() { return &actions_; }
  static void Check(int result) {
    if (result != 0) throw std::system_error(result, std::generic_category(), "updater start");
  }

 private:
  posix_spawn_file_actions_t actions_;
};

std::vector<char*> ArgumentPointers(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// Nobody waits for a started program's result; this only keeps it from
// lingering as a zombie once it ends.
void ReapWhenDone(pid_t pid) {
  std::thread([pid] {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace

TUpdaterLaunch UpdaterChildLaunch(const TUpdaterLaunch& launch) {
  TUpdaterLaunch child = launch;
  child.events = {kFirstUpdaterEventDescriptor,     kFirstUpdaterEventDescriptor + 1,
                  kFirstUpdaterEventDescriptor + 2, kFirstUpdaterEventDescriptor + 3,
                  kFirstUpdaterEventDescriptor + 4, kFirstUpdaterEventDescriptor + 5};
  return child;
}

pid_t StartUpdater(const TUpdaterLaunch& launch) {
  const std::array<int, kEventCount> sources{launch.events.pre,  launch.events.post,
                                             launch.events.boot, launch.events.na,
                                             launch.events.err,  launch.events.exit};
  const std::vector<std::string> arguments = UpdaterArguments(UpdaterChildLaunch(launch));

  FileActions actions;
  // The events go first above every number involved and from there to 3..8,
  // so that no source is overwritten before it has been copied; each copy
  // loses close-on-exec, the originals keep it.
  const int parking = std::max(kFirstUpdaterEventDescriptor + kEventCount,
                               *std::max_element(sources.begin(), sources.end()) + 1);
  for (int i = 0; i < kEventCount; ++i)
    FileActions::Check(posix_spawn_file_actions_adddup2(actions.get(), sources[i], parking + i));
  for (int i = 0; i < kEventCount; ++i)
    FileActions::Check(posix_spawn_file_actions_adddup2(actions.get(), parking + i,
                                                        kFirstUpdaterEventDescriptor + i));
  FileActions::Check(posix_spawn_file_actions_addclosefrom_np(
      actions.get(), kFirstUpdaterEventDescriptor + kEventCount));
  FileActions::Check(
      posix_spawn_file_actions_addchdir_np(actions.get(), launch.targetFolder.c_str()));

  std::vector<char*> argv = ArgumentPointers(arguments);
  pid_t pid = 0;
  FileActions::Check(
      posix_spawn(&pid, launch.updaterPath.c_str(), actions.get(), nullptr, argv.data(), environ));
  ReapWhenDone(pid);
  return pid;
}

std::vector<std::string> RelaunchArguments(const std::string& programPath,
                                           const std::vector<std::string>& arguments) {
  std::vector<std::string> relaunch{programPath};
  if (arguments.size() > 1) relaunch.insert(relaunch.end(), arguments.begin() + 1, arguments.end());
  return relaunch;
}

void RelaunchProgram() {
  const std::string path = platform::ProgramPath();
  const std::vector<std::string> arguments = RelaunchArguments(path, platform::ProgramArguments());
  FileActions actions;
  FileActions::Check(posix_spawn_file_actions_addclosefrom_np(actions.get(), 3));
  std::vector<char*> argv = ArgumentPointers(arguments);
  pid_t pid = 0;
  FileActions::Check(posix_spawn(&pid, path.c_str(), actions.get(), nullptr, argv.data(), environ));
  ReapWhenDone(pid);
}

}  // namespace zelvix::autoupdate
