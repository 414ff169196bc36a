// An in-process manual-reset event: once set it stays set, and every waiter
// and every later wait returns at once until it is reset.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace zelvix::platform {

class Event {
 public:
  explicit Event(bool initialState = false);
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  bool IsSet() const;
  // Waits until the event is set or timeoutMs has passed; true when it is set.
  bool WaitFor(uint32_t timeoutMs);
  void Wait();

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool signalled_;
};

}  // namespace zelvix::platform
