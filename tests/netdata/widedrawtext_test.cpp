#include "netdata/wide/WideDrawText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/GuiApp.h"

namespace zelvix::netdata {
namespace {

using platform::Canvas;
using platform::DT_BOTTOM;
using platform::DT_CALCRECT;
using platform::DT_CENTER;
using platform::DT_NOPREFIX;
using platform::DT_RIGHT;
using platform::DT_SINGLELINE;
using platform::DT_VCENTER;
using platform::DT_WORDBREAK;
using platform::Rect;

// A device over a measuring canvas with stub metrics that records what would
// be drawn.
class RecordingDC : public TCanvasWideDC {
 public:
  struct Out {
    int x, y;
    uint32_t options;
    std::u16string text;
    bool operator==(const Out&) const = default;
  };
  struct Underline {
    int x1, x2, y;
    bool operator==(const Underline&) const = default;
  };

  explicit RecordingDC(Canvas& canvas) : TCanvasWideDC(canvas) {}
  TWideTextMetric TextMetric() const override {
    TWideTextMetric tm = TCanvasWideDC::TextMetric();
    tm.externalLeading = leading;
    tm.overhang = overhang;
    return tm;
  }
  bool OpaqueBackground() const override { return opaque; }
  void ExtTextOut(int x, int y, uint32_t options, const Rect&, std::u16string_view text) override {
    outs.push_back({x, y, options, std::u16string(text)});
  }
  void Line(int x1, int x2, int y) override { lines.push_back({x1, x2, y}); }

