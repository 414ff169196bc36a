// The client's one-shot update driver run as a child process, in an
// application root of its own whose settings name the channels to update;
// for the end-to-end tests, which kill it, time it and read what it wrote.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace zelvix::testing {

// An application root: settings folder "IniFiles/" with "zelvix.ini" (user id
// 12, channels CH001 up to the count on numbers 1 up, listings in "Listings/" named by its
// full path, so that every program finds the same folder whatever its
// current folder; then extraSettings), and the Windows and registry folders.
class ClientRoot {
 public:
  explicit ClientRoot(int channels, const std::string& extraSettings = {});

  // "CH001" for 1.
  static std::string ChannelId(int n);
  std::string ListingFolder() const { return dir.path() + "Listings/"; }
  // The variables that place a program in this root and point it at host.
  std::vector<std::string> Environment(const std::string& host) const;

  TempDir dir;
};

class UpdateOnceRun {
 public:
  // Starts program (the driver) with arguments in root against host; its
  // output goes to a file in the root.
  UpdateOnceRun(const std::string& program, const ClientRoot& root, const std::string& host,
                const std::vector<std::string>& arguments);
  // The driver is killed with its run if it still runs.
  UpdateOnceRun(const UpdateOnceRun&) = delete;
  UpdateOnceRun& operator=(const UpdateOnceRun&) = delete;

  bool Started() const { return child_.Started(); }
  pid_t Pid() const { return child_.Pid(); }
  // What the driver has written so far.
  std::string Output() const;
  // True once the output holds text, within ms.
  bool WaitOutput(const std::string& text, int ms);
  // The exit status (as waitpid gives it) once the driver ended within ms.
  std::optional<int> WaitExit(int ms) { return child_.WaitExit(ms); }
  // Kill -9 and reap.
  void Kill() { child_.Kill(SIGKILL); }
  // The driver's own processor time until now, from /proc; after it ended,
  // its whole time.
  double CpuSeconds();

 private:
  std::string outputPath_;
  ChildProcess child_;
};

}  // namespace zelvix::testing
