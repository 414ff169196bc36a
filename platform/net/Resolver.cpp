#include "platform/net/Resolver.h"

#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <thread>

#include "platform/net/NetErrors.h"
#include "platform/net/NetWait.h"

namespace zelvix::platform {
namespace {

std::mutex resolverMutex;
TResolver installed;

// Shared between the caller and the lookup thread, which may outlive a
// caller that gave up waiting.
struct Lookup {
  std::mutex mutex;
  bool done = false;
  int32_t error = kWSAHOST_NOT_FOUND;
  in_addr address{};
  int signal = -1;
  ~Lookup() {
    if (signal >= 0) close(signal);
  }
};

int32_t SystemResolve(const std::string& host, in_addr& address) {
  auto lookup = std::make_shared<Lookup>();
  lookup->signal = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (lookup->signal < 0) return kWSATRY_AGAIN;
  std::thread([lookup, host] {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    int rc = getaddrinfo(host.c_str(), nullptr, &hints, &result);
    std::lock_guard lock(lookup->mutex);
    if (rc == 0 && result) {
      lookup->address = reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr;
      lookup->error = 0;
    } else {
      lookup->error = rc == EAI_AGAIN ? kWSATRY_AGAIN : kWSAHOST_NOT_FOUND;
    }
    if (result) freeaddrinfo(result);
    lookup->done = true;
    uint64_t one = 1;
    (void)!write(lookup->signal, &one, sizeof one);
  }).detach();
  WaitResult waited = WaitForSocket(lookup->signal, POLLIN, kResolveTimeoutMs);
  std::lock_guard lock(lookup->mutex);
  if (waited != WaitResult::Ready || !lookup->done) return kWSATRY_AGAIN;
  address = lookup->address;
  return lookup->error;
}

}  // namespace

void SetResolver(TResolver resolver) {
  std::lock_guard lock(resolverMutex);
  installed = std::move(resolver);
}

int32_t ResolveHostName(const std::string& host, in_addr& address) {
  TResolver resolver;
  {
    std::lock_guard lock(resolverMutex);
    resolver = installed;
  }
  return resolver ? resolver(host, address) : SystemResolve(host, address);
}

}  // namespace zelvix::platform
