#include "platform/thread/Event.h"

#include <chrono>

namespace zelvix::platform {

Event::Event(bool initialState) : signalled_(initialState) {}

void Event::Set() {
  std::lock_guard lock(mutex_);
  signalled_ = true;
  // Notified under the lock: a waiter may destroy the event as soon as it
  // sees the flag, so the condition variable must not be touched afterwards.
  changed_.notify_all();
}

void Event::Reset() {
  std::lock_guard lock(mutex_);
  signalled_ = false;
}

bool Event::IsSet() const {
  std::lock_guard lock(mutex_);
  return signalled_;
}

bool Event::WaitFor(uint32_t timeoutMs) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [this] { return signalled_; });
}

void Event::Wait() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return signalled_; });
}

}  // namespace zelvix::platform
