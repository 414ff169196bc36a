// A font as the drawing code names it: a family name, a height in pixels with
// the Windows sign convention, a style and a colour. Point sizes convert at a
// fixed 96 dots per inch, so a layout measures the same on every display.
#pragma once

#include <QtGui/QFont>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/canvas/Color.h"
#include "platform/canvas/Geometry.h"

namespace zelvix::platform {

inline constexpr int kScreenDpi = 96;

// Style bits, in the order the settings files store them.
inline constexpr uint8_t kFontBold = 1;
inline constexpr uint8_t kFontItalic = 2;
inline constexpr uint8_t kFontUnderline = 4;
inline constexpr uint8_t kFontStrikeOut = 8;

struct Font {
  std::string name = "Arial";  // Windows-1252
  // Below 0: the character height (em) in pixels; above 0: the cell height
  // (ascent + descent); 0: the default height.
  int height = -MulDiv(8, kScreenDpi, 72);
  uint8_t style = 0;
  Color color = 0;
  // Text smoothing of this font alone: unset follows the process setting
  // FontSmoothing(). A painter that wants its own smoothing sets it here, so
  // nothing outside its texts changes and nothing is left to put back.
  std::optional<bool> smoothing;

  int Size() const { return -MulDiv(height, 72, kScreenDpi); }  // points
  void SetSize(int points) { height = -MulDiv(points, kScreenDpi, 72); }
  bool operator==(const Font&) const = default;
};

// The installed family that stands in for a family name: the metric-compatible
// Liberation fonts for Arial, Times New Roman and Courier New (case ignored);
// any other name is used as it is.
std::string ResolveFontFamily(std::string_view name);

// The Qt font for a font record (pixel sizes only, so no device resolution
// enters), smoothed as SmoothsText says.
QFont ToQFont(const Font& font);

// Process-wide text smoothing, standing in for the system setting: on at
// start. Fonts without a smoothing of their own follow it.
bool FontSmoothing();
void SetFontSmoothing(bool on);
// Whether texts in font are smoothed: its own setting, else the process's.
bool SmoothsText(const Font& font);

}  // namespace zelvix::platform
