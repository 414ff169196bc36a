/*
 * Checks the cycle guide's grid layout and paging against hand-worked numbers. CalcGridGeometry
 * gets stub text metrics and fixed local and UTC times, and its columns, row height and half-hour
 * window must match the expected values. HalfHourStart and TimeBarTimes are probed at rounding
 * edges and over daylight changes. The CyclePaging fixture builds a display list and pages it two
 * ways: in one PaginateDisplay call, or through BeginPaging and repeated ContinuePaging calls as
 * row heights become known. Both ways must give the same pages, and display lists are compared as
 * comma-joined item texts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/time/DateTime.h"
#include "platform/time/TimeZoneInfo.h"
#include "support/GuiApp.h"
#include "viewer/cycle/Geometry.h"
#include "viewer/cycle/Paging.h"

namespace zelvix::viewer {
namespace {

using testing::StubTextMetrics;

// Adds the time as a fraction of a day to the EncodeDate serial: 10:40 adds (36000 + 2400) /
// 86400, about 0.4444.
TDateTime At(int year, int month, int day, int hour, int minute, double second = 0) {
  return platform::EncodeDate(year, month, day) + (hour * 3600 + minute * 60 + second) / 86400.0;
}

// Joins the item texts with commas, so an empty list gives an empty string and a whole list
// compares as one string.
std::string Items(const TGridData& grid) {
  std::string text;
  for (const auto& item : grid.displayList)
    text += (text.empty() ? "" : ",") + DisplayItemText(*item);
  return text;
}

// Stub metrics: "W" is 12 pixels wide in the 18-point main font and a line is
// 30 high (23 in the 14-point notes font).
TEST(CycleGeometry, ColumnsAndRowHeightFollowTheSettings) {
  // The stub explains the expected numbers. A zero channel width gives ten W widths, 120, and each
  // block is the rest of the 1000 width divided by the block count: (1000 - 120) / 3 = 293 after
  // truncation. Row heights are 10 more than the text lines: 30 + 23 + 10 = 63 with notes, 2 × 30
  // + 10 = 70 with a second main line, and 30 + 10 = 40 otherwise.
  struct Case {
    const char* name;
    int channelWidth, blocks, programMethod, notesSize;
    int programLeft, blockWidth, rowHeight;
  } cases[] = {
      {"ten widths of W, notes under the title", 0, 3, 1, 14, 120, 293, 63},
      {"own channel width, a second main line", 200, 4, 2, 14, 200, 200, 70},
      {"notes method without a notes size", 0, 3, 1, 0, 120, 293, 40},
      {"one line per program", 0, 5, 0, 14, 120, 176, 40},
  };
  StubTextMetrics metrics;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDisplaySettings settings;
    settings.width = 1000;
    settings.channelWidth = c.channelWidth;
    settings.blocks = c.blocks;
    settings.programMethod = c.programMethod;
    settings.notesSize = c.notesSize;
    TGridData grid;
    CalcGridGeometry(grid, settings, metrics, At(2026, 12, 12, 10, 40), At(2026, 12, 12, 15, 40));
    EXPECT_EQ(grid.programLeft, c.programLeft);
    EXPECT_EQ(grid.blockWidth, c.blockWidth);
    EXPECT_EQ(grid.rowHeight, c.rowHeight);
    EXPECT_EQ(grid.blocks, c.blocks);
  }
}

// Both times are rounded down to their half hour, and gmtMode picks which one starts the window.
// Three blocks span three half hours, so the window ends 3/48 of a day later, 10:30 to 12:00
// local.
TEST(CycleGeometry, WindowStartsAtTheHalfHourOfTheChosenTimeBase) {
  StubTextMetrics metrics;
  TDisplaySettings settings;
  settings.width = 1000;
  settings.blocks = 3;
  const TDateTime local = At(2026, 12, 12, 10, 40), utc = At(2026, 12, 12, 15, 40);
  for (const int gmtMode : {0, 1}) {
    SCOPED_TRACE(gmtMode);
    settings.gmtMode = gmtMode;
    TGridData grid;
    CalcGridGeometry(grid, settings, metrics, local, utc);
    EXPECT_EQ(grid.localStart, At(2026, 12, 12, 10, 30));
    EXPECT_EQ(grid.utcStart, At(2026, 12, 12, 15, 30));
    EXPECT_EQ(grid.windowStart, gmtMode ? grid.utcStart : grid.localStart);
    EXPECT_DOUBLE_EQ(grid.windowEnd, grid.windowStart + 3 / 48.0);
  }
}

TEST(CycleGeometry, HalfHourStartFromWholeSeconds) {
  // A half hour one unit of the last place below its exact value, as sums
  // of date-time parts can leave it: truncating times 48 in floating point
  // puts it into the half hour before.
  const TDateTime expected = At(2026, 12, 12, 10, 30);
  // The largest double below the exact 10:30 value.
  const TDateTime onHalfHour = std::nextafter(expected, 0.0);
  // Checks the premise: unless this value times 48 floors below the exact half-hour count, the
  // first case would pass without testing anything.
  ASSERT_LT(std::floor(onHalfHour * 48), expected * 48) << "not a telling moment";
  // Pre-time is in minutes and is added before rounding. 10:50 plus 10 is 11:00, the next half
  // hour, and 10:50 less 45 is 10:05, so the start drops to 10:00. One second before 10:30 also
  // lands at 10:00.
  struct Case {
    const char* name;
    TDateTime base;
    int preTime;
    TDateTime start;
  } cases[] = {
      {"exactly on the half hour", onHalfHour, 0, expected},
      {"a second before it", onHalfHour - 1 / 86400.0, 0, expected - 1 / 48.0},
      {"inside the half hour", onHalfHour + 29 / 1440.0, 0, expected},
      {"moved on into the next by pre-time", onHalfHour + 20 / 1440.0, 10, expected + 1 / 48.0},
      {"moved back by a negative pre-time", onHalfHour + 20 / 1440.0, -45, expected - 1 / 48.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HalfHourStart(c.base, c.preTime), c.start);
  }
}

TEST(CycleTimeBar, LabelsFollowTheClockOverADaylightChange) {
  // US Eastern time: daylight begins 2026-03-08 02:00 and ends 2026-11-01
  // 02:00, an hour each way.
  const auto zone = platform::TimeZoneFromPosixRule("EST5EDT,M3.2.0,M11.1.0", 2026);
  ASSERT_TRUE(zone);
  // Each start is a local clock time, and the labels step in elapsed half hours. In spring, 1:30
  // is followed by 3:00 because 2:00 does not occur; in autumn, 1:00 and 1:30 each appear twice.
  struct Case {
    const char* name;
    TDateTime start;
    std::vector<const char*> labels;
  } cases[] = {
      {"spring", At(2026, 3, 8, 1, 0), {"1:00 AM", "1:30 AM", "3:00 AM", "3:30 AM", "4:00 AM"}},
      {"autumn", At(2026, 11, 1, 0, 30), {"12:30 AM", "1:00 AM", "1:30 AM", "1:00 AM", "1:30 AM"}},
      {"an ordinary night",
       At(2026, 6, 1, 1, 0),
       {"1:00 AM", "1:30 AM", "2:00 AM", "2:30 AM", "3:00 AM"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto times = TimeBarTimes(c.start, 100, 50, 100 + 5 * 50 + 49, *zone);
    std::vector<std::string> labels;
    for (const TDateTime t : times)
      labels.push_back(platform::FormatDateTime("t", t));
    EXPECT_EQ(labels, std::vector<std::string>(c.labels.begin(), c.labels.end()));
  }
}

// Paging over heights given per item kind: the time bar 30, channel rows by
// channel, messages by message.
class CyclePaging : public ::testing::Test {
 protected:
  // Rebuilds the display list with a time bar, one row per channel and the chosen messages.
  // PaginateDisplay then asks Height for each item and pick for random choices.
  void Page(std::vector<int> channelHeights, const TPagingSettings& settings,
            std::vector<int> chosen = {}) {
    channels = std::move(channelHeights);
    grid = TGridData();
    BuildDisplayItems(grid, true, int(channels.size()), chosen);
    PaginateDisplay(
        grid, settings, [this](int index) { return Height(index); }, messages,
        [this](int bound) { return pick(bound); });
  }
  // The same, the rows' heights known one row after the other, as their
  // rows are painted.
  void PageRowByRow(std::vector<int> channelHeights, const TPagingSettings& settings) {
    channels = std::move(channelHeights);
    grid = TGridData();
    BuildDisplayItems(grid, true, int(channels.size()), {});
    BeginPaging(grid, settings, messages, [this](int bound) { return pick(bound); });
    // Runs one step more than there are channels. At step known, channel rows with an index at or
    // above known still report no height, so the last step has every height and must finish
    // paging.
    for (int known = 0; known <= int(channels.size()); ++known) {
      ContinuePaging(grid, [&](int index) -> std::optional<int> {
        const TDisplayItem* item = grid.Item(index);
        if (item != nullptr && item->kind == kItemChannel && item->index >= known)
          return std::nullopt;
        return Height(index);
      });
      // Records each step's closed pages, so the test can check that a closed page never changes
      // at a later step.
      closed.push_back({});
      for (int page = 0; page < int(grid.pageStarts.size()); ++page)
        if (PageClosed(grid, page))
          closed.back().push_back({grid.pageStarts[size_t(page)], grid.pageHeights[size_t(page)]});
    }
  }

  // Heights by kind: the time bar is 30, channels and messages take theirs from the fixture's
  // vectors, and a blank has its own height. A missing index or any other kind gives 0.
  int Height(int index) const {
    const TDisplayItem* item = grid.Item(index);
    if (item == nullptr) return 0;
    switch (item->kind) {
      case kItemTimeBar:
        return 30;
      case kItemChannel:
        return channels[size_t(item->index)];
      case kItemMessage:
        return messages[size_t(item->index)].height;
      case kItemBlank:
        return item->height;
      default:
        return 0;
    }
  }

  TGridData grid;
  std::vector<int> channels;
  std::vector<TMessageSize> messages;
  // The pages closed at each step of PageRowByRow: start and height.
  std::vector<std::vector<std::pair<int, int>>> closed;
  // Random source for ties; it returns 0 unless a test replaces it.
  std::function<int(int)> pick = [](int) { return 0; };
};

// With a page height of 100, the first case's 30 + 40 = 70 leaves no room for another 40-pixel
// row, so the page ends there; later pages hold two rows, 80. Page starts are display-list
// positions that include page items, so the second page starts at C#1, item 3.
TEST_F(CyclePaging, PagesAsTheSettingsCutThem) {
  struct Case {
    const char* name;
    std::vector<int> channels;
    std::vector<TMessageSize> messages;
    TPagingSettings settings;
    std::string items;
    std::vector<int> starts, heights;
  } cases[] = {
      {"rows break where the next does not fit",
       {40, 40, 40, 40, 40},
       {},
       {100, 0, 0, 0, 0},
       "T,C#0,P,C#1,C#2,P,C#3,C#4,G,P",
       {0, 3, 6},
       {70, 80, 80}},
      {"an item taller than the page stands alone",
       {150, 40},
       {},
       {100, 0, 0, 0, 0},
       "T,P,C#0,P,C#1,G,P",
       {0, 2, 4},
       {30, 150, 40}},
      {"pause type 1 puts every item on a page of its own",
       {40, 40},
       {},
       {100, 0, 0, 1, 0},
       "T,C#0,C#1,G,P",
       {0, 1, 2, 3},
       {30, 40, 40, 0}},
      {"screen pauses fill a page's rest with messages, the last with a blank",
       {40, 40},
       {{50, false}, {30, false}, {20, true}},
       {100, 5, 0, 0, 2},
       "T,C#0,M#1,P,C#1,B60,G,P",
       {0, 4},
       {100, 100}},
      {"without a message limit the last page is filled with messages",
       {40},
       {{50, false}, {30, false}},
       {100, 1, 0, 0, 0},
       "T,C#0,M#1,G,P",
       {0},
       {100}},
      {"a screen break adds an empty page",
       {40},
       {},
       {100, 0, 50, 0, 0},
       "T,C#0,P,G,B50,P",
       {0, 3},
       {70, 50}},
  };
  for (const Case& c : cases) {
    for (const bool rowByRow : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (rowByRow ? ", row by row" : ", at once"));
      messages = c.messages;
      closed.clear();
      if (rowByRow) {
        PageRowByRow(c.channels, c.settings);
      } else {
        Page(c.channels, c.settings);
      }
      // When paging is finished its working state is gone, whichever way it ran.
      EXPECT_EQ(grid.paging, nullptr);
      EXPECT_EQ(Items(grid), c.items);
      EXPECT_EQ(grid.pageStarts, c.starts);
      EXPECT_EQ(grid.pageHeights, c.heights);
      EXPECT_EQ(grid.pageCount, int(c.starts.size()));
      // A page once closed stays as it is.
      for (const auto& pages : closed)
        for (size_t page = 0; page < pages.size(); ++page)
          EXPECT_EQ(pages[page], std::make_pair(c.starts[page], c.heights[page])) << page;
    }
  }
}

// With the flag, the list opens with T and the chosen messages follow the channel rows. A second
// build replaces the list instead of appending to it; without the flag the list holds only the
// channel rows.
TEST_F(CyclePaging, ChosenMessagesFollowTheRowsAndATimeBarStartsItsPage) {
  messages = {{20, false}, {20, false}};
  BuildDisplayItems(grid, true, 2, {1, -1, 0});
  EXPECT_EQ(Items(grid), "T,C#0,C#1,M#1,L#1,M#0");
  BuildDisplayItems(grid, false, 1, {});
  EXPECT_EQ(Items(grid), "C#0");
}

TEST_F(CyclePaging, FillingTakesTheTallestThatFitEachOnceAndTiesAtRandom) {
  messages = {{30, false}, {30, false}, {60, true}, {10, false}, {45, false}};
  // bound - 1 picks the last of the tied candidates.
  pick = [](int bound) { return bound - 1; };
  TPagingSettings settings{100, 5, 0, 0, 2};
  int space = 95;
  const int count = FillPageWithMessages(grid, messages, -1, true, space, settings, pick);
  // 45 first; of the two 30s the random source takes the last; then 10, once
  // only; the blank takes the rest.
  EXPECT_EQ(Items(grid), "M#4,M#1,M#3,B10");
  EXPECT_EQ(count, 4);
  EXPECT_EQ(space, 95);

  grid.displayList.clear();
  settings.screenBreak = 10;  // no blank under a screen break
  space = 15;
  // Only M#3 fits in 15, and it is the only item counted.
  EXPECT_EQ(FillPageWithMessages(grid, messages, -1, true, space, settings, pick), 1);
  EXPECT_EQ(Items(grid), "M#3");
  EXPECT_EQ(space, 10);
}

}  // namespace
}  // namespace zelvix::viewer
