// The rules that keep the client's operations apart. Updates, channel-list
// steps and restores wait for the network on the GUI thread while window
// messages go on, so a click, a tray command or a timer tick can arrive in
// the middle of one. One gate lets only one operation run; the scheduler's
// timer is held off by a count, so nested holds never switch it on early;
// and an exit asked during a wait ends every wait and lets nothing more be
// written.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "client/engine/Scheduler.h"
#include "common/shm/FileMapping.h"

namespace zelvix::client {

class TOperationGate {
 public:
  // enableTimer(false) when the first hold begins, (true) when the last ends.
  TOperationGate(TLogSink log, std::function<void(bool enabled)> enableTimer);

  // Holds the scheduler's timer off for its lifetime.
  class TimerHold {
   public:
    explicit TimerHold(TOperationGate& gate);
    ~TimerHold();
    TimerHold(const TimerHold&) = delete;
    TimerHold& operator=(const TimerHold&) = delete;

   private:
    TOperationGate& gate_;
  };

  // Runs operation unless another runs (then logs that name was ignored and
  // returns false) or the program is closing. The timer is held while it runs.
  bool Run(std::string_view name, const std::function<void()>& operation);

  bool Busy() const { return busy_; }
  int TimerHolds() const { return holds_; }

  // Exit was asked: every wait ends at its next look and nothing more runs.
  void Close() { closing_ = true; }
  bool Closing() const { return closing_; }
  // For the waits of an operation: raises the silent abort once closing.
  void CheckClosing() const {
    if (closing_) throw common::EAbort();
  }

 private:
  void Hold();
  void Release();

  TLogSink log_;
  std::function<void(bool)> enableTimer_;
  bool busy_ = false;
  bool closing_ = false;
  int holds_ = 0;
};

}  // namespace zelvix::client
