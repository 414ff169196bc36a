// Socket error codes as the system reports and logs them: the Windows socket
// numbers (10035 would block, 10060 timed out, 10061 refused, 10054 reset,
// 11001 host not found), so that texts and callers read the same as on the
// platform the system was first written for.
#pragma once

#include <cstdint>

namespace zelvix::platform {

constexpr int32_t kWSAEINTR = 10004;
constexpr int32_t kWSAEWOULDBLOCK = 10035;
constexpr int32_t kWSAENOTCONN = 10057;
constexpr int32_t kWSAESHUTDOWN = 10058;
constexpr int32_t kWSAETIMEDOUT = 10060;
constexpr int32_t kWSAECONNREFUSED = 10061;
constexpr int32_t kWSAECONNRESET = 10054;
constexpr int32_t kWSAECONNABORTED = 10053;
constexpr int32_t kWSAHOST_NOT_FOUND = 11001;
constexpr int32_t kWSATRY_AGAIN = 11002;

// The Windows socket number of an errno value; 10000 + errno for one
// without a counterpart.
int32_t SocketErrorFromErrno(int err);

}  // namespace zelvix::platform