  std::vector<Out> outs;
  std::vector<Underline> lines;
  bool opaque = false;
  int leading = 0;
  int overhang = 0;
};

class EmulateDrawTextTest : public ::testing::Test {
 protected:
  testing::StubTextMetrics metrics_;
  Canvas canvas_{nullptr, metrics_};
  RecordingDC dc_{canvas_};
  const int cw_ = canvas_.TextWidth(u"a");
  const int lh_ = canvas_.TextHeight(u"a");
};

TEST_F(EmulateDrawTextTest, LinesPrefixesAndBreaks) {
  ASSERT_GT(cw_, 1);
  struct Case {
    const char* name;
    std::u16string text;
    uint32_t format;
    int widthInChars;
    std::vector<std::u16string> drawn;
    std::vector<RecordingDC::Underline> underlines;  // in characters and lines
  };
  const Case cases[] = {
      {"one '&' underlines the letter after it", u"ab&c", 0, 20, {u"abc"}, {{2, 3, 0}}},
      {"a doubled '&' draws one, nothing underlined", u"a&&b", 0, 20, {u"a&b"}, {}},
      {"a final '&' is drawn", u"ab&", 0, 20, {u"ab&"}, {}},
      {"'&' alone", u"&", 0, 20, {u"&"}, {}},
      {"no prefixes", u"a&b", DT_NOPREFIX, 20, {u"a&b"}, {}},
      {"CR LF splits", u"ab\r\ncd", 0, 20, {u"ab", u"cd"}, {}},
      {"a trailing CR LF gives no empty line", u"ab\r\n", 0, 20, {u"ab"}, {}},
      {"an empty line between", u"ab\r\n\r\ncd", 0, 20, {u"ab", u"", u"cd"}, {}},
      {"a lone LF does not split", u"ab\ncd", 0, 20, {u"ab\ncd"}, {}},
      {"empty text draws nothing", u"", 0, 20, {}, {}},
      {"single line keeps CR LF", u"ab\r\ncd", DT_SINGLELINE, 20, {u"ab\r\ncd"}, {}},
      {"break at a blank drops it", u"abc def", DT_WORDBREAK, 5, {u"abc", u"def"}, {}},
      {"break before a hyphen", u"abc-def", DT_WORDBREAK, 5, {u"abc", u"-def"}, {}},
      {"break before a comma", u"abc,def", DT_WORDBREAK, 5, {u"abc", u",def"}, {}},
      {"break before a slash", u"abc/def", DT_WORDBREAK, 5, {u"abc", u"/def"}, {}},
      {"break before a colon", u"abc:def", DT_WORDBREAK, 5, {u"abc", u":def"}, {}},
      {"break before a semicolon", u"abc;def", DT_WORDBREAK, 5, {u"abc", u";def"}, {}},
      {"break before a backslash", u"abc\\def", DT_WORDBREAK, 5, {u"abc", u"\\def"}, {}},
      {"break before a tab", u"abc\tdef", DT_WORDBREAK, 5, {u"abc", u"def"}, {}},
      {"no break character: the longest part that fits",
       u"abcdefg",
       DT_WORDBREAK,
       5,
       {u"abcde", u"fg"},
       {}},
      {"underline on the wrapped part",
       u"ab cd&ef",
       DT_WORDBREAK,
       5,
       {u"ab", u"cdef"},
       {{2, 3, 1}}},
      {"underline on the first part", u"a&b cdef", DT_WORDBREAK, 5, {u"ab", u"cdef"}, {{1, 2, 0}}},
      {"no break after a blank: the blanks go together",
       u"ab  cdef",
       DT_WORDBREAK,
       5,
       {u"ab", u"cdef"},
       {}},
      {"no break after a blank: the hyphen starts the next line",
       u"ab -cdef",
       DT_WORDBREAK,
       5,
       {u"ab", u"-cdef"},
       {}},
      // Nothing fits a width of 0 or less: a character per line, and the empty
      // rest that is all that remains is the last line.
      {"zero width", u"a&b", DT_WORDBREAK, 0, {u"a", u"b", u""}, {{0, 1, 1}}},
      {"right edge left of the left edge",
       u"a&b",
       DT_WORDBREAK,
       -3,
       {u"a", u"b", u""},
       {{0, 1, 1}}},
      {"negative width, empty text", u"", DT_WORDBREAK, -3, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dc_.outs.clear();
    dc_.lines.clear();
    Rect rect{10, 5, 10 + c.widthInChars * cw_, 500};
    const int height = EmulateDrawTextW(dc_, c.text, -1, c.format, rect);
    EXPECT_EQ(height, int(c.drawn.size()) * lh_);
    std::vector<std::u16string> drawn;
    for (size_t i = 0; i < dc_.outs.size(); ++i) {
      drawn.push_back(dc_.outs[i].text);
      EXPECT_EQ(dc_.outs[i].x, 10);
      EXPECT_EQ(dc_.outs[i].y, 5 + int(i) * lh_);
    }
    EXPECT_EQ(drawn, c.drawn);
    std::vector<RecordingDC::Underline> expected;
    for (const auto& u : c.underlines)
      expected.push_back({10 + u.x1 * cw_, 10 + u.x2 * cw_, 5 + u.y * lh_ + lh_ - 1});
    EXPECT_EQ(dc_.lines, expected);
  }
}

TEST_F(EmulateDrawTextTest, CalcRectMeasuresWithoutDrawing) {
  // Wider than any one character, narrower than two: one per drawn line.
  Rect rect{3, 4, 3 + cw_ + 1, 4};
  EXPECT_EQ(EmulateDrawTextW(dc_, u"abcd", -1, DT_CALCRECT | DT_WORDBREAK, rect), 4 * lh_);
  EXPECT_EQ(rect, (Rect{3, 4, 3 + cw_, 4 + 4 * lh_}));
  EXPECT_TRUE(dc_.outs.empty());

  Rect wide{0, 0, 100 * cw_, 0};
  EXPECT_EQ(EmulateDrawTextW(dc_, u"a&b\r\nlonger", -1, DT_CALCRECT, wide), 2 * lh_);
  EXPECT_EQ(wide, (Rect{0, 0, 6 * cw_, 2 * lh_}));
  Rect counted{0, 0, 100 * cw_, 0};
  EXPECT_EQ(EmulateDrawTextW(dc_, std::u16string_view(u"ab\0cd", 5), -1, DT_CALCRECT, counted),
            lh_);
  EXPECT_EQ(counted.right, 2 * cw_);
  EXPECT_EQ(EmulateDrawTextW(dc_, u"abcd", 3, DT_CALCRECT, counted), lh_);
  EXPECT_EQ(counted.right, 3 * cw_);
}

TEST_F(EmulateDrawTextTest, PlacementAndOpaqueFirstLine) {
  struct Case {
    const char* name;
    uint32_t format;
    std::u16string text;
    int x0;
    int y0;
  };
  // Rectangle 0..100 x 0..100; "ab" is 2 characters wide, one line high.
  const int w = 2 * cw_;
  const Case cases[] = {
      {"top left", 0, u"ab", 0, 0},
      {"centre", DT_CENTER, u"ab", (100 - w) / 2, 0},
      {"right", DT_RIGHT, u"ab", 100 - w, 0},
      {"vcenter needs single line", DT_VCENTER, u"ab", 0, 0},
      {"bottom needs single line", DT_BOTTOM, u"ab", 0, 0},
      {"single-line vcenter", DT_SINGLELINE | DT_VCENTER, u"ab", 0, (100 - lh_) / 2},
      {"single-line bottom", DT_SINGLELINE | DT_BOTTOM, u"ab", 0, 100 - lh_},
      {"bottom wins over vcenter", DT_SINGLELINE | DT_BOTTOM | DT_VCENTER, u"ab", 0, 100 - lh_},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dc_.outs.clear();
    Rect rect{0, 0, 100, 100};
    EmulateDrawTextW(dc_, c.text, -1, c.format, rect);
    ASSERT_EQ(dc_.outs.size(), 1u);
    EXPECT_EQ(dc_.outs[0].x, c.x0);
    EXPECT_EQ(dc_.outs[0].y, c.y0);
  }

  dc_.outs.clear();
  dc_.opaque = true;
  Rect rect{0, 0, 100, 100};
  EmulateDrawTextW(dc_, u"a\r\nb", -1, 0, rect);
  ASSERT_EQ(dc_.outs.size(), 2u);
  EXPECT_EQ(dc_.outs[0].options, ETO_CLIPPED | ETO_OPAQUE);
  EXPECT_EQ(dc_.outs[1].options, ETO_CLIPPED);
}

TEST_F(EmulateDrawTextTest, ExternalLeadingAndOverhang) {
  dc_.leading = 3;
  dc_.overhang = 1;
  Rect rect{0, 0, 100, 0};
  EXPECT_EQ(EmulateDrawTextW(dc_, u"a\r\n&b", -1, DT_EXTERNALLEADING | DT_CALCRECT, rect),
            2 * lh_ + 6);
  EXPECT_EQ(EmulateDrawTextW(dc_, u"a\r\n&b", -1, DT_CALCRECT, rect), 2 * lh_);
  Rect box{0, 0, 100, 100};
  EmulateDrawTextW(dc_, u"a\r\n&b", -1, DT_EXTERNALLEADING, box);
  ASSERT_EQ(dc_.outs.size(), 2u);
  EXPECT_EQ(dc_.outs[1].y, lh_ + 3);
  ASSERT_EQ(dc_.lines.size(), 1u);
  EXPECT_EQ(dc_.lines[0], (RecordingDC::Underline{0, cw_ - 1, lh_ + 3 + lh_ - 1}));
}

TEST(WideTextCalls, DrawOverTheCanvasWithOpaqueAndClipping) {
  testing::EnsureGuiApplication();
  QImage image(60, 30, QImage::Format_RGB32);
  image.fill(qRgb(255, 255, 255));
  Canvas canvas(&image);
  canvas.brush().SetColor(platform::Rgb(0, 0, 255));
  canvas.font().color = platform::Rgb(0, 0, 0);
  const Rect rect{10, 5, 30, 25};
  WideExtTextOut(canvas, 10, 5, ETO_OPAQUE | ETO_CLIPPED, &rect, u"\u4E2D\u6587 Wide text", -1);
  bool inkOutside = false;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (!rect.Contains(x, y) && image.pixel(x, y) != qRgb(255, 255, 255)) inkOutside = true;
  EXPECT_FALSE(inkOutside);
  EXPECT_EQ(image.pixel(29, 24), qRgb(0, 0, 255));  // the whole rectangle is filled
  EXPECT_EQ(canvas.brush().style(), platform::BrushStyle::Solid);

  // Wide text measures and draws as itself; count -1 stops at the zero.
  Rect measured{0, 0, 1000, 0};
  const int height =
      WideDrawText(canvas, std::u16string_view(u"\u4E2D\0zzzz", 6), -1, measured, DT_CALCRECT);
  EXPECT_GT(height, 0);
  EXPECT_EQ(measured.right, canvas.TextWidth(u"\u4E2D"));
  TWideSize size;
  EXPECT_TRUE(WideGetTextExtentPoint32(canvas, u"ab", -1, size));
  EXPECT_EQ(size, (TWideSize{canvas.TextWidth(u"ab"), canvas.TextHeight(u"ab")}));
  // An empty text gives 0 on both paths.
  Rect empty{0, 0, 100, 0};
  EXPECT_EQ(WideDrawText(canvas, u"", -1, empty, DT_CALCRECT), 0);
}

}  // namespace
}  // namespace zelvix::netdata
