// A counting semaphore with an owner thread and a lock count, so that the
// owner can nest non-exclusive locks without blocking itself. With count 1
// and exclusive locks only it is a plain, non-re-entrant mutual exclusion.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace zelvix::common {

class TSemaphore {
 public:
  using TLogEvent = std::function<void(const std::string& Text)>;

  // Initial and maximum count Count; throws std::system_error when Count
  // cannot make a semaphore (below 1).
  explicit TSemaphore(int32_t Count);
  TSemaphore(const TSemaphore&) = delete;
  TSemaphore& operator=(const TSemaphore&) = delete;

  // Timeout in ms, negative (-1) waits without limit. True when the lock is
  // held. Missing objects: use the free Lock and Unlock below.
  bool Lock(int32_t Timeout, bool Exclusive);
  // False when the release would raise the count above its maximum.
  bool Unlock();
  // Gives Name + ":" + Text to OnLog when it is set.
  void DoLog(const std::string& Text) const;

  // Set before the semaphore is shared between threads.
  TLogEvent OnLog;
  std::string Name;

 private:
  const int32_t maxCount_;
  // The count and the holding fields change together under one lock, so a
  // release and the bookkeeping of the holding are seen as one step.
  std::mutex mutex_;
  std::condition_variable released_;
  int32_t count_;
  std::thread::id owner_;  // only meaningful while ownerHeld_ is above 0
  // The owner's locks not yet released, nested or not; at 0 there is no owner
  // until the lock count falls to 0 and a new holding begins.
  int32_t ownerHeld_ = 0;
  int32_t lockCount_ = 0;  // all threads' locks not yet released
  // The owner's locks that took no slot. Only these are released without
  // giving a slot back: judging by the lock count alone, an owner holding two
  // slots of a larger semaphore would lose one for good.
  int32_t nestedCount_ = 0;
  bool exclusive_ = false;
};

// Lock and Unlock that treat a missing semaphore as always available: both
// return true and do nothing for nullptr.
bool Lock(TSemaphore* semaphore, int32_t Timeout, bool Exclusive);
bool Unlock(TSemaphore* semaphore);

}  // namespace zelvix::common
