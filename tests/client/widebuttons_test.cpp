/*
 * Checks TWideBitBtn and the free functions it rests on. Setting a kind fills in caption, modal
 * result, default and cancel roles and a two-image glyph; later hand changes make the kind read as
 * bkCustom, and a caption read while loading survives the kind. GlyphCountOf and ClampNumGlyphs
 * bound the image count, PlaceGlyph works out where glyph and caption go from room, margin,
 * spacing, layout and direction, and StateImage cuts out the image for a state and maps its
 * colours. Remaining cases cover the focus frame, the pressed offset, range limits and the close
 * kind.
 */
#include "client/controls/WideButtons.h"

#include <gtest/gtest.h>
#include <QLineEdit>
#include <QTest>

#include "client/controls/WideForms.h"
#include "support/GuiApp.h"

namespace zelvix::client {
namespace {

class BitBtn : public ::testing::Test {
 protected:
  void SetUp() override { testing::EnsureQtApplication(); }
};

// Every kind must also yield a drawn picture: more than ten pixels of the up image must be
// non-transparent.
TEST_F(BitBtn, KindsBringCaptionResultRolesAndGlyph) {
  struct Row {
    TBitBtnKind kind;
    const char* caption;
    int modalResult;
    bool isDefault;
    bool isCancel;
    QSize glyph;
  } const rows[] = {
      {bkOK, "OK", mrOk, true, false, {36, 18}},
      {bkCancel, "Cancel", mrCancel, false, true, {36, 18}},
      {bkHelp, "&Help", mrNone, false, false, {36, 18}},
      {bkYes, "&Yes", mrYes, true, false, {36, 18}},
      {bkNo, "&No", mrNo, false, true, {36, 18}},
      {bkClose, "&Close", mrNone, false, false, {36, 18}},
      {bkAbort, "Abort", mrAbort, false, false, {36, 18}},
      {bkRetry, "&Retry", mrRetry, false, false, {36, 18}},
      {bkIgnore, "&Ignore", mrIgnore, false, false, {36, 18}},
      {bkAll, "&All", mrAll, false, false, {36, 19}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.caption);
    TWideBitBtn button;
    button.SetKind(row.kind);
    EXPECT_EQ(button.Kind(), row.kind);
    EXPECT_EQ(button.Caption(), row.caption);
    EXPECT_EQ(button.ModalResult(), row.modalResult);
    EXPECT_EQ(button.Default(), row.isDefault);
    EXPECT_EQ(button.Cancel(), row.isCancel);
    EXPECT_EQ(button.Glyph().size(), row.glyph);
    EXPECT_EQ(button.NumGlyphs(), 2);
    // The picture is drawn, not left as the bare transparent colour.
    const QImage up = StateImage(button.Glyph(), 2, bsUp, kGlyphTransparentColor, {0, 0, 0});
    int inked = 0;
    for (int y = 0; y < up.height(); ++y) {
      for (int x = 0; x < up.width(); ++x)
        inked += qAlpha(up.pixel(x, y)) != 0;
    }
    EXPECT_GT(inked, 10);
  }
}

// Changing modal result, default, cancel or glyph after SetKind makes Kind read bkCustom, while
// the caption set by the kind stays.
TEST_F(BitBtn, KindReadsBackAsCustomAfterAHandChange) {
  struct Row {
    const char* name;
    void (*change)(TWideBitBtn&);
  } const rows[] = {
      {"modal result", [](TWideBitBtn& b) { b.SetModalResult(mrOk); }},
      {"default", [](TWideBitBtn& b) { b.SetDefault(false); }},
      {"cancel", [](TWideBitBtn& b) { b.SetCancel(true); }},
      {"glyph", [](TWideBitBtn& b) { b.SetGlyph(QImage(16, 16, QImage::Format_RGB32)); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TWideBitBtn button;
    button.SetKind(bkYes);
    row.change(button);
    EXPECT_EQ(button.Kind(), bkCustom);
    EXPECT_EQ(button.Caption(), "&Yes");
  }
}

// SetKind keeps a non-empty caption set while either the button or its parent form is loading;
// with nothing loading, or an empty stored caption, it puts &Yes in place. The modal result
// follows the kind in every row.
TEST_F(BitBtn, CaptionReadWithTheFormSurvivesTheKind) {
  struct Row {
    const char* name;
    bool buttonLoading;
    bool formLoading;
    const char* stored;
    const char* after;
  } const rows[] = {
      {"form being read", false, true, "&Ja", "&Ja"},
      {"button being read", true, false, "&Ja", "&Ja"},
      {"no stored caption", false, true, "", "&Yes"},
      {"not reading", false, false, "&Ja", "&Yes"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TWideForm form;
    auto* button = new TWideBitBtn(&form);
    form.SetLoading(row.formLoading);
    button->SetLoading(row.buttonLoading);
    button->SetCaption(row.stored);
    button->SetKind(bkYes);
    EXPECT_EQ(button->Caption(), row.after);
    EXPECT_EQ(button->ModalResult(), mrYes);
  }
}

// The active button is the one with focus; when focus is on a control that is not a button, the
// Default button becomes active instead.
TEST_F(BitBtn, OnlyTheActiveButtonShowsTheDefaultFrame) {
  TWideForm form;
  form.resize(240, 80);
  auto* edit = new QLineEdit(&form);
  auto* yes = new TWideBitBtn(&form);
  yes->SetKind(bkYes);
  yes->move(0, 40);
  auto* no = new TWideBitBtn(&form);
  no->SetKind(bkNo);
  no->move(100, 40);
  form.show();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  // The focused look frames the button in the window-text colour.
  auto framed = [](TWideBitBtn* button) {
    return button->grab().toImage().pixel(0, button->height() / 2) ==
           button->palette().color(QPalette::WindowText).rgb();
  };
  struct Row {
    const char* name;
    QWidget* focus;
    bool yesActive;
    bool noActive;
  } const rows[] = {
      {"focus on another button", no, false, true},
      {"focus on no button: the Default one", edit, true, false},
      {"focus on the Default button", yes, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.focus->setFocus();
    ASSERT_TRUE(row.focus->hasFocus());
    EXPECT_EQ(yes->Active(), row.yesActive);
    EXPECT_EQ(no->Active(), row.noActive);
    EXPECT_EQ(framed(yes), row.yesActive);
    EXPECT_EQ(framed(no), row.noActive);
  }
}

// The count is width divided by height when that divides evenly and lands in 1..4: 64/16 gives 4.
// A quotient of 5 or a zero width gives 1, a width that does not divide or a zero height keeps the
// current value, and 16x16 gives 1.
TEST(GlyphCount, FollowsTheBitmapAndStaysWithinOneToFour) {
  struct Row {
    const char* name;
    int width, height, current, expected;
  } const rows[] = {
      {"64x16: four images", 64, 16, 1, 4},    {"80x16: five is too many", 80, 16, 3, 1},
      {"50x16: not a multiple", 50, 16, 3, 3}, {"0x16: no width", 0, 16, 3, 1},
      {"16x0: no height", 16, 0, 3, 3},        {"16x16", 16, 16, 2, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(GlyphCountOf(row.width, row.height, row.current), row.expected);
  }
  // Below zero gives 1, zero keeps the current value, and above four gives 4.
  struct Set {
    int value, current, expected;
  } const sets[] = {{-1, 2, 1}, {0, 2, 2}, {7, 2, 4}, {3, 2, 3}};
  for (const Set& set : sets) {
    SCOPED_TRACE(set.value);
    EXPECT_EQ(ClampNumGlyphs(set.value, set.current), set.expected);
  }
}

// With margin -1 and spacing 4 in a 100-wide room, glyph plus spacing plus caption is 60, so the
// margin is 20 and the caption starts at 20+16+4 = 40. With both -1 the free 44 is split in
// thirds, 14 each. With margin 2 and spacing -1 the spacing becomes (100-2-16-40)/2 = 21. Odd room
// adds one before halving, so 101 wide gives 21 and 30 wide gives (30-60+1)/2 = -14. With no text,
// the glyph alone is centred at (100-16)/2 = 42.
TEST(GlyphPlacement, LayoutMarginAndSpacing) {
  const QSize glyph(16, 16);
  const QSize text(40, 14);
  const QRect wide(0, 0, 100, 30);
  const QRect square(0, 0, 60, 60);
  struct Row {
    const char* name;
    QRect client;
    QPoint offset;
    QSize text, glyph;
    TButtonLayout layout;
    int margin, spacing;
    bool rightToLeft;
    QPoint glyphAt, textAt;
  } const rows[] = {
      {"left, centred together",
       wide,
       {},
       text,
       glyph,
       blGlyphLeft,
       -1,
       4,
       false,
       {20, 7},
       {40, 8}},
      {"left, thirds of the room",
       wide,
       {},
       text,
       glyph,
       blGlyphLeft,
       -1,
       -1,
       false,
       {14, 7},
       {44, 8}},
      {"left, spacing takes the room",
       wide,
       {},
       text,
       glyph,
       blGlyphLeft,
       2,
       -1,
       false,
       {2, 7},
       {39, 8}},
      {"right", wide, {}, text, glyph, blGlyphRight, 5, 4, false, {79, 7}, {35, 8}},
      {"top", square, {}, text, glyph, blGlyphTop, -1, 4, false, {22, 13}, {10, 33}},
      {"bottom", square, {}, text, glyph, blGlyphBottom, 3, 2, false, {22, 41}, {10, 25}},
      {"right, thirds", wide, {}, text, glyph, blGlyphRight, -1, -1, false, {70, 7}, {16, 8}},
      {"top, spacing takes the room",
       square,
       {},
       text,
       glyph,
       blGlyphTop,
       2,
       -1,
       false,
       {22, 2},
       {10, 32}},
      {"bottom, thirds", square, {}, text, glyph, blGlyphBottom, -1, -1, false, {22, 34}, {10, 10}},
      {"bottom, centred together",
       square,
       {},
       text,
       glyph,
       blGlyphBottom,
       -1,
       4,
       false,
       {22, 31},
       {10, 13}},
      {"right to left swaps left",
       wide,
       {},
       text,
       glyph,
       blGlyphLeft,
       -1,
       4,
       true,
       {64, 7},
       {20, 8}},
      {"no glyph: caption centred",
       wide,
       {},
       text,
       {0, 0},
       blGlyphLeft,
       -1,
       4,
       false,
       {30, 15},
       {30, 8}},
      {"no text: glyph centred",
       wide,
       {},
       {0, 0},
       glyph,
       blGlyphLeft,
       -1,
       4,
       false,
       {42, 7},
       {58, 15}},
      // Odd room: the extra pixel goes before the glyph and the caption.
      {"odd room, left",
       QRect(0, 0, 101, 31),
       {},
       text,
       glyph,
       blGlyphLeft,
       -1,
       4,
       false,
       {21, 8},
       {41, 9}},
      {"odd room, top",
       QRect(0, 0, 61, 61),
       {},
       text,
       glyph,
       blGlyphTop,
       -1,
       4,
       false,
       {23, 14},
       {11, 34}},
      // Too little room: the division truncates toward zero.
      {"too narrow",
       QRect(0, 0, 30, 30),
       {},
       text,
       glyph,
       blGlyphLeft,
       -1,
       4,
       false,
       {-14, 7},
       {6, 8}},
      {"moved by origin and offset",
       QRect(2, 2, 100, 30),
       {1, 1},
       text,
       glyph,
       blGlyphLeft,
       -1,
       4,
       false,
       {23, 10},
       {43, 11}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const TGlyphPlacement place = PlaceGlyph(row.client, row.offset, row.text, row.glyph,
                                             row.layout, row.margin, row.spacing, row.rightToLeft);
    EXPECT_EQ(place.glyph, row.glyphAt);
    EXPECT_EQ(place.text.topLeft(), row.textAt);
    // The caption rectangle always keeps the text size given.
    EXPECT_EQ(place.text.size(), row.text);
  }
}

// The 4x2 source holds two 2x2 images side by side: the normal one on the left and the disabled
// one on the right. The transparent colour becomes clear pixels, and down, having no image of its
// own, falls back to up.
TEST(GlyphStates, ImagesPerStateFromASmallBitmap) {
  constexpr QRgb olive = kGlyphTransparentColor;
  constexpr QRgb red = 0xFFFF0000, white = 0xFFFFFFFF, grey = 0xFF808080, blue = 0xFF0000FF;
  constexpr TButtonColors colors{0xFFC0C0C0, 0xFFF0F0F0, 0xFF404040};
  // Two 2x2 images: normal, disabled.
  QImage source(4, 2, QImage::Format_RGB32);
  const QRgb pixels[2][4] = {{olive, red, olive, white}, {white, grey, grey, blue}};
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x)
      source.setPixel(x, y, pixels[y][x]);
  }
  struct Row {
    const char* name;
    int numGlyphs;
    TButtonState state;
    QRgb expected[2][2];
  } const rows[] = {
      {"up", 2, bsUp, {{0, red}, {white, grey}}},
      {"down without an image of its own shows up", 2, bsDown, {{0, red}, {white, grey}}},
      {"disabled maps white and grey",
       2,
       bsDisabled,
       {{0, colors.highlight}, {colors.shadow, blue}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const QImage image = StateImage(source, row.numGlyphs, row.state, olive, colors);
    ASSERT_EQ(image.size(), QSize(2, 2));
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 2; ++x) {
        SCOPED_TRACE(x * 10 + y);
        const QRgb seen = image.pixel(x, y);
        // Pixels with zero alpha are compared as 0 whatever colour they keep.
        EXPECT_EQ(qAlpha(seen) == 0 ? 0u : seen, row.expected[y][x]);
      }
    }
  }
  // One image only: the ink embossed, shadow in place over highlight one
  // pixel down and right; white and the transparent colour stay clear.
  QImage single(3, 3, QImage::Format_RGB32);
  single.fill(olive);
  single.setPixel(0, 0, red);
  single.setPixel(2, 0, white);
  // With only one image there is no disabled picture to cut, so it is made by embossing the ink.
  const QImage embossed = StateImage(single, 1, bsDisabled, olive, colors);
  EXPECT_EQ(embossed.pixel(0, 0), colors.shadow);
  EXPECT_EQ(embossed.pixel(1, 1), colors.highlight);
  EXPECT_EQ(qAlpha(embossed.pixel(2, 0)), 0);
  EXPECT_EQ(qAlpha(embossed.pixel(2, 2)), 0);
}

// Pressing shifts both glyph and caption by one pixel right and down.
TEST_F(BitBtn, DownButtonMovesGlyphAndCaptionByOnePixel) {
  TWideBitBtn button;
  button.SetKind(bkNo);
  const TGlyphPlacement up = button.Placement();
  button.setDown(true);
  const TGlyphPlacement down = button.Placement();
  EXPECT_EQ(down.glyph - up.glyph, QPoint(1, 1));
  EXPECT_EQ(down.text.topLeft() - up.text.topLeft(), QPoint(1, 1));
}

// A 48x16 glyph holds three images. 7 clamps to 4, 0 leaves 4 unchanged, -1 gives 1, and a
// zero-height glyph keeps the current 1. A margin below -1 clamps to -1, the value that centres in
// PlaceGlyph.
TEST_F(BitBtn, NumGlyphsAndMarginTakeOnlyValuesInRange) {
  TWideBitBtn button;
  button.SetGlyph(QImage(48, 16, QImage::Format_RGB32));
  EXPECT_EQ(button.NumGlyphs(), 3);
  button.SetNumGlyphs(7);
  EXPECT_EQ(button.NumGlyphs(), 4);
  button.SetNumGlyphs(0);
  EXPECT_EQ(button.NumGlyphs(), 4);
  button.SetNumGlyphs(-1);
  EXPECT_EQ(button.NumGlyphs(), 1);
  button.SetGlyph(QImage(16, 0, QImage::Format_RGB32));
  EXPECT_EQ(button.NumGlyphs(), 1);
  button.SetMargin(-2);
  EXPECT_EQ(button.Margin(), -1);
  button.SetMargin(3);
  EXPECT_EQ(button.Margin(), 3);
}

// With a parent form, the close kind closes the form with mrCancel and skips OnClick, so clicks
// stays 0. Without a form it runs OnClick like any button; both buttons share one handler and
// count.
TEST_F(BitBtn, CloseKindClosesItsFormInsteadOfThePress) {
  int clicks = 0;
  const auto onClick = std::make_shared<TNotifyEvent>([&](QObject*) { ++clicks; });
  TWideForm form;
  auto* button = new TWideBitBtn(&form);
  button->SetKind(bkClose);
  button->OnClick = onClick;
  form.show();
  button->Click();
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.result(), mrCancel);
  EXPECT_EQ(clicks, 0);
  // Without a form it is pressed as any button.
  TWideBitBtn alone;
  alone.SetKind(bkClose);
  alone.OnClick = onClick;
  alone.Click();
  EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace zelvix::client
