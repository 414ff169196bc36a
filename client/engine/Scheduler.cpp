/*
 * Decides on each tick whether the listings update runs, and keeps the retry window that holds
 * ticks back after failures, deferrals and display errors. Tick reads the display-error signal,
 * returns while a window is open, tests IsDue, then runs the update and opens or clears a window
 * depending on the outcome. BeginUpdate, UpdateParsed, Defer, UpdateFailed and UpdateSucceeded
 * record an update's outcome in the same state that Tick reads. A window is a start tick plus a
 * length in ms, compared with unsigned arithmetic, and DeferUntil is kept only for the log.
 */
#include "client/engine/Scheduler.h"

#include <cmath>
#include <exception>
#include <utility>

#include "platform/time/DateTime.h"

namespace zelvix::client {

namespace {

constexpr double kMsPerDay = 86400000.0;
constexpr double kHoursPerDay = 24.0;
constexpr int kDisplayErrorRefreshMinutes = 10;

}  // namespace

// A negative value takes its default, and a Divide of 0 becomes 1. For example, Full 24 with
// Divide 0 gives 24 hours, and Full -1 with Divide 2 gives 5.5.
double FullIntervalOf(int full, int divide) {
  if (full < 0) full = kDefaultFull;
  if (divide < 0) divide = kDefaultDivide;
  if (divide == 0) divide = 1;
  return double(full) / double(divide);
}

TScheduler::TScheduler(TClientClock clock, TLogSink log)
    : clock_(std::move(clock)), log_(std::move(log)) {}

bool TScheduler::InMinuteWindow(int32_t userId, TDateTime now) {
  if (userId <= 0) return true;
  int hour = 0, minute = 0, second = 0, ms = 0;
  platform::DecodeTime(now, hour, minute, second, ms);
  // For example, user id 1234 gives 4 x 6 = 24, so it owns minutes 24 to 29 of each hour.
  const int first = (userId % 10) * kMinuteWindowLength;
  return minute >= first && minute < first + kMinuteWindowLength;
}

bool TScheduler::RetryWindowOpen() const {
  if (state_.RetryInterval == 0) return false;
  // Unsigned difference: right across the wrap of the tick at 2^32 ms.
  return uint32_t(clock_.tick() - state_.RetryTick) < state_.RetryInterval;
}

bool TScheduler::IsDue() const {
  if (state_.DisplayErrorSeen) return true;
  // LastUpdate is preferred as the reference, then LastFailure. With neither set, the update is
  // due at once.
  const TDateTime reference = state_.LastUpdate != 0 ? state_.LastUpdate : state_.LastFailure;
  const TDateTime now = clock_.now();
  bool due = reference == 0;
  // The interval in hours is divided by 24 to compare in days, so 11 hours is about 0.458 days. An
  // interval of 0 is never due by time.
  if (!due) due = fullInterval_ != 0 && now - reference > fullInterval_ / kHoursPerDay;
  if (due && UserIdKnown()) due = InMinuteWindow(userId_, now);
  return due;
}

void TScheduler::OpenRetryWindow(uint32_t ms) {
  state_.RetryTick = clock_.tick();
  state_.RetryInterval = ms;
  state_.DeferUntil = clock_.now() + double(ms) / kMsPerDay;
}

void TScheduler::ClearRetryWindow() {
  state_.DeferUntil = 0;
  state_.RetryTick = 0;
  state_.RetryInterval = 0;
}

void TScheduler::Tick(IDisplayErrorSignal* displayError, const std::function<void()>& runUpdate) {
  try {
    // The display error is taken only when its mode is not already on and no window is open. It
    // then opens a 10-minute window, and the tick ends on the window check below.
    if (!state_.DisplayErrorSeen && state_.RetryInterval == 0 && displayError != nullptr &&
        displayError->Signalled()) {
      state_.DisplayErrorSeen = true;
      displayError->Reset();
      log_("Notified of display error, using " + std::to_string(kDisplayErrorRefreshMinutes) +
           "-min refresh");
      OpenRetryWindow(kRetryWindowMs);
    }
    if (RetryWindowOpen()) return;

    const bool due = IsDue();
    const TDateTime start = clock_.now();
    // The flag is recorded before the window is cleared, so a running update can still tell that
    // it follows a window.
    state_.DeferredRequest = state_.RetryInterval != 0;
    ClearRetryWindow();

    if (due) {
      bool failed = false;
      try {
        runUpdate();
      } catch (const std::exception& e) {
        log_(std::string("Timer Exception: ") + e.what());
        failed = true;
      }
      // A run that parsed an answer, or that opened a window of its own,
      // leaves no failure window; windows that the answer opened last only
      // after a run by hand, since a scheduled run ends them here.
      if (!failed && (state_.LastUpdate >= start || state_.RetryInterval != 0)) {
        ClearRetryWindow();
      } else if (state_.RetryInterval == 0) {
        OpenRetryWindow(kRetryWindowMs);
      }
      // The tick stays incomplete after a failure: the display-error mode and
      // the deferred flag carry over to the next one.
      if (failed) return;
    }

    state_.DeferredRequest = false;
    if (displayError != nullptr) displayError->Reset();
    state_.DisplayErrorSeen = false;
  } catch (const std::exception& e) {
    log_(std::string("Timer Exception: ") + e.what());
  }
}

void TScheduler::BeginUpdate() {
  if (state_.FailureCount > kFailureLimit) state_.FailureCount = 0;
}

bool TScheduler::Defer(int64_t minutes) {
  if (minutes <= 0) return false;
  // A longer deferral is clamped. For example, 3000 minutes becomes 1440, which is a window of
  // 86400000 ms.
  if (minutes > kMaxDeferMinutes) minutes = kMaxDeferMinutes;
  OpenRetryWindow(uint32_t(minutes * 60000));
  return true;
}

void TScheduler::UpdateFailed() {
  ++state_.FailureCount;
  log_("Failure count is " + std::to_string(state_.FailureCount));
  // With a limit of 2, the third failure in a row opens the window and resets the count. While a
  // window is open the count keeps growing, and BeginUpdate restarts it.
  if (state_.FailureCount > kFailureLimit && state_.RetryInterval == 0) {
    OpenRetryWindow(kRetryWindowMs);
    LogDeferral();
    state_.LastFailure = clock_.now();
    state_.FailureCount = 0;
  }
}

void TScheduler::LogDeferral() {
  log_("Defering update until " + platform::FormatDateTime("yyyy/mm/dd hh:nn", state_.DeferUntil));
}

}  // namespace zelvix::client
