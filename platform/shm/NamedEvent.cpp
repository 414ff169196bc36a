#include "platform/shm/NamedEvent.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <ctime>

namespace zelvix::platform {

namespace {

constexpr size_t kStateOffset = 0;
constexpr size_t kResetKindOffset = 4;
constexpr uint32_t kSignalled = 1;
constexpr uint32_t kManualReset = 1;

}  // namespace

std::unique_ptr<NamedEvent> NamedEvent::Create(std::string_view name, bool manualReset,
                                               bool initialState) {
  auto block = SharedBlock::OpenOrCreate(
      name, kLength,
      [&](std::span<uint8_t> bytes) {
        WordAt<uint32_t>(bytes, kResetKindOffset).store(manualReset ? kManualReset : 0);
        WordAt<uint32_t>(bytes, kStateOffset).store(initialState ? kSignalled : 0);
      },
      ShmKind::Event);
  return std::unique_ptr<NamedEvent>(new NamedEvent(std::move(block)));
}

std::unique_ptr<NamedEvent> NamedEvent::Open(std::string_view name) {
  auto block = SharedBlock::Open(name, ShmKind::Event);
  if (!block) return nullptr;
  return std::unique_ptr<NamedEvent>(new NamedEvent(std::move(block)));
}

NamedEvent::NamedEvent(std::unique_ptr<SharedBlock> block) : block_(std::move(block)) {
  if (block_->Length() < kLength) throw EShmError("A named event's block is too short");
}

bool NamedEvent::ManualReset() const {
  return block_->At<uint32_t>(kResetKindOffset).load() == kManualReset;
}

void NamedEvent::Set() {
  auto state = block_->At<uint32_t>(kStateOffset);
  state.store(kSignalled);
  // Every waiter, also for an automatic event: the one that would be woken
  // alone may be timing out just now, and the others then race for the state.
  // Shared (not private) futex operations: other processes map the word.
  syscall(SYS_futex, StateAddress(), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

uint32_t* NamedEvent::StateAddress() const {
  return reinterpret_cast<uint32_t*>(block_->Data() + kStateOffset);
}

void NamedEvent::Reset() {
  block_->At<uint32_t>(kStateOffset).store(0);
}

bool NamedEvent::Wait(uint32_t timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  auto state = block_->At<uint32_t>(kStateOffset);
  const bool manual = ManualReset();
  for (;;) {
    if (manual) {
      if (state.load() == kSignalled) return true;
    } else {
      uint32_t expected = kSignalled;
      if (state.compare_exchange_strong(expected, 0)) return true;
    }
    timespec timeout{};
    const timespec* limit = nullptr;
    if (timeoutMs != kInfinite) {
      const auto left = deadline - Clock::now();
      if (left <= Clock::duration::zero()) return false;
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      timeout.tv_sec = time_t(ns / 1000000000);
      timeout.tv_nsec = long(ns % 1000000000);
      limit = &timeout;
    }
    // Returns at once when the state is no longer 0; time-outs, signals and
    // spurious wake-ups all go round the loop.
    syscall(SYS_futex, StateAddress(), FUTEX_WAIT, 0u, limit, nullptr, 0);
  }
}

}  // namespace zelvix::platform
