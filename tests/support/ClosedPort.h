// A loopback port that refuses connections while this lives: bound, never
// listening. Tests point the update host at it when the update check must
// fail at once without leaving the machine.
#pragma once

#include <string>

namespace zelvix::testing {

class ClosedPort {
 public:
  ClosedPort();
  ~ClosedPort();
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;

  // "127.0.0.1:port", as the update host setting takes it.
  std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int socket_ = -1;
  int port_ = 0;
};

}  // namespace zelvix::testing
