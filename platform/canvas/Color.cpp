#include "platform/canvas/Color.h"

#include <array>

namespace zelvix::platform {

namespace {

constexpr std::array<Color, 31> kSystemScheme = {
    Rgb(200, 200, 200),  // scroll bar
    Rgb(0, 0, 0),        // desktop
    Rgb(153, 180, 209),  // active caption
    Rgb(191, 205, 219),  // inactive caption
    Rgb(240, 240, 240),  // menu
    Rgb(255, 255, 255),  // window
    Rgb(100, 100, 100),  // window frame
    Rgb(0, 0, 0),        // menu text
    Rgb(0, 0, 0),        // window text
    Rgb(0, 0, 0),        // caption text
    Rgb(180, 180, 180),  // active border
    Rgb(244, 247, 252),  // inactive border
    Rgb(171, 171, 171),  // application workspace
    Rgb(0, 120, 215),    // highlight
    Rgb(255, 255, 255),  // highlight text
    Rgb(240, 240, 240),  // button face
    Rgb(160, 160, 160),  // button shadow
    Rgb(109, 109, 109),  // grey text
    Rgb(0, 0, 0),        // button text
    Rgb(0, 0, 0),        // inactive caption text
    Rgb(255, 255, 255),  // button highlight
    Rgb(105, 105, 105),  // 3-D dark shadow
    Rgb(227, 227, 227),  // 3-D light
    Rgb(0, 0, 0),        // tooltip text
    Rgb(255, 255, 225),  // tooltip background
    Rgb(0, 0, 0),        // (no entry)
    Rgb(0, 102, 204),    // hot-tracked item
    Rgb(185, 209, 234),  // gradient active caption
    Rgb(215, 228, 242),  // gradient inactive caption
    Rgb(51, 153, 255),   // menu highlight
    Rgb(240, 240, 240),  // menu bar
};

}  // namespace

Color GetSysColor(int index) {
  if (index < 0 || index >= int(kSystemScheme.size())) return 0;
  return kSystemScheme[size_t(index)];
}

Color ColorToRgb(Color color) {
  if (IsSysColor(color)) return GetSysColor(color & 0xFF);
  return color & 0xFFFFFF;
}

QRgb ToQRgb(Color color) {
  Color plain = ColorToRgb(color);
  return qRgb(GetRValue(plain), GetGValue(plain), GetBValue(plain));
}

Color FromQRgb(QRgb rgb) {
  return Rgb(qRed(rgb), qGreen(rgb), qBlue(rgb));
}

}  // namespace zelvix::platform
