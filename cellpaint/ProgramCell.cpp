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

// The drawing of a cell's parts, each at the place the layout below has
// found for it.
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

// A box of the cell's top right, placed: where it stands and the font its
// text was fitted in.
struct PlacedBox {
  BoxKind kind;
  std::u16string text;
  Rect rect;
  Rect shown;  // where it is drawn
  int height;
  Font font;
  Color textColor;
};

// What measuring and drawing share: the text area inside the frame, narrowed
// by the arrows and the boxes, and the text that the cell shows.
struct CellArea {
  Rect text;
  std::string remaining;
  bool showContent = true;
  uint32_t flags = 0;
  // The arrows: the x of each one's widest line, their middle and step.
  std::optional<int> startArrow;
  std::optional<int> endArrow;
  int arrowMid = 0;
  double arrowStep = 0;
  std::vector<PlacedBox> boxes;
  // The width the first line leaves to the boxes, and the second line.
  int reserved = 0;
  int secondLineReserve = 0;
};

// The boxes the flags ask for, each in the largest font that fits the line.
std::vector<Box> WantedBoxes(uint32_t flags) {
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
  return boxes;
}

// Places the boxes at the text area's top right, narrowing the area.
void PlaceBoxes(Canvas& canvas, CellArea& area) {
  Rect& r = area.text;
  bool otherBoxPlaced = false;
  for (const Box& wanted : WantedBoxes(area.flags)) {
    const int lineHeight = canvas.TextHeight(kMeasureSample);
    const Font saved = canvas.font();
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
    const Font fitted = canvas.font();
    canvas.font() = saved;
    // A box takes at most a third of the text area's width.
    if (r.right - r.left <= 3 * width) continue;
    Rect box{r.right - kBoxGap - width, r.top + kBoxGap, r.right - kBoxGap,
             r.top + kBoxGap + height};
    Rect shown = box;
    // Stars beside other boxes go a line down, below them.
    if (wanted.kind == BoxKind::Stars && otherBoxPlaced) shown.Offset(area.reserved, lineHeight);
    area.boxes.push_back({wanted.kind, wanted.text, box, shown, height, fitted, saved.color});
    if (wanted.kind != BoxKind::Stars) {
      r.right -= width + kBoxGap;
      area.reserved += width + kBoxGap;
      otherBoxPlaced = true;
    } else if (area.reserved == 0) {
      r.right -= width + kBoxGap;
      area.reserved = width + kBoxGap;
    } else {
      // The stars sit under the other boxes: the second line makes room
      // for whichever is wider.
      area.secondLineReserve = std::max(width + kBoxGap, area.reserved);
      area.reserved = 0;
      r.right = std::min(r.right, shown.left);
    }
  }
}

// The text area of a cell in rect, with its arrows and boxes placed.
CellArea LayOutArea(Canvas& canvas, const Rect& rect, std::string_view text, uint32_t flags,
                    const CellSettings& settings) {
  CellArea area;
  area.remaining = text;
  area.flags = flags;
  if (area.flags & kCellShort) {
    if (settings.shortTextOption == 1) {
      area.remaining = kShortText;
      area.flags &= ~kCellShort;
    } else {
      area.showContent = false;
    }
  }

  Rect& r = area.text;
  r = rect;
  r.Inflate(-(settings.bevel + kCellTextMargin), -(settings.bevel + kCellTextMargin));
  area.arrowStep = std::min((r.bottom - r.top - 1) / double(kArrowSteps), kArrowMaxStep);
  area.arrowMid = (r.top + r.bottom) / 2;
  if (area.flags & kCellStartsBefore) {
    area.startArrow = r.left;
    r.left += kArrowSpace;
  }
  if (area.flags & kCellEndsAfter) {
    area.endArrow = r.right - 1;
    r.right -= kArrowSpace;
  }
  if (area.showContent && (area.flags & kCellBoxBits)) PlaceBoxes(canvas, area);
  return area;
}

// The next line of remaining, taken off it: up to a CR LF or a LF.
std::string TakeLine(std::string& remaining) {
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
  return line;
}

// What a cell's lines become: measured, or drawn.
class LineSink {
 public:
  virtual ~LineSink() = default;
  // A separator above the line whose area is r.
  virtual void Separator(const Rect& r) = 0;
  // The line's text in the area from r; its bottom becomes the line's.
  virtual void Text(std::string_view line, Rect& t, uint32_t lineFormat, uint32_t flags) = 0;
};

// Where the walk of a cell's lines ended.
struct LinesWalked {
  int height = 0;  // from the first line's top to the last line's bottom
  bool notesUsed = false;
  int notesTop = 0;
  int notesLineHeight = 0;
};

