/*
 * Tests TScheduler on a hand-driven clock: the fixture passes lambdas returning now_ and tick_,
 * collects log lines, and drives single ticks through TickRuns, which records whether the update
 * callback ran and whether that run was deferred. The cases cover each user's six-minute window,
 * the full interval after the last answer, the display-error signal, the retry windows opened by
 * failures and by Defer, and tick wrap-around.
 */
#include "client/engine/Scheduler.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/time/DateTime.h"

namespace zelvix::client {
namespace {

using platform::EncodeDateTime;

// One minute as a fraction of a day, the unit TDateTime counts in.
constexpr double kMinute = 1.0 / 1440;

// Tests set signalled by hand; Reset clearing it shows whether a tick took the signal.
class FakeEvent : public IDisplayErrorSignal {
 public:
  bool Signalled() override { return signalled; }
  void Reset() override { signalled = false; }
  bool signalled = false;
};

// A scheduler on a hand-driven clock: Advance moves the date-time and the
// tick together, as real time would.
class SchedulerTest : public ::testing::Test {
 protected:
  SchedulerTest()
      : scheduler_(TClientClock{[this] { return now_; }, [this] { return tick_; }},
                   [this](const std::string& line) { log_.push_back(line); }) {}

  void SetTime(int hour, int minute) { now_ = EncodeDateTime(2026, 12, 12, hour, minute, 0, 0); }
  void Advance(int minutes) {
    now_ += minutes * kMinute;
    // The tick is a uint32_t in milliseconds and wraps as the real one does.
    tick_ += uint32_t(minutes) * 60000u;
  }
  // One tick; true when it ran the update.
  bool TickRuns(const std::function<void()>& update = {}) {
    bool ran = false;
    scheduler_.Tick(&event_, [&] {
      ran = true;
      runsDeferred_.push_back(scheduler_.State().DeferredRequest);
      if (update) update();
    });
    return ran;
  }
  // The update run that parsed an answer.
  std::function<void()> Parse = [this] { scheduler_.UpdateParsed(); };

