/*
 * Tests the program-cell painting helpers and DrawProgramCell in both its draw and measure modes.
 * The colour helpers are checked by value: ShadeColor, RatingText, TColorData::Overlay and
 * ApplyColorData. The draw-mode fixtures paint into a QImage prefilled with magenta and judge the
 * result by counting pixels of a colour inside and outside rectangles, so a stray or missing pixel
 * shows up. CellPainting sizes text with the stub metrics, which gives round box sizes to compare
 * against. CellText lays out with the real fonts, and CellMeasure runs DT_CALCRECT with no image
 * and compares only the bottom of the returned rectangle.
 */
#include "cellpaint/ProgramCell.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/GuiApp.h"

namespace zelvix::cellpaint {
namespace {

using platform::Canvas;
using platform::Color;
using platform::Rect;
using platform::Rgb;
using namespace platform;  // DT_ flags, system colours

constexpr Color kNavy = Rgb(0, 0, 128);
constexpr Color kWhite = Rgb(255, 255, 255);
// Magenta, a colour no cell in these tests uses, so a pixel still holding it was never painted.
constexpr Color kUnpainted = Rgb(255, 0, 255);

// Only the background and foreground are set; every other field keeps its default.
TColorData Colors(Color background, Color foreground) {
  TColorData colors;
  colors.background = background;
  colors.foreground = foreground;
  return colors;
}

QImage Filled(int width, int height, Color color) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(ToQRgb(color));
  return image;
}

Color At(const QImage& image, int x, int y) {
  return FromQRgb(image.pixel(x, y));
}

// Pixels of colour inside and outside a rectangle.
struct Ink {
  int inside = 0;
  int outside = 0;
};

// Scans every pixel. The rectangle {0, 0, width, height} is used for a count over the whole image.
Ink CountColor(const QImage& image, const Rect& area, Color color) {
  Ink ink;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (At(image, x, y) != color) continue;
      if (area.Contains(x, y)) {
        ++ink.inside;
      } else {
        ++ink.outside;
      }
    }
  }
  return ink;
}

TEST(ShadeColor, ScalesEachComponentAndClamps) {
  struct Row {
    const char* name;
    Color color;
    int delta;
    Color expected;
  };
  // The values are scaled by (100 + delta) percent. For example, 201 × 0.6 = 120.6 rounds to 121,
  // and 250 × 1.4 = 350 clamps to 255. Unset (-1) picks the button shadow, highlight or face by
  // the sign of delta. The face resolves first, and 144 / 0.6 shows that it is 240 per channel
  // here.
  const Row rows[] = {
      {"unset darker is the button shadow", -1, -5, SysColor(COLOR_BTNSHADOW)},
      {"unset lighter is the button highlight", -1, 7, SysColor(COLOR_BTNHIGHLIGHT)},
      {"unset unchanged is the button face", -1, 0, SysColor(COLOR_BTNFACE)},
      {"set colour unchanged", Rgb(1, 2, 3), 0, Rgb(1, 2, 3)},
      {"lighter clamps at 255", Rgb(100, 200, 250), 40, Rgb(140, 255, 255)},
      {"darker rounds half away", Rgb(100, 201, 3), -40, Rgb(60, 121, 2)},
      {"far darker clamps at 0", Rgb(100, 200, 250), -150, Rgb(0, 0, 0)},
      {"system colours resolve first", SysColor(COLOR_BTNFACE), -40, Rgb(144, 144, 144)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ShadeColor(row.color, row.delta), row.expected);
  }
}

TEST(RatingText, HasEntriesOnlyWhereTheTableHasThem) {
  EXPECT_EQ(RatingText(4), "PG");
  EXPECT_EQ(RatingText(5), "PG-13");
  EXPECT_EQ(RatingText(15), "XXX");
  // The codes between the entries, and -1, all give an empty string.
  for (int empty : {0, 7, 8, 11, 13, 16, -1})
    EXPECT_EQ(RatingText(empty), "") << empty;
}

