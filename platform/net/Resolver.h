// Name lookup for the sockets: one IPv4 address for a host name. The lookup
// runs on a thread of its own and the caller only waits for it, in the one
// sliced network wait: a hanging lookup (name servers that never answer)
// freezes no window, ends when the program or the calling thread's own stop
// ends the wait, and never outlasts the caller's time-out. A lookup given up
// runs on by itself until the resolver returns; it holds nothing of its
// caller's and nothing the end of the program waits for. Tests install their
// own resolver, so that no test touches DNS.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <string>

namespace zelvix::platform {

// Fills address and returns 0, or returns the socket error (11001 for an
// unknown host, 11002 for a lookup that timed out). May block for as long as
// it likes: it runs on the lookup's own thread.
using TResolver = std::function<int32_t(const std::string& host, in_addr& address)>;

// Replaces the process's resolver; empty restores the system one.
void SetResolver(TResolver resolver);

// Waits at most timeoutMs for the lookup (below 0, or above
// kResolveTimeoutMs: kResolveTimeoutMs). 11002 when the wait ended without an
// answer: timed out, or stopped (see WaitForSocket).
int32_t ResolveHostName(const std::string& host, in_addr& address, int64_t timeoutMs = -1);

constexpr int64_t kResolveTimeoutMs = 15000;

}  // namespace zelvix::platform