// Walks the cell's lines down its text area: the first in the main font,
// the later ones in the notes font where the method shows notes, as many as
// the method shows.
LinesWalked WalkLines(Canvas& canvas, CellArea& area, uint32_t format, const TColorData& colorData,
                      const CellSettings& settings, LineSink& sink) {
  LinesWalked walked;
  Rect& r = area.text;
  const int firstTop = r.top;
  int linesHandled = 0;
  while (area.showContent && !area.remaining.empty()) {
    std::string line = TakeLine(area.remaining);

    uint32_t lineFormat = DT_WORDBREAK | DT_NOPREFIX | DT_END_ELLIPSIS | format;
    bool switchToNotes = (area.flags & kCellHasNotes) && settings.notes > 0 &&
                         (settings.programMethod == common::kProgramMethodLineAndNotes ||
                          settings.programMethod == common::kProgramMethodNameAndNotes);
    // Method 1 keeps the title to one line, so the notes always get a line.
    if (switchToNotes && settings.programMethod == common::kProgramMethodLineAndNotes)
      lineFormat &= ~DT_WORDBREAK;

    if (!line.empty() && line[0] == '\f') {
      sink.Separator(r);
      r.top += kSeparatorHeight;
      line.erase(0, 1);
    }

    line = Trim(line);
    if (!line.empty()) {
      Rect t = r;
      sink.Text(line, t, lineFormat, area.flags);
      r.top = t.bottom;
    }

    if (switchToNotes) {
      canvas.font().SetSize(settings.notes);
      canvas.font().style = 0;
      if (!walked.notesUsed) {
        walked.notesUsed = true;
        walked.notesTop = r.top;
        walked.notesLineHeight = canvas.TextHeight(kMeasureSample);
      }
      area.flags |= kCellNotesFont;
    }

    ++linesHandled;
    if (settings.programMethod == common::kProgramMethodOneLine ||
        (colorData.flags & common::kColorFlagHideNotes) ||
        (settings.programMethod < common::kProgramMethodNameOnly && linesHandled >= 2)) {
      break;
    }
    r.right += area.reserved;
    area.reserved = area.secondLineReserve;
    area.secondLineReserve = 0;
  }
  walked.height = r.top - firstTop;
  return walked;
}

// Leaves the canvas font as every cell leaves it.
void RestoreCellFont(Canvas& canvas, const CellSettings& settings) {
  canvas.font().SetSize(settings.size);
  canvas.font().style = kFontStyleBold;
}

// Measuring: each line's text measured into its area (the format holds
// DT_CALCRECT), nothing drawn.
class LineMeasurer : public LineSink {
 public:
  explicit LineMeasurer(Canvas& canvas) : canvas_(canvas) {}
  void Separator(const Rect&) override {}
  void Text(std::string_view line, Rect& t, uint32_t lineFormat, uint32_t) override {
    Brush savedBrush = canvas_.brush();
    canvas_.DrawText(line, t, lineFormat);
    canvas_.brush() = savedBrush;
  }

 private:
  Canvas& canvas_;
};

// Drawing: each line within the cell's frame, with its outline where the
// colours have one.
class LineDrawer : public LineSink {
 public:
  LineDrawer(Canvas& canvas, CellPainter& painter, const TColorData& colorData, int bottom)
      : canvas_(canvas), painter_(painter), colorData_(colorData), bottom_(bottom) {}
  void Separator(const Rect& r) override { painter_.Separator(r); }
  void Text(std::string_view line, Rect& t, uint32_t lineFormat, uint32_t flags) override {
    const int right = t.right;
    canvas_.DrawText(line, t, lineFormat | DT_CALCRECT);
    t.bottom = std::min(t.bottom, bottom_);
    t.right = right;
    if (colorData_.outline != kColorNotSet && !(flags & kCellNotesFont))
      painter_.Outline(line, t, lineFormat);
    Brush savedBrush = canvas_.brush();
    canvas_.DrawText(line, t, lineFormat);
    canvas_.brush() = savedBrush;
  }

 private:
  Canvas& canvas_;
  CellPainter& painter_;
  const TColorData& colorData_;
  const int bottom_;
};

// Sets rect.bottom to the height the cell's text needs: at least four frame
// widths and the lowest box, at most the most notes lines.
void MeasureCell(Canvas& canvas, Rect& rect, std::string_view text, uint32_t format,
                 const TColorData& colorData, uint32_t flags, const CellSettings& settings) {
  CellArea area = LayOutArea(canvas, rect, text, flags, settings);
  int lowestBoxBottom = area.text.bottom;
  for (const PlacedBox& box : area.boxes)
    lowestBoxBottom = std::max(lowestBoxBottom, box.rect.bottom);
  LineMeasurer measurer(canvas);
  const LinesWalked walked = WalkLines(canvas, area, format, colorData, settings, measurer);
  rect.bottom = rect.top + kMeasuredFrames * settings.bevel + walked.height;
  rect.bottom = std::max(rect.bottom, lowestBoxBottom + kBoxGap);
  if (walked.notesUsed) {
    rect.bottom =
        std::min(rect.bottom, walked.notesTop + settings.notesLines * walked.notesLineHeight);
  }
  RestoreCellFont(canvas, settings);
}

// Paints the cell: its frame, arrows, boxes and lines.
void PaintCell(Canvas& canvas, const Rect& rect, std::string_view text, uint32_t format,
               const TColorData& colorData, uint32_t flags, const CellSettings& settings) {
  CellPainter painter(canvas, colorData);
  painter.Frame(rect, settings.bevel);
  CellArea area = LayOutArea(canvas, rect, text, flags, settings);
  if (area.startArrow) painter.Arrow(*area.startArrow, 1, area.arrowMid, area.arrowStep);
  if (area.endArrow) painter.Arrow(*area.endArrow, -1, area.arrowMid, area.arrowStep);
  for (const PlacedBox& box : area.boxes) {
    const Font saved = canvas.font();
    canvas.font() = box.font;
    painter.Box(box.kind, box.shown, box.height, box.textColor, box.text);
    canvas.font() = saved;
  }
  LineDrawer drawer(canvas, painter, colorData, rect.bottom - settings.bevel);
  WalkLines(canvas, area, format, colorData, settings, drawer);
  RestoreCellFont(canvas, settings);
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
    MeasureCell(canvas, rect, text, format, colorData, flags, settings);
  } else {
    PaintCell(canvas, rect, text, format, colorData, flags, settings);
  }
}

}  // namespace zelvix::cellpaint
