/*
 * Draws pictures through one-bit masks pixel by pixel in memory, and converts between that mask
 * form and alpha. GetPixelFormatMasks describes each usable format as masks and shifts;
 * DrawTransparentBitmap compares the FormatKey of picture and canvas to decide whether each pixel
 * goes through ConvertPixel, while ReadPixel and WritePixel move little-endian values of
 * BytesPerPixel bytes. ApplyMaskAsAlpha and MaskOfAlpha turn a mask into alpha 0 and back, and
 * CountTransparentDraw repeats the draw's stretching to count such a picture.
 * CreateTransparencyMask builds a mask from bottom-up palette-index rows.
 */
#include "common/pictures/TransparentDraw.h"

#include <algorithm>
#include <string>

#include "common/log/Debug.h"

namespace zelvix::common {

namespace {

// The key packs the three shifts and the byte count, so formats with equal shifts and pixel size
// get equal keys; masks and bit counts are left out of it.
void Describe(TPixelFormatMasks& info, uint32_t red, int redShift, int redBits, uint32_t green,
              int greenShift, int greenBits, uint32_t blue, int blueShift, int blueBits,
              int bytes) {
  info.RedMask = red;
  info.RedShift = redShift;
  info.RedBits = redBits;
  info.GreenMask = green;
  info.GreenShift = greenShift;
  info.GreenBits = greenBits;
  info.BlueMask = blue;
  info.BlueShift = blueShift;
  info.BlueBits = blueBits;
  info.BytesPerPixel = bytes;
  info.FormatKey = (uint32_t(redShift) << 24) + (uint32_t(greenShift) << 16) +
                   (uint32_t(blueShift) << 8) + uint32_t(bytes);
}

// The component is first brought to bits 0 to 7 by fromShift, then moved to its target place and
// cut to toMask. Example: RGB16 green 0x7E0 >> 3 gives 0xFC; with RGB32's shift 8 that becomes
// 0xFC00. RGB555 blue 0x1F with shift -3 becomes 0xF8.
uint32_t Component(uint32_t value, uint32_t fromMask, int fromShift, uint32_t toMask, int toShift) {
  uint32_t part = value & fromMask;
  part = fromShift >= 0 ? part >> fromShift : part << -fromShift;
  part = toShift >= 0 ? part << toShift : part >> -toShift;
  return part & toMask;
}

// Byte i goes to bits 8i and up, so in BGR888 the blue byte lands in the low byte that blue's mask
// 0xFF selects.
uint32_t ReadPixel(const uint8_t* at, int bytes) {
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i)
    value |= uint32_t(at[i]) << (8 * i);
  return value;
}

// Only the low bytes are written, so the alpha byte ORed in by the caller reaches memory only for
// 4-byte pixels.
void WritePixel(uint8_t* at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    at[i] = uint8_t(value >> (8 * i));
}

void LogCounts(const TTransparentCounts& counts) {
  Debug().Log("Copying " + std::to_string(counts.Copied) + " pixels and skipping " +
              std::to_string(counts.Skipped));
}

}  // namespace

bool GetPixelFormatMasks(TPixelFormatMasks& Info, const QImage& Bitmap) {
  // Reset first, so a false result leaves no masks from an earlier call.
  Info = TPixelFormatMasks{};
  if (Bitmap.isNull()) return false;
  Info.PixelFormat = Bitmap.format();
  switch (Bitmap.format()) {
    case QImage::Format_Indexed8:
      Describe(Info, 0xFF, 0, 8, 0, 0, 0, 0, 0, 0, 1);
      // Indexed8 is described but refused, which makes DrawTransparentBitmap convert palette
      // pictures to BGR888.
      return false;
    case QImage::Format_RGB555:
      Describe(Info, 0x7C00, 7, 5, 0x3E0, 2, 5, 0x1F, -3, 5, 2);
      return true;
    case QImage::Format_RGB16:
      Describe(Info, 0xF800, 8, 5, 0x7E0, 3, 6, 0x1F, -3, 5, 2);
      return true;
    case QImage::Format_BGR888:
      Describe(Info, 0xFF0000, 16, 8, 0xFF00, 8, 8, 0xFF, 0, 8, 3);
      return true;
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
      Describe(Info, 0xFF0000, 16, 8, 0xFF00, 8, 8, 0xFF, 0, 8, 4);
      return true;
    default:
      return false;
  }
}

