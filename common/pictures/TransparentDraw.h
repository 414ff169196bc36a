// Drawing pictures with a transparent colour through a one-bit mask.
//
// Masks are QImage::Format_Mono images of the picture's size, top row first,
// bit 1 = transparent, 0 = opaque. The compositing is done in memory pixel by
// pixel, so the canvas keeps exactly what lies under transparent pixels.
//
// Pixel formats are described as the drawing needs them: the bits of each
// component inside a little-endian pixel value. Usable formats are Qt's
// RGB555, RGB16 (5-6-5), BGR888 (24 bits, blue byte first) and RGB32/ARGB32;
// every other format is converted (a copy: the caller's picture is never
// changed) or, for a canvas, not drawn on.
#pragma once

#include <QImage>
#include <QRect>
#include <QRgb>

#include <cstdint>

namespace zelvix::common {

// No transparent colour.
constexpr uint32_t kNoTransparentColor = 0x1FFFFFFF;

// The decoded picture with what the drawing needs besides the pixels.
struct TPaletteBitmap {
  QImage Image;
  QImage Mask;  // Format_Mono, 1 = transparent; null = none
  bool Transparent = false;
  uint32_t TransparentColor = kNoTransparentColor;
};

struct TPixelFormatMasks {
  QImage::Format PixelFormat = QImage::Format_Invalid;
  uint32_t RedMask = 0, GreenMask = 0, BlueMask = 0;
  // Right shift that brings the component's top bit to bit 7; negative
  // means a left shift.
  int32_t RedShift = 0, GreenShift = 0, BlueShift = 0;
  int32_t RedBits = 0, GreenBits = 0, BlueBits = 0;
  int32_t BytesPerPixel = 0;
  // Equal keys: no conversion needed between two formats.
  uint32_t FormatKey = 0;
};

// The row layout of palette-index data handed to CreateTransparencyMask:
// rows of ((Width x BitCount + 7) / 8) bytes rounded up to 4, bottom row
// first.
struct TBitmapInfo {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t BitCount = 8;
};

// Fills Info for Bitmap; true when the format is usable. A null image is not.
bool GetPixelFormatMasks(TPixelFormatMasks& Info, const QImage& Bitmap);
uint32_t ConvertPixel(uint32_t Value, const TPixelFormatMasks& From, const TPixelFormatMasks& To);

// Draws SourceRect of Bitmap into DestRect of Canvas where MaskBitmap
// (aligned with Bitmap) is 0, stretching picture and mask (nearest pixel)
// when the sizes differ. SourceRect is cut to the picture; pixels outside the
// canvas are left out. Logs "Copying N pixels and skipping M" with the
// counts of the whole of DestRect, on the canvas or not, and returns them
// (none when nothing is drawn).
struct TTransparentCounts {
  int64_t Copied = 0;
  int64_t Skipped = 0;
  bool operator==(const TTransparentCounts&) const = default;
};
TTransparentCounts DrawTransparentBitmap(QImage& Canvas, const QRect& DestRect,
                                         const QImage& Bitmap, const QRect& SourceRect,
                                         const QImage& MaskBitmap);

// The programs keep a picture with a mask as one image whose transparent
// pixels have alpha 0 (ARGB32 premultiplied): Image made so, or Image itself
// when Mask is null or of another size.
QImage ApplyMaskAsAlpha(const QImage& Image, const QImage& Mask);
// The mask of such a picture (1 where alpha is 0); null without alpha.
QImage MaskOfAlpha(const QImage& Picture);
// The counts DrawTransparentBitmap gives for drawing SourceRect of such a
// picture into DestRect: the pixels drawn and those left (alpha 0), by the
// same stretching.
TTransparentCounts CountTransparentDraw(const QRect& DestRect, const QImage& Picture,
                                        const QRect& SourceRect);
// Logs DrawTransparentBitmap's line for such a picture drawn by other means;
// counts nothing while the log is off.
void LogTransparentDraw(const QRect& DestRect, const QImage& Picture, const QRect& SourceRect);

// Builds the mask for Bits (1, 4 or 8 bits per pixel) and attaches it to
// Bitmap; Rect (null: the whole bitmap) limits the opaque part. Other bit
// counts make Bitmap transparent by TransparentColor instead and give false.
// Bits must hold Info.Height rows of the layout above.
bool CreateTransparencyMask(TPaletteBitmap& Bitmap, const TBitmapInfo& Info, const uint8_t* Bits,
                            const QRect* Rect, QRgb TransparentColor, int TransparentIndex);

}  // namespace zelvix::common
