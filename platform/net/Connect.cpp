/*
 * Starts a non-blocking connect, waits until the socket is writable in the sliced wait, then reads
 * the outcome as a Windows socket number.
 */
#include "platform/net/Connect.h"

#include <cerrno>

#include "platform/net/NetErrors.h"
#include "platform/net/NetWait.h"
#include "platform/net/Socket.h"

namespace zelvix::platform {

int64_t SecondsToMs(int32_t seconds) {
  // For example, 30 gives 30000, while 0 or -5 gives -1.
  return seconds > 0 ? int64_t(seconds) * 1000 : -1;
}

int32_t ConnectWithin(int fd, const sockaddr_in& address, int64_t timeoutMs, bool* immediate) {
  const bool atOnce = StartConnect(fd, address) == 0;
  if (immediate) *immediate = atOnce;
  if (atOnce) return 0;
  if (errno != EINPROGRESS) return SocketErrorFromErrno(errno);
  WaitResult waited = WaitForSocket(fd, kSocketWritable, timeoutMs);
  if (waited == WaitResult::TimedOut) return kWSAETIMEDOUT;
  if (waited == WaitResult::Ending) return kWSAEINTR;
  // Ready alone does not mean connected: SO_ERROR tells 0 (connected) from a refusal.
  return SocketErrorFromErrno(PendingConnectError(fd));
}

}  // namespace zelvix::platform
