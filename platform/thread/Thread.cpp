#include "platform/thread/Thread.h"

#include <unistd.h>

#include <chrono>
#include <deque>

namespace zelvix::platform {
namespace {

enum class CallState { kQueued, kRunning, kDone, kCancelled };

// One hand-over to the main thread. It lives on the waiting worker's stack,
// which stays put until the state is kDone or kCancelled.
struct PendingCall {
  const std::function<void()>* call;
  const TThread* owner;
  CallState state = CallState::kQueued;
  std::exception_ptr error;
};

struct MainThreadQueue {
  std::mutex mutex;
  std::condition_variable queued;    // a call was added
  std::condition_variable finished;  // a call was run or cancelled
  std::deque<PendingCall*> calls;
  // Held while the hook runs, so that replacing it waits for a running one.
  std::mutex hookMutex;
  std::function<void()> wakeHook;
};

MainThreadQueue& Queue() {
  static MainThreadQueue queue;
  return queue;
}

// The process's first thread: its thread id is the process id. This holds in
// a library loaded by a host program too, whose event loop runs there.
bool IsMainThread() {
  return gettid() == getpid();
}

void CancelCallsOf(const TThread* owner) {
  MainThreadQueue& queue = Queue();
  std::lock_guard lock(queue.mutex);
  bool cancelled = false;
  for (auto it = queue.calls.begin(); it != queue.calls.end();) {
    if ((*it)->owner == owner) {
      (*it)->state = CallState::kCancelled;
      it = queue.calls.erase(it);
      cancelled = true;
    } else {
      ++it;
    }
  }
  if (cancelled) queue.finished.notify_all();
}

}  // namespace

TThread::TThread(bool CreateSuspended) : createSuspended_(CreateSuspended) {}

TThread::~TThread() {
  // ThreadDeleter has normally stopped the thread already; this covers an
  // owner that destroys the object directly.
  TThread::Terminate();
  WaitFor();
  if (thread_.joinable()) thread_.join();
}

void TThread::Start() {
  std::lock_guard lock(mutex_);
  if (started_) return;
  started_ = true;
  thread_ = std::thread([this] { Run(); });
}

void TThread::AfterConstruction() {
  if (!createSuspended_) Start();
}

void TThread::Terminate() {
  terminated_.store(true);
  CancelCallsOf(this);
}

void TThread::WaitFor() {
  std::unique_lock lock(mutex_);
  finishedChanged_.wait(lock, [this] { return !started_ || finished_; });
}

bool TThread::WaitFor(uint32_t timeoutMs) {
  std::unique_lock lock(mutex_);
  return finishedChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                   [this] { return !started_ || finished_; });
}

bool TThread::Finished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

std::exception_ptr TThread::FatalException() const {
  std::lock_guard lock(mutex_);
  return fatalException_;
}

void TThread::Run() {
  // An exception leaving a std::thread would end the whole process.
  std::exception_ptr error;
  try {
    if (!Terminated()) Execute();
  } catch (...) {
    error = std::current_exception();
  }
  try {
    DoTerminate();
  } catch (...) {
    if (!error) error = std::current_exception();
  }
  std::lock_guard lock(mutex_);
  fatalException_ = error;
  finished_ = true;
  finishedChanged_.notify_all();
}

bool TThread::Synchronize(const std::function<void()>& call) {
  if (IsMainThread()) {
    call();
    return true;
  }
  MainThreadQueue& queue = Queue();
  PendingCall pending{&call, this, CallState::kQueued, nullptr};
  {
    std::lock_guard lock(queue.mutex);
    // Checked under the queue lock: Terminate sets the flag before it takes
    // the lock to cancel, so a call is either refused here or cancelled there.
    if (Terminated()) return false;
    queue.calls.push_back(&pending);
    queue.queued.notify_all();
  }
  try {
    std::lock_guard hookLock(queue.hookMutex);
    if (queue.wakeHook) queue.wakeHook();
  } catch (...) {
    // The call is queued and refers to this stack frame: leaving before it has
    // run or been cancelled would leave the main thread a dangling entry.
  }
  std::unique_lock lock(queue.mutex);
  queue.finished.wait(lock, [&pending] {
    return pending.state == CallState::kDone || pending.state == CallState::kCancelled;
  });
  if (pending.state == CallState::kCancelled) return false;
  if (pending.error) std::rethrow_exception(pending.error);
  return true;
}

void ThreadDeleter::operator()(TThread* thread) const {
  thread->Terminate();
  thread->WaitFor();
  delete thread;
}

bool CheckSynchronize(uint32_t timeoutMs) {
  if (!IsMainThread()) return false;
  MainThreadQueue& queue = Queue();
  std::unique_lock lock(queue.mutex);
  if (timeoutMs > 0) {
    queue.queued.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                          [&queue] { return !queue.calls.empty(); });
  }
  // Only the calls queued so far: a worker that queues again at once must not
  // keep the event loop here.
  size_t remaining = queue.calls.size();
  bool ran = false;
  while (remaining-- > 0 && !queue.calls.empty()) {
    PendingCall* pending = queue.calls.front();
    queue.calls.pop_front();
    pending->state = CallState::kRunning;
    lock.unlock();
    std::exception_ptr error;
    try {
      (*pending->call)();
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    pending->error = error;
    pending->state = CallState::kDone;
    queue.finished.notify_all();
    ran = true;
  }
  return ran;
}

void SetWakeMainThread(std::function<void()> hook) {
  MainThreadQueue& queue = Queue();
  std::lock_guard hookLock(queue.hookMutex);
  queue.wakeHook = std::move(hook);
}

}  // namespace zelvix::platform
