#include "platform/messages/WindowMessage.h"

#include "platform/text/Ansi.h"

namespace zelvix::platform {

namespace {

// FNV-1a: fixed, well spread over short names, and the same in every build, so
// programs built at different times still agree on each number.
constexpr uint32_t kFnvOffsetBasis = 2166136261u;
constexpr uint32_t kFnvPrime = 16777619u;
constexpr uint32_t kRegisteredMessageCount = kLastRegisteredMessage - kFirstRegisteredMessage + 1;

}  // namespace

uint32_t RegisterWindowMessage(std::string_view name) {
  if (name.empty()) return 0;
  uint32_t hash = kFnvOffsetBasis;
  for (unsigned char c : AnsiUpperCase(name)) {
    hash ^= c;
    hash *= kFnvPrime;
  }
  return kFirstRegisteredMessage + hash % kRegisteredMessageCount;
}

}  // namespace zelvix::platform
