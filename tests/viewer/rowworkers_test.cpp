/*
 * Checks TRowWorkers, which paints numbered rows on worker threads starting from a given row while
 * the caller can take any row, painting it itself when no worker has begun it. The first test runs
 * with no workers, one and four, from row 0, from row 40 and from past the last row, and demands
 * every row painted exactly once with its result passed back. The second asks the workers to stop
 * during their first row and checks that the remaining rows are left to the caller.
 */
#include "viewer/rows/RowWorkers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace zelvix::viewer {
namespace {

TEST(TRowWorkers, EveryRowIsPaintedOnceWhoeverPaintsIt) {
  constexpr size_t kRows = 64;
  struct Case {
    int threads;
    size_t first;  // where the workers begin
  };
  // kRows + 3 starts the workers beyond the last row.
  for (const Case& test : {Case{0, 0}, Case{1, 0}, Case{4, 0}, Case{4, 40}, Case{2, kRows + 3}}) {
    SCOPED_TRACE(testing::Message() << test.threads << " threads from row " << test.first);
    std::vector<std::atomic<int>> paints(kRows);
    TRowWorkers workers(
        kRows, test.threads,
        [&](size_t row) {
          paints[row].fetch_add(1);
          return row % 3 != 0;
        },
        {}, test.first);
    // From the end, so that the caller meets rows not begun, being painted
    // and done.
    size_t here = 0;
    for (size_t row = kRows; row-- > 0;) {
      bool paintedHere = false;
      // Take returns the row's paint result whoever painted it; every third row reports false.
      EXPECT_EQ(workers.Take(row, &paintedHere), row % 3 != 0) << "row " << row;
      EXPECT_TRUE(workers.Done(row));
      here += paintedHere;
    }
    workers.Cancel();
    for (size_t row = 0; row < kRows; ++row)
      EXPECT_EQ(paints[row].load(), 1) << "row " << row;
    // Every row is counted once, either by the caller or by the workers.
    EXPECT_EQ(here + workers.PaintedByWorkers(), kRows);
    // Each row a worker finished is handed on once, and no other.
    std::vector<size_t> finished = workers.TakeFinished();
    std::sort(finished.begin(), finished.end());
    EXPECT_EQ(std::adjacent_find(finished.begin(), finished.end()), finished.end());
    EXPECT_EQ(finished.size(), workers.PaintedByWorkers());
    EXPECT_TRUE(workers.TakeFinished().empty());
    if (test.threads == 0) {
      EXPECT_EQ(here, kRows);
    }
    // Row 64 is past the end and yields false.
    EXPECT_FALSE(workers.Take(kRows)) << "a row out of range";
  }
}

TEST(TRowWorkers, AStopLeavesTheRowsNotBegunToTheCaller) {
  std::atomic<bool> stopping{false};
  std::vector<std::atomic<int>> paints(8);
  TRowWorkers workers(
      paints.size(), 1,
      [&](size_t row) {
        paints[row].fetch_add(1);
        stopping = true;  // asked to stop while the first row is painted
        return true;
      },
      [&] { return stopping.load(); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polls for up to ten seconds until the worker has finished row 0.
  while (!workers.Done(0) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  workers.Cancel();
  EXPECT_FALSE(workers.Active());
  EXPECT_TRUE(workers.Done(0));
  EXPECT_EQ(workers.PaintedByWorkers(), 1u);
  bool paintedHere = false;
  EXPECT_TRUE(workers.Take(5, &paintedHere));
  EXPECT_TRUE(paintedHere);
  EXPECT_FALSE(workers.Done(6));
  // Row 0 by the worker and row 5 by the caller; row 6 was never painted.
  EXPECT_EQ(paints[0].load() + paints[5].load() + paints[6].load(), 2);
}

}  // namespace
}  // namespace zelvix::viewer
