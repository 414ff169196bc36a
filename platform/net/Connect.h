// Opening a TCP connection within a time-out. Both socket clients (the common
// layer's line control and the system's TCP client) connect this one way;
// they differ only in what they report and where they keep the socket.
#pragma once

#include <netinet/in.h>

#include <cstdint>

namespace zelvix::platform {

// A time-out in seconds as a wait's milliseconds: 0 or below is no limit (-1).
int64_t SecondsToMs(int32_t seconds);

// Connects the non-blocking socket fd to address, waiting up to timeoutMs
// (below 0: no limit) with WaitForSocket. 0 when connected, else the socket
// error number: 10061 refused, 10060 at the time-out, 10004 when the program
// ends. immediate, when given, says whether connect() succeeded at once.
int32_t ConnectWithin(int fd, const sockaddr_in& address, int64_t timeoutMs,
                      bool* immediate = nullptr);

}  // namespace zelvix::platform
