/*
 * Draws into a borrowed QImage using the current font, brush, pen, pen position and optional clip.
 * Fills and one-pixel lines write pixels directly, which is why the constructor converts the image
 * to a 32-bit format. Wide lines, polygons, glyphs and bitmap copies go through a QPainter clipped
 * to Bounds(). Text is broken into lines by LayoutText, then PaintLines places the lines, paints
 * each opaque line background and draws the glyphs. Without an image every drawing call returns
 * early, but measuring still works through metrics_.
 */
#include "platform/canvas/Canvas.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtGui/QPolygon>

#include <algorithm>
#include <cstdlib>

#include "platform/text/Ansi.h"

namespace zelvix::platform {

namespace {

QRect ToQRect(const Rect& rect) {
  return QRect(rect.left, rect.top, rect.Width(), rect.Height());
}

QString ToQString(std::u16string_view text) {
  return QString::fromUtf16(text.data(), qsizetype(text.size()));
}

// These formats store one QRgb per pixel in each scanline, which Fill and PlotLine write into
// directly.
bool IsThirtyTwoBit(QImage::Format format) {
  return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
         format == QImage::Format_ARGB32_Premultiplied;
}

}  // namespace

// The conversion replaces the pointed-to image, so the caller's image changes format too.
Canvas::Canvas(QImage* image, const TextMetrics& metrics) : image_(image), metrics_(metrics) {
  // Pixels are written directly as 32-bit colours.
  if (image_ && !image_->isNull() && !IsThirtyTwoBit(image_->format())) {
    *image_ = image_->convertToFormat(QImage::Format_RGB32);
  }
}

Rect Canvas::Bounds() const {
  // An empty rectangle here makes Fill and PlotLine write nothing.
  if (!image_ || image_->isNull()) return {};
  Rect bounds{0, 0, image_->width(), image_->height()};
  return clip_ ? bounds.Intersected(*clip_) : bounds;
}

void Canvas::MoveTo(int x, int y) {
  penPos_ = {x, y};
}

void Canvas::LineTo(int x, int y) {
  Point from = penPos_;
  // The pen position moves even when nothing is drawn, so the next LineTo continues from here.
  penPos_ = {x, y};
  if (pen_.style == PenStyle::Clear || !image_) return;
  // Thin lines use PlotLine, which leaves out the end point. Wider lines go through QPainter with
  // flat caps.
  if (pen_.width <= 1) {
    PlotLine(from.x, from.y, x, y);
    return;
  }
  QPainter painter(image_);
  painter.setClipRect(ToQRect(Bounds()));
  painter.setPen(QPen(QColor(ToQRgb(pen_.color)), pen_.width, Qt::SolidLine, Qt::FlatCap));
  painter.drawLine(from.x, from.y, x, y);
}

// Bresenham from (x0, y0) towards (x1, y1), the end point itself left out.
void Canvas::PlotLine(int x0, int y0, int x1, int y1) {
  Rect bounds = Bounds();
  QRgb rgb = ToQRgb(pen_.color);
  int dx = std::abs(x1 - x0);
  int dy = -std::abs(y1 - y0);
  int sx = x0 < x1 ? 1 : -1;
  int sy = y0 < y1 ? 1 : -1;
  int error = dx + dy;
  // The loop stops on reaching the end point, so the end pixel is never plotted and a zero-length
  // line plots nothing. From (0,0) to (3,1) it plots (0,0), (1,0) and (2,1).
  while (x0 != x1 || y0 != y1) {
    // Clipping is done per pixel, so a line may start or end outside the bounds.
    if (bounds.Contains(x0, y0)) image_->setPixel(x0, y0, rgb);
    int doubled = 2 * error;
    if (doubled >= dy) {
      error += dy;
      x0 += sx;
    }
    if (doubled <= dx) {
      error += dx;
      y0 += sy;
    }
  }
}

// Writes rows top to bottom-1 and columns left to right-1 straight into the scanlines. The caller
// must pass bounds that lie inside the image, as Bounds() does.
void Canvas::Fill(const Rect& rect, const Rect& bounds, QRgb rgb) {
  Rect area = rect.Intersected(bounds);
  if (area.IsEmpty()) return;
  for (int y = area.top; y < area.bottom; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image_->scanLine(y));
    std::fill(row + area.left, row + area.right, rgb);
  }
}

