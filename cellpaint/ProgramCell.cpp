#include "cellpaint/ProgramCell.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "cellpaint/RowGeometry.h"
#include "common/settings/SettingsFiles.h"
#include "platform/text/Ansi.h"

namespace zelvix::cellpaint {

// Brush, Canvas, Color, Font, Point, Rect, the DT_ flags and the system
// colour indexes.
using namespace platform;

namespace {

constexpr std::array<std::string_view, 16> kRatingTable = {
    "", "E", "G", "C", "PG", "PG-13", "14A", "", "", "NC-17", "18A", "", "R", "", "X", "XXX"};

// A continuation arrow: a solid triangle of six vertical lines, as high as
// the text area (twelve steps, six each side of its middle) up to a step of
// four pixels, with eight pixels kept clear for it from the text.
constexpr int kArrowLines = 6;
constexpr int kArrowSteps = 2 * kArrowLines;
constexpr double kArrowMaxStep = 4.0;
constexpr int kArrowSpace = 8;
// The frame's light and dark sides, and a separator's, in percent.
constexpr int kFrameShade = 40;
constexpr int kSeparatorShade = 20;
// A separator is a dark and a light line; it reaches over the text margin.
constexpr int kSeparatorHeight = 2;
// A box keeps this much from the text area's top and right and from the box
// beside it.
constexpr int kBoxGap = 2;
// A measured cell is at least four frame widths high.
constexpr int kMeasuredFrames = 4;
// Every neighbour of a pixel: the outline's text copies.
constexpr std::array<Point, 8> kOutlineOffsets = {
    {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}}};
constexpr std::string_view kShortText = ".....";
constexpr std::string_view kMeasureSample = "Mj";

// The stars were a glyph of a symbol font that Linux does not have; the same
// star comes from DejaVu Sans as U+2605.
constexpr std::string_view kStarFont = "DejaVu Sans";
constexpr char16_t kStarGlyph = u'\u2605';

int RoundHalfEven(double value) {
  return int(std::nearbyint(value));
}

// One step smaller: a positive (cell) height loses a pixel, otherwise the
// point size loses a point.
void MakeSmaller(Font& font) {
  if (font.height > 0) {
    --font.height;
  } else {
    font.SetSize(font.Size() - 1);
  }
}

bool AtSmallest(const Font& font) {
  return font.height > 0 ? font.height <= 1 : font.Size() <= 1;
}

enum class BoxKind { ClosedCaptions, Rating, Stars };

struct Box {
  BoxKind kind;
  std::u16string text;
  std::string_view fontName;
  uint8_t fontStyle;
  int widthExtra;  // added to the text width
  int heightExtra;
  int fitMargin;  // fits when its height <= the cell line height - fitMargin
  int halfStarCut = 0;
};

void PenLine(Canvas& canvas, std::initializer_list<Point> points) {
  auto it = points.begin();
  canvas.MoveTo(it->x, it->y);
  for (++it; it != points.end(); ++it)
    canvas.LineTo(it->x, it->y);
}

// The closed-captions look: a box in the text colour whose background-coloured
// inside has its corners rounded off.
void PaintClosedCaptions(Canvas& canvas, const Rect& box, int height, Color textColor,
                         Color background, std::u16string_view text) {
  canvas.brush().SetColor(textColor);
  canvas.FillRect(box);
  Rect area = box;
  area.Inflate(-2, -(2 + height / 12));
  canvas.brush().SetColor(ShadeColor(background, 0));
  canvas.FillRect(area);
  canvas.pen().color = textColor;
  int l = area.left, t = area.top, r = area.right, b = area.bottom;
  PenLine(canvas, {{l + 1, t + 1}, {l, t}, {l + 3, t}, {l, t}, {l, t + 4}});
  PenLine(canvas, {{l + 1, b - 2}, {l, b - 1}, {l + 3, b - 1}, {l, b - 1}, {l, b - 5}});
  PenLine(canvas, {{r - 2, t + 1}, {r - 1, t}, {r - 4, t}, {r - 1, t}, {r - 1, t + 4}});
  PenLine(canvas, {{r - 2, b - 2}, {r - 1, b - 1}, {r - 4, b - 1}, {r - 1, b - 1}, {r - 1, b - 5}});
  area.Inflate(-2, -2);
  canvas.brush().SetStyle(BrushStyle::Clear);
  canvas.DrawText(text, area, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
}

void PaintRating(Canvas& canvas, const Rect& box, Color textColor, std::u16string_view text) {
  canvas.brush().SetColor(textColor);
  canvas.FrameRect(box);
  Rect inside = box;
  inside.Inflate(-1, -1);
  canvas.brush().SetStyle(BrushStyle::Clear);
  canvas.DrawText(text, inside, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
}

void PaintStars(Canvas& canvas, Rect box, std::u16string_view text) {
  // Clipped to the box, so an odd count shows its last star halved.
  canvas.brush().SetStyle(BrushStyle::Clear);
  canvas.DrawText(text, box, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
}

// The drawing half of a cell: the measuring walk below calls it, when it
// draws, for each part at the place the walk has found for it.
class CellPainter {
 public:
  CellPainter(Canvas& canvas, const TColorData& colorData)
      : canvas_(canvas), colorData_(colorData), background_(colorData.background) {}

  // The fill and the raised frame; the font takes the text colour.
  void Frame(const Rect& rect, int bevel) {
    canvas_.brush().SetColor(ShadeColor(background_, 0));
    canvas_.FillRect(rect);
    // Each ring starts one pixel below the top-right and ends one pixel short
    // of the bottom-left corner, so those two corner pixels keep the fill.
    Rect r = rect;
    r.Inflate(-bevel, -bevel);
    for (int ring = 0; ring < bevel; ++ring) {
      r.Inflate(1, 1);
      canvas_.pen().color = ShadeColor(background_, kFrameShade);
      PenLine(canvas_, {{r.left, r.bottom - 2}, {r.left, r.top}, {r.right - 1, r.top}});
      canvas_.pen().color = ShadeColor(background_, -kFrameShade);
      PenLine(canvas_,
              {{r.right - 1, r.top + 1}, {r.right - 1, r.bottom - 1}, {r.left, r.bottom - 1}});
    }
    canvas_.font().color =
        colorData_.foreground != kColorNotSet ? colorData_.foreground : SysColor(COLOR_BTNTEXT);
  }

  // An arrow whose widest line stands at x0, pointing away from direction.
  void Arrow(int x0, int direction, int mid, double step) {
    canvas_.pen().color = canvas_.font().color;
    for (int i = 0; i < kArrowLines; ++i) {
      int reach = RoundHalfEven((i + 1) * step);
      PenLine(canvas_, {{x0 + direction * i, mid - reach}, {x0 + direction * i, mid + reach}});
    }
  }

  void Box(BoxKind kind, const Rect& box, int height, Color textColor, std::u16string_view text) {
    // A box's text never spills over its box, whatever the font makes of it.
    std::optional<Rect> savedClip = canvas_.ClipRect();
    canvas_.SetClipRect(savedClip ? savedClip->Intersected(box) : box);
    if (kind == BoxKind::ClosedCaptions) {
      PaintClosedCaptions(canvas_, box, height, textColor, background_, text);
    } else if (kind == BoxKind::Rating) {
      PaintRating(canvas_, box, textColor, text);
    } else {
      PaintStars(canvas_, box, text);
    }
    canvas_.SetClipRect(savedClip);
    canvas_.brush().SetColor(ShadeColor(background_, 0));
    canvas_.brush().SetStyle(BrushStyle::Solid);
  }

  // A separator across the text area at r's top, reaching over the margin.
  void Separator(const Rect& r) {
    canvas_.pen().color = ShadeColor(background_, -kSeparatorShade);
    PenLine(canvas_, {{r.left - kCellTextMargin, r.top}, {r.right + kCellTextMargin, r.top}});
    canvas_.pen().color = ShadeColor(background_, kSeparatorShade);
    PenLine(canvas_,
            {{r.left - kCellTextMargin, r.top + 1}, {r.right + kCellTextMargin, r.top + 1}});
  }

  // The outline colour around the line's text, where the colours have one.
  void Outline(std::string_view line, const Rect& t, uint32_t lineFormat) {
    canvas_.font().color = ShadeColor(colorData_.outline, 0);
    canvas_.FillRect(t);
    canvas_.brush().SetStyle(BrushStyle::Clear);
    for (Point offset : kOutlineOffsets) {
      Rect moved = t;
      moved.Offset(offset.x, offset.y);
      canvas_.DrawText(line, moved, lineFormat);
    }
    canvas_.font().color = ShadeColor(colorData_.foreground, 0);
  }

 private:
  Canvas& canvas_;
  const TColorData& colorData_;
  const Color background_;
};

// Lays a cell's parts out: arrows, boxes and text lines. With a painter each
// part is painted where it lands; without one, rect.bottom receives the
// height the cell's text needs.
void LayOutCell(Canvas& canvas, Rect& rect, std::string_view text, uint32_t format,
                const TColorData& colorData, uint32_t flags, const CellSettings& settings,
                CellPainter* painter) {
  const int bevel = settings.bevel;
  std::string remaining(text);

  bool showContent = true;
  if (flags & kCellShort) {
    if (settings.shortTextOption == 1) {
      remaining = kShortText;
      flags &= ~kCellShort;
    } else {
      showContent = false;
    }
  }

  Rect r = rect;
  r.Inflate(-(bevel + kCellTextMargin), -(bevel + kCellTextMargin));

  const double step = std::min((r.bottom - r.top - 1) / double(kArrowSteps), kArrowMaxStep);
  const int mid = (r.top + r.bottom) / 2;
  if (flags & kCellStartsBefore) {
    if (painter) painter->Arrow(r.left, 1, mid, step);
    r.left += kArrowSpace;
  }
  if (flags & kCellEndsAfter) {
    if (painter) painter->Arrow(r.right - 1, -1, mid, step);
    r.right -= kArrowSpace;
  }

  if (!painter) rect.bottom = rect.top + kMeasuredFrames * bevel;

  int reserved = 0;
  int secondLineReserve = 0;
  int lowestBoxBottom = r.bottom;
  if (showContent && (flags & kCellBoxBits)) {
    std::vector<Box> boxes;
    if (flags & kCellClosedCaptions) {
      boxes.push_back({BoxKind::ClosedCaptions, u"CC", "Arial", kFontStyleBold, 6, 6, 5});
    }
    std::string_view rating = RatingText(int((flags >> kCellRatingShift) & 0xF));
    if (!rating.empty()) {
      boxes.push_back(
          {BoxKind::Rating, AnsiToWide(rating), "Times New Roman", kFontStyleBold, 6, 6, 4});
    }
    int halfStars = int((flags >> kCellStarsShift) & 0xF);
    if (halfStars > 0) {
      boxes.push_back({BoxKind::Stars, std::u16string(size_t((halfStars + 1) / 2), kStarGlyph),
                       kStarFont, 0, 0, 0, 4, halfStars % 2});
    }
    bool otherBoxDrawn = false;
    for (const Box& wanted : boxes) {
      int lineHeight = canvas.TextHeight(kMeasureSample);
      Font saved = canvas.font();
      canvas.font().name = wanted.fontName;
      canvas.font().style = wanted.fontStyle;
      int width = 0;
      int height = 0;
      while (true) {
        MakeSmaller(canvas.font());
        width = canvas.TextWidth(wanted.text) + wanted.widthExtra;
        height = canvas.TextHeight(wanted.text) + wanted.heightExtra;
        if (wanted.halfStarCut) width -= canvas.TextWidth(std::u16string(1, kStarGlyph)) / 2;
        if (height <= lineHeight - wanted.fitMargin || AtSmallest(canvas.font())) break;
      }
      // A box takes at most a third of the text area's width.
      bool placed = r.right - r.left > 3 * width;
      if (placed) {
        Rect box{r.right - kBoxGap - width, r.top + kBoxGap, r.right - kBoxGap,
                 r.top + kBoxGap + height};
        if (painter) {
          // Stars beside other boxes go a line down, below them.
          if (wanted.kind == BoxKind::Stars && otherBoxDrawn) box.Offset(reserved, lineHeight);
          painter->Box(wanted.kind, box, height, saved.color, wanted.text);
        } else {
          lowestBoxBottom = std::max(lowestBoxBottom, box.bottom);
        }
        if (wanted.kind != BoxKind::Stars) {
          r.right -= width + kBoxGap;
          reserved += width + kBoxGap;
          otherBoxDrawn = true;
        } else if (reserved == 0) {
          r.right -= width + kBoxGap;
          reserved = width + kBoxGap;
        } else {
          // The stars sit under the other boxes: the second line makes room
          // for whichever is wider.
          secondLineReserve = std::max(width + kBoxGap, reserved);
          reserved = 0;
          r.right = std::min(r.right, box.left);
        }
      }
      canvas.font() = saved;
    }
  }

  bool notesUsed = false;
  int notesTop = 0;
  int notesLineHeight = 0;
  int linesHandled = 0;
  while (showContent && !remaining.empty()) {
    std::string line;
    size_t crlf = remaining.find("\r\n");
    size_t lf = remaining.find('\n');
    if (lf != std::string::npos && (crlf == std::string::npos || lf < crlf)) {
      line = remaining.substr(0, lf);
      remaining.erase(0, lf + 1);
    } else if (crlf != std::string::npos) {
      line = remaining.substr(0, crlf);
      remaining.erase(0, crlf + 2);
    } else {
      line = std::move(remaining);
      remaining.clear();
    }

    uint32_t lineFormat = DT_WORDBREAK | DT_NOPREFIX | DT_END_ELLIPSIS | format;
    bool switchToNotes = (flags & kCellHasNotes) && settings.notes > 0 &&
                         (settings.programMethod == common::kProgramMethodLineAndNotes ||
                          settings.programMethod == common::kProgramMethodNameAndNotes);
    // Method 1 keeps the title to one line, so the notes always get a line.
    if (switchToNotes && settings.programMethod == common::kProgramMethodLineAndNotes)
      lineFormat &= ~DT_WORDBREAK;

    int lineTop = r.top;
    if (!line.empty() && line[0] == '\f') {
      if (painter) painter->Separator(r);
      r.top += kSeparatorHeight;
      line.erase(0, 1);
    }

    line = Trim(line);
    if (!line.empty()) {
      // Measured, the line's format holds DT_CALCRECT: the text is measured
      // into t, not drawn.
      Rect t = r;
      if (painter) {
        canvas.DrawText(line, t, lineFormat | DT_CALCRECT);
        t.bottom = std::min(t.bottom, rect.bottom - bevel);
        t.right = r.right;
        if (colorData.outline != kColorNotSet && !(flags & kCellNotesFont))
          painter->Outline(line, t, lineFormat);
      }
      Brush savedBrush = canvas.brush();
      canvas.DrawText(line, t, lineFormat);
      canvas.brush() = savedBrush;
      r.top = t.bottom;
    }

    if (switchToNotes) {
      canvas.font().SetSize(settings.notes);
      canvas.font().style = 0;
      if (!notesUsed) {
        notesUsed = true;
        notesTop = r.top;
        notesLineHeight = canvas.TextHeight(kMeasureSample);
      }
      flags |= kCellNotesFont;
    }

    if (!painter) rect.bottom += r.top - lineTop;

    ++linesHandled;
    if (settings.programMethod == common::kProgramMethodOneLine ||
        (colorData.flags & common::kColorFlagHideNotes) ||
        (settings.programMethod < common::kProgramMethodNameOnly && linesHandled >= 2)) {
      break;
    }
    r.right += reserved;
    reserved = secondLineReserve;
    secondLineReserve = 0;
  }

  if (!painter) {
    rect.bottom = std::max(rect.bottom, lowestBoxBottom + kBoxGap);
    if (notesUsed) {
      rect.bottom = std::min(rect.bottom, notesTop + settings.notesLines * notesLineHeight);
    }
  }

  canvas.font().SetSize(settings.size);
  canvas.font().style = kFontStyleBold;
}

}  // namespace

std::string_view RatingText(int index) {
  if (index < 0 || index >= int(kRatingTable.size())) return {};
  return kRatingTable[size_t(index)];
}

Color ShadeColor(Color color, int delta) {
  if (color == kColorNotSet) {
    if (delta < 0) return SysColor(COLOR_BTNSHADOW);
    if (delta > 0) return SysColor(COLOR_BTNHIGHLIGHT);
    return SysColor(COLOR_BTNFACE);
  }
  Color plain = ColorToRgb(color);
  auto shade = [delta](int component) {
    return std::clamp(MulDiv(component, 100 + delta, 100), 0, 255);
  };
  return Rgb(shade(GetRValue(plain)), shade(GetGValue(plain)), shade(GetBValue(plain)));
}

void ApplyColorData(Canvas& canvas, const TColorData& colorData) {
  if (colorData.background != kColorNotSet) canvas.brush().SetColor(colorData.background);
  if (colorData.foreground != kColorNotSet) canvas.font().color = colorData.foreground;
  if (!colorData.fontName.empty()) {
    canvas.font().name = colorData.fontName;
    canvas.font().style = colorData.fontStyle;
  }
}

void DrawProgramCell(Canvas& canvas, Rect& rect, std::string_view text, uint32_t format,
                     const TColorData& colorData, uint32_t flags, const CellSettings& settings) {
  if ((format & DT_CALCRECT) != 0) {
    LayOutCell(canvas, rect, text, format, colorData, flags, settings, nullptr);
    return;
  }
  CellPainter painter(canvas, colorData);
  painter.Frame(rect, settings.bevel);
  LayOutCell(canvas, rect, text, format, colorData, flags, settings, &painter);
}

}  // namespace zelvix::cellpaint
