// Where the viewer's window goes: the display rectangle from the switch RECT,
// else from [Display] Area and Rect, over a screen of a given size.
#pragma once

#include <QtCore/QRect>

#include <functional>
#include <string>

#include <string>
#include <string_view>

namespace zelvix::viewer {

struct TRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool operator==(const TRect&) const = default;
};

// [Display] Area values.
inline constexpr int kAreaBottomHalf = 0;
inline constexpr int kAreaTopHalf = 1;
inline constexpr int kAreaLeftHalf = 2;
inline constexpr int kAreaRightHalf = 3;
inline constexpr int kAreaWholeScreen = 4;
inline constexpr int kAreaCustom = 5;

// Up to four comma-separated integers into left, top, right and bottom in
// that order; a missing or non-numeric part keeps the edge's current value.
void ParseRectText(TRect& Rect, std::string_view Text);

// The display rectangle on a screenWidth x screenHeight screen: rectSwitch
// when it is not empty (over the bottom half), else by area, with customRect
// (the [Display] Rect text) for the custom area over the whole screen. Halves
// round toward zero.
TRect DisplayRectangle(int screenWidth, int screenHeight, std::string_view rectSwitch, int area,
                       std::string_view customRect);

// The largest window side the system accepts.
inline constexpr int kMaxWindowSide = 32767;
inline constexpr int kMinWindowPosition = -32768;

// The window for the display rectangle: at least 1 x 1 (a reversed rectangle
// gives one pixel), at most as large as all screens together (screens is
// their bounding rectangle). Each of these, and a rectangle that lies off
// every screen, is told to note with the rectangle and what was taken.
QRect WindowForArea(const TRect& area, const QRect& screens,
                    const std::function<void(const std::string&)>& note);

}  // namespace zelvix::viewer
