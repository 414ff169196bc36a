// Starting the outside updater program. It receives an argument vector, never
// a command-line text or a shell, runs in the folder it is to update, and
// finds open only the standard descriptors and its six events: everything
// else of this process stays behind. Both starts here go through the
// platform's one spawn, which hands the system's ANSI paths and arguments
// over as UTF-8.
#pragma once

#include <sys/types.h>

#include "autoupdate/UpdateDefinition.h"
#include "platform/process/Spawn.h"

namespace zelvix::autoupdate {

// The updater finds its events at 3..8, in the order of TUpdaterEvents, and
// its switches name these numbers.
inline constexpr int kFirstUpdaterEventDescriptor = platform::kFirstHandedOverDescriptor;

// launch as the updater receives it: its events at the numbers above.
TUpdaterLaunch UpdaterChildLaunch(const TUpdaterLaunch& launch);

// Starts launch.updaterPath in launch.targetFolder (both ANSI path texts, as
// every path of the system) with the arguments of UpdaterArguments of
// UpdaterChildLaunch; launch.events are this process's event descriptors and
// reach the child at the numbers above. Returns the child's id; the child is
// reaped when it ends. Throws platform::ESpawnError when it cannot start,
// and std::invalid_argument for an address that is not acceptable.
pid_t StartUpdater(const TUpdaterLaunch& launch);

// The argument vector that starts this program again: its path, then the
// arguments it was given after its own name.
std::vector<std::string> RelaunchArguments(const std::string& programPath,
                                           const std::vector<std::string>& arguments);
// Starts this program (for the applet: its host) again with its arguments in
// the current folder, with only the standard descriptors open. Throws
// platform::ESpawnError when it cannot start.
void RelaunchProgram();

}  // namespace zelvix::autoupdate
