#include "common/threads/SmartThread.h"

namespace zelvix::common {

TSmartThread::TSmartThread(bool CreateSuspended) : TThread(CreateSuspended) {}

TSmartThread::~TSmartThread() {
  // Joined here, not only in the base destructor: the worker may still be
  // sleeping on the wake event, which is gone once this body has run.
  Terminate();
  WaitFor();
}

void TSmartThread::Terminate() {
  TThread::Terminate();
  wakeEvent_.Set();
}

bool TSmartThread::TerminateAndWait(uint32_t Timeout) {
  if (done_.load()) return true;
  Terminate();
  return WaitFor(Timeout);
}

void TSmartThread::Sleep(uint32_t Milliseconds) {
  if (Terminated()) return;
  wakeEvent_.WaitFor(Milliseconds);
}

void TSmartThread::DoTerminate() {
  done_.store(true);
  wakeEvent_.Set();
  TThread::DoTerminate();
}

}  // namespace zelvix::common
