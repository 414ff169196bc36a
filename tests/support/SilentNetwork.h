// A network that never answers, for the tests of waits that a stop or a
// time-out must end: name servers that never reply, and a loopback port
// whose connects are never answered.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace zelvix::testing {

// Installs a resolver (platform::SetResolver) whose every lookup hangs, as
// one through name servers that never answer does, until this is destroyed
// or holdMs has passed; then the lookup finds nothing. Destroying it
// releases the lookups and puts the system resolver back.
class THangingResolver {
 public:
  explicit THangingResolver(int holdMs = 20000);
  ~THangingResolver();
  THangingResolver(const THangingResolver&) = delete;
  THangingResolver& operator=(const THangingResolver&) = delete;

  // Waits until count lookups have begun; false after timeoutMs.
  bool WaitLookups(int count, int timeoutMs) const;

 private:
  struct TState;
  std::shared_ptr<TState> state_;
};

// A listener that never accepts, its backlog filled, so that a further
// connect to Port() gets no answer at all.
class TFullBacklog {
 public:
  TFullBacklog();
  ~TFullBacklog();
  TFullBacklog(const TFullBacklog&) = delete;
  TFullBacklog& operator=(const TFullBacklog&) = delete;

  int Port() const { return port_; }
  // Whether a connect to 127.0.0.1:Port() other than the backlog's own is
  // waiting for its answer, as the kernel lists it.
  bool ConnectWaiting() const;

 private:
  int listener_ = -1;
  int port_ = 0;
  std::vector<int> fillers_;
  std::vector<std::string> fillerAddresses_;  // as /proc/net/tcp writes them
};

}  // namespace zelvix::testing
