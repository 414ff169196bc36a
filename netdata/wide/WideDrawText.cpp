/*
 * Lays out and draws wide text on a device. The text is cut to its count, split into source lines
 * at CR LF, and stripped of "&" prefixes, whose underline positions go into a holder shared by all
 * pieces of that source line. With DT_WORDBREAK, each source line is then cut into drawn lines
 * that fit the rect's width. EmulateDrawTextW measures every drawn line first, then either reports
 * the block size (DT_CALCRECT) or draws each line aligned, mapping underline positions through
 * each line's offset into its source line. TCanvasWideDC adapts a canvas to the device interface,
 * and the Wide* calls wrap the canvas's own text calls.
 */
#include "netdata/wide/WideDrawText.h"

#include <algorithm>

#include "netdata/wide/WideStrings.h"

namespace zelvix::netdata {

namespace {

using platform::Rect;

// Codes 0 to 32 (space and all control codes) count as blank. Blanks after a cut are dropped, and
// a break is never taken right after one.
bool IsBlank(char16_t c) {
  return c <= 32;
}

// A negative count stops at the first zero unit, or takes everything when there is none. A count
// past the end is clamped, so "abc" with count 5 gives "abc".
std::u16string_view Counted(std::u16string_view text, int count) {
  if (count < 0) {
    const size_t zero = text.find(u'\0');
    return zero == std::u16string_view::npos ? text : text.substr(0, zero);
  }
  return text.substr(0, std::min(text.size(), size_t(count)));
}

struct SourceLine {
  std::u16string text;
  std::shared_ptr<TListHolder> holder;
};

struct DrawnLine {
  std::u16string text;
  TWideSize size;
  TListRef ref;
  bool lastOfSource = false;
};

// A trailing CR LF gives no empty last line, and empty text gives no lines at all. A lone CR or LF
// stays inside its line; with DT_SINGLELINE even CR LF does.
std::vector<SourceLine> SplitSource(std::u16string_view text, uint32_t format) {
  std::vector<SourceLine> lines;
  if (format & platform::DT_SINGLELINE) {
    if (!text.empty()) lines.push_back({std::u16string(text), nullptr});
    return lines;
  }
  while (!text.empty()) {
    const size_t end = text.find(u"\r\n");
    if (end == std::u16string_view::npos) {
      lines.push_back({std::u16string(text), nullptr});
      break;
    }
    lines.push_back({std::u16string(text.substr(0, end)), nullptr});
    text.remove_prefix(end + 2);
  }
  return lines;
}

// Removes the "&" prefixes and records the positions they underline; a "&"
// in the last place stays.
void TakePrefixes(SourceLine& line) {
  std::u16string& s = line.text;
  size_t i = 0;
  // Stopping before the last character is what keeps a trailing "&". The size check keeps the
  // unsigned size - 1 from wrapping on an empty line.
  while (s.size() > 0 && i < s.size() - 1) {
    if (s[i] != u'&') {
      ++i;
      continue;
    }
    if (!line.holder) line.holder = std::make_shared<TListHolder>();
    s.erase(i, 1);
    // After the erase, the character that followed the "&" sits at i, so its 1-based position is i
    // + 1; "a&bc" becomes "abc" with position 2. A doubled "&&" leaves one "&" at i, records
    // nothing, and is stepped over so it is not taken as a prefix.
    if (s[i] != u'&') line.holder->positions.push_back(int(i) + 1);
    ++i;
  }
}

// The break length: the longest part of 2 to length - 1 characters that fits,
// cut back to the last break character after a non-blank within it; 1 when no
// such part fits. Widths grow with the length, so the longest fitting part is
// found by halving instead of measuring every length from the top.
int BreakLength(const TWideDC& dc, std::u16string_view rest, int width) {
  // This is only called when the whole rest is too wide, so size - 1 is the longest length worth
  // trying.
  int low = 2;
  int high = int(rest.size()) - 1;
  int longest = 0;
  while (low <= high) {
    const int n = low + (high - low) / 2;
    if (dc.TextExtent(rest.substr(0, size_t(n))).cx <= width) {
      longest = n;
      low = n + 1;
    } else {
      high = n - 1;
    }
  }
  // A single character is cut when no two fit, so each pass of the cutting loop shrinks the rest.
  if (longest == 0) return 1;
  // Example: for rest "ab cd" with "ab c" (4) the longest fit, rest[4] 'd' and rest[3] 'c' are not
  // break characters, but rest[2] is a blank after 'b', so 2 is returned and "ab" is drawn.
  // rest[n] stays in range because longest is at most size - 1.
  for (int n = longest; n >= 2; --n) {
    if (IsWideBreakChar(rest[size_t(n)]) && !IsBlank(rest[size_t(n) - 1])) return n;
  }
  return longest;
}

void CutLines(const TWideDC& dc, const SourceLine& source, uint32_t format, int width,
              std::vector<DrawnLine>& drawn) {
  std::u16string_view rest = source.text;
  int offset = 0;
  if (format & platform::DT_WORDBREAK) {
    // The rest of nothing is never cut: with a width of 0 or less even the
    // empty rest is "wider", and cutting it would read past the text.
    while (!rest.empty() && dc.TextExtent(rest).cx > width) {
      const int n = BreakLength(dc, rest, width);
      const std::u16string_view piece = rest.substr(0, n);
      // The offset is where this piece starts in the source line, with skipped blanks counted, so
      // underline positions can be mapped onto the piece.
      drawn.push_back({std::u16string(piece), dc.TextExtent(piece), {source.holder, offset}});
      rest.remove_prefix(n);
      offset += n;
      while (!rest.empty() && IsBlank(rest.front())) {
        rest.remove_prefix(1);
        ++offset;
      }
    }
  }
  // The remainder is always pushed, even when empty, so every source line yields at least one
  // drawn line.
  drawn.push_back({std::u16string(rest), dc.TextExtent(rest), {source.holder, offset}, true});
}

}  // namespace

TWideTextMetric TCanvasWideDC::TextMetric() const {
  return {canvas_.metrics().TextHeight(canvas_.font()), 0, 0};
}

TWideSize TCanvasWideDC::TextExtent(std::u16string_view text) const {
  return {canvas_.TextWidth(text), canvas_.TextHeight(text)};
}

bool TCanvasWideDC::OpaqueBackground() const {
  return canvas_.brush().style() == platform::BrushStyle::Solid;
}

void TCanvasWideDC::ExtTextOut(int x, int y, uint32_t options, const Rect& rect,
                               std::u16string_view text) {
  WideExtTextOut(canvas_, x, y, options, &rect, text, int(text.size()));
}

void TCanvasWideDC::Line(int x1, int x2, int y) {
  // A zero or negative span draws nothing, keeping Line's end point excluded.
  if (x2 <= x1) return;
  canvas_.MoveTo(x1, y);
  canvas_.LineTo(x2, y);
}

bool IsWideBreakChar(char16_t c) {
  return c <= 32 || c == u',' || c == u'-' || c == u'/' || c == u':' || c == u';' || c == u'\\';
}

int EmulateDrawTextW(TWideDC& dc, std::u16string_view text, int count, uint32_t format,
                     Rect& rect) {
  const TWideTextMetric tm = dc.TextMetric();
  std::vector<SourceLine> sources = SplitSource(Counted(text, count), format);
  const bool leading = (format & DT_EXTERNALLEADING) != 0;

  std::vector<DrawnLine> drawn;
  int width = 0;
  int height = 0;
  for (SourceLine& source : sources) {
    if (!(format & platform::DT_NOPREFIX)) TakePrefixes(source);
    CutLines(dc, source, format, rect.Width(), drawn);
    // External leading is added once per source line here, while the drawing loop adds it after
    // each drawn line.
    if (leading) height += tm.externalLeading;
  }
  for (const DrawnLine& line : drawn) {
    width = std::max(width, line.size.cx);
    height += line.size.cy;
  }

  // The rect is resized to the widest drawn line and the summed height, and nothing is drawn.
  if (format & platform::DT_CALCRECT) {
    rect.right = rect.left + width;
    rect.bottom = rect.top + height;
    return height;
  }

  int y = rect.top;
  // Vertical placement applies only with DT_SINGLELINE: top 0, bottom 100 and height 20 with
  // DT_VCENTER give y 40.
  if (format & platform::DT_SINGLELINE) {
    if (format & platform::DT_BOTTOM) {
      y = rect.bottom - height;
    } else if (format & platform::DT_VCENTER) {
      y = rect.top + (rect.bottom - rect.top - height) / 2;
    }
  }
  const bool opaque = dc.OpaqueBackground();
  bool first = true;
  for (const DrawnLine& line : drawn) {
    int x = rect.left;
    if (format & platform::DT_CENTER) {
      x = rect.left + (rect.Width() - line.size.cx) / 2;
    } else if (format & platform::DT_RIGHT) {
      x = rect.right - line.size.cx;
    }
    uint32_t options = ETO_CLIPPED;
    // Only the first line asks for ETO_OPAQUE, so the background is filled once and later lines do
    // not paint over earlier ones.
    if (first && opaque) options |= ETO_OPAQUE;
    first = false;
    dc.ExtTextOut(x, y, options, rect, line.text);
    if (line.ref.holder) {
      const int length = int(line.text.size());
      for (int q : line.ref.holder->positions) {
        // Example: source position 7 on a piece at offset 5 gives p 2, the piece's second
        // character. Positions belonging to other pieces fall outside 1..length and are skipped.
        const int p = q - line.ref.offset;
        if (p < 1 || p > length) continue;
        const std::u16string_view s = line.text;
        const int from = x + dc.TextExtent(s.substr(0, p - 1)).cx;
        // The underline runs from the letter's left edge to its right edge less the overhang, on
        // the lowest row of the line.
        const int to = x + dc.TextExtent(s.substr(0, p)).cx - tm.overhang;
        dc.Line(from, to, y + tm.height - 1);
      }
    }
    // Lines advance by the font height from the metrics, not by each line's measured height.
    y += tm.height;
    if (leading) y += tm.externalLeading;
  }
  return height;
}

int WideDrawText(platform::Canvas& canvas, std::u16string_view text, int count, Rect& rect,
                 uint32_t format) {
  const std::u16string_view counted = Counted(text, count);
  Rect wide = rect;
  // Drawing into a copy leaves rect unchanged when the wide call gives 0 or less, so the 8-bit
  // retry starts from the caller's rect.
  const int height = canvas.DrawText(counted, wide, format);
  if (height > 0) {
    rect = wide;
    return height;
  }
  return canvas.DrawText(WideToAnsiCP(counted, -1), rect, format);
}

bool WideGetTextExtentPoint32(platform::Canvas& canvas, std::u16string_view text, int count,
                              TWideSize& size) {
  const std::u16string_view counted = Counted(text, count);
  size = {canvas.TextWidth(counted), canvas.TextHeight(counted)};
  // This always reports success.
  return true;
}

bool WideTextOut(platform::Canvas& canvas, int x, int y, std::u16string_view text, int count) {
  canvas.TextOut(x, y, Counted(text, count));
  return true;
}

bool WideExtTextOut(platform::Canvas& canvas, int x, int y, uint32_t options, const Rect* rect,
                    std::u16string_view text, int count) {
  const std::u16string_view counted = Counted(text, count);
  // The clip and brush are saved so the canvas ends as it was found. The rect is filled only with
  // ETO_OPAQUE and a solid brush.
  const auto clip = canvas.ClipRect();
  const platform::Brush brush = canvas.brush();
  if (rect != nullptr && (options & ETO_OPAQUE) && brush.style() == platform::BrushStyle::Solid)
    canvas.FillRect(*rect);
  if (rect != nullptr && (options & ETO_CLIPPED))
    canvas.SetClipRect(clip ? clip->Intersected(*rect) : *rect);
  // The brush is cleared so the text draws without its own background, any fill having been done
  // above.
  canvas.brush().SetStyle(platform::BrushStyle::Clear);
  canvas.TextOut(x, y, counted);
  canvas.brush() = brush;
  canvas.SetClipRect(clip);
  return true;
}

}  // namespace zelvix::netdata
