/*
 * Lets one operation run at a time and keeps the timer off while it runs. Run refuses while
 * closing or busy; Hold and Release count the nested holds, so only the first hold disables the
 * timer and the last release re-enables it, unless the program is closing.
 */
#include "client/engine/Operations.h"

#include <utility>

namespace zelvix::client {

TOperationGate::TOperationGate(TLogSink log, std::function<void(bool enabled)> enableTimer)
    : log_(std::move(log)), enableTimer_(std::move(enableTimer)) {}

TOperationGate::TimerHold::TimerHold(TOperationGate& gate) : gate_(gate) {
  gate_.Hold();
}
TOperationGate::TimerHold::~TimerHold() {
  gate_.Release();
}

void TOperationGate::Hold() {
  if (holds_++ == 0 && enableTimer_) enableTimer_(false);
}

void TOperationGate::Release() {
  if (--holds_ == 0 && enableTimer_ && !closing_) enableTimer_(true);
}

bool TOperationGate::Run(std::string_view name, const std::function<void()>& operation) {
  if (closing_) return false;
  if (busy_) {
    log_(std::string(name) + " ignored: another operation is running");
    return false;
  }
  busy_ = true;
  // The guard clears busy_ even when the operation throws.
  struct Done {
    bool& busy;
    ~Done() { busy = false; }
  } done{busy_};
  TimerHold hold(*this);
  operation();
  return true;
}

}  // namespace zelvix::client
