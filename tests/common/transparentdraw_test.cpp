#include "common/pictures/TransparentDraw.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/pictures/Graphic.h"

namespace zelvix::common {
namespace {

// A mask of the picture's size with the columns from x on transparent.
QImage MaskFrom(const QSize& size, int x) {
  QImage mask(size, QImage::Format_Mono);
  mask.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  for (int row = 0; row < size.height(); ++row)
    for (int column = 0; column < size.width(); ++column)
      mask.setPixel(column, row, column >= x ? 1 : 0);
  return mask;
}

QImage Canvas(int width, int height) {
  QImage canvas(width, height, QImage::Format_RGB32);
  canvas.fill(qRgb(1, 2, 3));
  return canvas;
}

TEST(TransparentDraw, ConvertsBetweenPixelFormats) {
  QImage source(2, 1, QImage::Format_RGB16);
  reinterpret_cast<uint16_t*>(source.scanLine(0))[0] = 0xF800;
  reinterpret_cast<uint16_t*>(source.scanLine(0))[1] = 0x001F;
  QImage canvas = Canvas(2, 1);
  DrawTransparentBitmap(canvas, QRect(0, 0, 2, 1), source, source.rect(), MaskFrom({2, 1}, 2));
  EXPECT_EQ(canvas.pixel(0, 0), qRgb(248, 0, 0));
  EXPECT_EQ(canvas.pixel(1, 0), qRgb(0, 0, 248));

  // And back: a 32-bit pixel into 5-5-5.
  TPixelFormatMasks from, to;
  ASSERT_TRUE(GetPixelFormatMasks(from, QImage(1, 1, QImage::Format_RGB32)));
  ASSERT_TRUE(GetPixelFormatMasks(to, QImage(1, 1, QImage::Format_RGB555)));
  EXPECT_EQ(ConvertPixel(0xFF8040, from, to), 0x7C00u | 0x200u | 0x8u);
  EXPECT_FALSE(GetPixelFormatMasks(from, QImage(1, 1, QImage::Format_Indexed8)));
  EXPECT_FALSE(GetPixelFormatMasks(from, QImage()));
}

TEST(TransparentDraw, StretchesPictureAndMaskTogether) {
  QImage logo(40, 20, QImage::Format_RGB32);
  logo.fill(qRgb(200, 0, 0));
  QImage canvas = Canvas(100, 50);
  DrawTransparentBitmap(canvas, QRect(10, 5, 80, 40), logo, logo.rect(), MaskFrom(logo.size(), 30));
  EXPECT_EQ(canvas.pixel(10, 5), qRgb(200, 0, 0));
  EXPECT_EQ(canvas.pixel(69, 44), qRgb(200, 0, 0));
  EXPECT_EQ(canvas.pixel(70, 5), qRgb(1, 2, 3));  // source column 30 on
  EXPECT_EQ(canvas.pixel(9, 5), qRgb(1, 2, 3));
  EXPECT_EQ(canvas.pixel(10, 45), qRgb(1, 2, 3));
}

TEST(TransparentDraw, NeverChangesThePicture) {
  QImage picture(3, 2, QImage::Format_Indexed8);
  picture.setColorTable({qRgb(10, 20, 30), qRgb(40, 50, 60)});
  picture.fill(1);
  const QImage before = picture.copy();
  for (int round = 0; round < 2; ++round) {
    QImage canvas = Canvas(3, 2);
    DrawTransparentBitmap(canvas, QRect(0, 0, 3, 2), picture, picture.rect(), MaskFrom({3, 2}, 2));
    EXPECT_EQ(canvas.pixel(0, 0), qRgb(40, 50, 60));
    EXPECT_EQ(canvas.pixel(2, 1), qRgb(1, 2, 3));
  }
  EXPECT_EQ(picture.format(), QImage::Format_Indexed8);
  EXPECT_EQ(picture, before);
}

TEST(TransparentDraw, SourceAndCanvasBoundTheDrawing) {
  QImage picture(4, 4, QImage::Format_RGB32);
  picture.fill(qRgb(9, 9, 9));
  QImage canvas = Canvas(4, 4);
  // A source rectangle far beyond the picture, a destination past the
  // canvas edges: only what both hold is drawn.
  DrawTransparentBitmap(canvas, QRect(2, 2, 4, 4), picture, QRect(2, 2, 100, 100),
                        MaskFrom({4, 4}, 4));
  EXPECT_EQ(canvas.pixel(3, 3), qRgb(9, 9, 9));
  EXPECT_EQ(canvas.pixel(1, 1), qRgb(1, 2, 3));
  DrawTransparentBitmap(canvas, QRect(0, 0, 4, 4), picture, QRect(10, 10, 5, 5),
                        MaskFrom({4, 4}, 4));
  EXPECT_EQ(canvas.pixel(0, 0), qRgb(1, 2, 3));
  DrawTransparentBitmap(canvas, QRect(-2, -2, 4, 4), picture, picture.rect(), MaskFrom({4, 4}, 4));
  EXPECT_EQ(canvas.pixel(0, 0), qRgb(9, 9, 9));
}

// The logged counts are those of the whole destination rectangle, whether
// its pixels land on the canvas or not; a picture carrying its mask as alpha
// counts the same.
TEST(TransparentDraw, CountsTheWholeRectangleOnAndOffTheCanvas) {
  QImage picture(4, 4, QImage::Format_RGB32);
  picture.fill(qRgb(9, 9, 9));
  const QImage mask = MaskFrom(picture.size(), 3);
  const QImage withAlpha = ApplyMaskAsAlpha(picture, mask);
  const struct Row {
    const char* name;
    QRect dest;
    TTransparentCounts counts;
  } rows[] = {
      {"on the canvas", QRect(0, 0, 4, 4), {12, 4}},
      {"reaching past the top left", QRect(-2, -2, 4, 4), {12, 4}},
      {"reaching past the bottom right", QRect(3, 3, 4, 4), {12, 4}},
      {"wholly off the canvas", QRect(10, 10, 4, 4), {12, 4}},
      {"stretched", QRect(0, 0, 8, 8), {48, 16}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QImage canvas = Canvas(4, 4);
    EXPECT_EQ(DrawTransparentBitmap(canvas, row.dest, picture, picture.rect(), mask), row.counts);
    EXPECT_EQ(CountTransparentDraw(row.dest, withAlpha, withAlpha.rect()), row.counts);
  }
  EXPECT_EQ(MaskOfAlpha(withAlpha), mask.convertToFormat(QImage::Format_Mono));
}

TEST(TransparentDraw, MasksFromPaletteIndexes) {
  // 4 bits per pixel, 5 pixels a row (3 bytes, padded to 4), two rows stored
  // bottom-up.
  const std::vector<uint8_t> bits = {0x13, 0x33, 0x20, 0, 0x31, 0x23, 0x30, 0};
  TPaletteBitmap bitmap;
  bitmap.Image = QImage(5, 2, QImage::Format_Indexed8);
  ASSERT_TRUE(CreateTransparencyMask(bitmap, {5, 2, 4}, bits.data(), nullptr, 0, 3));
  const int expected[2][5] = {{1, 0, 0, 1, 1}, {0, 1, 1, 1, 0}};  // top row first
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 5; ++x)
      EXPECT_EQ(bitmap.Mask.pixelIndex(x, y), expected[y][x]) << x << "," << y;
  EXPECT_TRUE(bitmap.Transparent);
  EXPECT_EQ(bitmap.TransparentColor, kNoTransparentColor);

  TPaletteBitmap rgb;
  rgb.Image = QImage(2, 2, QImage::Format_RGB32);
  EXPECT_FALSE(CreateTransparencyMask(rgb, {2, 2, 24}, bits.data(), nullptr, qRgb(1, 2, 3), 3));
  EXPECT_TRUE(rgb.Mask.isNull());
  EXPECT_TRUE(rgb.Transparent);
  EXPECT_EQ(rgb.TransparentColor, qRgb(1, 2, 3) & 0xFFFFFFu);
}

}  // namespace
}  // namespace zelvix::common
