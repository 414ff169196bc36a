// One run of the update-server stand-in in a folder of its own, for tests of
// the client's pieces that talk to it: started on 127.0.0.1 with the options
// given, ended with the fixture when it has not ended by itself.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace zelvix::testing {

class UpdateServerRun {
 public:
  // program is the stand-in's file; extra options follow the folder options
  // (port file, journal, upload folder).
  UpdateServerRun(const std::string& program, std::vector<std::string> extra);
  ~UpdateServerRun();
  UpdateServerRun(const UpdateServerRun&) = delete;
  UpdateServerRun& operator=(const UpdateServerRun&) = delete;

  // 0 when the server did not come up.
  int Port() const { return port_; }
  // "127.0.0.1:port", as the client's server text names it.
  std::string Host() const;
  std::string Journal() const;
  // The journal lines of every request that start with prefix, without it.
  std::vector<std::string> JournalLines(const std::string& prefix) const;

  TempDir dir;

 private:
  bool WaitExit(int ms);

  pid_t pid_ = -1;
  int pidfd_ = -1;
  int port_ = 0;
  bool ended_ = false;
};

}  // namespace zelvix::testing