TEST(TColorData, OverlayTakesOnlyWhatIsSet) {
  TColorData base = Colors(Rgb(1, 1, 1), Rgb(2, 2, 2));
  base.flags = 2;
  TColorData layer;
  layer.foreground = Rgb(9, 9, 9);
  layer.flags = 1;
  // Only what the layer sets is taken. Its foreground replaces the base's, and its flags are ORed
  // in (2 | 1 = 3). fontTaken becomes 1 only once the layer carries a font name.
  base.Overlay(layer);
  EXPECT_EQ(base.background, Rgb(1, 1, 1));
  EXPECT_EQ(base.foreground, Rgb(9, 9, 9));
  EXPECT_EQ(base.outline, kColorNotSet);
  EXPECT_EQ(base.flags, 3);
  EXPECT_EQ(base.fontTaken, 0);
  layer.fontName = "Courier New";
  layer.fontStyle = 2;
  base.Overlay(layer);
  EXPECT_EQ(base.fontName, "Courier New");
  EXPECT_EQ(base.fontStyle, 2);
  EXPECT_EQ(base.fontTaken, 1);
}

TEST(ApplyColorData, SetsOnlyWhatTheSetHolds) {
  // A canvas with no image and the stub metrics holds only state, so the test reads back the brush
  // and font.
  Canvas canvas(nullptr, testing::StubTextMetrics());
  canvas.brush().SetColor(Rgb(7, 7, 7));
  canvas.brush().SetStyle(BrushStyle::Clear);
  canvas.font().name = "Arial";
  canvas.font().style = kFontBold;
  // With a background set, the brush becomes solid in that colour. The unset foreground leaves the
  // font colour at 0 and keeps the name.
  ApplyColorData(canvas, Colors(kNavy, kColorNotSet));
  EXPECT_EQ(canvas.brush().color(), kNavy);
  EXPECT_EQ(canvas.brush().style(), BrushStyle::Solid);
  EXPECT_EQ(canvas.font().color, 0);
  EXPECT_EQ(canvas.font().name, "Arial");
  TColorData named = Colors(kColorNotSet, kWhite);
  named.fontName = "Times New Roman";
  named.fontStyle = kFontItalic;
  ApplyColorData(canvas, named);
  EXPECT_EQ(canvas.font().color, kWhite);
  EXPECT_EQ(canvas.font().name, "Times New Roman");
  EXPECT_EQ(canvas.font().style, kFontItalic);
}

// Draw-mode cells on a real image. Text sizes come from the stub metrics, so
// box sizes are round numbers; glyphs are still drawn with the real fonts.
class CellPainting : public ::testing::Test {
 protected:
  void SetUp() override { testing::EnsureGuiApplication(); }

  // Paints one cell onto a magenta image. It also checks that DrawProgramCell gives back the font
  // size and style it was handed.
  QImage Paint(int width, int height, std::string_view text, uint32_t format, uint32_t flags,
               const TColorData& colors) {
    QImage image = Filled(width, height, kUnpainted);
    Canvas canvas(&image, metrics_);
    canvas.font().name = "Arial";
    canvas.font().SetSize(settings_.size);
    canvas.font().style = kFontBold;
    Rect rect{0, 0, width, height};
    DrawProgramCell(canvas, rect, text, format, colors, flags, settings_);
    EXPECT_EQ(canvas.font().Size(), settings_.size);
    EXPECT_EQ(canvas.font().style, kFontBold);
    return image;
  }

  testing::StubTextMetrics metrics_;
  CellSettings settings_;
  TColorData colors_ = Colors(kNavy, kWhite);
};

