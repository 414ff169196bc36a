/*
 * Builds the argument vector and descriptors for the outside updater and starts it, and starts
 * this program again. StartUpdater hands this process's six event descriptors to the spawn, while
 * the argument vector comes from UpdaterChildLaunch, whose copy names the numbers the child finds
 * them at. So the switches carry the child's descriptor numbers, never this process's.
 * RelaunchProgram keeps the current arguments but puts the program path in front.
 */
#include "autoupdate/UpdaterProcess.h"

#include "platform/process/Process.h"

namespace zelvix::autoupdate {

TUpdaterLaunch UpdaterChildLaunch(const TUpdaterLaunch& launch) {
  TUpdaterLaunch child = launch;
  // Brace initialisation fills the event fields in declaration order, so the first field gets
  // kFirstUpdaterEventDescriptor and each later one the next number.
  child.events = {kFirstUpdaterEventDescriptor,     kFirstUpdaterEventDescriptor + 1,
                  kFirstUpdaterEventDescriptor + 2, kFirstUpdaterEventDescriptor + 3,
                  kFirstUpdaterEventDescriptor + 4, kFirstUpdaterEventDescriptor + 5};
  return child;
}

pid_t StartUpdater(const TUpdaterLaunch& launch) {
  platform::TSpawnOptions options;
  options.workingFolder = launch.targetFolder;
  // This order must stay the field order assigned in UpdaterChildLaunch, or a switch would name
  // the descriptor of another event.
  options.handOver = {launch.events.pre, launch.events.post, launch.events.boot,
                      launch.events.na,  launch.events.err,  launch.events.exit};
  return platform::SpawnProgram(launch.updaterPath, UpdaterArguments(UpdaterChildLaunch(launch)),
                                options);
}

std::vector<std::string> RelaunchArguments(const std::string& programPath,
                                           const std::vector<std::string>& arguments) {
  std::vector<std::string> relaunch{programPath};
  // arguments[0] is this program's own name and is dropped in favour of programPath; for {"old",
  // "-a", "b"} and path "/p" the result is {"/p", "-a", "b"}, and an empty or one-element list
  // gives just {"/p"}.
  if (arguments.size() > 1) relaunch.insert(relaunch.end(), arguments.begin() + 1, arguments.end());
  return relaunch;
}

void RelaunchProgram() {
  const std::string path = platform::ProgramPath();
  platform::SpawnProgram(path, RelaunchArguments(path, platform::ProgramArguments()));
}

}  // namespace zelvix::autoupdate
