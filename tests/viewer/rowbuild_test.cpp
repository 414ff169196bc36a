#include "viewer/rows/RowBuild.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "support/Elapsed.h"

namespace zelvix::viewer {
namespace {

std::unique_ptr<TRowBuild> Build(TRowBitmaps bitmaps) {
  auto build = std::make_unique<TRowBuild>();
  build->bitmaps = bitmaps;
  return build;
}

constexpr TWhichGrid kOnScreen = TWhichGrid::OnScreen;
constexpr TWhichGrid kNext = TWhichGrid::Next;

// Records every row painted: by which thread, in which order, and whether
// two rows of one channel were ever painted at once.
struct PaintLog {
  explicit PaintLog(size_t channels) : rows(2 * channels), busy(channels) {}

  bool Paint(const TRowBuild& build, size_t channel) {
    if (busy[channel].fetch_add(1) != 0) overlapped = true;
    Row& row = rows[2 * channel + (build.bitmaps == TRowBitmaps::Back ? 1 : 0)];
    row.thread = std::this_thread::get_id();
    row.order = order.fetch_add(1);
    row.paints.fetch_add(1);
    std::this_thread::yield();
    busy[channel].fetch_sub(1);
    return channel % 3 != 0;
  }
  struct Row {
    std::thread::id thread;
    int order = -1;
    std::atomic<int> paints{0};
  };
  std::vector<Row> rows;  // by channel, the row on screen then the next one
  std::vector<std::atomic<int>> busy;
  std::atomic<int> order{0};
  std::atomic<bool> overlapped{false};
};

// Both grids' rows, taken from the end so that the taking thread meets rows
// not begun, under way and done: each painted once, by a worker when there
// are workers, a channel's row on screen before its next one and never both
// at once; the display error hears of each build once, with its rows
// without data.
TEST(TRowBuilds, EveryRowIsPaintedOnceTheRowOnScreenFirst) {
  constexpr size_t kChannels = 48;
  for (const int threads : {0, 1, 4}) {
    SCOPED_TRACE(std::to_string(threads) + " workers");
    PaintLog log(kChannels);
    std::vector<int> completed;
    TRowBuilds builds(
        [&](const TRowBuild& build, size_t channel) { return log.Paint(build, channel); },
        [&](int missing) { completed.push_back(missing); }, {});
    builds.SetThreads(threads);
    builds.Begin(Build(TRowBitmaps::Front), kChannels);
    builds.Begin(Build(TRowBitmaps::Back), kChannels);
    for (size_t channel = kChannels; channel-- > 0;) {
      ASSERT_TRUE(builds.Take(kNext, channel, TRowBuilds::kUntilDone));
      EXPECT_FALSE(builds.Pending(kNext, channel));
      EXPECT_FALSE(builds.Pending(kOnScreen, channel)) << "the row on screen comes first";
    }
    builds.Finish(kOnScreen);
    EXPECT_FALSE(builds.Owing());
    const auto caller = std::this_thread::get_id();
    for (size_t channel = 0; channel < kChannels; ++channel) {
      const PaintLog::Row& shown = log.rows[2 * channel];
      const PaintLog::Row& next = log.rows[2 * channel + 1];
      EXPECT_EQ(shown.paints.load(), 1) << "channel " << channel;
      EXPECT_EQ(next.paints.load(), 1) << "channel " << channel;
      EXPECT_LT(shown.order, next.order) << "channel " << channel;
      EXPECT_EQ(shown.thread == caller, threads == 0) << "channel " << channel;
      EXPECT_EQ(next.thread == caller, threads == 0) << "channel " << channel;
    }
    EXPECT_FALSE(log.overlapped);
    EXPECT_EQ(completed, std::vector<int>({int(kChannels / 3), int(kChannels / 3)}));
    EXPECT_EQ(builds.FromWorkers(), threads == 0 ? 0 : 2 * kChannels);
  }
}

// A row that takes long (its listing is slow to read) holds only its
// channel's rows: the caller never paints it, a wait for it ends at its
// time or at a stop, the other rows and the change of the grids go on, and
// the workers answer a stop without waiting for it.
TEST(TRowBuilds, ARowThatTakesLongHoldsOnlyItsChannel) {
  constexpr size_t kChannels = 16;
  constexpr size_t kHeld = 5;
  std::mutex mutex;
  std::condition_variable changed;
  bool holding = false, released = false;
  std::atomic<bool> stopping{false};
  std::atomic<int> paintedHere{0};
  const auto caller = std::this_thread::get_id();
  TRowBuilds builds(
      [&](const TRowBuild& build, size_t channel) {
        if (std::this_thread::get_id() == caller) paintedHere.fetch_add(1);
        if (channel == kHeld && build.bitmaps == TRowBitmaps::Front) {
          std::unique_lock lock(mutex);
          holding = true;
          changed.notify_all();
          // At most a while, so that a scheduler that waits for it fails
          // the test instead of holding it.
          changed.wait_for(lock, std::chrono::seconds(20), [&] { return released; });
        }
        return true;
      },
      {}, [&] { return stopping.load(); });
  builds.SetThreads(2);
  builds.Begin(Build(TRowBitmaps::Front), kChannels);
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return holding; }));
  }
  const auto waited = [&](auto&& step) {
    QElapsedTimer timer;
    timer.start();
    step();
    return timer.elapsed();
  };
  EXPECT_LT(waited([&] { EXPECT_FALSE(builds.Take(kOnScreen, kHeld, 50)); }),
            testing::ScaledMs(250));
  builds.Begin(Build(TRowBitmaps::Back), kChannels);
  for (size_t channel = 0; channel < kChannels; ++channel) {
    if (channel == kHeld) continue;
    ASSERT_TRUE(builds.Take(kOnScreen, channel, 20000));
    ASSERT_TRUE(builds.Take(kNext, channel, 20000));
  }
  EXPECT_TRUE(builds.Pending(kOnScreen, kHeld));
  EXPECT_TRUE(builds.Pending(kNext, kHeld)) << "the next row waits for the one on screen";
  EXPECT_LT(waited([&] { builds.Swap(); }), testing::ScaledMs(250));
  EXPECT_TRUE(builds.Pending(kOnScreen, kHeld)) << "owed to the grid on screen now";
  EXPECT_LT(waited([&] { builds.Continue(5); }), testing::ScaledMs(250));
  stopping = true;
  EXPECT_LT(waited([&] { EXPECT_FALSE(builds.Take(kOnScreen, kHeld, 20000)); }),
            testing::ScaledMs(250))
      << "a stop ends the wait";
  EXPECT_LT(waited([&] { EXPECT_FALSE(builds.EndWorkers(30)); }), testing::ScaledMs(250));
  EXPECT_EQ(paintedHere.load(), 0);
  {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  }
  EXPECT_TRUE(builds.EndWorkers(20000));
}

}  // namespace
}  // namespace zelvix::viewer
