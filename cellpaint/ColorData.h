// The viewer's colour set: the colours and font that one kind of cell is
// painted with. Sets are layered (defaults, then the channel's, the program
// type's, the program's own), each layer taking over only what it sets.
#pragma once

#include <cstdint>
#include <string>

#include "cellpaint/ColorText.h"

namespace zelvix::cellpaint {

// Font style bits as the settings files store them.
inline constexpr uint8_t kFontStyleBold = 1;
inline constexpr uint8_t kFontStyleItalic = 2;
inline constexpr uint8_t kFontStyleUnderline = 4;
inline constexpr uint8_t kFontStyleStrikeOut = 8;

class TColorData {
 public:
  void Assign(const TColorData& other) { *this = other; }
  // Takes over each colour of other that is set; ORs the flags; takes the font
  // name and style when other names a font, and notes that it did.
  void Overlay(const TColorData& other);

  int32_t background = kColorNotSet;
  int32_t foreground = kColorNotSet;
  int32_t outline = kColorNotSet;  // not set: no outline
  // Bit 0: the cell shows its first line only.
  int32_t flags = 0;
  std::string fontName;  // empty: not set
  uint8_t fontStyle = kFontStyleBold;
  uint8_t fontTaken = 0;

  bool operator==(const TColorData&) const = default;
};

}  // namespace zelvix::cellpaint
