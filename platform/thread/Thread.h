// The worker-thread base of the system and the main-thread call queue.
//
// A TThread runs Execute on its own thread. Every thread object has one owner
// and is joined before it is freed; there is no self-freeing mode. Hold thread
// objects in a ThreadPtr made by MakeThread: it starts the thread only once
// the object is fully built, and stops and joins it before any destructor
// runs, so the thread never calls into a half-built or half-destroyed object.
//
// Synchronize hands a call to the main thread and waits until it has run. The
// main thread serves the queue with CheckSynchronize from its event loop; the
// wake-up hook tells an event loop that something is waiting.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace zelvix::platform {

class TThread {
 public:
  explicit TThread(bool CreateSuspended);
  virtual ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Starts a thread made suspended; does nothing once it has been started.
  void Start();
  // Starts the thread unless it was made suspended; MakeThread calls it.
  void AfterConstruction();

  // Asks Execute to stop: sets Terminated and cancels this thread's pending
  // Synchronize calls, which then never run. A call already running on the
  // main thread is finished.
  virtual void Terminate();
  bool Terminated() const { return terminated_.load(); }

  // Waits until the thread has ended (Execute and DoTerminate have returned).
  // A thread never started counts as ended. Neither form serves the
  // main-thread queue: terminate a thread first when waiting for it on the
  // main thread, or a worker waiting in Synchronize would never end.
  void WaitFor();
  // The same with a time-out; true when the thread has ended.
  bool WaitFor(uint32_t timeoutMs);
  bool Finished() const;

  // The exception that escaped Execute or DoTerminate, if any; read it after
  // the thread has ended.
  std::exception_ptr FatalException() const;

 protected:
  virtual void Execute() = 0;
  // Runs on the thread after Execute has returned.
  virtual void DoTerminate() {}

  // Runs call on the main thread and waits for it; on the main thread itself
  // it runs call directly. Returns false, without running call, when this
  // thread is terminated before the main thread takes the call up. An
  // exception thrown by call is thrown again here.
  bool Synchronize(const std::function<void()>& call);

 private:
  void Run();

  std::thread thread_;
  std::atomic<bool> terminated_{false};
  const bool createSuspended_;
  mutable std::mutex mutex_;
  std::condition_variable finishedChanged_;
  bool started_ = false;
  bool finished_ = false;
  std::exception_ptr fatalException_;
};

// Frees a thread object only after it has been told to stop and has ended.
struct ThreadDeleter {
  void operator()(TThread* thread) const;
};

template <class T>
using ThreadPtr = std::unique_ptr<T, ThreadDeleter>;

template <class T, class... Args>
ThreadPtr<T> MakeThread(Args&&... args) {
  ThreadPtr<T> thread(new T(std::forward<Args>(args)...));
  thread->AfterConstruction();
  return thread;
}

// Runs the calls that worker threads have handed to the main thread. Waits up
// to timeoutMs for one when none is queued. True when a call ran. Does
// nothing on any other thread than the main thread.
bool CheckSynchronize(uint32_t timeoutMs = 0);

// Sets the hook that is called, on the worker's thread, whenever a call is
// queued for the main thread (an event loop posts itself a CheckSynchronize).
// Once this returns, the previous hook is no longer running or called.
void SetWakeMainThread(std::function<void()> hook);

}  // namespace zelvix::platform
