// Colours as the settings files and the drawing code hold them: a 32-bit
// value laid out as 0x00BBGGRR (red in the low byte), or a system colour
// 0x800000nn that stands for entry nn of the fixed colour scheme below and is
// resolved only when something is drawn with it.
#pragma once

#include <QtGui/QRgb>

#include <cstdint>

namespace zelvix::platform {

using Color = int32_t;

inline constexpr Color Rgb(int red, int green, int blue) {
  return Color((red & 0xFF) | ((green & 0xFF) << 8) | ((blue & 0xFF) << 16));
}
inline constexpr int GetRValue(Color color) {
  return color & 0xFF;
}
inline constexpr int GetGValue(Color color) {
  return (color >> 8) & 0xFF;
}
inline constexpr int GetBValue(Color color) {
  return (color >> 16) & 0xFF;
}

// Indexes of the system colours; the names are the ones the drawing rules
// speak of.
enum SysColorIndex : int {
  COLOR_SCROLLBAR = 0,
  COLOR_BACKGROUND = 1,
  COLOR_ACTIVECAPTION = 2,
  COLOR_INACTIVECAPTION = 3,
  COLOR_MENU = 4,
  COLOR_WINDOW = 5,
  COLOR_WINDOWFRAME = 6,
  COLOR_MENUTEXT = 7,
  COLOR_WINDOWTEXT = 8,
  COLOR_CAPTIONTEXT = 9,
  COLOR_ACTIVEBORDER = 10,
  COLOR_INACTIVEBORDER = 11,
  COLOR_APPWORKSPACE = 12,
  COLOR_HIGHLIGHT = 13,
  COLOR_HIGHLIGHTTEXT = 14,
  COLOR_BTNFACE = 15,
  COLOR_BTNSHADOW = 16,
  COLOR_GRAYTEXT = 17,
  COLOR_BTNTEXT = 18,
  COLOR_INACTIVECAPTIONTEXT = 19,
  COLOR_BTNHIGHLIGHT = 20,
  COLOR_3DDKSHADOW = 21,
  COLOR_3DLIGHT = 22,
  COLOR_INFOTEXT = 23,
  COLOR_INFOBK = 24,
  COLOR_HOTLIGHT = 26,
  COLOR_GRADIENTACTIVECAPTION = 27,
  COLOR_GRADIENTINACTIVECAPTION = 28,
  COLOR_MENUHILIGHT = 29,
  COLOR_MENUBAR = 30,
};

inline constexpr uint32_t kSysColorFlag = 0x80000000u;

// The colour value that stands for system colour index.
inline constexpr Color SysColor(int index) {
  return Color(kSysColorFlag | uint32_t(index & 0xFF));
}
inline constexpr bool IsSysColor(Color color) {
  return (uint32_t(color) & kSysColorFlag) != 0;
}

// The plain colour of one entry of the fixed scheme (a light desktop scheme:
// button face 240,240,240, shadow 160,160,160, highlight white, text black);
// 0 for an index that names no entry.
Color GetSysColor(int index);

// A system colour resolved to its plain colour; any other value cut to its
// low 24 bits.
Color ColorToRgb(Color color);

QRgb ToQRgb(Color color);  // opaque
Color FromQRgb(QRgb rgb);  // alpha dropped

}  // namespace zelvix::platform