// The frame the rules ask for, drawn independently: ring k (0 outermost) runs
// light along the left and top and dark along the right and bottom, leaving
// its top-right and bottom-left corner pixels in the fill colour.
QImage ExpectedFrame(int width, int height, int bevel, Color fill) {
  QImage image = Filled(width, height, fill);
  QRgb light = ToQRgb(ShadeColor(fill, 40));
  QRgb dark = ToQRgb(ShadeColor(fill, -40));
  for (int k = 0; k < bevel; ++k) {
    // Ring k is inset by k, and r and b are exclusive edges.
    int l = k, t = k, r = width - k, b = height - k;
    // The left edge stops at b - 2 and the top at r - 2, so the pixels (l, b - 1) and (r - 1, t)
    // keep the fill. For a width of 40 and k = 0, (39, 0) stays navy.
    for (int y = t; y <= b - 2; ++y)
      image.setPixel(l, y, light);
    for (int x = l; x <= r - 2; ++x)
      image.setPixel(x, t, light);
    // The dark right edge starts at t + 1 and the bottom at l + 1, just beyond the light edges.
    for (int y = t + 1; y <= b - 2; ++y)
      image.setPixel(r - 1, y, dark);
    for (int x = l + 1; x <= r - 1; ++x)
      image.setPixel(x, b - 1, dark);
  }
  return image;
}

TEST_F(CellPainting, DrawsBevelRingsWithTheirCornerPixelsLeftOut) {
  for (int bevel : {0, 1, 3, 5}) {
    SCOPED_TRACE(bevel);
    settings_.bevel = bevel;
    QImage painted = Paint(40, 30, "", 0, 0, colors_);
    QImage expected = ExpectedFrame(40, 30, bevel, kNavy);
    // Comparing the whole image also proves that no magenta is left. Bevel 0 expects a plain fill.
    EXPECT_EQ(painted, expected);
    if (bevel > 0) {
      EXPECT_EQ(At(painted, 39, 0), kNavy);  // top-right corner of the outer ring
      EXPECT_EQ(At(painted, 0, 29), kNavy);  // bottom-left corner
    }
  }
}

TEST_F(CellPainting, UnsetBackgroundPaintsButtonColours) {
  settings_.bevel = 1;
  QImage painted = Paint(20, 10, "", 0, 0, Colors(kColorNotSet, kColorNotSet));
  // Unset colours take the button face inside, the highlight on the top-left ring and the shadow
  // on the right.
  EXPECT_EQ(At(painted, 5, 5), GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(At(painted, 0, 0), GetSysColor(COLOR_BTNHIGHLIGHT));
  EXPECT_EQ(At(painted, 19, 5), GetSysColor(COLOR_BTNSHADOW));
}

TEST_F(CellPainting, DrawsArrowsWithHalfStepsRoundedToEven) {
  struct Row {
    const char* name;
    int textAreaHeight;
    std::vector<int> reach;  // of the six lines, from the tip
  };
  // The reach is the stride times the line's number, rounded half to even. At stride 1.25 that
  // gives 1.25, 2.5, 3.75, 5, 6.25, 7.5, which round to 1, 2, 4, 5, 6, 8.
  const Row rows[] = {
      {"arrow stride 2.0", 25, {2, 4, 6, 8, 10, 12}},
      {"arrow stride at most 4.0", 100, {4, 8, 12, 16, 20, 24}},
      {"arrow stride 1.25", 16, {1, 2, 4, 5, 6, 8}},
  };
  settings_.bevel = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int height = row.textAreaHeight + 4;
    QImage painted = Paint(60, height, "", 0, kCellStartsBefore | kCellEndsAfter, colors_);
    // With bevel 0 the text area is the cell inset by 2, and the arrows are centred on its middle
    // row.
    Rect area{2, 2, 58, height - 2};
    int mid = (area.top + area.bottom) / 2;
    for (int i = 0; i < 8; ++i) {
      for (int side = 0; side < 2; ++side) {
        int x = side == 0 ? area.left + i : area.right - 1 - i;
        for (int y = 0; y < height; ++y) {
          // Line i covers the rows from mid - reach up to, but not including, mid + reach.
          bool inArrow = i < 6 && y >= mid - row.reach[size_t(std::min(i, 5))] &&
                         y < mid + row.reach[size_t(std::min(i, 5))];
          ASSERT_EQ(At(painted, x, y), inArrow ? kWhite : kNavy)
              << "line " << i << " side " << side << " y " << y;
        }
      }
    }
  }
}

