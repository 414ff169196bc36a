// Named events shared between processes, manual or automatic reset, with the
// lifetime of Windows events: an event exists while some process holds it
// and is gone when the last holder closes it or dies. The in-process Event of
// platform/thread is a separate, lighter class.
//
// An event is a shared block of the event family (SharedBlock.h: the object
// "/NS.event.E" and its lock file, same protocol), 8 bytes long:
//
//   offset 0, 32-bit: state, 0 not signalled, 1 signalled
//   offset 4, 32-bit: reset kind, 0 automatic, 1 manual
//
// Set stores 1 in the state and wakes every waiter with FUTEX_WAKE (shared,
// not FUTEX_PRIVATE) on the state word; Reset stores 0. A waiter of a manual
// event returns when it sees 1; a waiter of an automatic event returns when
// it changes 1 to 0 by compare-and-exchange, so one Set releases exactly one
// waiter. Waiters sleep with FUTEX_WAIT on the state word while it is 0.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/shm/SharedBlock.h"

namespace zelvix::platform {

class NamedEvent {
 public:
  static constexpr uint32_t kInfinite = 0xFFFFFFFF;
  static constexpr size_t kLength = 8;

  // The event held under name, else a new one with these properties; an
  // existing event keeps its own reset kind and state (AlreadyExisted tells).
  static std::unique_ptr<NamedEvent> Create(std::string_view name, bool manualReset,
                                            bool initialState);
  // The event held under name; nullptr when no process holds it.
  static std::unique_ptr<NamedEvent> Open(std::string_view name);

  NamedEvent(const NamedEvent&) = delete;
  NamedEvent& operator=(const NamedEvent&) = delete;

  bool AlreadyExisted() const { return !block_->Created(); }
  bool ManualReset() const;

  void Set();
  void Reset();
  // True when the event was signalled within timeoutMs (kInfinite: no
  // limit); a waiter that sees an automatic event signalled resets it.
  bool Wait(uint32_t timeoutMs);

 private:
  explicit NamedEvent(std::unique_ptr<SharedBlock> block);
  uint32_t* StateAddress() const;

  std::unique_ptr<SharedBlock> block_;
};

}  // namespace zelvix::platform