uint32_t ConvertPixel(uint32_t Value, const TPixelFormatMasks& From, const TPixelFormatMasks& To) {
  return Component(Value, From.RedMask, From.RedShift, To.RedMask, To.RedShift) |
         Component(Value, From.GreenMask, From.GreenShift, To.GreenMask, To.GreenShift) |
         Component(Value, From.BlueMask, From.BlueShift, To.BlueMask, To.BlueShift);
}

TTransparentCounts DrawTransparentBitmap(QImage& Canvas, const QRect& DestRect,
                                         const QImage& Bitmap, const QRect& SourceRect,
                                         const QImage& MaskBitmap) {
  if (DestRect.isEmpty() || SourceRect.isEmpty()) return {};
  // A source reaching outside the picture would read outside its pixels.
  const QRect source = SourceRect & Bitmap.rect();
  if (source.isEmpty()) return {};

  // The caller's picture stays as it is; a format the copying cannot read
  // is converted in a copy.
  TPixelFormatMasks from;
  QImage picture = Bitmap;
  if (!GetPixelFormatMasks(from, picture)) {
    picture = Bitmap.convertToFormat(QImage::Format_BGR888);
    if (!GetPixelFormatMasks(from, picture)) return {};
  }
  TPixelFormatMasks to;
  // The canvas is never converted: an unusable canvas draws nothing and logs nothing.
  if (!GetPixelFormatMasks(to, Canvas)) return {};
  const bool convert = from.FormatKey != to.FormatKey;
  // Qt's 32-bit formats need an opaque alpha byte.
  const uint32_t alpha = to.BytesPerPixel == 4 ? 0xFF000000u : 0;

  // Any mask that is not Format_Mono counts as no mask, so every pixel is copied.
  const bool mono = MaskBitmap.format() == QImage::Format_Mono;
  TTransparentCounts counts;
  const int width = DestRect.width();
  const int height = DestRect.height();
  for (int dy = 0; dy < height; ++dy) {
    // Nearest-pixel stretch: source height 10 drawn into height 20 maps dy 5 to row 5 * 10 / 20 =
    // 2 below the top. The product is taken in 64 bits so it cannot overflow.
    const int sy = source.top() + int(int64_t(dy) * source.height() / height);
    const int cy = DestRect.top() + dy;
    const uint8_t* sourceLine = picture.constScanLine(sy);
    const uint8_t* maskLine =
        mono && sy < MaskBitmap.height() ? MaskBitmap.constScanLine(sy) : nullptr;
    const bool onCanvas = cy >= 0 && cy < Canvas.height();
    uint8_t* canvasLine = onCanvas ? Canvas.scanLine(cy) : nullptr;
    for (int dx = 0; dx < width; ++dx) {
      const int sx = source.left() + int(int64_t(dx) * source.width() / width);
      const bool transparent =
          maskLine && sx < MaskBitmap.width() && (maskLine[sx >> 3] & (0x80 >> (sx & 7)));
      if (transparent) {
        ++counts.Skipped;
        continue;
      }
      // Counted before the canvas bounds test, so pixels that fall off the canvas still count as
      // copied.
      ++counts.Copied;
      const int cx = DestRect.left() + dx;
      if (!canvasLine || cx < 0 || cx >= Canvas.width()) continue;
      uint32_t value = ReadPixel(sourceLine + sx * from.BytesPerPixel, from.BytesPerPixel);
      if (convert) value = ConvertPixel(value, from, to);
      WritePixel(canvasLine + cx * to.BytesPerPixel, value | alpha, to.BytesPerPixel);
    }
  }
  LogCounts(counts);
  return counts;
}

QImage ApplyMaskAsAlpha(const QImage& Image, const QImage& Mask) {
  // Setting a premultiplied pixel to 0 makes it fully transparent with no colour left over.
  if (Image.isNull() || Mask.isNull() || Mask.size() != Image.size()) return Image;
  QImage result = Image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const QImage bits = Mask.convertToFormat(QImage::Format_Mono);
  for (int y = 0; y < result.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
    const uint8_t* maskLine = bits.constScanLine(y);
    for (int x = 0; x < result.width(); ++x)
      if (maskLine[x >> 3] & (0x80 >> (x & 7))) line[x] = 0;
  }
  return result;
}

