/*
 * Tests the drawing canvas layered over Qt images: integer scaling with MulDiv, packed colour
 * values, font size and family resolution, text layout against stub metrics, and lines, shapes,
 * clipping, bitmap copies and real text rendering on small white images. The helpers CountInk and
 * InkBox scan an image pixel by pixel, so each test can check exactly which pixels a call touched.
 * Tests that use real fonts first make sure a Qt GUI application exists, and the CanvasText
 * fixture gives each of them a fresh 200 by 60 image with a blue 18-point Arial font.
 */
#include "platform/canvas/Canvas.h"

#include <gtest/gtest.h>

#include <QtGui/QFontInfo>
#include <QtGui/QFontMetrics>

#include <string>
#include <vector>

#include "support/GuiApp.h"

namespace zelvix::platform {
namespace {

using testing::StubTextMetrics;

constexpr Color kWhite = Rgb(255, 255, 255);
constexpr Color kRed = Rgb(255, 0, 0);
constexpr Color kBlue = Rgb(0, 0, 255);

QImage WhiteImage(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(qRgb(255, 255, 255));
  return image;
}

// The pixels of colour within rect, and whether any outside it differ from
// white.
struct Ink {
  int inside = 0;
  bool outsideTouched = false;
};

// Rect::Contains decides inside or outside, and the expectations below treat right and bottom as
// exclusive.
Ink CountInk(const QImage& image, const Rect& rect, Color color) {
  Ink ink;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      Color pixel = FromQRgb(image.pixel(x, y));
      if (rect.Contains(x, y)) {
        if (pixel == color) ++ink.inside;
      } else if (pixel != kWhite) {
        ink.outsideTouched = true;
      }
    }
  }
  return ink;
}

// The bounding box of every pixel that is not white.
Rect InkBox(const QImage& image) {
  // The box starts inverted, with left and top at the far edges and right and bottom at zero, so
  // the first ink pixel sets all four sides; an image without ink returns the box still inverted.
  Rect box{image.width(), image.height(), 0, 0};
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (FromQRgb(image.pixel(x, y)) == kWhite) continue;
      box.left = std::min(box.left, x);
      box.top = std::min(box.top, y);
      // Right and bottom take x + 1 and y + 1, which keeps them exclusive like the canvas
      // rectangles.
      box.right = std::max(box.right, x + 1);
      box.bottom = std::max(box.bottom, y + 1);
    }
  }
  return box;
}

