/*
 * Checks how a guide row's height and the channel column's width are worked out from a canvas
 * whose font metrics come from a stub, so every expected pixel count can be worked by hand.
 */
#include "cellpaint/RowGeometry.h"

#include <gtest/gtest.h>

#include "support/GuiApp.h"

namespace zelvix::cellpaint {
namespace {

// With the stub metrics an 18 point line is 30 pixels high and a "W" 12
// wide; a 12 point line is 20 high.
TEST(RowGeometry, RowsGetASecondLineOnlyWhereTheMethodShowsOne) {
  const testing::StubTextMetrics metrics;
  struct Case {
    const char* name;
    int bevel, programMethod, notesSize, height;
  } cases[] = {
      {"one line", 3, 0, 12, 30 + 6 + 4},
      {"without a frame", 0, 0, 12, 30 + 4},
      {"title and notes line", 3, 1, 12, 30 + 6 + 4 + 20},
      {"title without a notes font", 3, 1, 0, 30 + 6 + 4},
      {"two main lines", 3, 2, 12, 30 + 6 + 4 + 30},
      {"a list, sized by its content", 3, 3, 12, 30 + 6 + 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh canvas for each case keeps one case's font change from carrying into the next. From
    // the table, a bevel of 3 adds 6 pixels (30 + 6 + 4 against 30 + 4).
    platform::Canvas measure(nullptr, metrics);
    measure.font().SetSize(18);
    EXPECT_EQ(GuideRowHeight(measure, c.bevel, c.programMethod, c.notesSize), c.height);
    EXPECT_EQ(measure.font().Size(), 18) << "the main font is left as it was";
  }
}

TEST(RowGeometry, ChannelColumnIsTheSetWidthElseTenWide) {
  const testing::StubTextMetrics metrics;
  platform::Canvas measure(nullptr, metrics);
  measure.font().SetSize(18);
  EXPECT_EQ(ChannelColumnWidth(measure, 90), 90);
  // Zero and a negative width both fall back to ten "W"s: 10 × 12 = 120.
  EXPECT_EQ(ChannelColumnWidth(measure, 0), 120);
  EXPECT_EQ(ChannelColumnWidth(measure, -5), 120);
}

}  // namespace
}  // namespace zelvix::cellpaint
