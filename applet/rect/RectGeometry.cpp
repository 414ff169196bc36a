/*
 * Computes the rectangle editor's geometry on plain ints: handle points and boxes, hit-testing on
 * a press, and drags that either move sides directly or keep the aspect taken at construction.
 * Sums and differences are widened to int64_t and clamped back, so extreme coordinates saturate
 * instead of overflowing. After every drag step PutInOrder swaps inverted sides and renumbers the
 * dragged handle, so a drag past the opposite side carries on smoothly. Press must come before
 * Move, which does nothing until a handle is picked; Release ends the drag.
 */
#include "applet/rect/RectGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace zelvix::applet {
namespace {

// Nearest integer, halves to the even neighbour, clamped to the int range:
// a huge ratio must not turn into an undefined conversion.
int RoundEven(double value) {
  if (std::isnan(value)) return 0;
  // Under the default rounding mode nearbyint rounds halves to even: 2.5 gives 2, 3.5 gives 4.
  const double rounded = std::nearbyint(value);
  if (rounded >= static_cast<double>(std::numeric_limits<int>::max())) {
    return std::numeric_limits<int>::max();
  }
  if (rounded <= static_cast<double>(std::numeric_limits<int>::min())) {
    return std::numeric_limits<int>::min();
  }
  return static_cast<int>(rounded);
}

int Clamp(int64_t value) {
  return static_cast<int>(
      std::clamp<int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

int Mid(int a, int b) {
  // The 64-bit sum keeps Mid(INT_MAX, INT_MAX) from overflowing; the division truncates toward
  // zero, so Mid(-3, 0) is -1.
  return Clamp((int64_t{a} + b) / 2);
}

}  // namespace

double AspectOf(const common::RectValue& rect) {
  const int64_t width = int64_t{rect.right} - rect.left;
  const int64_t height = int64_t{rect.bottom} - rect.top;
  return width > 0 && height > 0 ? static_cast<double>(width) / static_cast<double>(height) : 1.0;
}

TRectGeometry::TRectGeometry(const common::RectValue& rect)
    : rect_(rect), aspect_(AspectOf(rect)) {}

std::array<int, 2> TRectGeometry::HandlePoint(int handle) const {
  const int xs[] = {rect_.left, Mid(rect_.left, rect_.right), rect_.right};
  const int ys[] = {rect_.top, Mid(rect_.top, rect_.bottom), rect_.bottom};
  // Handle h takes column (h-1)%3 and row (h-1)/3: handle 6 is column 2, row 1, the right side's
  // midpoint. Handle must be 1..9.
  return {xs[(handle - 1) % 3], ys[(handle - 1) / 3]};
}

common::RectValue TRectGeometry::HandleBox(int handle) const {
  const auto [x, y] = HandlePoint(handle);
  const int column = (handle - 1) % 3;
  const int row = (handle - 1) / 3;
  // Boxes sit inside the rectangle at its corners: left column starts at x, middle is centred on
  // x, right ends at x. For right = 100, handle 3's box spans 92..100.
  const int left = column == 0 ? x : column == 1 ? Clamp(int64_t{x} - 4) : Clamp(int64_t{x} - 8);
  const int top = row == 0 ? y : row == 1 ? Clamp(int64_t{y} - 4) : Clamp(int64_t{y} - 8);
  return {left, top, Clamp(int64_t{left} + kHandleSize), Clamp(int64_t{top} + kHandleSize)};
}

int TRectGeometry::Press(int x, int y) {
  dragged_ = 0;
  // No break: when boxes overlap on a small rectangle, the highest-numbered handle wins.
  for (int handle = 1; handle <= kHandleCount; ++handle) {
    const common::RectValue box = HandleBox(handle);
    if (x >= box.left && x < box.right && y >= box.top && y < box.bottom) dragged_ = handle;
  }
  if (dragged_ != 0) {
    // The press-time point is kept for the edge handles' kept-aspect drags, which centre the new
    // side on it.
    const auto [ax, ay] = HandlePoint(dragged_);
    anchorX_ = ax;
    anchorY_ = ay;
  }
  return dragged_;
}

void TRectGeometry::Move(int x, int y, bool keepAspect) {
  if (dragged_ == 0) return;
  const double a = aspect_;
  common::RectValue& r = rect_;
  const int64_t w = int64_t{r.right} - r.left;
  const int64_t h = int64_t{r.bottom} - r.top;
  if (dragged_ == 5) {
    // The centre handle moves the whole rectangle unchanged in size, centred on the cursor; w / 2
    // truncates.
    r.left = Clamp(int64_t{x} - w / 2);
    r.right = Clamp(int64_t{r.left} + w);
    r.top = Clamp(int64_t{y} - h / 2);
    r.bottom = Clamp(int64_t{r.top} + h);
  } else if (!keepAspect) {
    const int column = (dragged_ - 1) % 3;
    const int row = (dragged_ - 1) / 3;
    if (column == 0) r.left = x;
    if (column == 2) r.right = x;
    if (row == 0) r.top = y;
    if (row == 2) r.bottom = y;
  } else {
    const double X = x;
    const double Y = y;
    switch (dragged_) {
      case 1:
        // The side farther from the fixed opposite corner (right, bottom) wins, and the other
        // coordinate follows from the aspect. With a = 2, right = 100, bottom = 50 and the cursor
        // at (0, 40): 100 > 10 * 2, so y = 50 - 50 = 0, a 100 x 50 rectangle.
        if (r.right - X > (r.bottom - Y) * a) {
          y = Clamp(int64_t{r.bottom} - RoundEven((r.right - X) / a));
        } else {
          x = Clamp(int64_t{r.right} - RoundEven((r.bottom - Y) * a));
        }
        r.left = x;
        r.top = y;
        break;
      case 3:
        // Same rule with the fixed corner at (left, bottom); cases 7 and 9 fix (right, top) and
        // (left, top).
        if ((r.bottom - Y) * a < X - r.left) {
          y = Clamp(int64_t{r.bottom} - RoundEven((X - r.left) / a));
        } else {
          x = Clamp(int64_t{r.left} + RoundEven((r.bottom - Y) * a));
        }
        r.right = x;
        r.top = y;
        break;
      case 7:
        if (r.right - X > a * (Y - r.top)) {
          y = Clamp(int64_t{r.top} + RoundEven((r.right - X) / a));
        } else {
          x = Clamp(int64_t{r.right} - RoundEven(a * (Y - r.top)));
        }
        r.left = x;
        r.bottom = y;
        break;
      case 9:
        if (X - r.left > a * (Y - r.top)) {
          y = Clamp(int64_t{r.top} + RoundEven((X - r.left) / a));
        } else {
          x = Clamp(int64_t{r.left} + RoundEven(a * (Y - r.top)));
        }
        r.right = x;
        r.bottom = y;
        break;
      case 2:
      case 8: {
        if (dragged_ == 2) r.top = y;
        if (dragged_ == 8) r.bottom = y;
        // The new height fixes the width, centred on the press-time x. With a = 2, top 0, bottom
        // 30 and anchorX_ 50: width 60, left 20, right 80.
        const int width = RoundEven((double(r.bottom) - r.top) * a);
        r.left = Clamp(int64_t{anchorX_} - width / 2);
        r.right = Clamp(int64_t{r.left} + width);
        break;
      }
      case 4:
      case 6: {
        if (dragged_ == 4) r.left = x;
        if (dragged_ == 6) r.right = x;
        // The new width fixes the height, centred on the press-time y.
        const int height = RoundEven((double(r.right) - r.left) / a);
        r.top = Clamp(int64_t{anchorY_} - height / 2);
        r.bottom = Clamp(int64_t{r.top} + height);
        break;
      }
    }
  }
  PutInOrder();
}

void TRectGeometry::PutInOrder() {
  bool swappedX = false;
  if (rect_.right < rect_.left) {
    std::swap(rect_.left, rect_.right);
    swappedX = true;
    // Swapping left and right exchanges columns: 1 and 3, 4 and 6, 7 and 9; 0 stays 0. Dragging
    // handle 3 past the left side makes it handle 1.
    static constexpr int kMirrorX[] = {0, 3, 2, 1, 6, 5, 4, 9, 8, 7};
    dragged_ = kMirrorX[dragged_];
  }
  // With the sides swapped and a zero height, the handle is still mirrored to the opposite row,
  // though the swap leaves the rectangle as it was.
  if (rect_.bottom < rect_.top || (swappedX && rect_.bottom == rect_.top)) {
    std::swap(rect_.top, rect_.bottom);
    static constexpr int kMirrorY[] = {0, 7, 8, 9, 4, 5, 6, 1, 2, 3};
    dragged_ = kMirrorY[dragged_];
  }
}

void TRectGeometry::Reset(int tileWidth, int tileHeight) {
  // aspect_ is not recomputed, so later kept-aspect drags keep the original ratio.
  rect_ = {0, 0, tileWidth, tileHeight};
}

std::string DimensionText(const common::RectValue& rect) {
  const int left = std::min(rect.left, rect.right);
  const int right = std::max(rect.left, rect.right);
  const int top = std::min(rect.top, rect.bottom);
  const int bottom = std::max(rect.top, rect.bottom);
  char text[128];
  // Width and height are printed as 64-bit values, so a span from INT_MIN to INT_MAX prints
  // 4294967295; 128 bytes hold the longest result.
  std::snprintf(text, sizeof text, "%d,%d -> %d,%d (w=%lld, h=%lld)", left, top, right, bottom,
                static_cast<long long>(int64_t{right} - left),
                static_cast<long long>(int64_t{bottom} - top));
  return text;
}

}  // namespace zelvix::applet