  TDateTime now_ = 0;
  uint32_t tick_ = 1000;
  std::vector<std::string> log_;
  std::vector<bool> runsDeferred_;
  FakeEvent event_;
  TScheduler scheduler_;
};

// Gives full/divide hours: 12 and 4 make 3; a divide of 0 or below counts as 1, a negative full
// takes 11 (so 11 over 2 is 5.5), and a full of 0 gives 0, meaning no repeat.
TEST(FullIntervalOf, TakesDefaultsForValuesOutOfRange) {
  struct Row {
    const char* name;
    int full, divide;
    double hours;
  } rows[] = {
      {"defaults", 11, 1, 11},
      {"divided", 12, 4, 3},
      {"divide 0 counts as 1", 11, 0, 11},
      {"negative divide takes the default", 11, -3, 11},
      {"negative full takes the default", -1, 2, 5.5},
      {"full 0 never repeats", 0, 1, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_DOUBLE_EQ(FullIntervalOf(row.full, row.divide), row.hours);
  }
}

// The window is six minutes starting at (id mod 10) * 6: id 7 runs in minutes 42 to 47, id 10 in 0
// to 5, and 2147483647 ends in 7, so minute 45 runs; an id of 0 or below may run in any minute.
TEST_F(SchedulerTest, MinuteWindowsFollowTheUserId) {
  struct Row {
    const char* name;
    int32_t userId;
    int minute;
    bool runs;
  } rows[] = {
      {"id 7 before its window", 7, 41, false},
      {"id 7 first minute", 7, 42, true},
      {"id 7 last minute", 7, 47, true},
      {"id 7 after its window", 7, 48, false},
      {"id 10 at minute 0", 10, 0, true},
      {"id 10 at minute 6", 10, 6, false},
      {"id 2147483647 (mod 10 = 7)", 2147483647, 45, true},
      {"no id: any minute", 0, 13, true},
      {"negative id: any minute", -7, 13, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // State is cleared for each row so an earlier row's answer does not make this one look
    // recently updated.
    scheduler_.State() = {};
    scheduler_.SetUserId(row.userId);
    SetTime(10, row.minute);
    EXPECT_EQ(TickRuns(Parse), row.runs);
  }
}

// Answered at 1:42, the next run needs more than 11 hours inside a window: 11:42 (660 minutes) is
// refused, 11:43 runs, and 11:44 is refused because the answer is a minute old.
TEST_F(SchedulerTest, FullOverDivideHoursAfterTheLastAnswerAtTheNextWindow) {
  scheduler_.SetUserId(7);
  scheduler_.SetFullInterval(FullIntervalOf(11, 1));
  SetTime(1, 42);
  ASSERT_TRUE(TickRuns(Parse));

  struct Step {
    const char* name;
    int advanceMinutes;
    bool runs;
  } steps[] = {
      {"10 hours later, in the window", 600, false},
      {"11 hours later, in the window: not more than 11", 60, false},
      {"a minute more, in the window", 1, true},
      {"the next minute: answered just now", 1, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    Advance(step.advanceMinutes);
    EXPECT_EQ(TickRuns(Parse), step.runs);
  }

  // Due but outside the window: waits for minute 42 of the next hour.
  scheduler_.State().LastUpdate = now_ - 12.0 / 24;
  SetTime(14, 50);
  EXPECT_FALSE(TickRuns(Parse));
  SetTime(15, 42);
  EXPECT_TRUE(TickRuns(Parse));
}

// A signalled display error is taken and reset at once, logged and remembered; ten minutes later
// it forces a deferred run even outside id 7's window, and the run clears the flag, the deferral
// and the retry interval.
TEST_F(SchedulerTest, DisplayErrorOutsideAWindowRunsAfterTenMinutesDeferred) {
  scheduler_.SetUserId(7);
  SetTime(10, 0);
  scheduler_.UpdateParsed();  // answered just now: nothing due by time
  event_.signalled = true;

  EXPECT_FALSE(TickRuns());
  EXPECT_EQ(log_.back(), "Notified of display error, using 10-min refresh");
  EXPECT_FALSE(event_.signalled);
  EXPECT_TRUE(scheduler_.State().DisplayErrorSeen);

  Advance(9);
  EXPECT_FALSE(TickRuns());
  Advance(1);
  // Minute 10 is outside id 7's window; the display error ignores it.
  EXPECT_TRUE(TickRuns(Parse));
  EXPECT_EQ(runsDeferred_, std::vector<bool>{true});
  EXPECT_FALSE(scheduler_.State().DisplayErrorSeen);
  EXPECT_FALSE(scheduler_.State().DeferredRequest);
  EXPECT_EQ(scheduler_.State().RetryInterval, 0u);
}

TEST_F(SchedulerTest, DisplayErrorInsideAWindowIsDroppedAfterIt) {
  scheduler_.SetUserId(7);
  SetTime(10, 0);
  scheduler_.UpdateParsed();
  ASSERT_TRUE(scheduler_.Defer(30));
  event_.signalled = true;

  // The ticks fall at 7, 14, 21 and 28 minutes, all inside the 30-minute window opened by Defer,
  // so the signal is left set.
  for (int elapsed = 7; elapsed < 30; elapsed += 7) {
    Advance(7);
    EXPECT_FALSE(TickRuns());
    EXPECT_TRUE(event_.signalled) << "reset while the window was open";
  }
  Advance(2);  // 30 minutes: the window has passed
  EXPECT_FALSE(TickRuns());
  EXPECT_FALSE(event_.signalled);
  EXPECT_FALSE(scheduler_.State().DisplayErrorSeen);
  for (const std::string& line : log_)
    EXPECT_EQ(line.find("display error"), std::string::npos);
}

// The clock reads 10:00, 10:09, 10:10 and then 10:20, where the third failure logs a deferral
// until 10:30: nine minutes after a failure the window still blocks, and at ten the update runs.
TEST_F(SchedulerTest, FailuresOpenWindows) {
  SetTime(10, 0);  // no id: the minute window does not apply

  // An update that ends without an answer (no id) is followed by a window.
  EXPECT_TRUE(TickRuns());
  EXPECT_EQ(scheduler_.State().RetryInterval, kRetryWindowMs);
  Advance(9);
  EXPECT_FALSE(TickRuns());

  // An update that throws: logged, and a window still follows.
  Advance(1);
  EXPECT_TRUE(TickRuns([&] {
    scheduler_.UpdateFailed();
    throw std::runtime_error("Could not retrieve data");
  }));
  EXPECT_EQ(log_.back(), "Timer Exception: Could not retrieve data");
  EXPECT_EQ(scheduler_.State().RetryInterval, kRetryWindowMs);

  // The third failure in a row records the failure and starts counting anew.
  Advance(10);
  scheduler_.UpdateFailed();
  EXPECT_EQ(scheduler_.State().FailureCount, 2);
  scheduler_.ClearRetryWindow();
  scheduler_.UpdateFailed();
  // On the third failure the count is logged, reset to 0, LastFailure is set to now and a new
  // retry window opens.
  EXPECT_EQ(log_[log_.size() - 2], "Failure count is 3");
  EXPECT_EQ(log_.back(), "Defering update until 2026/12/12 10:30");
  EXPECT_EQ(scheduler_.State().FailureCount, 0);
  EXPECT_EQ(scheduler_.State().LastFailure, now_);
  EXPECT_EQ(scheduler_.State().RetryInterval, kRetryWindowMs);
}

// Elapsed time is an unsigned difference, so after the wrap 0x100 minus 0xFFFFFF00 is 0x200 (512
// ms) and the window stays open until exactly kRetryWindowMs have passed.
TEST_F(SchedulerTest, RetryWindowSurvivesTheTickWrap) {
  SetTime(10, 0);
  tick_ = 0xFFFFFF00u;
  scheduler_.OpenRetryWindow(kRetryWindowMs);
  tick_ = 0x100;  // wrapped
  EXPECT_TRUE(scheduler_.RetryWindowOpen());
  tick_ = 0xFFFFFF00u + kRetryWindowMs - 1;
  EXPECT_TRUE(scheduler_.RetryWindowOpen());
  tick_ = 0xFFFFFF00u + kRetryWindowMs;
  EXPECT_FALSE(scheduler_.RetryWindowOpen());
}

// A Defer made inside a scheduled run leaves no retry window once Tick returns; the same Defer
// made outside a tick keeps its window.
TEST_F(SchedulerTest, ScheduledRunEndsTheWindowsItsAnswerOpened) {
  SetTime(10, 0);
  EXPECT_TRUE(TickRuns([&] {
    scheduler_.UpdateParsed();
    scheduler_.Defer(120);
  }));
  EXPECT_EQ(scheduler_.State().RetryInterval, 0u);
  // By hand the same answer keeps its window.
  scheduler_.Defer(120);
  EXPECT_TRUE(scheduler_.RetryWindowOpen());
}

// Minutes become milliseconds (60 gives 3600000) and are capped at one day, 86400000; zero or a
// negative value opens no window and Defer returns false.
TEST_F(SchedulerTest, DeferTimesAreClamped) {
  SetTime(10, 0);
  struct Row {
    const char* name;
    int64_t minutes;
    uint32_t windowMs;
  } rows[] = {
      {"zero opens none", 0, 0},
      {"negative opens none", -5, 0},
      {"an hour", 60, 3600000},
      {"a day", 1440, 86400000},
      {"over a day is a day", 100000000000LL, 86400000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    scheduler_.ClearRetryWindow();
    EXPECT_EQ(scheduler_.Defer(row.minutes), row.windowMs != 0);
    EXPECT_EQ(scheduler_.State().RetryInterval, row.windowMs);
  }
}

}  // namespace
}  // namespace zelvix::client
