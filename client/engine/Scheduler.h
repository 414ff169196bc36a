// The client's update scheduler: once a minute it decides whether the
// listings update is due and runs it, keeping the retry windows that
// deferrals, failures and the viewer's display-error signal open.
//
// Pure state and rules: the clock, the 32-bit tick, the display-error event,
// the update itself and the log line sink are handed in, so every decision
// is checked as a table without a window, a timer or a network.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/time/Clock.h"

namespace zelvix::client {

using platform::TDateTime;

// Where the client's log lines go (the log window in the program).
using TLogSink = std::function<void(const std::string& line)>;

// "Now" as a date-time and the wrapping millisecond tick; both injectable.
struct TClientClock {
  std::function<TDateTime()> now = [] { return platform::Now(); };
  std::function<uint32_t()> tick = [] { return platform::GetTickCount(); };
};

// A window after a failed scheduled update or a display error: 10 minutes.
inline constexpr uint32_t kRetryWindowMs = 600000;
// The deferral after an error answer that updated no channel: one day.
inline constexpr uint32_t kErrorWindowMs = 86400000;
// A DEFER from the server lasts at most a day; longer would silence the
// client for weeks on one bad value.
inline constexpr int64_t kMaxDeferMinutes = 1440;
// Every user id gets six minutes of each hour, spreading the installations.
inline constexpr int kMinuteWindowLength = 6;
// Failures in a row after which a failure window opens.
inline constexpr int32_t kFailureLimit = 2;

// [ID] Full and Divide when missing or unusable.
inline constexpr int kDefaultFull = 11;
inline constexpr int kDefaultDivide = 1;

// FullInterval in hours from [ID] Full and Divide. Both are counts read as
// unsigned numbers: a negative value is out of range and takes the default,
// and a Divide of 0 counts as 1 instead of dividing by zero.
double FullIntervalOf(int full, int divide);

// The display-error event as the scheduler sees it.
class IDisplayErrorSignal {
 public:
  virtual ~IDisplayErrorSignal() = default;
  virtual bool Signalled() = 0;  // a wait of 0 ms
  virtual void Reset() = 0;
};

struct TSchedulerState {
  TDateTime LastUpdate = 0;   // last parsed answer; 0 = never
  TDateTime LastFailure = 0;  // last time the failure limit was reached
  TDateTime DeferUntil = 0;   // end of the retry window, for the log only
  uint32_t RetryTick = 0;
  uint32_t RetryInterval = 0;  // 0 = no window
  int32_t FailureCount = 0;
  bool DisplayErrorSeen = false;
  bool DeferredRequest = false;  // the running update follows a retry window
};

class TScheduler {
 public:
  TScheduler(TClientClock clock, TLogSink log);

  TSchedulerState& State() { return state_; }
  const TSchedulerState& State() const { return state_; }

  // The identity and interval of the last settings load.
  void SetUserId(int32_t userId) { userId_ = userId; }
  bool UserIdKnown() const { return userId_ > 0; }
  void SetFullInterval(double hours) { fullInterval_ = hours; }

  // The six minutes of each hour that belong to userId: minute in
  // [6 x (id mod 10), 6 x (id mod 10) + 6). Only meaningful for ids above 0.
  static bool InMinuteWindow(int32_t userId, TDateTime now);

  // One 60-second tick: the display-error check, the retry window, the due
  // test and, when due, runUpdate. An exception out of runUpdate is logged
  // as "Timer Exception: " + message and still leaves a retry window.
  void Tick(IDisplayErrorSignal* displayError, const std::function<void()>& runUpdate);

  // True while a retry window holds the ticks back (wrap-safe).
  bool RetryWindowOpen() const;
  bool IsDue() const;

  // Opens a window of ms milliseconds from now.
  void OpenRetryWindow(uint32_t ms);
  void ClearRetryWindow();

  // The outcome of an update run, as the listings update reports it.
  // At the start of an update: a count above the limit starts again.
  void BeginUpdate();
  void UpdateParsed() { state_.LastUpdate = clock_.now(); }
  // A DEFER of minutes: a window of at most a day; 0 or below opens none.
  // False when no window was opened.
  bool Defer(int64_t minutes);
  // A failed update: counts it, logs the count and, at the limit with no
  // window open, opens the failure window.
  void UpdateFailed();
  void UpdateSucceeded() { state_.FailureCount = 0; }

  TDateTime Now() const { return clock_.now(); }

 private:
  void LogDeferral();

  TClientClock clock_;
  TLogSink log_;
  TSchedulerState state_;
  int32_t userId_ = 0;
  double fullInterval_ = double(kDefaultFull) / kDefaultDivide;
};

}  // namespace zelvix::client
