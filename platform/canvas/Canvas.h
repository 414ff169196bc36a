// A drawing surface with the rules the guide's painters depend on, over a
// QImage (RGB32 or ARGB32; an image of another format is converted to RGB32
// when the canvas is made): a font, a brush and a pen as current state; lines
// that leave out their end point; text drawn opaque on the brush colour while
// the brush is solid and transparent while it is clear; the text rules of
// TextLayout.h with alignment, measuring (DT_CALCRECT) and clipping to the
// rectangle; plain, stretched and cropped copies of bitmaps.
//
// A canvas made without an image only measures: every drawing call does
// nothing, and texts are measured by the TextMetrics it was given, so layout
// code can run against a stub.
#pragma once

#include <QtGui/QImage>

#include <optional>
#include <string_view>
#include <vector>

#include "platform/canvas/Color.h"
#include "platform/canvas/Font.h"
#include "platform/canvas/Geometry.h"
#include "platform/canvas/TextLayout.h"

namespace zelvix::platform {

enum class BrushStyle { Solid, Clear };

class Brush {
 public:
  Color color() const { return color_; }
  BrushStyle style() const { return style_; }
  // Giving a clear brush a colour makes it solid again, as the painters
  // expect when they apply a colour set after drawing transparent text.
  void SetColor(Color color) {
    color_ = color;
    if (style_ == BrushStyle::Clear) style_ = BrushStyle::Solid;
  }
  void SetStyle(BrushStyle style) { style_ = style; }
  bool operator==(const Brush&) const = default;

 private:
  Color color_ = Rgb(255, 255, 255);
  BrushStyle style_ = BrushStyle::Solid;
};

enum class PenStyle { Solid, Clear };

struct Pen {
  Color color = 0;
  int width = 1;
  PenStyle style = PenStyle::Solid;
  bool operator==(const Pen&) const = default;
};

class Canvas {
 public:
  // image may be null: a measuring canvas. The image and the metrics are
  // borrowed and must outlive the canvas.
  explicit Canvas(QImage* image, const TextMetrics& metrics = FontTextMetrics());

  QImage* image() const { return image_; }
  Font& font() { return font_; }
  const Font& font() const { return font_; }
  Brush& brush() { return brush_; }
  const Brush& brush() const { return brush_; }
  Pen& pen() { return pen_; }
  const Pen& pen() const { return pen_; }
  const TextMetrics& metrics() const { return metrics_; }

  // Every drawing call is limited to the clip rectangle as well as the image.
  void SetClipRect(std::optional<Rect> clip) { clip_ = clip; }
  std::optional<Rect> ClipRect() const { return clip_; }

  // Lines with the pen; LineTo leaves out its end point and moves the pen
  // position there, so a frame drawn corner to corner sets every pixel once.
  void MoveTo(int x, int y);
  void LineTo(int x, int y);
  Point PenPos() const { return penPos_; }

  void FillRect(const Rect& rect);   // brush; nothing with a clear brush
  void FrameRect(const Rect& rect);  // one pixel inside rect, brush colour
  // Outline with the pen inside rect, the inside filled with the brush.
  void Rectangle(const Rect& rect);
  void Polygon(const std::vector<Point>& points);  // pen outline, brush fill

  Color Pixel(int x, int y) const;  // 0 outside the image

  // Texts are Windows-1252; the u16 forms take any character.
  int TextWidth(std::string_view text) const;
  int TextWidth(std::u16string_view text) const;
  int TextHeight(std::string_view text) const;
  int TextHeight(std::u16string_view text) const;
  // Top-left of the text at (x, y); opaque on the brush colour unless the
  // brush is clear.
  void TextOut(int x, int y, std::string_view text);
  void TextOut(int x, int y, std::u16string_view text);

  // Draws text into rect by the format flags and returns the height of the
  // text. DT_CALCRECT draws nothing and sets rect to the text's extent: right
  // := left + widest line, bottom := top + height. DT_VCENTER and DT_BOTTOM
  // apply to DT_SINGLELINE only. Without DT_NOCLIP the text is clipped to
  // rect.
  int DrawText(std::string_view text, Rect& rect, uint32_t format);
  int DrawText(std::u16string_view text, Rect& rect, uint32_t format);

  // Bitmap copies, pixels replaced (no blending) and not smoothed.
  void Draw(int x, int y, const QImage& source);             // natural size
  void StretchDraw(const Rect& dest, const QImage& source);  // whole source into dest
  // source's sourceRect into dest: stretched when the sizes differ, a cropped
  // copy when they agree.
  void CopyRect(const Rect& dest, const QImage& source, const Rect& sourceRect);

 private:
  Rect Bounds() const;  // image bounds less the clip
  void PlotLine(int x0, int y0, int x1, int y1);
  void Fill(const Rect& rect, const Rect& bounds, QRgb rgb);
  void PaintLines(const TextLayout& layout, const Rect& rect, uint32_t format);

  QImage* image_;
  const TextMetrics& metrics_;
  Font font_;
  Brush brush_;
  Pen pen_;
  Point penPos_;
  std::optional<Rect> clip_;
};

}  // namespace zelvix::platform
