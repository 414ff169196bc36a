// Name lookup for the sockets: one IPv4 address for a host name, found off
// the calling thread with a time-out, so that a hanging lookup never freezes
// the GUI. Tests install their own resolver, so that no test touches DNS.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <string>

namespace zelvix::platform {

// Fills address and returns 0, or returns the socket error (11001 for an
// unknown host, 11002 for a lookup that timed out).
using TResolver = std::function<int32_t(const std::string& host, in_addr& address)>;

// Replaces the process's resolver; empty restores the system one.
void SetResolver(TResolver resolver);
int32_t ResolveHostName(const std::string& host, in_addr& address);

constexpr int64_t kResolveTimeoutMs = 15000;

}  // namespace zelvix::platform
