/*
 * Two waits that never end on their own. THangingResolver installs a resolver hook that blocks
 * every lookup on a shared state until release or holdMs, counting lookups so a test can wait for
 * them. TFullBacklog opens a loopback listener that never accepts and makes two connects meant to
 * fill its queue. It then reads /proc/net/tcp to tell whether some other connect to that port is
 * still in SYN_SENT.
 */
#include "support/SilentNetwork.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include "platform/net/NetErrors.h"
#include "platform/net/Resolver.h"
#include "support/LoopbackListener.h"

namespace zelvix::testing {

struct THangingResolver::TState {
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
  int lookups = 0;
};

THangingResolver::THangingResolver(int holdMs) : state_(std::make_shared<TState>()) {
  // The lookup thread may outlive this object: it holds the state itself.
  platform::SetResolver([state = state_, holdMs](const std::string&, in_addr&) -> int32_t {
    std::unique_lock lock(state->mutex);
    // The count is raised and announced before blocking, so WaitLookups wakes as soon as a lookup
    // is inside.
    ++state->lookups;
    state->changed.notify_all();
    // The predicate ends the wait early on release; released or timed out, the lookup fails with
    // the same try-again error.
    state->changed.wait_for(lock, std::chrono::milliseconds(holdMs),
                            [&] { return state->released; });
    return platform::kWSATRY_AGAIN;
  });
}

THangingResolver::~THangingResolver() {
  // The hook is removed before the release, so later lookups go to the system resolver; lookups
  // already blocked keep the state alive through their captured pointer.
  platform::SetResolver(nullptr);
  std::lock_guard lock(state_->mutex);
  state_->released = true;
  state_->changed.notify_all();
}

bool THangingResolver::WaitLookups(int count, int timeoutMs) const {
  std::unique_lock lock(state_->mutex);
  // The predicate is checked first, so lookups counted before this call count too; false means
  // fewer than count began within timeoutMs.
  return state_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return state_->lookups >= count; });
}

TFullBacklog::TFullBacklog() {
  listener_ = ListenLoopback(0, port_);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(uint16_t(port_));
  for (int i = 0; i < 2; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // Non-blocking, so the connect returns at once and its result is left unchecked.
    connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    fillers_.push_back(fd);
    sockaddr_in own{};
    socklen_t size = sizeof own;
    // The connect picked an ephemeral local port; it is read back to recognise this filler in the
    // kernel's table.
    getsockname(fd, reinterpret_cast<sockaddr*>(&own), &size);
    char local[32];
    // The port in four upper-case hex digits, as the table writes it: 40000 gives "9C40".
    std::snprintf(local, sizeof local, "0100007F:%04X", unsigned(ntohs(own.sin_port)));
    fillerAddresses_.emplace_back(local);
  }
}

TFullBacklog::~TFullBacklog() {
  for (int fd : fillers_)
    close(fd);
  close(listener_);
}

bool TFullBacklog::ConnectWaiting() const {
  // Lines of "sl local rem st ...": addresses as hex "ADDR:PORT", state 02
  // is SYN_SENT. A filler beyond the queue waits too, and does not count.
  char remote[32];
  std::snprintf(remote, sizeof remote, "0100007F:%04X", unsigned(port_));
  std::ifstream table("/proc/net/tcp");
  std::string line;
  // The first line is the column header.
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, rem, state;
    // Malformed lines and sockets not waiting on this port are skipped.
    if (!(fields >> slot >> local >> rem >> state) || rem != remote || state != "02") continue;
    if (std::find(fillerAddresses_.begin(), fillerAddresses_.end(), local) ==
        fillerAddresses_.end())
      return true;
  }
  return false;
}

}  // namespace zelvix::testing
