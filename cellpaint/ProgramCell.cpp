#include "cellpaint/ProgramCell.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "common/settings/SettingsFiles.h"
#include "platform/text/Ansi.h"

namespace zelvix::cellpaint {

// Brush, Canvas, Color, Font, Point, Rect, the DT_ flags and the system
// colour indexes.
using namespace platform;

namespace {

constexpr std::array<std::string_view, 16> kRatingTable = {
    "", "E", "G", "C", "PG", "PG-13", "14A", "", "", "NC-17", "18A", "", "R", "", "X", "XXX"};

constexpr int kArrowLines = 6;
constexpr int kArrowSpace = 8;
constexpr double kArrowMaxStep = 4.0;
constexpr int kFrameShade = 40;
constexpr int kSeparatorShade = 20;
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
  const bool drawing = (format & DT_CALCRECT) == 0;
  const int bevel = settings.bevel;
  const Color background = colorData.background;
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
  if (drawing) {
    canvas.brush().SetColor(ShadeColor(background, 0));
    canvas.FillRect(rect);
    // Each ring starts one pixel below the top-right and ends one pixel short
    // of the bottom-left corner, so those two corner pixels keep the fill.
    r.Inflate(-bevel, -bevel);
    for (int ring = 0; ring < bevel; ++ring) {
      r.Inflate(1, 1);
      canvas.pen().color = ShadeColor(background, kFrameShade);
      PenLine(canvas, {{r.left, r.bottom - 2}, {r.left, r.top}, {r.right - 1, r.top}});
      canvas.pen().color = ShadeColor(background, -kFrameShade);
      PenLine(canvas,
              {{r.right - 1, r.top + 1}, {r.right - 1, r.bottom - 1}, {r.left, r.bottom - 1}});
    }
    canvas.font().color =
        colorData.foreground != kColorNotSet ? colorData.foreground : SysColor(COLOR_BTNTEXT);
  }

  r = rect;
  r.Inflate(-(bevel + 2), -(bevel + 2));

  // Continuation arrows: solid triangles of six vertical lines.
  double step = std::min((r.bottom - r.top - 1) / 12.0, kArrowMaxStep);
  int mid = (r.top + r.bottom) / 2;
  auto arrow = [&](int x0, int direction) {
    if (!drawing) return;
    canvas.pen().color = canvas.font().color;
    for (int i = 0; i < kArrowLines; ++i) {
      int reach = RoundHalfEven((i + 1) * step);
      PenLine(canvas, {{x0 + direction * i, mid - reach}, {x0 + direction * i, mid + reach}});
    }
  };
  if (flags & kCellStartsBefore) {
    arrow(r.left, 1);
    r.left += kArrowSpace;
  }
  if (flags & kCellEndsAfter) {
    arrow(r.right - 1, -1);
    r.right -= kArrowSpace;
  }

  if (!drawing) rect.bottom = rect.top + 4 * bevel;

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
      bool placed = r.right - r.left > 3 * width;
      if (placed) {
        Rect box{r.right - 2 - width, r.top + 2, r.right - 2, r.top + 2 + height};
        if (wanted.kind == BoxKind::Stars && drawing && otherBoxDrawn) {
          box.Offset(reserved, lineHeight);
        }
        if (drawing) {
          // A box's text never spills over its box, whatever the font makes
          // of it.
          std::optional<Rect> savedClip = canvas.ClipRect();
          canvas.SetClipRect(savedClip ? savedClip->Intersected(box) : box);
          Color textColor = saved.color;
          if (wanted.kind == BoxKind::ClosedCaptions) {
            PaintClosedCaptions(canvas, box, height, textColor, background, wanted.text);
          } else if (wanted.kind == BoxKind::Rating) {
            PaintRating(canvas, box, textColor, wanted.text);
          } else {
            PaintStars(canvas, box, wanted.text);
          }
          canvas.SetClipRect(savedClip);
          canvas.brush().SetColor(ShadeColor(background, 0));
          canvas.brush().SetStyle(BrushStyle::Solid);
        } else {
          lowestBoxBottom = std::max(lowestBoxBottom, box.bottom);
        }
        if (wanted.kind != BoxKind::Stars) {
          r.right -= width + 2;
          reserved += width + 2;
          otherBoxDrawn = true;
        } else if (reserved == 0) {
          r.right -= width + 2;
          reserved = width + 2;
        } else {
          // The stars sit under the other boxes: the second line makes room
          // for whichever is wider.
          secondLineReserve = std::max(width + 2, reserved);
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
      if (drawing) {
        canvas.pen().color = ShadeColor(background, -kSeparatorShade);
        PenLine(canvas, {{r.left - 2, r.top}, {r.right + 2, r.top}});
        canvas.pen().color = ShadeColor(background, kSeparatorShade);
        PenLine(canvas, {{r.left - 2, r.top + 1}, {r.right + 2, r.top + 1}});
      }
      r.top += 2;
      line.erase(0, 1);
    }

    line = Trim(line);
    if (!line.empty()) {
      Rect t = r;
      if (drawing) {
        canvas.DrawText(line, t, lineFormat | DT_CALCRECT);
        t.bottom = std::min(t.bottom, rect.bottom - bevel);
        t.right = r.right;
      }
      if (drawing && colorData.outline != kColorNotSet && !(flags & kCellNotesFont)) {
        canvas.font().color = ShadeColor(colorData.outline, 0);
        canvas.FillRect(t);
        canvas.brush().SetStyle(BrushStyle::Clear);
        static constexpr std::array<Point, 8> kOutlineOffsets = {
            {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}}};
        for (Point offset : kOutlineOffsets) {
          Rect moved = t;
          moved.Offset(offset.x, offset.y);
          canvas.DrawText(line, moved, lineFormat);
        }
        canvas.font().color = ShadeColor(colorData.foreground, 0);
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

    if (!drawing) rect.bottom += r.top - lineTop;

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

  if (!drawing) {
    rect.bottom = std::max(rect.bottom, lowestBoxBottom + 2);
    if (notesUsed) {
      rect.bottom = std::min(rect.bottom, notesTop + settings.notesLines * notesLineHeight);
    }
  }

  canvas.font().SetSize(settings.size);
  canvas.font().style = kFontStyleBold;
}

}  // namespace zelvix::cellpaint
