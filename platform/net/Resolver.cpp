#include "platform/net/Resolver.h"

#include <netdb.h>

#include <memory>
#include <mutex>
#include <thread>

#include "platform/net/NetErrors.h"
#include "platform/net/NetWait.h"
#include "platform/process/Handles.h"

namespace zelvix::platform {
namespace {

std::mutex resolverMutex;
TResolver installed;

// Shared between the caller and the lookup thread, which may outlive a
// caller that gave up waiting: the last of the two closes the signal, so
// the thread never writes to a descriptor number that is reused meanwhile.
struct Lookup {
  std::mutex mutex;
  bool done = false;
  int32_t error = kWSAHOST_NOT_FOUND;
  in_addr address{};
  UniqueFd signal = CreateEventFd();
};

int32_t SystemResolve(const std::string& host, in_addr& address) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &result);
  int32_t error = rc == EAI_AGAIN ? kWSATRY_AGAIN : kWSAHOST_NOT_FOUND;
  if (rc == 0 && result) {
    address = reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr;
    error = 0;
  }
  if (result) freeaddrinfo(result);
  return error;
}

}  // namespace

void SetResolver(TResolver resolver) {
  std::lock_guard lock(resolverMutex);
  installed = std::move(resolver);
}

int32_t ResolveHostName(const std::string& host, in_addr& address, int64_t timeoutMs) {
  TResolver resolver;
  {
    std::lock_guard lock(resolverMutex);
    resolver = installed;
  }
  if (!resolver) resolver = SystemResolve;
  auto lookup = std::make_shared<Lookup>();
  if (!lookup->signal.Valid()) return kWSATRY_AGAIN;
  // The thread holds its own copies of the name and the resolver: nothing
  // of the caller's, which may be gone when the resolver returns.
  try {
    std::thread([lookup, host, resolver = std::move(resolver)] {
      in_addr found{};
      int32_t error = kWSAHOST_NOT_FOUND;
      try {
        error = resolver(host, found);
      } catch (...) {
        // A resolver that fails finds nothing.
      }
      std::lock_guard lock(lookup->mutex);
      lookup->address = found;
      lookup->error = error;
      lookup->done = true;
      SetEventFd(lookup->signal.Get());
    }).detach();
  } catch (const std::system_error&) {
    return kWSATRY_AGAIN;  // no thread to be had
  }
  if (timeoutMs < 0 || timeoutMs > kResolveTimeoutMs) timeoutMs = kResolveTimeoutMs;
  const WaitResult waited = WaitForSocket(lookup->signal.Get(), kSocketReadable, timeoutMs);
  std::lock_guard lock(lookup->mutex);
  if (waited != WaitResult::Ready || !lookup->done) return kWSATRY_AGAIN;
  if (lookup->error == 0) address = lookup->address;
  return lookup->error;
}

}  // namespace zelvix::platform
