#include "platform/net/Connect.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "platform/net/NetErrors.h"
#include "platform/net/NetWait.h"

namespace zelvix::platform {

int64_t SecondsToMs(int32_t seconds) {
  return seconds > 0 ? int64_t(seconds) * 1000 : -1;
}

int32_t ConnectWithin(int fd, const sockaddr_in& address, int64_t timeoutMs, bool* immediate) {
  const bool atOnce = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  if (immediate) *immediate = atOnce;
  if (atOnce) return 0;
  if (errno != EINPROGRESS) return SocketErrorFromErrno(errno);
  WaitResult waited = WaitForSocket(fd, POLLOUT, timeoutMs);
  if (waited == WaitResult::TimedOut) return kWSAETIMEDOUT;
  if (waited == WaitResult::Ending) return kWSAEINTR;
  // On Linux a refused non-blocking connect is writable too: only SO_ERROR
  // tells the two apart.
  int soError = 0;
  socklen_t len = sizeof soError;
  getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
  return SocketErrorFromErrno(soError);
}

}  // namespace zelvix::platform