void Canvas::FillRect(const Rect& rect) {
  if (!image_ || brush_.style() == BrushStyle::Clear) return;
  Fill(rect, Bounds(), ToQRgb(brush_.color()));
}

void Canvas::FrameRect(const Rect& rect) {
  if (!image_ || rect.IsEmpty()) return;
  Brush saved = brush_;
  // The brush is forced solid so a clear brush still frames; the corner pixels are covered by two
  // strips each. The saved brush is restored afterwards.
  brush_.SetStyle(BrushStyle::Solid);
  FillRect({rect.left, rect.top, rect.right, rect.top + 1});
  FillRect({rect.left, rect.bottom - 1, rect.right, rect.bottom});
  FillRect({rect.left, rect.top, rect.left + 1, rect.bottom});
  FillRect({rect.right - 1, rect.top, rect.right, rect.bottom});
  brush_ = saved;
}

void Canvas::Rectangle(const Rect& rect) {
  if (!image_ || rect.IsEmpty()) return;
  if (pen_.style == PenStyle::Clear) {
    // Without an outline the filled area still ends one pixel short.
    FillRect({rect.left, rect.top, rect.right - 1, rect.bottom - 1});
    return;
  }
  // The fill is inset by one pixel and the outline runs along the last column and row. For
  // {0,0,4,3} the fill is {1,1,3,2}, and the four LineTo calls, each leaving out its end point,
  // cover every corner exactly once.
  FillRect({rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom - 1});
  Point saved = penPos_;
  MoveTo(rect.left, rect.top);
  LineTo(rect.right - 1, rect.top);
  LineTo(rect.right - 1, rect.bottom - 1);
  LineTo(rect.left, rect.bottom - 1);
  LineTo(rect.left, rect.top);
  // Restores the pen position, so drawing a rectangle does not move the pen.
  penPos_ = saved;
}

void Canvas::Polygon(const std::vector<Point>& points) {
  // Fewer than two points draws nothing.
  if (!image_ || points.size() < 2) return;
  QPolygon polygon;
  for (const Point& point : points)
    polygon << QPoint(point.x, point.y);
  QPainter painter(image_);
  painter.setClipRect(ToQRect(Bounds()));
  painter.setRenderHint(QPainter::Antialiasing, false);
  if (pen_.style == PenStyle::Clear) {
    painter.setPen(Qt::NoPen);
  } else {
    // A QPen width of 0 is Qt's one-pixel cosmetic pen.
    painter.setPen(QPen(QColor(ToQRgb(pen_.color)), pen_.width <= 1 ? 0 : pen_.width));
  }
  if (brush_.style() == BrushStyle::Clear) {
    painter.setBrush(Qt::NoBrush);
  } else {
    painter.setBrush(QColor(ToQRgb(brush_.color())));
  }
  // With odd-even filling, regions where the outline overlaps itself alternate between filled and
  // unfilled.
  painter.drawPolygon(polygon, Qt::OddEvenFill);
}

Color Canvas::Pixel(int x, int y) const {
  // Only the image's size is checked; the clip rectangle does not apply here.
  if (!image_ || !image_->valid(x, y)) return 0;
  return FromQRgb(image_->pixel(x, y));
}

int Canvas::TextWidth(std::string_view text) const {
  return TextWidth(AnsiToWide(text));
}
int Canvas::TextWidth(std::u16string_view text) const {
  return metrics_.TextWidth(font_, text);
}
// The text is ignored: every text has the font's line height.
int Canvas::TextHeight(std::string_view) const {
  return metrics_.TextHeight(font_);
}
int Canvas::TextHeight(std::u16string_view) const {
  return metrics_.TextHeight(font_);
}

void Canvas::TextOut(int x, int y, std::string_view text) {
  TextOut(x, y, AnsiToWide(text));
}

// Builds a one-line layout directly, so '&' is drawn as it is and nothing is broken. DT_NOCLIP
// limits the drawing to the image and the clip only.
void Canvas::TextOut(int x, int y, std::u16string_view text) {
  TextLayout layout;
  layout.lineHeight = metrics_.TextHeight(font_);
  layout.lines.push_back({std::u16string(text), metrics_.TextWidth(font_, text)});
  Rect rect{x, y, x + layout.lines[0].width, y + layout.lineHeight};
  PaintLines(layout, rect, DT_NOCLIP | DT_SINGLELINE);
}

