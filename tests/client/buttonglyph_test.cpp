/*
 * Tests the glyph list that hands out image slots and the cache that shares one list per glyph
 * size among buttons. They cover how slots are reused and counted, how buttons share a list, and
 * when the cache goes away. They also cover how a button fills an empty glyph from an action's
 * image list.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <memory>

#include "client/controls/WideButtons.h"
#include "support/GuiApp.h"

namespace zelvix::client {
namespace {

// The same colours go to every CreateButtonGlyph call, so the images of different buttons can land
// in one shared list.
const TButtonColors kColors{0xFFC0C0C0, 0xFFFFFFFF, 0xFF808080};

TEST(GlyphList, SlotsAreTakenFirstFreeAndCounted) {
  TGlyphList list(4, 4);
  QImage image(4, 4, QImage::Format_ARGB32);
  EXPECT_EQ(list.AddMasked(image), 0);
  EXPECT_EQ(list.AddMasked(image), 1);
  EXPECT_EQ(list.AddMasked(image), 2);
  // Deleting a free slot or one past the end changes nothing, so only the one real delete lowers
  // the count from 3 to 2.
  list.Delete(1);
  list.Delete(1);  // already free: not counted twice
  list.Delete(9);
  EXPECT_EQ(list.Count(), 2);
  // The lowest free slot is handed out again, so the count goes back to 3 while the slot total
  // stays 3 without growing.
  EXPECT_EQ(list.AddMasked(image), 1);
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Slots(), 3);
}

TEST(GlyphCache, ButtonsShareOneListPerSizeAndTheCacheGoesWithTheLastGlyph) {
  testing::EnsureQtApplication();
  // The cache exists only while some glyph holds images, so this needs no other test in the
  // process to have left one alive.
  ASSERT_EQ(GlyphCache(), nullptr);
  {
    auto yes = std::make_unique<TWideBitBtn>();
    auto no = std::make_unique<TWideBitBtn>();
    yes->SetKind(bkYes);
    no->SetKind(bkNo);
    auto& yesGlyph = const_cast<TButtonGlyph&>(yes->ButtonGlyph());
    auto& noGlyph = const_cast<TButtonGlyph&>(no->ButtonGlyph());
    const int up = yesGlyph.CreateButtonGlyph(bsUp, kColors);
    EXPECT_EQ(yesGlyph.CreateButtonGlyph(bsUp, kColors), up);  // made once
    // Two images only: the down state shows the up image.
    EXPECT_EQ(yesGlyph.CreateButtonGlyph(bsDown, kColors), up);
    // Unlike yes, which holds one image, no makes a separate disabled image, so it holds two.
    noGlyph.CreateButtonGlyph(bsUp, kColors);
    noGlyph.CreateButtonGlyph(bsDisabled, kColors);
    ASSERT_NE(GlyphCache(), nullptr);
    EXPECT_EQ(GlyphCache()->ListCount(), 1);
    EXPECT_EQ(yesGlyph.List(), noGlyph.List());
    // One image from yes and two from no make 3 in the single shared list.
    EXPECT_EQ(yesGlyph.List()->Count(), 3);

    // Another size takes a list of its own, freed when its images go.
    TWideBitBtn small;
    QImage glyph(16, 16, QImage::Format_RGB32);
    glyph.fill(Qt::red);
    small.SetGlyph(glyph);
    auto& smallGlyph = const_cast<TButtonGlyph&>(small.ButtonGlyph());
    smallGlyph.CreateButtonGlyph(bsUp, kColors);
    // A 16 by 16 bitmap differs in size from the kind glyphs, so it gets a second list; clearing
    // the bitmap empties that list and the cache drops it.
    EXPECT_EQ(GlyphCache()->ListCount(), 2);
    small.SetGlyph(QImage());
    EXPECT_EQ(GlyphCache()->ListCount(), 1);

    // A new bitmap gives its images back.
    yes->SetGlyph(glyph);
    // Yes released its single image, leaving the two that no holds.
    EXPECT_EQ(noGlyph.List()->Count(), 2);
  }
  // Every button is gone, so the last image went and the cache with it.
  EXPECT_EQ(GlyphCache(), nullptr);
}

TEST(GlyphCache, ActionImageFillsAnEmptyGlyphAndStyleIsKept) {
  testing::EnsureQtApplication();
  TWideBitBtn button;
  EXPECT_EQ(button.Style(), bsAutoDetect);
  button.SetStyle(bsNew);
  EXPECT_EQ(button.Style(), bsNew);

  TCustomAction action;
  action.SetCaption("Open");
  QImage image(16, 16, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  image.setPixel(8, 8, qRgb(0, 0, 255));
  action.Images = std::make_shared<std::vector<QImage>>(std::vector<QImage>{QImage(), image});
  action.ImageIndex = 5;  // out of range: nothing
  button.ActionChange(&action, false);
  // Index 5 is past the two images, so the glyph stays empty.
  EXPECT_TRUE(button.Glyph().isNull());
  action.ImageIndex = 1;
  button.ActionChange(&action, false);
  EXPECT_EQ(button.Caption(), QStringLiteral("Open"));
  ASSERT_EQ(button.Glyph().size(), QSize(16, 16));
  // A transparent pixel of the action image comes out as this colour, and the glyph's transparent
  // colour is the same value, so it is drawn see-through.
  EXPECT_EQ(button.Glyph().pixel(0, 0), qRgb(255, 0, 255));
  EXPECT_EQ(button.Glyph().pixel(8, 8), qRgb(0, 0, 255));
  EXPECT_EQ(button.ButtonGlyph().TransparentColor(), qRgb(255, 0, 255));
  // A glyph already there stays.
  action.ImageIndex = 0;
  button.ActionChange(&action, false);
  // Image 0 is empty and the glyph already holds the blue dot, so nothing is replaced.
  EXPECT_EQ(button.Glyph().pixel(8, 8), qRgb(0, 0, 255));
}

}  // namespace
}  // namespace zelvix::client
