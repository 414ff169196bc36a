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
  // What was changed, said in one line for the one value.
  std::string changes;
  const auto noted = [&](const std::string& change) {
    changes += (changes.empty() ? "" : "; ") + change;
  };
  // A reversed rectangle still gives a window the system accepts.
  const int64_t width = std::max<int64_t>(int64_t(area.right) - area.left, 1);
  const int64_t height = std::max<int64_t>(int64_t(area.bottom) - area.top, 1);
  if (width == 1 && int64_t(area.right) - area.left < 1)
    noted("has no width: the window is 1 pixel wide");
  if (height == 1 && int64_t(area.bottom) - area.top < 1)
    noted("has no height: the window is 1 pixel high");
  // No window larger than all screens together: every pixel of it is painted
  // and kept for every frame.
  const int64_t maxWidth = std::min<int64_t>(std::max(screens.width(), 1), kMaxWindowSide);
  const int64_t maxHeight = std::min<int64_t>(std::max(screens.height(), 1), kMaxWindowSide);
  // A rectangle over the whole of the screens in a direction becomes the
  // screens there.
  int areaLeft = area.left, areaTop = area.top;
  if (width > maxWidth && area.left <= screens.left() && area.right >= screens.right())
    areaLeft = screens.left();
  if (height > maxHeight && area.top <= screens.top() && area.bottom >= screens.bottom())
    areaTop = screens.top();
  // X11 places windows at 16-bit coordinates: beyond them a window wraps
  // around to the other side.
  const int left = std::clamp(areaLeft, kMinWindowPosition, kMaxWindowSide);
  const int top = std::clamp(areaTop, kMinWindowPosition, kMaxWindowSide);
  if (left != areaLeft || top != areaTop)
    noted("lies beyond the screen coordinates: placed at " + std::to_string(left) + "," +
          std::to_string(top));
  QRect window(left, top, int(std::min(width, maxWidth)), int(std::min(height, maxHeight)));
  if (width > maxWidth || height > maxHeight)
    noted("is larger than the screens: taken as " + std::to_string(window.width()) + "x" +
          std::to_string(window.height()));
  if (!window.intersects(screens)) noted("lies off every screen");
  if (!changes.empty())
    note("Display rectangle " + std::to_string(area.left) + "," + std::to_string(area.top) + "," +
         std::to_string(area.right) + "," + std::to_string(area.bottom) + " " + changes);
  return window;
}

}  // namespace zelvix::viewer
