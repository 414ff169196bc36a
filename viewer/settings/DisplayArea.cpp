#include "viewer/settings/DisplayArea.h"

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

}  // namespace zelvix::viewer