int Canvas::DrawText(std::string_view text, Rect& rect, uint32_t format) {
  return DrawText(AnsiToWide(text), rect, format);
}

int Canvas::DrawText(std::u16string_view text, Rect& rect, uint32_t format) {
  // Lines are broken and shortened against the width of rect.
  TextLayout layout = LayoutText(text, rect.Width(), format, font_, metrics_);
  // Only the right and bottom edges change; left and top are kept, and nothing is painted.
  if (format & DT_CALCRECT) {
    rect.right = rect.left + layout.Width();
    rect.bottom = rect.top + layout.Height();
    return layout.Height();
  }
  PaintLines(layout, rect, format);
  return layout.Height();
}

void Canvas::PaintLines(const TextLayout& layout, const Rect& rect, uint32_t format) {
  if (!image_ || layout.lines.empty()) return;
  int top = rect.top;
  // Vertical placement applies to single-line text only. With top 10, bottom 30 and a line height
  // of 14, DT_VCENTER gives (10+30-14)/2 = 13.
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER) {
      top = (rect.top + rect.bottom - layout.lineHeight) / 2;
    } else if (format & DT_BOTTOM) {
      top = rect.bottom - layout.lineHeight;
    }
  }
  Rect bounds = Bounds();
  if (!(format & DT_NOCLIP)) bounds = bounds.Intersected(rect);
  if (bounds.IsEmpty()) return;

  std::vector<int> lefts;
  for (const TextLine& line : layout.lines) {
    // Each line is aligned on its own. Centring a 41-pixel line in a rectangle from 0 to 100
    // starts it at 29.
    if (format & DT_CENTER) {
      lefts.push_back((rect.left + rect.right - line.width) / 2);
    } else if (format & DT_RIGHT) {
      lefts.push_back(rect.right - line.width);
    } else {
      lefts.push_back(rect.left);
    }
  }
  // Only each line's own cell is filled, not the whole rectangle.
  if (brush_.style() == BrushStyle::Solid) {
    // Opaque text: each line's own cell takes the brush colour first.
    for (size_t i = 0; i < layout.lines.size(); ++i) {
      int y = top + int(i) * layout.lineHeight;
      Fill({lefts[i], y, lefts[i] + layout.lines[i].width, y + layout.lineHeight}, bounds,
           ToQRgb(brush_.color()));
    }
  }
  QFont qfont = ToQFont(font_);
  // drawText places text by its baseline, so each line's top is moved down by the ascent.
  int ascent = QFontMetrics(qfont).ascent();
  QPainter painter(image_);
  painter.setClipRect(ToQRect(bounds));
  painter.setRenderHint(QPainter::TextAntialiasing, SmoothsText(font_));
  painter.setFont(qfont);
  painter.setPen(QColor(ToQRgb(font_.color)));
  for (size_t i = 0; i < layout.lines.size(); ++i) {
    // Empty lines draw nothing but still take their row in the stacking.
    if (layout.lines[i].text.empty()) continue;
    int y = top + int(i) * layout.lineHeight;
    painter.drawText(QPoint(lefts[i], y + ascent), ToQString(layout.lines[i].text));
  }
}

void Canvas::Draw(int x, int y, const QImage& source) {
  // When the source and destination sizes are equal, CopyRect makes a plain copy.
  CopyRect({x, y, x + source.width(), y + source.height()}, source,
           {0, 0, source.width(), source.height()});
}

void Canvas::StretchDraw(const Rect& dest, const QImage& source) {
  CopyRect(dest, source, {0, 0, source.width(), source.height()});
}

void Canvas::CopyRect(const Rect& dest, const QImage& source, const Rect& sourceRect) {
  if (!image_ || source.isNull() || dest.IsEmpty() || sourceRect.IsEmpty()) return;
  Rect bounds = Bounds();
  if (bounds.IsEmpty()) return;
  QPainter painter(image_);
  painter.setClipRect(ToQRect(bounds));
  // Source mode replaces the destination pixels, alpha included, instead of blending.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.drawImage(ToQRect(dest), source, ToQRect(sourceRect));
}

}  // namespace zelvix::platform