TEST(MulDiv, RoundsHalfAwayFromZero) {
  struct Row {
    const char* name;
    int number, numerator, denominator, expected;
  };
  // Worked values: 14 × 96 / 72 = 18.67 rounds to 19; -1 × 3 / 2 = -1.5 rounds away from zero to
  // -2; 2,000,000,000 × 3 overflows an int, so the product must be held in a wider type before
  // dividing by 4; a zero denominator yields -1.
  const Row rows[] = {
      {"exact", 100, 140, 100, 140},
      {"half up", 1, 3, 2, 2},
      {"negative half", -1, 3, 2, -2},
      {"points to pixels", 14, 96, 72, 19},
      {"pixels to points", -19, 72, 96, -14},
      {"zero denominator", 5, 5, 0, -1},
      {"large product", 2000000000, 3, 4, 1500000000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(MulDiv(row.number, row.numerator, row.denominator), row.expected);
  }
}

TEST(CanvasColor, KeepsRedInTheLowByteAndResolvesSystemColours) {
  // Red sits in the low byte, so red 0x12, green 0x34 and blue 0x56 pack to 0x563412.
  EXPECT_EQ(Rgb(0x12, 0x34, 0x56), 0x563412);
  EXPECT_EQ(GetRValue(0x563412), 0x12);
  EXPECT_EQ(GetBValue(0x563412), 0x56);
  EXPECT_EQ(ColorToRgb(SysColor(COLOR_BTNFACE)), Rgb(240, 240, 240));
  EXPECT_EQ(ColorToRgb(SysColor(COLOR_BTNSHADOW)), Rgb(160, 160, 160));
  EXPECT_EQ(ColorToRgb(SysColor(COLOR_BTNHIGHLIGHT)), kWhite);
  EXPECT_EQ(ColorToRgb(SysColor(COLOR_BTNTEXT)), 0);
  // A value whose high byte is 0x7F comes back with that byte stripped, leaving the plain RGB
  // part.
  EXPECT_EQ(ColorToRgb(Color(0x7F563412)), 0x563412);
  EXPECT_EQ(ToQRgb(kRed), qRgb(255, 0, 0));
  EXPECT_EQ(FromQRgb(qRgb(0, 0, 255)), kBlue);
}

TEST(CanvasFont, ConvertsPointsAt96DpiAndResolvesStandInFamilies) {
  Font font;
  font.SetSize(18);
  // Points become a negative pixel height at 96 pixels per 72 points: 18 × 96 / 72 = 24, and 14
  // gives 18.67, which rounds to 19; Size() converts back to the point size that was set.
  EXPECT_EQ(font.height, -24);
  EXPECT_EQ(font.Size(), 18);
  font.SetSize(14);
  EXPECT_EQ(font.height, -19);
  EXPECT_EQ(font.Size(), 14);

  struct Row {
    const char* name;
    std::string family, expected;
  };
  const Row rows[] = {
      {"sans", "Arial", "Liberation Sans"},
      {"serif, case ignored", "times new roman", "Liberation Serif"},
      {"mono", "Courier New", "Liberation Mono"},
      {"other names stay", "DejaVu Sans", "DejaVu Sans"},
  };
  // Font matching through QFontInfo needs a Qt GUI application to exist.
  testing::EnsureGuiApplication();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ResolveFontFamily(row.family), row.expected);
    Font named;
    named.name = row.family;
    // Besides the name mapping, the family Qt actually picks must be the resolved one, so the
    // replacement fonts have to be installed for the test to pass.
    EXPECT_EQ(QFontInfo(ToQFont(named)).family().toStdString(), row.expected);
  }
}

TEST(CanvasFont, FindsTheStarGlyphInDejaVuSans) {
  testing::EnsureGuiApplication();
  Font font;
  font.name = "DejaVu Sans";
  EXPECT_TRUE(QFontMetrics(ToQFont(font)).inFontUcs4(0x2605));
}

TEST(LayoutText, BreaksAtBlanksOnlyAndEndsWithEllipsis) {
  // Characters are 10 pixels wide in this font; lines 25 pixels high.
  Font font;
  font.height = -20;
  struct Row {
    const char* name;
    std::u16string text;
    int width;
    uint32_t format;
    std::vector<std::u16string> expected;
  };
  // With 10-pixel characters, "aaa bbb ccc" at width 70 fits "aaa bbb" exactly and moves "ccc" to
  // the next line; an over-wide word stays whole unless DT_END_ELLIPSIS cuts it to "ab...", whose
  // five characters fill the 50 pixels.
  const Row rows[] = {
      {"fits", u"abc", 100, DT_WORDBREAK, {u"abc"}},
      {"break at a blank", u"aaa bbb ccc", 70, DT_WORDBREAK, {u"aaa bbb", u"ccc"}},
      {"never inside a word", u"abcdefghij klm", 50, DT_WORDBREAK, {u"abcdefghij", u"klm"}},
      {"long word cut with ellipsis",
       u"abcdefghij klm",
       50,
       DT_WORDBREAK | DT_END_ELLIPSIS,
       {u"ab...", u"klm"}},
      {"blanks at a break dropped", u"aa    bb", 30, DT_WORDBREAK, {u"aa", u"bb"}},
      {"leading blanks kept", u"  aa", 100, DT_WORDBREAK, {u"  aa"}},
      {"line ends CRLF CR LF", u"a\r\nb\rc\nd", 100, 0, {u"a", u"b", u"c", u"d"}},
      {"empty lines kept", u"a\r\n\r\nb", 100, DT_WORDBREAK, {u"a", u"", u"b"}},
      {"single line drops breaks", u"a\r\nb", 100, DT_SINGLELINE, {u"ab"}},
      {"no break without word break", u"aaa bbb", 30, 0, {u"aaa bbb"}},
      {"end ellipsis", u"abcdefgh", 60, DT_END_ELLIPSIS, {u"abc..."}},
      {"exact fit keeps the text", u"abcdef", 60, DT_END_ELLIPSIS, {u"abcdef"}},
      {"ellipsis alone when nothing fits", u"abcdef", 20, DT_END_ELLIPSIS, {u"..."}},
      {"ellipsis per broken line",
       u"abc defghijk",
       60,
       DT_WORDBREAK | DT_END_ELLIPSIS,
       {u"abc", u"def..."}},
      {"prefix marks", u"&File && E&dit", 200, 0, {u"File & Edit"}},
      {"no prefix", u"&File", 200, DT_NOPREFIX, {u"&File"}},
      {"empty text", u"", 100, DT_WORDBREAK, {}},
  };
  StubTextMetrics metrics;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TextLayout layout = LayoutText(row.text, row.width, row.format, font, metrics);
    std::vector<std::u16string> lines;
    for (const TextLine& line : layout.lines) {
      lines.push_back(line.text);
      // Each line's width must be its character count times 10, including lines that end in an
      // ellipsis.
      EXPECT_EQ(line.width, int(line.text.size()) * 10);
    }
    EXPECT_EQ(lines, row.expected);
    // The layout height is the line count times 25, so empty text has height zero.
    EXPECT_EQ(layout.Height(), int(row.expected.size()) * 25);
  }
}

