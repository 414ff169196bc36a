// The calls the system makes on its TCP sockets: IPv4 stream sockets,
// non-blocking and close-on-exec, that never raise SIGPIPE. The socket
// clients above (the common layer's line controls and FTP data connections,
// the system's TCP client) keep the descriptor and their own state; every
// call on the descriptor is made here. A call that fails gives -1 (false for
// the questions) with errno set, which the clients turn into the Windows
// socket numbers of NetErrors.h.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <cstddef>

namespace zelvix::platform {

// A new socket; -1 when none can be made.
int NewTcpSocket();
// Sends bytes as one UDP datagram to address, which may be a broadcast
// address, through a socket of its own; true when the whole of it went out.
bool SendDatagram(const sockaddr_in& address, const void* data, size_t size);
// Starts connecting fd to address: 0 when it connected at once, else -1 with
// errno EINPROGRESS while it goes on (WaitForSocket for POLLOUT, then
// PendingConnectError), or the reason it failed.
int StartConnect(int fd, const sockaddr_in& address);
// The errno value a connect that was going on ended with; 0 when it
// connected.
int PendingConnectError(int fd);

// Sends what the socket takes now; the count sent, or -1 (EAGAIN: nothing
// fits now). A peer that has gone gives EPIPE, never the signal.
ssize_t SendSome(int fd, const void* data, size_t size);
// Takes what has arrived, up to size: the count, 0 at the peer's end, or -1
// (EAGAIN: nothing yet).
ssize_t ReceiveSome(int fd, void* data, size_t size);

// Whether a receive would not wait now: bytes have arrived, or the
// connection has ended or failed. Never waits.
bool ReadableNow(int fd);
// Whether a send would not wait now. Never waits.
bool WritableNow(int fd);
// The bytes that have arrived and wait to be received; -1 when it cannot be
// asked.
int BytesWaiting(int fd);

// Ends the connection both ways, so that the peer sees its end at once.
int ShutDownSocket(int fd);
// Lets the descriptor go.
int CloseSocket(int fd);

// The connection's own and its peer's address.
bool LocalAddressOf(int fd, sockaddr_in& address);
bool PeerAddressOf(int fd, sockaddr_in& address);

// A new socket listening for one connection on address (port 0: one the
// system chooses), which gets the address it listens on; -1 when it cannot
// listen (no socket is left open then).
int ListenOn(sockaddr_in& address);
// A connection that came to listener, with the address it came from; -1
// (EAGAIN: none yet).
int AcceptConnection(int listener, sockaddr_in& from);

// The room the system keeps for arriving bytes, as it reports it (twice what
// it was given); 0 when it cannot be asked.
int ReceiveBufferBytes(int fd);
// Asks for that room to be bytes; false when refused.
bool SetReceiveBufferBytes(int fd, int bytes);

}  // namespace zelvix::platform
