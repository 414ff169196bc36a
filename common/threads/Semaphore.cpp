/*
 * TSemaphore keeps its free-slot count and holding fields under one mutex, with a condition
 * variable for waiters. Lock either counts a nested lock for the owner, which takes no slot, or
 * waits for a slot. The first lock of a holding makes the caller the owner. Unlock gives back a
 * nested lock before a slot, and ends the holding once every lock is released. The outcome is
 * logged after the mutex is released.
 */
#include "common/threads/Semaphore.h"

#include <chrono>
#include <system_error>

namespace zelvix::common {
namespace {

constexpr const char* kLockOkay = "Semaphore Lock Okay";
constexpr const char* kLockFailed = "Semaphore Lock Failed";
constexpr const char* kUnlockOkay = "Semaphore Unlock Okay";
constexpr const char* kUnlockFailed = "Semaphore Unlock Failed";

int32_t CheckedCount(int32_t count) {
  if (count < 1) {
    throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                            "cannot create a semaphore of count " + std::to_string(count));
  }
  return count;
}

}  // namespace

TSemaphore::TSemaphore(int32_t Count) : maxCount_(CheckedCount(Count)), count_(Count) {}

bool TSemaphore::Lock(int32_t Timeout, bool Exclusive) {
  const std::thread::id self = std::this_thread::get_id();
  bool locked = true;
  {
    std::unique_lock lock(mutex_);
    const bool isOwner = ownerHeld_ > 0 && owner_ == self;
    // Example: with count 1, the owner locks non-exclusively twice; the second lock is nested, so
    // nestedCount_ becomes 1 and count_ stays 0.
    const bool nested = lockCount_ > 0 && isOwner && !Exclusive && !exclusive_;
    if (nested) {
      ++nestedCount_;
    } else {
      const auto available = [this] { return count_ > 0; };
      if (Timeout < 0) {
        released_.wait(lock, available);
      } else {
        // wait_for returns the predicate's value, so a time-out with no free slot gives false.
        locked = released_.wait_for(lock, std::chrono::milliseconds(Timeout), available);
      }
      if (locked) --count_;
    }
    if (locked) {
      // Only the owner's own locks keep it the owner: once it has given them
      // all back while others still hold slots, its next lock must take a
      // slot like anyone else's.
      if (lockCount_ == 0) {
        owner_ = self;
        exclusive_ = Exclusive;
        ownerHeld_ = 1;
      } else if (isOwner) {
        ++ownerHeld_;
      }
      ++lockCount_;
    }
  }
  // OnLog runs without the mutex held, so a handler can call back into this semaphore.
  DoLog(locked ? kLockOkay : kLockFailed);
  return locked;
}

bool TSemaphore::Unlock() {
  const std::thread::id self = std::this_thread::get_id();
  bool released = true;
  {
    std::lock_guard lock(mutex_);
    const bool isOwner = ownerHeld_ > 0 && owner_ == self;
    const bool nested = nestedCount_ > 0 && isOwner;
    if (nested) {
      --nestedCount_;
    } else {
      // A full count means there is no lock to release. Example: count 2 with no locks taken, so
      // Unlock returns false.
      if (count_ >= maxCount_) {
        released = false;
      } else {
        ++count_;
        released_.notify_one();
      }
    }
    if (released) {
      if (isOwner) --ownerHeld_;
      // The lockCount_ > 0 test keeps the count from going below 0.
      if (lockCount_ > 0 && --lockCount_ == 0) {
        exclusive_ = false;
        nestedCount_ = 0;
        ownerHeld_ = 0;
      }
    }
  }
  DoLog(released ? kUnlockOkay : kUnlockFailed);
  return released;
}

void TSemaphore::DoLog(const std::string& Text) const {
  if (OnLog) OnLog(Name + ":" + Text);
}

bool Lock(TSemaphore* semaphore, int32_t Timeout, bool Exclusive) {
  return semaphore == nullptr || semaphore->Lock(Timeout, Exclusive);
}

bool Unlock(TSemaphore* semaphore) {
  return semaphore == nullptr || semaphore->Unlock();
}

}  // namespace zelvix::common
