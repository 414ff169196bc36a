/*
 * Wraps each socket call the system makes. TCP sockets are made non-blocking and close-on-exec,
 * and sends use MSG_NOSIGNAL. The AsSockaddr pair casts IPv4 addresses for calls that take a
 * generic one. Failures come back as the call's -1 or false, with errno left for the caller.
 */
#include "platform/net/Socket.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zelvix::platform {
namespace {

const sockaddr* AsSockaddr(const sockaddr_in& address) {
  return reinterpret_cast<const sockaddr*>(&address);
}

sockaddr* AsSockaddr(sockaddr_in& address) {
  return reinterpret_cast<sockaddr*>(&address);
}

}  // namespace

int NewTcpSocket() {
  return socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
}

bool SendDatagram(const sockaddr_in& address, const void* data, size_t size) {
  // A blocking datagram socket that lives for this one send only, and is closed on every path once
  // it is made.
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (fd < 0) return false;
  const int on = 1;
  // Without SO_BROADCAST, a send to a broadcast address fails with EACCES; a failure here shows up
  // as a failed sendto.
  setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  const bool sent =
      sendto(fd, data, size, MSG_NOSIGNAL, AsSockaddr(address), sizeof address) == ssize_t(size);
  close(fd);
  return sent;
}

int StartConnect(int fd, const sockaddr_in& address) {
  return connect(fd, AsSockaddr(address), sizeof address);
}

int PendingConnectError(int fd) {
  // On Linux a refused non-blocking connect is writable too: only SO_ERROR
  // tells the two apart.
  int error = 0;
  socklen_t length = sizeof error;
  getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
  return error;
}

ssize_t SendSome(int fd, const void* data, size_t size) {
  return send(fd, data, size, MSG_NOSIGNAL);
}

ssize_t ReceiveSome(int fd, void* data, size_t size) {
  return recv(fd, data, size, 0);
}

bool ReadableNow(int fd) {
  // An ended or failed connection reports itself without POLLIN: any event
  // means the next receive says what there is.
  pollfd p{fd, POLLIN, 0};
  return fd >= 0 && poll(&p, 1, 0) > 0;
}

bool WritableNow(int fd) {
  pollfd p{fd, POLLOUT, 0};
  // POLLOUT itself is required: an error or hang-up alone is no room to send.
  return fd >= 0 && poll(&p, 1, 0) > 0 && (p.revents & POLLOUT);
}

int BytesWaiting(int fd) {
  int count = 0;
  // For example, 512 queued bytes give 512; a failed ioctl gives -1, not 0, which would read as
  // nothing waiting.
  return ioctl(fd, FIONREAD, &count) == 0 ? count : -1;
}

int ShutDownSocket(int fd) {
  return shutdown(fd, SHUT_RDWR);
}

int CloseSocket(int fd) {
  return close(fd);
}

bool LocalAddressOf(int fd, sockaddr_in& address) {
  socklen_t length = sizeof address;
  return fd >= 0 && getsockname(fd, AsSockaddr(address), &length) == 0;
}

bool PeerAddressOf(int fd, sockaddr_in& address) {
  socklen_t length = sizeof address;
  return fd >= 0 && getpeername(fd, AsSockaddr(address), &length) == 0;
}

int ListenOn(sockaddr_in& address) {
  const int fd = NewTcpSocket();
  if (fd < 0) return -1;
  // A backlog of 1 holds one pending connection; getsockname then replaces a port of 0 with the
  // one the kernel picked.
  if (bind(fd, AsSockaddr(address), sizeof address) != 0 || listen(fd, 1) != 0 ||
      !LocalAddressOf(fd, address)) {
    close(fd);
    return -1;
  }
  return fd;
}

int AcceptConnection(int listener, sockaddr_in& from) {
  socklen_t length = sizeof from;
  // accept4 gives the new descriptor the same non-blocking and close-on-exec flags as
  // NewTcpSocket.
  return accept4(listener, AsSockaddr(from), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
}

int ReceiveBufferBytes(int fd) {
  int bytes = 0;
  socklen_t length = sizeof bytes;
  // Linux reports twice the size that was set, so asking for 65536 reads back as 131072.
  return getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, &length) == 0 ? bytes : 0;
}

bool SetReceiveBufferBytes(int fd, int bytes) {
  return setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) == 0;
}

}  // namespace zelvix::platform
