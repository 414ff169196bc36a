// The base of every worker thread of the system: a thread that sleeps between
// pieces of work on a wake event, so that it can be told to stop at once.
//
// Stopping: Terminate sets the Terminated flag, wakes the sleep and cancels a
// pending hand-over to the main thread, so a worker stops within one piece of
// work. TerminateAndWait waits for that up to its time-out and then returns
// whatever the state; the owner's free (ThreadPtr) joins the thread. Because
// the cancelled hand-over never runs and no new one is taken after Terminate,
// nothing of the worker runs on the main thread after a TerminateAndWait made
// there, whether the thread has ended by then or not.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/thread/Event.h"
#include "platform/thread/Thread.h"

namespace zelvix::common {

class TSmartThread : public platform::TThread {
 public:
  explicit TSmartThread(bool CreateSuspended);
  ~TSmartThread() override;

  // Sets Terminated, cancels pending hand-overs and wakes the sleep. May be
  // called from any thread.
  void Terminate() override;
  // Returns true at once when the work has ended; else terminates and waits up
  // to Timeout ms for the thread to end, and returns whether it has.
  bool TerminateAndWait(uint32_t Timeout);

 protected:
  // Waits up to Milliseconds on the wake event; returns at once once the
  // thread has been told to stop.
  void Sleep(uint32_t Milliseconds);
  void DoTerminate() override;

 private:
  // Manual reset and never reset: once the thread is told to stop, or its
  // work has ended, every Sleep returns at once.
  platform::Event wakeEvent_;
  std::atomic<bool> done_{false};
};

}  // namespace zelvix::common
