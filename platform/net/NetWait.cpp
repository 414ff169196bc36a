/*
 * Keeps the process's pump hook, an ending flag seen by all threads and a stop pointer per thread;
 * WaitForSocket calls PumpOnce before each poll slice, so any of them ends a wait at its next
 * slice.
 */
#include "platform/net/NetWait.h"

#include <poll.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>

namespace zelvix::platform {
namespace {

std::mutex hookMutex;
std::shared_ptr<TPumpHook> currentHook;
// Cleared only by SetPumpHook.
std::atomic<bool> ending{false};
thread_local const std::atomic<bool>* threadStop = nullptr;

}  // namespace

void SetThreadStop(const std::atomic<bool>* stop) {
  threadStop = stop;
}

TThreadStopScope::TThreadStopScope(const std::atomic<bool>* stop) : previous_(threadStop) {
  if (stop) threadStop = stop;
}

TThreadStopScope::~TThreadStopScope() {
  threadStop = previous_;
}

void SetPumpHook(TPumpHook hook) {
  std::lock_guard lock(hookMutex);
  // Kept behind a shared_ptr, so PumpOnce can copy it under the lock and call it outside;
  // replacing the hook never frees one that is still running.
  currentHook = hook ? std::make_shared<TPumpHook>(std::move(hook)) : nullptr;
  ending = false;
}

bool PumpOnce() {
  // Returns before the hook is touched, yet still honours an ending that the GUI thread's hook
  // already reported.
  if (threadStop) return !*threadStop && !ending;
  std::shared_ptr<TPumpHook> hook;
  {
    std::lock_guard lock(hookMutex);
    hook = currentHook;
  }
  // Called without the lock: the hook may run handlers that start or end
  // other waits.
  if (hook && !(*hook)()) ending = true;
  return !ending;
}

bool ProgramEnding() {
  return ending || (threadStop && *threadStop);
}

int64_t MonotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

WaitResult WaitForSocket(int fd, short events, int64_t timeoutMs) {
  // For example, timeoutMs 50 at clock 1000 gives deadline 1050 and slices of 20, 20 and 10, then
  // TimedOut.
  const int64_t deadline = timeoutMs < 0 ? -1 : MonotonicMs() + timeoutMs;
  for (;;) {
    if (!PumpOnce()) return WaitResult::Ending;
    int slice = kWaitSliceMs;
    if (deadline >= 0) {
      int64_t left = deadline - MonotonicMs();
      if (left <= 0)
        slice = 0;
      else if (left < slice)
        slice = int(left);
    }
    pollfd p{fd, events, 0};
    int rc = poll(&p, 1, slice);
    if (rc > 0) return WaitResult::Ready;
    if (rc < 0 && errno != EINTR)
      return WaitResult::Ready;  // the caller's next call reports the error
    // A timeoutMs of 0 still polls once without waiting before it reports TimedOut.
    if (deadline >= 0 && MonotonicMs() >= deadline) return WaitResult::TimedOut;
  }
}

}  // namespace zelvix::platform
