/*
 * Maps errno values onto the Windows socket numbers that callers and log texts use, with named
 * constants where the header has one.
 */
#include "platform/net/NetErrors.h"

#include <cerrno>

namespace zelvix::platform {

int32_t SocketErrorFromErrno(int err) {
  switch (err) {
    case 0:
      // 0 stays 0, so a call that succeeded reports no error.
      return 0;
    case EINTR:
      return kWSAEINTR;
    case EBADF:
      return 10009;
    case EACCES:
      return 10013;
    case EFAULT:
      return 10014;
    case EINVAL:
      return 10022;
    case EMFILE:
      return 10024;
    case EAGAIN:
      // On Linux EWOULDBLOCK has the same value as EAGAIN, so this one case serves both; a second
      // label would repeat the value.
      return kWSAEWOULDBLOCK;
    case EINPROGRESS:
      return 10036;
    case EALREADY:
      return 10037;
    case ENOTSOCK:
      return 10038;
    case EMSGSIZE:
      return 10040;
    case EADDRINUSE:
      return 10048;
    case EADDRNOTAVAIL:
      return 10049;
    case ENETDOWN:
      return 10050;
    case ENETUNREACH:
      return 10051;
    case ECONNABORTED:
      return kWSAECONNABORTED;
    case ECONNRESET:
      return kWSAECONNRESET;
    case ENOBUFS:
      return 10055;
    case EISCONN:
      return 10056;
    case ENOTCONN:
      return kWSAENOTCONN;
    case EPIPE:
      return kWSAESHUTDOWN;
    case ETIMEDOUT:
      return kWSAETIMEDOUT;
    case ECONNREFUSED:
      return kWSAECONNREFUSED;
    case EHOSTDOWN:
      return 10064;
    case EHOSTUNREACH:
      return 10065;
    default:
      // An errno without a counterpart keeps its value above 10000: ENOENT (2) becomes 10002.
      return 10000 + err;
  }
}

}  // namespace zelvix::platform