QImage MaskOfAlpha(const QImage& Picture) {
  if (Picture.isNull() || !Picture.hasAlphaChannel()) return {};
  const QImage argb = Picture.convertToFormat(QImage::Format_ARGB32);
  // Index 0 is black and opaque; fill(0) makes the whole mask opaque before alpha-0 pixels are set
  // to 1.
  QImage mask(Picture.size(), QImage::Format_Mono);
  mask.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  mask.fill(0);
  for (int y = 0; y < argb.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
    uint8_t* maskLine = mask.scanLine(y);
    for (int x = 0; x < argb.width(); ++x)
      if (qAlpha(line[x]) == 0) maskLine[x >> 3] |= uint8_t(0x80 >> (x & 7));
  }
  return mask;
}

TTransparentCounts CountTransparentDraw(const QRect& DestRect, const QImage& Picture,
                                        const QRect& SourceRect) {
  const QRect source = SourceRect & Picture.rect();
  if (DestRect.isEmpty() || source.isEmpty()) return {};
  // Converting to ARGB32 lets qAlpha read every pixel the same way whatever the picture's format.
  const QImage argb = Picture.convertToFormat(QImage::Format_ARGB32);
  TTransparentCounts counts;
  for (int dy = 0; dy < DestRect.height(); ++dy) {
    const int sy = source.top() + int(int64_t(dy) * source.height() / DestRect.height());
    const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(sy));
    for (int dx = 0; dx < DestRect.width(); ++dx) {
      // Same mapping as DrawTransparentBitmap, so counts agree for the same rectangles.
      const int sx = source.left() + int(int64_t(dx) * source.width() / DestRect.width());
      ++(qAlpha(line[sx]) == 0 ? counts.Skipped : counts.Copied);
    }
  }
  return counts;
}

void LogTransparentDraw(const QRect& DestRect, const QImage& Picture, const QRect& SourceRect) {
  // Returns before any conversion, so nothing is counted while the log is off.
  if (!Debug().Enabled()) return;
  const QRect source = SourceRect & Picture.rect();
  if (DestRect.isEmpty() || source.isEmpty()) return;
  LogCounts(CountTransparentDraw(DestRect, Picture, SourceRect));
}

bool CreateTransparencyMask(TPaletteBitmap& Bitmap, const TBitmapInfo& Info, const uint8_t* Bits,
                            const QRect* Rect, QRgb TransparentColor, int TransparentIndex) {
  const int bitCount = Info.BitCount;
  if (bitCount != 1 && bitCount != 4 && bitCount != 8) {
    // The alpha byte is dropped; only the colour is kept for the picture's transparency.
    Bitmap.TransparentColor = TransparentColor & 0xFFFFFF;
    Bitmap.Transparent = true;
    return false;
  }
  // Rows are padded to 4 bytes: width 10 at 4 bits gives (40 + 7) / 8 = 5 bytes, rounded up to 8.
  const int64_t rowLength = ((int64_t(Info.Width) * bitCount + 7) / 8 + 3) & ~int64_t(3);
  QImage mask(Bitmap.Image.size(), QImage::Format_Mono);
  // Bitmap is left untouched when the mask cannot be made or there are no bits.
  if (mask.isNull() || !Bits) return false;
  mask.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  // Starts all transparent; only pixels inside the area whose index differs from TransparentIndex
  // become opaque.
  mask.fill(1);

  const QRect whole(0, 0, mask.width(), mask.height());
  const QRect area = Rect ? *Rect & whole : whole;
  // Columns stop at Info.Width and the mask width, keeping every read inside a source row.
  const int columns = std::min({area.left() + area.width(), Info.Width, mask.width()});
  for (int i = area.top(); i < area.top() + area.height(); ++i) {
    // The data is bottom row first: with Height 4, i = 0 reads source row 3.
    const int sourceRow = Info.Height - 1 - i;
    const int maskRow = i - area.top();
    if (sourceRow < 0 || sourceRow >= Info.Height) continue;
    const uint8_t* row = Bits + sourceRow * rowLength;
    uint8_t* maskLine = mask.scanLine(maskRow);
    for (int j = area.left(); j < columns; ++j) {
      int index;
      if (bitCount == 8)
        index = row[j];
      else if (bitCount == 4)
        index = (j & 1) ? row[j >> 1] & 0x0F : row[j >> 1] >> 4;
      else
        index = (row[j >> 3] >> (7 - (j & 7))) & 1;
      if (index != TransparentIndex) maskLine[j >> 3] &= uint8_t(~(0x80 >> (j & 7)));
    }
  }
  Bitmap.Transparent = true;
  // With a mask attached, transparency no longer goes by colour.
  Bitmap.TransparentColor = kNoTransparentColor;
  Bitmap.Mask = std::move(mask);
  return true;
}

}  // namespace zelvix::common
