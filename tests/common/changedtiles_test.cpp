/*
 * Checks that TChangedTiles, once Reset gives it a picture size, records each changed rectangle as
 * the whole tiles of kTileSide it touches. It reports those tiles through ForEachArea, cut to the
 * picture. It also checks merging another set, clearing it and marking everything. Areas and
 * Pixels turn the visited areas into a list and a pixel count for comparing.
 */
#include "common/pictures/ChangedTiles.h"

#include <gtest/gtest.h>

#include <vector>

namespace zelvix::common {
namespace {

// Keeps the order in which ForEachArea visits the areas, since the expectations compare whole
// vectors and so also check that order.
std::vector<QRect> Areas(const TChangedTiles& tiles) {
  std::vector<QRect> areas;
  tiles.ForEachArea([&](const QRect& area) { areas.push_back(area); });
  return areas;
}

int64_t Pixels(const TChangedTiles& tiles) {
  int64_t pixels = 0;
  for (const QRect& area : Areas(tiles))
    pixels += int64_t(area.width()) * area.height();
  return pixels;
}

// Changes far apart on a large picture cost their tiles, not the rectangle
// around them; areas are cut to the picture.
TEST(ChangedTiles, VisitsTheTilesChangesTouch) {
  constexpr int kSide = TChangedTiles::kTileSide;
  const struct {
    const char* name;
    std::vector<QRect> added;
    std::vector<QRect> visited;
  } rows[] = {
      {"nothing", {}, {}},
      {"opposite corners",
       {QRect(0, 0, 1, 1), QRect(4095, 4095, 1, 1)},
       {QRect(0, 0, kSide, kSide), QRect(4096 - kSide, 4096 - kSide, kSide, kSide)}},
      {"a run along a row of tiles", {QRect(3, 5, 2 * kSide, 2)}, {QRect(0, 0, 3 * kSide, kSide)}},
      {"cut to the picture", {QRect(4090, -10, 100, 12)}, {QRect(4096 - kSide, 0, kSide, kSide)}},
      {"off the picture", {QRect(5000, 0, 10, 10), QRect(0, 0, 0, 0)}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TChangedTiles tiles;
    // The size is set before any Add because areas are cut to it: a rectangle at x 5000 on a
    // 4096-wide picture visits nothing, and neither does an empty one.
    tiles.Reset(4096, 4096);
    for (const QRect& area : row.added)
      tiles.Add(area);
    EXPECT_EQ(Areas(tiles), row.visited);
    EXPECT_EQ(tiles.Empty(), row.visited.empty());
  }
}

TEST(ChangedTiles, MergesClearsAndTakesAll) {
  constexpr int kSide = TChangedTiles::kTileSide;
  TChangedTiles first, second;
  first.Reset(100, 40);
  second.Reset(100, 40);
  first.Add(QRect(0, 0, 1, 1));
  second.Add(QRect(99, 39, 1, 1));
  first.Add(second);
  // The pixel at (99, 39) falls in the last tile of each axis. That tile starts at the size
  // rounded down to a whole tile and is cut to the remainder, so it is 100 % kSide wide and 40 %
  // kSide high.
  EXPECT_EQ(Areas(first), (std::vector<QRect>{QRect(0, 0, kSide, kSide),
                                              QRect(100 / kSide * kSide, 40 / kSide * kSide,
                                                    100 % kSide, 40 % kSide)}));
  first.Clear();
  EXPECT_TRUE(first.Empty());
  EXPECT_TRUE(Areas(first).empty());
  second.SetAll();
  first.Add(second);
  EXPECT_TRUE(first.All());
  // After SetAll is merged in, the visited areas add up to exactly 100 by 40 pixels, so edge tiles
  // are cut and none is visited twice; Clear below drops the All state as well.
  EXPECT_EQ(Pixels(first), 100 * 40);
  first.Clear();
  EXPECT_FALSE(first.All());
  EXPECT_TRUE(first.Empty());
}

}  // namespace
}  // namespace zelvix::common
