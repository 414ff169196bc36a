// The viewer's colour set: the colours, flags and font that one kind of cell
// is drawn with, read from one [Colors] entry of the settings file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "viewer/settings/ColorText.h"

namespace zelvix::platform {
class IniDocument;
}

namespace zelvix::viewer {

// Bits of TColorData::fontStyle.
inline constexpr uint8_t kFontStyleBold = 1;
inline constexpr uint8_t kFontStyleItalic = 2;
inline constexpr uint8_t kFontStyleUnderline = 4;
inline constexpr uint8_t kFontStyleStrikeOut = 8;

class TColorData {
 public:
  // Copies all seven fields.
  void Assign(const TColorData& Other) { *this = Other; }
  // Takes over only what Other sets: each colour that is set, the flags OR-ed,
  // and font name and style together when Other names a font.
  void Overlay(const TColorData& Other);

  bool operator==(const TColorData&) const = default;

  int32_t background = kColorNotSet;
  int32_t foreground = kColorNotSet;
  int32_t outline = kColorNotSet;  // kColorNotSet: no outline
  int32_t flags = 0;               // passed to the cell painter
  std::string fontName;            // empty: not set
  uint8_t fontStyle = kFontStyleBold;
  uint8_t fontTaken = 0;  // set when Overlay took a font name over
};

// Reads the [Colors] entry Name into ColorSet: its colour text, Name +
// "FontName", "Flags" (default 0), "FontStyle" (default 1) and "Outline" (no
// outline when absent). When the entry's own key is empty the set keeps all
// its current values and nothing else is read.
void ReadColorSet(const platform::IniDocument& ini, std::string_view Name, TColorData& ColorSet);

}  // namespace zelvix::viewer
