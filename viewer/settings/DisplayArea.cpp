#include "viewer/settings/DisplayArea.h"

#include <algorithm>
#include <cstdint>

#include "common/utils/TextUtils.h"

namespace zelvix::viewer {

void ParseRectText(TRect& Rect, std::string_view Text) {
  std::string_view rest = Text;
  Rect.left = common::NextIntToken(rest, Rect.left);
  Rect.top = common::NextIntToken(rest, Rect.top);
  Rect.right = common::NextIntToken(rest, Rect.right);
  Rect.bottom = common::NextIntToken(rest, Rect.bottom);
}

TRect DisplayRectangle(int screenWidth, int screenHeight, std::string_view rectSwitch, int area,
                       std::string_view customRect) {
  const int w = screenWidth;
  const int h = screenHeight;
  TRect rect{0, h / 2, w, h};
  if (!rectSwitch.empty()) {
    ParseRectText(rect, rectSwitch);
    return rect;
  }
  switch (area) {
    case kAreaTopHalf:
      return {0, 0, w, h / 2};
    case kAreaLeftHalf:
      return {0, 0, w / 2, h};
    case kAreaRightHalf:
      return {w / 2, 0, w, h};
    case kAreaWholeScreen:
      return {0, 0, w, h};
    case kAreaCustom:
      rect = {0, 0, w, h};
      ParseRectText(rect, customRect);
      return rect;
    default:
      return rect;
  }
}

QRect WindowForArea(const TRect& area, const QRect& screens,
                    const std::function<void(const std::string&)>& note) {
  const auto text = [](const TRect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
           "," + std::to_string(r.bottom);
  };
  // A reversed rectangle still gives a window the system accepts.
  const int64_t width = std::max<int64_t>(int64_t(area.right) - area.left, 1);
  const int64_t height = std::max<int64_t>(int64_t(area.bottom) - area.top, 1);
  if (width == 1 && int64_t(area.right) - area.left < 1)
    note("Display rectangle " + text(area) + " has no width: the window is 1 pixel wide");
  if (height == 1 && int64_t(area.bottom) - area.top < 1)
    note("Display rectangle " + text(area) + " has no height: the window is 1 pixel high");
  // No window larger than all screens together: every pixel of it is painted
  // and kept for every frame.
  const int64_t maxWidth = std::min<int64_t>(std::max(screens.width(), 1), kMaxWindowSide);
  const int64_t maxHeight = std::min<int64_t>(std::max(screens.height(), 1), kMaxWindowSide);
  // X11 places windows at 16-bit coordinates: beyond them a window wraps
  // around to the other side.
  const int left = std::clamp(area.left, kMinWindowPosition, kMaxWindowSide);
  const int top = std::clamp(area.top, kMinWindowPosition, kMaxWindowSide);
  if (left != area.left || top != area.top)
    note("Display rectangle " + text(area) + " lies beyond the screen coordinates: placed at " +
         std::to_string(left) + "," + std::to_string(top));
  QRect window(left, top, int(std::min(width, maxWidth)), int(std::min(height, maxHeight)));
  if (width > maxWidth || height > maxHeight)
    note("Display rectangle " + text(area) + " is larger than the screens: taken as " +
         std::to_string(window.width()) + "x" + std::to_string(window.height()));
  if (!window.intersects(screens))
    note("Display rectangle " + text(area) + " lies off every screen");
  return window;
}

}  // namespace zelvix::viewer