TEST(CanvasDrawText, MeasuresWithCalcRectOnAMeasuringCanvas) {
  StubTextMetrics metrics;
  Canvas canvas(nullptr, metrics);
  canvas.font().height = -20;
  struct Row {
    const char* name;
    std::string text;
    uint32_t format;
    Rect expected;
  };
  // Starting from {5, 7, 75, 100}: the word-broken lines "aaa bbb" and "ccc" give width 70 and two
  // 25-pixel lines, so bottom = 7 + 50 = 57; a single line spans 110 pixels, so right grows to
  // 115; with an ellipsis the width stays at 70.
  const Row rows[] = {
      {"two lines", "aaa bbb ccc", DT_WORDBREAK, {5, 7, 75, 57}},
      {"single line", "aaa bbb ccc", DT_SINGLELINE, {5, 7, 115, 32}},
      {"ellipsis keeps the width", "aaa bbb ccc", DT_SINGLELINE | DT_END_ELLIPSIS, {5, 7, 75, 32}},
      {"empty", "", DT_WORDBREAK, {5, 7, 5, 7}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Rect rect{5, 7, 75, 100};
    int height = canvas.DrawText(row.text, rect, row.format | DT_CALCRECT);
    EXPECT_EQ(rect, row.expected);
    EXPECT_EQ(height, row.expected.Height());
  }
}

TEST(CanvasLines, LeaveOutTheEndPoint) {
  struct Row {
    const char* name;
    Point from, to;
    std::vector<Point> drawn;
  };
  // Each line starts at its first point and stops one pixel short of its second, so a line whose
  // start and end are the same point draws nothing.
  const Row rows[] = {
      {"right", {1, 1}, {4, 1}, {{1, 1}, {2, 1}, {3, 1}}},
      {"up", {2, 4}, {2, 1}, {{2, 4}, {2, 3}, {2, 2}}},
      {"diagonal", {0, 0}, {3, 3}, {{0, 0}, {1, 1}, {2, 2}}},
      {"single point", {3, 3}, {3, 3}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QImage image = WhiteImage(6, 6);
    Canvas canvas(&image);
    canvas.pen().color = kRed;
    canvas.MoveTo(row.from.x, row.from.y);
    canvas.LineTo(row.to.x, row.to.y);
    // The pen still moves to the end point even though that pixel is not drawn.
    EXPECT_EQ(canvas.PenPos(), row.to);
    std::vector<Point> drawn;
    for (int y = 0; y < 6; ++y) {
      for (int x = 0; x < 6; ++x) {
        if (canvas.Pixel(x, y) == kRed) drawn.push_back({x, y});
      }
    }
    std::vector<Point> expected = row.drawn;
    // The scan below walks the rows from top to bottom and each row from left to right, so the
    // expected points are sorted the same way before the comparison.
    std::sort(expected.begin(), expected.end(),
              [](Point a, Point b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    EXPECT_EQ(drawn, expected);
  }
}

TEST(CanvasShapes, FillFrameRectangleAndPolygonStayInsideTheirRectangles) {
  QImage image = WhiteImage(10, 10);
  Canvas canvas(&image);
  canvas.brush().SetColor(kRed);
  // Right and bottom are exclusive: {2, 2, 5, 4} covers 3 × 2 = 6 pixels.
  canvas.FillRect({2, 2, 5, 4});
  EXPECT_EQ(CountInk(image, {2, 2, 5, 4}, kRed).inside, 6);
  EXPECT_FALSE(CountInk(image, {2, 2, 5, 4}, kRed).outsideTouched);

  canvas.brush().SetStyle(BrushStyle::Clear);
  canvas.FillRect({0, 0, 10, 10});
  EXPECT_EQ(canvas.Pixel(0, 0), kWhite);

  // The canvas was given image's address, so assigning a fresh white image here gives the same
  // canvas a clean surface.
  image = WhiteImage(10, 10);
  canvas.brush().SetColor(kBlue);
  // Setting a colour after the clear style makes the brush solid again.
  EXPECT_EQ(canvas.brush().style(), BrushStyle::Solid);
  canvas.pen().color = kRed;
  canvas.Rectangle({1, 1, 5, 4});  // outline at x 1..4, y 1..3
  EXPECT_EQ(canvas.Pixel(1, 1), kRed);
  EXPECT_EQ(canvas.Pixel(4, 3), kRed);
  EXPECT_EQ(canvas.Pixel(2, 2), kBlue);
  EXPECT_EQ(canvas.Pixel(5, 4), kWhite);
  EXPECT_FALSE(CountInk(image, {1, 1, 5, 4}, kRed).outsideTouched);

  image = WhiteImage(10, 10);
  canvas.brush().SetColor(kRed);
  canvas.FrameRect({2, 2, 6, 6});
  // A 4 by 4 frame leaves a 2 by 2 hole, so 16 − 4 = 12 red pixels, drawn in the brush colour.
  EXPECT_EQ(CountInk(image, {2, 2, 6, 6}, kRed).inside, 12);
  EXPECT_EQ(canvas.Pixel(3, 3), kWhite);

  image = WhiteImage(10, 10);
  canvas.pen().color = kBlue;
  canvas.brush().SetColor(kBlue);
  canvas.Polygon({{1, 1}, {8, 1}, {1, 8}});
  EXPECT_EQ(canvas.Pixel(2, 2), kBlue);
  EXPECT_EQ(canvas.Pixel(8, 8), kWhite);
}

TEST(CanvasClip, LimitsEveryDrawingCall) {
  QImage image = WhiteImage(10, 10);
  Canvas canvas(&image);
  // With a 2 by 2 clip, the full-image fill may colour only those 4 pixels, and the line along y 5
  // falls wholly outside the clip.
  canvas.SetClipRect(Rect{2, 2, 4, 4});
  canvas.brush().SetColor(kRed);
  canvas.FillRect({0, 0, 10, 10});
  canvas.pen().color = kRed;
  canvas.MoveTo(0, 5);
  canvas.LineTo(10, 5);
  Ink ink = CountInk(image, {2, 2, 4, 4}, kRed);
  EXPECT_EQ(ink.inside, 4);
  EXPECT_FALSE(ink.outsideTouched);
}

TEST(CanvasBitmaps, StretchesAndCropsCopies) {
  QImage source(2, 2, QImage::Format_RGB32);
  source.setPixel(0, 0, qRgb(255, 0, 0));
  source.setPixel(1, 0, qRgb(0, 0, 255));
  source.setPixel(0, 1, qRgb(0, 255, 0));
  source.setPixel(1, 1, qRgb(0, 0, 0));

  QImage image = WhiteImage(8, 8);
  Canvas canvas(&image);
  // Stretching the 2 by 2 source into the 4 by 4 rectangle turns each source pixel into a 2 by 2
  // block: red at x 2..3, y 2..3, blue from x 4, green from y 4, black at (5, 5); (6, 6) lies past
  // the exclusive edge.
  canvas.StretchDraw({2, 2, 6, 6}, source);
  EXPECT_EQ(canvas.Pixel(2, 2), kRed);
  EXPECT_EQ(canvas.Pixel(3, 3), kRed);
  EXPECT_EQ(canvas.Pixel(5, 2), kBlue);
  EXPECT_EQ(canvas.Pixel(2, 5), Rgb(0, 255, 0));
  EXPECT_EQ(canvas.Pixel(5, 5), 0);
  EXPECT_EQ(canvas.Pixel(6, 6), kWhite);
  EXPECT_EQ(canvas.Pixel(1, 1), kWhite);

  image = WhiteImage(8, 8);
  // Copies the source's right column, blue above black, into the destination's left column only.
  canvas.CopyRect({0, 0, 1, 2}, source, {1, 0, 2, 2});
  EXPECT_EQ(canvas.Pixel(0, 0), kBlue);
  EXPECT_EQ(canvas.Pixel(0, 1), 0);
  EXPECT_EQ(canvas.Pixel(1, 0), kWhite);

  image = WhiteImage(8, 8);
  canvas.Draw(7, 7, source);  // clipped to the image
  // Only the source's top-left pixel lands on the 8 by 8 image; the rest falls outside it.
  EXPECT_EQ(canvas.Pixel(7, 7), kRed);
}

class CanvasText : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureGuiApplication();
    canvas_.font().name = "Arial";
    canvas_.font().SetSize(18);
    canvas_.font().color = kBlue;
  }
  // Declared before canvas_, so the image is constructed before the canvas takes its address.
  QImage image_ = WhiteImage(200, 60);
  Canvas canvas_{&image_};
};

TEST_F(CanvasText, OpaqueTextFillsItsCellTransparentTextDoesNot) {
  canvas_.brush().SetColor(kRed);
  Rect rect{10, 10, 190, 50};
  canvas_.DrawText("Mj", rect, DT_SINGLELINE | DT_NOPREFIX);
  int width = canvas_.TextWidth("Mj");
  int height = canvas_.TextHeight("Mj");
  // With no alignment flags the text sits at the rectangle's top-left, so its cell is TextWidth by
  // TextHeight measured from (10, 10).
  Rect cell{10, 10, 10 + width, 10 + height};
  Ink ink = CountInk(image_, cell, kBlue);
  EXPECT_GT(ink.inside, 10);
  EXPECT_FALSE(ink.outsideTouched);
  EXPECT_EQ(canvas_.Pixel(10, 10), kRed);
  EXPECT_EQ(canvas_.Pixel(10 + width - 1, 10 + height - 1), kRed);

  image_ = WhiteImage(200, 60);
  canvas_.brush().SetStyle(BrushStyle::Clear);
  canvas_.DrawText("Mj", rect, DT_SINGLELINE | DT_NOPREFIX);
  EXPECT_GT(CountInk(image_, cell, kBlue).inside, 10);
  EXPECT_EQ(CountInk(image_, {0, 0, 200, 60}, kRed).inside, 0);
}

TEST_F(CanvasText, ClipsToTheRectangleUnlessAskedNotTo) {
  canvas_.brush().SetStyle(BrushStyle::Clear);
  Rect rect{20, 10, 40, 50};
  canvas_.DrawText("Wide text here", rect, DT_SINGLELINE);
  Ink ink = CountInk(image_, rect, kBlue);
  EXPECT_GT(ink.inside, 0);
  EXPECT_FALSE(ink.outsideTouched);

  // This draws on the same image, so only ink outside the 20-pixel-wide rectangle shows that
  // DT_NOCLIP took effect.
  canvas_.DrawText("Wide text here", rect, DT_SINGLELINE | DT_NOCLIP);
  EXPECT_TRUE(CountInk(image_, rect, kBlue).outsideTouched);
}

TEST_F(CanvasText, CentresASingleLineBothWays) {
  canvas_.brush().SetStyle(BrushStyle::Clear);
  canvas_.font().color = 0;
  Rect rect{0, 0, 200, 60};
  canvas_.DrawText("HH", rect, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
  Rect ink = InkBox(image_);
  // The ink of "HH" must be centred within 2 pixels horizontally and must lie inside the text cell
  // centred vertically.
  EXPECT_NEAR((ink.left + ink.right) / 2.0, 100.0, 2.0);
  int cellTop = (60 - canvas_.TextHeight("HH")) / 2;
  EXPECT_GE(ink.top, cellTop);
  EXPECT_LE(ink.bottom, cellTop + canvas_.TextHeight("HH"));

  image_ = WhiteImage(200, 60);
  canvas_.DrawText("HH", rect, DT_SINGLELINE | DT_RIGHT | DT_BOTTOM);
  ink = InkBox(image_);
  // Right and bottom alignment put the ink within 4 pixels of the right edge and inside the text
  // cell at the bottom.
  EXPECT_GE(ink.right, 196);
  EXPECT_GE(ink.top, 60 - canvas_.TextHeight("HH"));
}

TEST_F(CanvasText, DrawsOnlyTheTextColourWhileSmoothingIsOff) {
  canvas_.brush().SetStyle(BrushStyle::Clear);
  // Counts the pixels that are neither background nor text colour, which are the blended edge
  // pixels that smoothing produces.
  auto countBlends = [this] {
    int blends = 0;
    for (int y = 0; y < image_.height(); ++y) {
      for (int x = 0; x < image_.width(); ++x) {
        Color pixel = canvas_.Pixel(x, y);
        if (pixel != kWhite && pixel != kBlue) ++blends;
      }
    }
    return blends;
  };
  canvas_.TextOut(10, 10, "Smooth");
  EXPECT_GT(countBlends(), 0);

  SetFontSmoothing(false);
  image_ = WhiteImage(200, 60);
  canvas_.TextOut(10, 10, "Smooth");
  // Smoothing is switched back on before counting, because the count reads the image already drawn
  // and later code expects the default.
  SetFontSmoothing(true);
  EXPECT_EQ(countBlends(), 0);
  EXPECT_GT(CountInk(image_, {0, 0, 200, 60}, kBlue).inside, 20);

  // A font's own smoothing wins over the process setting, either way, and
  // leaves that setting alone.
  struct Row {
    const char* name;
    bool process;
    bool own;
  } rows[] = {{"off in a smoothing process", true, false}, {"on in a plain process", false, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetFontSmoothing(row.process);
    canvas_.font().smoothing = row.own;
    image_ = WhiteImage(200, 60);
    canvas_.TextOut(10, 10, "Smooth");
    EXPECT_EQ(countBlends() > 0, row.own);
    EXPECT_EQ(FontSmoothing(), row.process);
  }
  SetFontSmoothing(true);
  // Font smoothing is a process-wide setting, so it is put back, and the font's own choice is
  // cleared as well.
  canvas_.font().smoothing.reset();
}

TEST_F(CanvasText, TakesAPositiveHeightAsTheCellHeight) {
  for (int cell : {12, 20, 33}) {
    SCOPED_TRACE(cell);
    // A positive height is taken as the cell height, so TextHeight comes within 1 pixel of it,
    // while a negative height of the same size yields a taller cell.
    canvas_.font().height = cell;
    EXPECT_NEAR(canvas_.TextHeight("Mj"), cell, 1);
    canvas_.font().height = -cell;
    EXPECT_GT(canvas_.TextHeight("Mj"), cell);
  }
}

TEST_F(CanvasText, DrawsTheStarGlyphFromDejaVuSans) {
  canvas_.brush().SetStyle(BrushStyle::Clear);
  canvas_.font().name = "DejaVu Sans";
  canvas_.TextOut(10, 10, std::u16string(u"\u2605"));
  Rect cell{10, 10, 10 + canvas_.TextWidth(std::u16string_view(u"\u2605")),
            10 + canvas_.TextHeight(std::u16string_view(u"\u2605"))};
  // A filled star, not the outline of a missing-glyph box.
  EXPECT_GT(CountInk(image_, cell, kBlue).inside, 40);
  EXPECT_FALSE(CountInk(image_, cell, kBlue).outsideTouched);
}

}  // namespace
}  // namespace zelvix::platform
