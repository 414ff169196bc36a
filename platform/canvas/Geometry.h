// Points and rectangles as the drawing code counts them: a rectangle holds the
// pixels from (left, top) up to but not including (right, bottom), so a cell
// from x = 10 to x = 20 is ten pixels wide and its neighbour starts at 20.
#pragma once

#include <algorithm>
#include <cstdint>

namespace zelvix::platform {

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool IsEmpty() const { return right <= left || bottom <= top; }
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  // Grows by dx on the left and right and by dy at the top and bottom; a
  // negative amount shrinks.
  void Inflate(int dx, int dy) {
    left -= dx;
    right += dx;
    top -= dy;
    bottom += dy;
  }
  void Offset(int dx, int dy) {
    left += dx;
    right += dx;
    top += dy;
    bottom += dy;
  }
  Rect Intersected(const Rect& other) const {
    return {std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
            std::min(bottom, other.bottom)};
  }
  bool operator==(const Rect&) const = default;
};

// number x numerator / denominator in 64 bits, rounded half away from zero,
// as the Windows arithmetic that font sizes and colour shades rely on; -1
// when the denominator is 0.
inline int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  int64_t product = int64_t{number} * numerator;
  bool negative = (product < 0) != (denominator < 0);
  uint64_t magnitude = product < 0 ? uint64_t(-product) : uint64_t(product);
  uint64_t divisor = denominator < 0 ? uint64_t(-int64_t{denominator}) : uint64_t(denominator);
  uint64_t quotient = (magnitude + divisor / 2) / divisor;
  if (quotient > uint64_t{INT32_MAX}) return -1;
  return negative ? -int(quotient) : int(quotient);
}

}  // namespace zelvix::platform
