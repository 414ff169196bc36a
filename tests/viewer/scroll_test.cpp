#include <gtest/gtest.h>

#include <functional>

#include <QtGui/QImage>

#include <map>
#include <vector>

#include "support/GuiApp.h"
#include "viewer/cycle/FrameCompose.h"
#include "viewer/cycle/GridDisplay.h"
#include "viewer/cycle/Paging.h"

namespace zelvix::viewer {
namespace {

TEST(ScrollTick, PixelsFromTheTimeSinceTheLastTickAcrossTheWrap) {
  const uint32_t beforeWrap = 0xFFFFFFF0u;
  struct Case {
    const char* name;
    uint32_t last, now;
    int speed, maxScroll;
    int pixels;
  } cases[] = {
      {"60 ms at speed 50 over the wrap", beforeWrap, beforeWrap + 60, 50, 2, 1},
      {"a 250 ms stall is held to max scroll", beforeWrap, beforeWrap + 250, 50, 2, 2},
      {"less than one pixel's time", beforeWrap, beforeWrap + 49, 50, 2, 0},
      {"speed 0 scrolls max scroll every tick", 100, 100, 0, 2, 2},
      {"a long stall of 2^31 ms", 0, 0x80000000u, 50, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ScrollPixels(TicksSince(c.now, c.last), c.speed, c.maxScroll), c.pixels);
  }
}

TEST(ScrollTick, LateTicksKeepTheSpeedAndALongStallIsNotCaughtUp) {
  // Ten seconds of ticks that land up to 3 ms after their pixel is due, over
  // the wrap of the tick count: the pixels are those of the whole time.
  const uint32_t start = 0xFFFFF000u;
  for (const int speed : {1, 5, 20, 50, 200}) {
    SCOPED_TRACE(speed);
    uint32_t last = start;
    uint32_t now = start;
    int64_t pixels = 0;
    for (int tick = 0; TicksSince(now, start) < 10000; ++tick) {
      now += uint32_t(speed + tick % 4);
      const TScrollStep step = ScrollStep(now, last, speed, 4);
      EXPECT_LT(TicksSince(now, step.stamp), uint32_t(speed)) << "less than a pixel carried";
      pixels += step.pixels;
      last = step.stamp;
    }
    EXPECT_NEAR(double(pixels), TicksSince(now, start) / double(speed), 1.0);
  }

  // Ticks at speed 1 and max scroll 2 from start, gap(tick) milliseconds
  // apart after the first wait: the pixels they scroll, and where they end.
  uint32_t now = start;
  auto scroll = [&](int ticks, uint32_t firstWait, const std::function<uint32_t(int)>& gap) {
    uint32_t last = start;
    now = start + firstWait;
    int64_t pixels = 0;
    for (int tick = 0; tick < ticks; ++tick) {
      now += gap(tick);
      const TScrollStep step = ScrollStep(now, last, 1, 2);
      EXPECT_LE(step.pixels, 2);
      pixels += step.pixels;
      last = step.stamp;
    }
    return pixels;
  };
  // Ticks 3 ms apart are more than the bound at every tick, and it still
  // keeps the speed as long as the ticks come at least every second
  // millisecond on average: 3, 1, 3, 1...
  EXPECT_EQ(scroll(100, 0, [](int tick) { return tick % 2 == 0 ? 3u : 1u; }), 200);
  // On a busy machine: ticks a millisecond apart, every tenth of them 8 ms
  // late. The ticks after a late one make it up: the pixels are those of the
  // whole time (nine seconds, ending where the last late tick is made up).
  const int64_t busy = scroll(5009, 0, [](int tick) { return tick % 10 == 9 ? 9u : 1u; });
  EXPECT_NEAR(double(busy), TicksSince(now, start), 1.0);
  // A stall of a second is made up by a tenth of a second at most.
  const int64_t stalled = scroll(500, 1000, [](int tick) { return tick == 0 ? 0u : 1u; });
  EXPECT_GE(stalled, 590);
  EXPECT_LE(stalled, 602);

  // A 250 ms stall at speed 50 moves max scroll, and the next tick 10 ms on
  // at most max scroll again: the stall is not made up.
  const TScrollStep stall = ScrollStep(start + 250, start, 50, 2);
  EXPECT_EQ(stall.pixels, 2);
  const TScrollStep after = ScrollStep(start + 260, stall.stamp, 50, 2);
  EXPECT_EQ(after.pixels, 2);
  EXPECT_EQ(ScrollStep(start + 270, after.stamp, 50, 2).pixels, 0);
  // Speed 0 scrolls max scroll at every tick, a guide that cannot move none.
  EXPECT_EQ(ScrollStep(start, start, 0, 3).pixels, 3);
  EXPECT_EQ(ScrollStep(start + 500, start, 50, 0).pixels, 0);
}

TEST(ScrollTick, ScreenPausesAndTickIntervals) {
  const uint32_t start = 0xFFFFF000u;  // pauses that run over the wrap
  struct Case {
    const char* name;
    int screenPause, pauseType;
    uint32_t after;
    bool over;
  } cases[] = {
      {"5 s, a millisecond short", 5, 0, 4999, false},
      {"5 s, done", 5, 0, 5000, true},
      {"pause type 1 counts tenths: 0.5 s, short", 5, 1, 499, false},
      {"pause type 1 counts tenths: 0.5 s, done", 5, 1, 500, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PauseOver(start + c.after, start, c.screenPause, c.pauseType), c.over);
  }
  EXPECT_EQ(TickInterval(50), 49);
  EXPECT_EQ(TickInterval(0), 1);
  EXPECT_EQ(TickInterval(1), 1);
  EXPECT_EQ(TickInterval(1000), 100);
  EXPECT_EQ(TickInterval(0, 10), 1);
  EXPECT_EQ(TickInterval(0, 0), 100);  // a guide that cannot move
  EXPECT_EQ(TickInterval(0, -3), 100);
}

// The next tick comes once a pixel is due, so that fast ticks do not drop
// the time they waited and slow the guide down.
TEST(ScrollTick, TheNextTickWaitsForItsPixel) {
  const uint32_t last = 0xFFFFFFFEu;  // across the wrap
  struct Case {
    const char* name;
    uint32_t since;
    int speed, maxScroll;
    int delay;
    bool paused = false;
  } cases[] = {
      {"a quick tick at speed 5 waits the rest of the 5 ms", 0, 5, 4, 5},
      {"a tick of 0.x ms at speed 50", 0, 50, 2, 50},
      {"a tick of 3 ms at speed 50: the interval of 49 ms", 3, 50, 2, 49},
      {"a slow tick at speed 5", 3, 5, 4, 4},
      {"a tick that took longer than speed", 9, 5, 4, 4},
      {"a whole step behind: at once", 20, 5, 4, 0},
      {"speed 1, max scroll 2, two milliseconds behind", 2, 1, 2, 0},
      {"speed 0: every millisecond", 0, 0, 3, 1},
      {"a guide that cannot move", 0, 50, 0, 100},
      {"a speed above the slowest tick", 0, 1000, 2, 1000},
      {"a second at most, for the clock", 0, 5000, 2, 1000},
      {"seconds into a screen pause: the interval, never at once", 3000, 5, 4, 4, true},
      {"a screen pause at speed 1", 3000, 1, 2, 1, true},
      {"a screen pause at a slow speed", 3000, 500, 2, 100, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int delay = NextTickDelay(last + c.since, last, c.speed, c.maxScroll, c.paused);
    EXPECT_EQ(delay, c.delay);
    if (!c.paused && c.speed > 0 && c.speed <= 1000 && c.maxScroll > 0 && delay > 0) {
      EXPECT_GE(ScrollPixels(c.since + uint32_t(delay), c.speed, c.maxScroll), 1)
          << "the next tick moves";
    }
  }
}

TEST(ScrollTick, PageChangesKeepThePixelsBeyondThePage) {
  TGridData grid;
  grid.pageStarts = {0, 3};
  grid.pageHeights = {40, 60};
  grid.pageCount = 2;
  struct Case {
    const char* name;
    int page, offset;
    TPageStep step;
    int pageAfter, offsetAfter;
  } cases[] = {
      {"still on the page", 0, 39, TPageStep::Same, 0, 39},
      {"past the first page", 0, 45, TPageStep::NewPage, 1, 5},
      {"past the last page", 1, 60, TPageStep::CycleEnd, 2, 60},
      {"a page outside the table counts the page area", 7, 99, TPageStep::Same, 7, 99},
      {"and ends the cycle after it", 7, 100, TPageStep::CycleEnd, 8, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TGridDisplay state(0);
    state.page = c.page;
    state.offset = c.offset;
    EXPECT_EQ(AdvancePage(state, grid, 100, 7), c.step);
    EXPECT_EQ(state.page, c.pageAfter);
    EXPECT_EQ(state.offset, c.offsetAfter);
  }
}

TEST(ScrollTick, CycleEndRebuildsTheGridOnScreenUnlessItsNextGridWasBuilt) {
  struct Case {
    const char* name;
    uint8_t newGrid, nextBuilt;
    bool recreate;
  } cases[] = {
      {"next grid built in this cycle: swap", 0, 1, false},
      {"no next grid built: the current one again", 0, 0, true},
      {"a grid marked new is built again", 1, 1, true},
      {"marked new, nothing built", 1, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TGridData grid;
    grid.newGrid = c.newGrid;
    grid.nextBuilt = c.nextBuilt;
    EXPECT_EQ(RecreateAtCycleEnd(grid), c.recreate);
  }
}

// Grids of solid-coloured items: each channel index names a colour and a
// bitmap; the test reads the frame's pixels.
class SyntheticFrame : public ::testing::Test, public TFrameSource {
 protected:
  struct Bitmap {
    QImage image;
    int height = 0;  // the item's height; the bitmap's own when 0
  };

  SyntheticFrame() : frame(100, 60, QImage::Format_RGB32) { frame.fill(Qt::black); }

  void AddBitmap(int index, QRgb colour, int width, int height, int itemHeight = 0) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    bitmaps[index] = {image, itemHeight};
  }
  // Items: channel indexes, -1 for a page break, -2 for a gap.
  static void Fill(TGridData& grid, std::vector<int> items, std::vector<int> starts,
                   std::vector<int> heights) {
    grid.rowHeight = 20;
    for (const int item : items) {
      grid.AddItem(item == -1 ? kItemPageBreak : item == -2 ? kItemGap : kItemChannel, item);
    }
    grid.pageStarts = std::move(starts);
    grid.pageHeights = std::move(heights);
    grid.pageCount = int(grid.pageStarts.size());
  }

  TGridData& Grid(bool next) override { return next ? nextGrid : grid; }
  const QImage* ItemBitmap(int index, bool next, int& height) override {
    const TDisplayItem* item = Grid(next).Item(index);
    if (item == nullptr) return nullptr;
    if (item->kind != kItemChannel) {
      height = item->kind == kItemBlank ? item->height : 0;
      return nullptr;
    }
    const Bitmap& bitmap = bitmaps.at(item->index);
    height = bitmap.height ? bitmap.height : bitmap.image.height();
    return &bitmap.image;
  }
  void NeedNextGrid() override { ++nextGridWanted; }
  bool PageFurther(bool next) override { return pageFurther && pageFurther(next); }

  QRgb At(int x, int y) const { return frame.pixel(x, y) & 0xFFFFFF; }
  void Draw(int page, int offset, int y = 0) {
    TGridDisplay state(0);
    state.page = page;
    state.offset = offset;
    DrawPageArea(frame, y, state, *this, 0, kBackground);
    EXPECT_EQ(state.page, page) << "the frame works on a copy of the scroll state";
  }

  static constexpr QRgb kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kYellow = 0xFFFF00,
                        kMagenta = 0xFF00FF, kBlack = 0, kBackground = 0x000080;
  QImage frame;
  TGridData grid;
  TGridData nextGrid;
  std::map<int, Bitmap> bitmaps;
  int nextGridWanted = 0;
  std::function<bool(bool next)> pageFurther;
};

TEST(FrameRows, OnlyAPageAreaMovedDownWithinItsHeightScrolls) {
  TGridData grid, otherGrid;
  const TPageAreaShown before{7, &grid, 2, 100, 0, 0x000080};
  struct Case {
    const char* name;
    void (*change)(TPageAreaShown&, const TGridData&);
    int ringTop;
    bool scrolls;
  } cases[] = {
      {"the same place", [](TPageAreaShown&, const TGridData&) {}, 30, true},
      {"moved by less than the area", [](TPageAreaShown& s, const TGridData&) { s.offset += 49; },
       30, true},
      {"moved by the whole area", [](TPageAreaShown& s, const TGridData&) { s.offset += 50; }, 30,
       false},
      {"moved back", [](TPageAreaShown& s, const TGridData&) { s.offset -= 1; }, 30, false},
      {"a source changed", [](TPageAreaShown& s, const TGridData&) { ++s.sources; }, 30, false},
      {"another grid", [](TPageAreaShown& s, const TGridData& other) { s.grid = &other; }, 30,
       false},
      {"another page", [](TPageAreaShown& s, const TGridData&) { ++s.page; }, 30, false},
      {"the next grid's pages", [](TPageAreaShown& s, const TGridData&) { s.newGrid = 1; }, 30,
       false},
      {"another background", [](TPageAreaShown& s, const TGridData&) { s.background = 0; }, 30,
       false},
      {"the header's height changed", [](TPageAreaShown&, const TGridData&) {}, 20, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPageAreaShown now = before;
    c.change(now, otherGrid);
    EXPECT_EQ(PageAreaOnlyScrolls(before, now, c.ringTop, 30, 50), c.scrolls);
  }
  EXPECT_FALSE(PageAreaOnlyScrolls(std::nullopt, before, 30, 30, 50)) << "no frame before";
  TPageAreaShown above = before, lower = before;
  above.offset = -5;
  lower.offset = -3;
  EXPECT_FALSE(PageAreaOnlyScrolls(above, lower, 30, 30, 50)) << "above the page's top";
}

TEST(FrameRows, EveryPixelOfTheRowsLandsInPlaceWhateverTheAlignment) {
  QImage source(101, 9, QImage::Format_RGB32);
  for (int y = 0; y < source.height(); ++y)
    for (int x = 0; x < source.width(); ++x)
      source.setPixel(x, y, qRgb(x * 2, y * 20, (x * 7 + y * 13) & 0xFF));
  struct Case {
    const char* name;
    int frameWidth, left, top, sourceTop;
  } cases[] = {
      {"aligned and whole", 101, 0, 0, 0},
      {"odd left, cut at the right", 160, 67, 2, 0},
      {"one pixel left, from a later row", 128, 1, 0, 3},
      {"cut at the top and the bottom", 120, 5, -4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QImage frame(c.frameWidth, 8, QImage::Format_RGB32);
    frame.fill(Qt::black);
    QImage expected = frame.copy();
    for (int y = 0; y < frame.height(); ++y) {
      const int row = c.sourceTop + y - c.top;
      if (row < c.sourceTop || row >= source.height()) continue;
      for (int x = c.left; x < frame.width() && x - c.left < source.width(); ++x)
        expected.setPixel(x, y, source.pixel(x - c.left, row));
    }
    CopyBitmapRows(frame, c.left, c.top, source, c.sourceTop);
    EXPECT_EQ(frame, expected);
  }
}

TEST_F(SyntheticFrame, AnOffsetOverAPageChangeDrawsTheNextPageAndThenTheNextGrid) {
  AddBitmap(0, kRed, 100, 20);
  AddBitmap(1, kGreen, 100, 20);
  AddBitmap(2, kBlue, 100, 20);
  AddBitmap(3, kYellow, 100, 20);
  AddBitmap(4, kMagenta, 100, 30);
  Fill(grid, {0, 1, -1, 2, 3, -2, -1}, {0, 3}, {40, 40});
  Fill(nextGrid, {4, -2, -1}, {0}, {30});

  TGridDisplay state(0);
  state.offset = 45;
  ASSERT_EQ(AdvancePage(state, grid, 60, 0), TPageStep::NewPage);
  DrawPageArea(frame, 0, state, *this, 0, kBackground);

  struct Probe {
    int y;
    QRgb colour;
  } probes[] = {{0, kBlue},    {14, kBlue},    {15, kYellow},
                {34, kYellow}, {35, kMagenta}, {59, kMagenta}};
  for (const Probe& p : probes) {
    SCOPED_TRACE(p.y);
    EXPECT_EQ(At(50, p.y), p.colour);
  }
  EXPECT_EQ(nextGridWanted, 1);
}

TEST_F(SyntheticFrame, ALowOrNarrowBitmapIsCentredInItsItem) {
  AddBitmap(0, kRed, 40, 10, 30);  // a pool message: 10 high in a 30-pixel item
  AddBitmap(1, kGreen, 100, 20);
  Fill(grid, {0, 1, -2, -1}, {0}, {50});
  Draw(0, 0);
  EXPECT_EQ(At(50, 9), kBackground);
  EXPECT_EQ(At(50, 10), kRed);
  EXPECT_EQ(At(29, 15), kBackground);
  EXPECT_EQ(At(30, 15), kRed);
  EXPECT_EQ(At(69, 19), kRed);
  EXPECT_EQ(At(70, 15), kBackground);
  EXPECT_EQ(At(50, 20), kBackground);
  EXPECT_EQ(At(50, 30), kGreen);

  // Scrolled into the padding and then into the bitmap.
  frame.fill(Qt::black);
  Draw(0, 5);
  EXPECT_EQ(At(50, 4), kBackground);
  EXPECT_EQ(At(50, 5), kRed);
  EXPECT_EQ(At(50, 25), kGreen);
  frame.fill(Qt::black);
  Draw(0, 14);
  EXPECT_EQ(At(50, 0), kRed);
  EXPECT_EQ(At(50, 5), kRed);
  EXPECT_EQ(At(50, 6), kBackground);
  EXPECT_EQ(At(50, 16), kGreen);
}

// The items of a grid whose paging waits for a row are drawn up to that row:
// the frame asks for more (a row done meanwhile is paged then), and leaves
// the rest of the page area empty, without running on into the next grid.
TEST_F(SyntheticFrame, ItemsNotPagedYetAreLeftEmpty) {
  AddBitmap(0, kRed, 100, 20);
  AddBitmap(1, kGreen, 100, 20);
  AddBitmap(2, kBlue, 100, 20);
  Fill(grid, {0, 1, 2, -2, -1}, {0}, {60});
  Fill(nextGrid, {2, -2, -1}, {0}, {20});
  grid.paging = std::make_unique<TPaging>();
  grid.paging->next = 1;
  int asked = 0;
  pageFurther = [&](bool next) {
    EXPECT_FALSE(next);
    ++asked;
    if (grid.paging->next != 1) return false;
    grid.paging->next = 2;  // the second row is done: paged
    return true;
  };
  Draw(0, 0);
  EXPECT_EQ(At(50, 0), kRed);
  EXPECT_EQ(At(50, 20), kGreen);
  EXPECT_EQ(At(50, 40), kBackground) << "the row not paged yet";
  EXPECT_EQ(At(50, 59), kBackground);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(nextGridWanted, 0);
}

TEST_F(SyntheticFrame, ACycleShorterThanThePageContinuesWithTheNextGrid) {
  AddBitmap(0, kRed, 100, 20);
  AddBitmap(1, kBlue, 100, 30);
  AddBitmap(2, kYellow, 100, 30);
  Fill(grid, {0, -2, -1}, {0}, {20});
  Fill(nextGrid, {1, 2, -2, -1}, {0}, {60});
  Draw(0, 0);
  EXPECT_EQ(At(50, 19), kRed);
  EXPECT_EQ(At(50, 20), kBlue);
  EXPECT_EQ(At(50, 49), kBlue);
  EXPECT_EQ(At(50, 50), kYellow);
  EXPECT_EQ(nextGridWanted, 1);
}

// The page on screen was measured taller than what is left of its grid (a
// picture message of the cycle's last page that the next grid's build
// changed): the search for the offset runs past the grid's end, and the
// pixels it scrolled past outrun the next grid's first item.
TEST_F(SyntheticFrame, APageTallerThanItsItemsNeverDrawsAboveThePageArea) {
  AddBitmap(0, kRed, 100, 20);
  AddBitmap(1, kBlue, 100, 10);
  AddBitmap(2, kYellow, 100, 30);
  Fill(grid, {0, -2, -1}, {0}, {60});
  Fill(nextGrid, {1, 2, 2, -2, -1}, {0}, {70});
  Draw(0, 35, 10);  // 15 pixels into a row past the end of the grid
  EXPECT_EQ(At(50, 9), kBlack) << "above the page area";
  EXPECT_EQ(At(50, 10), kYellow) << "what the next grid's first item leaves";
  EXPECT_EQ(At(50, 34), kYellow);
  EXPECT_EQ(At(50, 35), kYellow);
  EXPECT_EQ(At(50, 59), kYellow);
  EXPECT_EQ(nextGridWanted, 1);
}

TEST_F(SyntheticFrame, ANegativeOffsetStartsThePageLower) {
  AddBitmap(0, kRed, 100, 20);
  Fill(grid, {0, 0, 0, -2, -1}, {0}, {60});
  Draw(0, -10, 5);
  EXPECT_EQ(At(50, 4), kBlack) << "above the page area";
  EXPECT_EQ(At(50, 5), kBackground);
  EXPECT_EQ(At(50, 14), kBackground);
  EXPECT_EQ(At(50, 15), kRed);
}

TEST_F(SyntheticFrame, DiagnosticLabelsMarkItemsOnlyWhenAskedFor) {
  testing::EnsureGuiApplication();
  AddBitmap(0, kRed, 100, 20);
  Fill(grid, {0, 0, 0, -2, -1}, {0}, {60});
  grid.AddItem(kItemBlank, 0, 0, 30);  // a blank without bitmap first
  grid.pageHeights = {90};
  const auto inkIn = [this](int top, int bottom, QRgb plain) {
    int ink = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = 0; x < frame.width(); ++x)
        ink += At(x, y) != plain;
    return ink;
  };
  for (const bool labels : {false, true}) {
    SCOPED_TRACE(labels);
    frame.fill(Qt::black);
    TGridDisplay state(0);
    DrawPageArea(frame, 0, state, *this, 0, kBackground, labels);
    EXPECT_EQ(inkIn(0, 30, kBackground) > 0, labels) << "the blank's place";
    EXPECT_EQ(inkIn(30, 50, kRed) > 0, labels) << "the row's entry number";
  }
}

TEST_F(SyntheticFrame, AnEmptyNextGridEndsTheFrame) {
  AddBitmap(0, kRed, 100, 20);
  Fill(grid, {0, -2, -1}, {0}, {20});
  Draw(0, 0);  // returns although nothing can fill the rest
  EXPECT_EQ(At(50, 0), kRed);
  EXPECT_EQ(At(50, 20), kBackground);
  EXPECT_EQ(At(50, 59), kBackground);
}

}  // namespace
}  // namespace zelvix::viewer
