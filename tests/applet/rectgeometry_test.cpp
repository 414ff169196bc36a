#include "applet/rect/RectGeometry.h"

#include <gtest/gtest.h>

#include <climits>

#include "applet/rect/fRect.h"
#include "support/GuiApp.h"

#include <QKeyEvent>
#include <QLabel>
#include <QTest>

namespace zelvix::applet {
namespace {

TEST(RectGeometry, AspectIsOneUnlessBothSidesArePositive) {
  EXPECT_DOUBLE_EQ(AspectOf({0, 0, 800, 0}), 1.0);
  EXPECT_DOUBLE_EQ(AspectOf({0, 0, 0, 300}), 1.0);
  EXPECT_DOUBLE_EQ(AspectOf({100, 100, 0, 0}), 1.0);
  EXPECT_DOUBLE_EQ(AspectOf({0, 0, 400, 300}), 4.0 / 3.0);
  EXPECT_DOUBLE_EQ(AspectOf({INT_MIN, 0, INT_MAX, 1}), 4294967295.0);
}

TEST(RectGeometry, Drags) {
  struct Case {
    const char* name;
    common::RectValue start;
    int pressX, pressY;
    int toX, toY;
    bool shift;
    common::RectValue expected;
    int handleAfter;
  };
  const Case cases[] = {
      {"corner 9 free", {0, 0, 400, 300}, 399, 299, 500, 320, false, {0, 0, 500, 320}, 9},
      {"corner 9 keeps aspect by width",
       {0, 0, 400, 300},
       399,
       299,
       500,
       300,
       true,
       {0, 0, 500, 375},
       9},
      {"corner 9 keeps aspect by height",
       {0, 0, 400, 300},
       399,
       299,
       410,
       600,
       true,
       {0, 0, 800, 600},
       9},
      {"corner 1 keeps aspect", {100, 100, 500, 400}, 101, 101, 0, 90, true, {0, 25, 500, 400}, 1},
      {"corner 3 keeps aspect",
       {0, 100, 400, 400},
       399,
       101,
       800,
       100,
       true,
       {0, -200, 800, 400},
       3},
      {"corner 7 keeps aspect", {100, 0, 500, 300}, 101, 299, 0, 300, true, {0, 0, 500, 375}, 7},
      {"top edge keeps aspect around the anchor",
       {0, 0, 400, 300},
       200,
       1,
       200,
       -300,
       true,
       {-200, -300, 600, 300},
       2},
      {"right edge keeps aspect around the anchor",
       {0, 0, 400, 300},
       399,
       150,
       800,
       150,
       true,
       {0, -150, 800, 450},
       6},
      {"centre moves without resizing",
       {0, 0, 400, 300},
       200,
       150,
       300,
       200,
       false,
       {100, 50, 500, 350},
       5},
      {"left edge past the right swaps",
       {100, 0, 200, 100},
       101,
       50,
       300,
       50,
       false,
       {200, 0, 300, 100},
       6},
      {"top edge past the bottom swaps",
       {0, 100, 100, 200},
       50,
       101,
       50,
       300,
       false,
       {0, 200, 100, 300},
       8},
      {"zero-width rectangle with shift",
       {100, 100, 100, 300},
       99,
       299,
       150,
       350,
       true,
       {100, 100, 350, 350},
       9},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    TRectGeometry geometry(row.start);
    ASSERT_NE(geometry.Press(row.pressX, row.pressY), 0);
    geometry.Move(row.toX, row.toY, row.shift);
    EXPECT_EQ(geometry.Rect(), row.expected);
    EXPECT_EQ(geometry.DraggedHandle(), row.handleAfter);
  }
}

TEST(RectGeometry, HandlesAndPicking) {
  TRectGeometry geometry({10, 20, 31, 41});
  EXPECT_EQ(geometry.HandleBox(1), (common::RectValue{10, 20, 18, 28}));
  EXPECT_EQ(geometry.HandleBox(5), (common::RectValue{16, 26, 24, 34}));  // (20, 30)
  EXPECT_EQ(geometry.HandleBox(9), (common::RectValue{23, 33, 31, 41}));
  // Overlapping boxes: the highest-numbered handle wins.
  EXPECT_EQ(geometry.Press(17, 27), 5);
  EXPECT_EQ(geometry.Press(0, 0), 0);
  TRectGeometry flat({0, 0, 0, 0});
  EXPECT_EQ(flat.Press(0, 0), 5);
  EXPECT_EQ(flat.Press(-4, -4), 9);
}

TEST(RectGeometry, DimensionTextIsOfTheOrderedRectangle) {
  EXPECT_EQ(DimensionText({100, 50, 20, 10}), "20,10 -> 100,50 (w=80, h=40)");
  EXPECT_EQ(DimensionText({INT_MIN, 0, INT_MAX, 0}),
            "-2147483648,0 -> 2147483647,0 (w=4294967295, h=0)");
}

TEST(RectEditor, KeysAndPlainBackground) {
  testing::EnsureQtApplication();
  TfrmRectangle form({0, 0, 400, 300}, QImage());
  form.show();
  EXPECT_EQ(form.lblDimensions->text(), QStringLiteral("0,0 -> 400,300 (w=400, h=300)"));
  QTest::mousePress(&form, Qt::LeftButton, Qt::NoModifier, QPoint(399, 299));
  QTest::mouseMove(&form, QPoint(200, 100));
  QTest::mouseRelease(&form, Qt::LeftButton, Qt::NoModifier, QPoint(200, 100));
  QTest::keyClick(&form, Qt::Key_Home);
  EXPECT_EQ(form.Geometry().Rect().left, 0);
  EXPECT_EQ(form.Geometry().Rect().right, form.width());
  const QImage shot = form.grab().toImage();
  EXPECT_FALSE(shot.isNull());
  QTest::keyClick(&form, Qt::Key_Escape);
  EXPECT_EQ(form.result(), QDialog::Rejected);
}

}  // namespace
}  // namespace zelvix::applet