TEST_F(CellPainting, DrawsClosedCaptionsBoxOnlyWhenTheCellIsWideEnough) {
  // Size 18 in the stub: line height 30; the box font shrinks until the box
  // is at most 25 high: 11 points, box 20 x 24.
  settings_.bevel = 0;
  struct Row {
    const char* name;
    int cellWidth;
    bool drawn;
  };
  const Row rows[] = {
      {"text area exactly three boxes wide", 64, false},
      {"one pixel wider", 65, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QImage painted = Paint(row.cellWidth, 40, "", 0, kCellClosedCaptions, colors_);
    // The box is 20 × 24, right-aligned 4 pixels in from the cell's edge, and starts at row 4.
    Rect box{row.cellWidth - 2 - 2 - 20, 4, row.cellWidth - 4, 4 + 24};
    // A 64-wide cell has a 60-wide text area, exactly three boxes, so nothing may be drawn. At 65
    // the box appears.
    if (!row.drawn) {
      EXPECT_EQ(CountColor(painted, {0, 0, row.cellWidth, 40}, kWhite).inside, 0);
      continue;
    }
    EXPECT_EQ(CountColor(painted, box, kWhite).outside, 0);
    for (int y = box.top; y < box.bottom; ++y) {
      EXPECT_EQ(At(painted, box.left, y), kWhite);
      EXPECT_EQ(At(painted, box.left + 1, y), kWhite);
      EXPECT_EQ(At(painted, box.right - 1, y), kWhite);
      // The column just left of the box stays background, so the box edge is exact.
      EXPECT_EQ(At(painted, box.left - 1, y), kNavy);
    }
    // The inside is inset by 2 across and by 2 + 24 / 12 down, and its
    // corners are rounded by strokes in the text colour.
    Rect area{box.left + 2, box.top + 4, box.right - 2, box.bottom - 4};
    for (auto [x, y] : {std::pair{area.left, area.top},
                        {area.left + 1, area.top + 1},
                        {area.left + 2, area.top},
                        {area.left, area.top + 3},
                        {area.right - 1, area.bottom - 1},
                        {area.right - 2, area.bottom - 2},
                        {area.right - 1, area.bottom - 4}}) {
      EXPECT_EQ(At(painted, x, y), kWhite) << x << "," << y;
    }
  }
}

TEST_F(CellPainting, DrawsRatingFrameAndSkipsEmptyRatings) {
  settings_.bevel = 0;
  // "PG" in the rating font may be 26 high (limit 30 - 4): 12 points, 22 x 26.
  QImage painted = Paint(100, 40, "", 0, CellRating(4), colors_);
  // For a 22 × 26 box: left 100 - 4 - 22 = 74, top 4, right 96, bottom 30.
  Rect box{100 - 2 - 2 - 22, 4, 96, 30};
  EXPECT_EQ(CountColor(painted, box, kWhite).outside, 0);
  for (int x = box.left; x < box.right; ++x) {
    EXPECT_EQ(At(painted, x, box.top), kWhite);
    EXPECT_EQ(At(painted, x, box.bottom - 1), kWhite);
  }
  for (int y = box.top; y < box.bottom; ++y) {
    EXPECT_EQ(At(painted, box.left, y), kWhite);
    EXPECT_EQ(At(painted, box.right - 1, y), kWhite);
  }

  // Rating codes without a table entry draw no frame.
  for (int empty : {7, 8, 11, 13}) {
    SCOPED_TRACE(empty);
    QImage blank = Paint(100, 40, "", 0, CellRating(empty), colors_);
    EXPECT_EQ(CountColor(blank, {0, 0, 100, 40}, kWhite).inside, 0);
  }
}

TEST_F(CellPainting, PutsStarsUnderTheOtherBoxesAndCutsAnOddLastStar) {
  settings_.bevel = 0;
  // Stars 26 high at most: the star font at 16 points, glyphs 10 wide; seven
  // half stars are four glyphs less half of one: 35 wide.
  QImage painted = Paint(200, 80, "", 0, kCellClosedCaptions | CellStars(7), colors_);
  // The stars sit right-aligned, 35 wide, starting a line below the CC box: 2 + 2 + 30 = 34, and
  // reaching down to 34 + 26.
  Rect stars{200 - 2 - 2 - 35, 2 + 2 + 30, 196, 34 + 26};
  Ink starInk = CountColor(painted, stars, kWhite);
  EXPECT_GT(starInk.inside, 60);  // filled star glyphs from DejaVu Sans
  Rect ccBox{200 - 4 - 20, 4, 196, 28};
  // Every white pixel lies either in the CC box or in the stars' rectangle.
  EXPECT_EQ(CountColor(painted, ccBox, kWhite).inside + starInk.inside,
            CountColor(painted, {0, 0, 200, 80}, kWhite).inside);

  QImage none = Paint(200, 80, "", 0, CellStars(0), colors_);
  EXPECT_EQ(CountColor(none, {0, 0, 200, 80}, kWhite).inside, 0);
}

// With option 0, a short program draws nothing at all, not even its CC box. With option 1, it
// draws dots inside the text area.
TEST_F(CellPainting, ShortProgramsShowDotsOrNothing) {
  settings_.bevel = 0;
  settings_.shortTextOption = 0;
  QImage bare = Paint(200, 40, "A title", 0, kCellShort | kCellClosedCaptions, colors_);
  EXPECT_EQ(CountColor(bare, {0, 0, 200, 40}, kWhite).inside, 0);
  settings_.shortTextOption = 1;
  QImage dots = Paint(200, 40, "A title", 0, kCellShort, colors_);
  EXPECT_GT(CountColor(dots, {2, 2, 198, 38}, kWhite).inside, 0);
}

// Real fonts: texts are checked by where their ink lies and its colour.
class CellText : public ::testing::Test {
 protected:
  void SetUp() override { testing::EnsureGuiApplication(); }

  QImage Paint(int width, int height, std::string_view text, uint32_t format, uint32_t flags,
               const TColorData& colors) {
    QImage image = Filled(width, height, kUnpainted);
    // A canvas without metrics measures text with the real fonts.
    Canvas canvas(&image);
    canvas.font().name = "Arial";
    canvas.font().SetSize(settings_.size);
    canvas.font().style = kFontBold;
    Rect rect{0, 0, width, height};
    DrawProgramCell(canvas, rect, text, format, colors, flags, settings_);
    return image;
  }

  CellSettings settings_;
  TColorData colors_ = Colors(kNavy, kWhite);
};

TEST_F(CellText, KeepsTextInsideTheTextArea) {
  QImage painted = Paint(300, 60, "Evening News", 0, 0, colors_);
  Ink ink = CountColor(painted, {5, 5, 295, 57}, kWhite);
  EXPECT_GT(ink.inside, 50);
  EXPECT_EQ(ink.outside, 0);
  // No magenta may remain: every pixel of the cell was painted.
  EXPECT_EQ(CountColor(painted, {0, 0, 300, 60}, kUnpainted).inside, 0);
}

TEST_F(CellText, EndsATooLongTitleInsideTheCellAndPutsNotesBelow) {
  // CR LF ends the title; what follows is the notes.
  std::string text = "A very long title that cannot fit into this narrow cell\r\nThe notes";
  QImage painted = Paint(160, 80, text, 0, kCellHasNotes, colors_);
  Ink ink = CountColor(painted, {5, 5, 155, 77}, kWhite);
  EXPECT_GT(ink.inside, 50);
  EXPECT_EQ(ink.outside, 0);
  // The title takes one line of the 18-point font (about 27 pixels); the notes
  // line follows below it.
  EXPECT_GT(CountColor(painted, {5, 33, 155, 77}, kWhite).inside, 20);
}

TEST_F(CellText, DrawsTheOutlineColourAroundTheText) {
  TColorData outlined = colors_;
  outlined.outline = Rgb(255, 0, 0);
  QImage painted = Paint(300, 60, "Outlined", 0, 0, outlined);
  // The red outline may reach one pixel further out than the white text's rectangle, but no
  // further.
  Ink red = CountColor(painted, {4, 4, 296, 58}, Rgb(255, 0, 0));
  EXPECT_GT(red.inside, 50);
  EXPECT_EQ(red.outside, 0);
  EXPECT_GT(CountColor(painted, {5, 5, 295, 57}, kWhite).inside, 20);
}

// Measure mode with the stub metrics: size 18 lines are 30 high and 12 per
// character wide; size 14 (notes) lines 23 high and 9 wide. The text area of
// a 200-wide cell with bevel 3 is 190 wide, so "Alpha beta gamma delta" breaks
// into two lines when it may.
TEST(CellMeasure, GivesTheHeightEachProgramMethodNeeds) {
  struct Row {
    const char* name;
    int programMethod;
    std::string text;
    uint32_t flags;
    int colorFlags;
    int notesLines;
    int initialBottom;
    int expectedBottom;
  };
  // The title wraps into two lines in the 190-wide area, and two notes lines follow it.
  const std::string kText = "Alpha beta gamma delta\r\nNotes one\r\nNotes two";
  // The heights add up line by line: 30 per main-font line and 23 per notes line. A form feed adds
  // a 2-pixel separator, and a bare LF splits a line just as CR LF does.
  const Row rows[] = {
      {"method 0: first line only", 0, kText, kCellHasNotes, 0, 10, 50, 12 + 60},
      {"method 1: one title line, one notes line", 1, kText, kCellHasNotes, 0, 10, 50,
       12 + 30 + 23},
      {"method 2: two lines in the main font", 2, kText, kCellHasNotes, 0, 10, 50, 12 + 60 + 30},
      {"method 3: every line in the main font", 3, kText, 0, 0, 10, 50, 12 + 60 + 30 + 30},
      {"method 4: title wraps, notes in their font", 4, kText, kCellHasNotes, 0, 10, 50,
       12 + 60 + 23 + 23},
      {"method 4 limited to notes lines", 4, kText, kCellHasNotes, 0, 1, 50, 5 + 60 + 23},
      {"first line only by colour flag", 3, kText, 0, 1, 10, 50, 12 + 60},
      {"empty lines count", 2, "\r\nSecond\r\nThird", 0, 0, 10, 20, 12 + 30},
      {"form feed adds the separator", 3, "A\r\n\fB", 0, 0, 10, 50, 12 + 30 + 2 + 30},
      {"bare LF ends a line", 3, "A\nB\r\nC", 0, 0, 10, 50, 12 + 90},
      {"short program shows dots", 1, "Title", kCellShort, 0, 10, 20, 12 + 30},
      {"never less than the bottom less the bevel", 1, "", 0, 0, 10, 20, 17},
      {"boxes raise the height", 1, "", kCellClosedCaptions, 0, 10, 20, 5 + 2 + 24 + 2},
      // The stars go a line down, under the CC box: the title keeps the width
      // up to where they are shown, and fits on one line.
      {"stars under a box leave the text beside them", 3, "Abcde fghij",
       kCellClosedCaptions | CellStars(7), 0, 10, 20, 12 + 30},
  };
  testing::StubTextMetrics metrics;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CellSettings settings;
    settings.programMethod = row.programMethod;
    settings.notesLines = row.notesLines;
    Canvas canvas(nullptr, metrics);
    canvas.font().SetSize(settings.size);
    canvas.font().style = kFontBold;
    TColorData colors = Colors(kNavy, kWhite);
    colors.flags = row.colorFlags;
    Rect rect{0, 0, 200, row.initialBottom};
    // DT_CALCRECT measures only. It writes the needed bottom into rect, and with no image there is
    // nothing to draw on.
    DrawProgramCell(canvas, rect, row.text, DT_CALCRECT, colors, row.flags, settings);
    EXPECT_EQ(rect, (Rect{0, 0, 200, row.expectedBottom}));
    // The measure pass must also restore the font it changed for notes or boxes.
    EXPECT_EQ(canvas.font().Size(), 18);
    EXPECT_EQ(canvas.font().style, kFontBold);
  }
}

}  // namespace
}  // namespace zelvix::cellpaint
