// The text rules of the drawing code, apart from any painter: how a text is cut
// into lines for a rectangle and a set of format flags. Widths come from a
// TextMetrics, so the rules can be checked with a stub of fixed widths.
//
// Lines end at CR LF, a lone CR or a lone LF (unless DT_SINGLELINE, which
// drops them). With DT_WORDBREAK a line is broken at blanks only, never inside
// a word: a word wider than the rectangle stands on a line of its own and
// overhangs (or, with DT_END_ELLIPSIS, ends in "..."); the blanks at a break
// are dropped. DT_END_ELLIPSIS cuts every line that is still too wide to the
// longest front part that fits with "..." after it. Without DT_NOPREFIX "&&"
// becomes "&" and a single "&" disappears (it marked a shortcut letter).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/canvas/Font.h"

namespace zelvix::platform {

// Format flags of the text drawing call, with their Windows values: the
// settings and callers pass them as numbers.
inline constexpr uint32_t DT_TOP = 0x0;
inline constexpr uint32_t DT_LEFT = 0x0;
inline constexpr uint32_t DT_CENTER = 0x1;
inline constexpr uint32_t DT_RIGHT = 0x2;
inline constexpr uint32_t DT_VCENTER = 0x4;
inline constexpr uint32_t DT_BOTTOM = 0x8;
inline constexpr uint32_t DT_WORDBREAK = 0x10;
inline constexpr uint32_t DT_SINGLELINE = 0x20;
inline constexpr uint32_t DT_NOCLIP = 0x100;
inline constexpr uint32_t DT_CALCRECT = 0x400;
inline constexpr uint32_t DT_NOPREFIX = 0x800;
inline constexpr uint32_t DT_END_ELLIPSIS = 0x8000;

// Measures texts in a font. The real one uses the installed fonts; tests give
// stubs.
class TextMetrics {
 public:
  virtual ~TextMetrics() = default;
  virtual int TextWidth(const Font& font, std::u16string_view text) const = 0;
  // The height of one line (ascent + descent), the same for every text.
  virtual int TextHeight(const Font& font) const = 0;
};

// The metrics of the installed fonts (needs a QGuiApplication).
const TextMetrics& FontTextMetrics();

struct TextLine {
  std::u16string text;
  int width = 0;
  bool operator==(const TextLine&) const = default;
};

struct TextLayout {
  std::vector<TextLine> lines;  // an empty text has none
  int lineHeight = 0;

  int Height() const { return int(lines.size()) * lineHeight; }
  int Width() const;  // of the widest line
};

// The lines of text for a rectangle width pixels wide.
TextLayout LayoutText(std::u16string_view text, int width, uint32_t format, const Font& font,
                      const TextMetrics& metrics);

}  // namespace zelvix::platform
