// The geometry of the display-area rectangle editor: nine handles on a
// rectangle, picked by a press and dragged, optionally keeping the aspect
// ratio. Plain values only; the editor form paints and feeds the mouse.
#pragma once

#include <array>
#include <string>

#include "common/settings/SettingsFiles.h"

namespace zelvix::applet {

inline constexpr int kHandleCount = 9;
inline constexpr int kHandleSize = 8;

// Width / height of rect, or 1 unless both are above 0: a zero or negative
// side would divide by zero or flip every kept-aspect drag.
double AspectOf(const common::RectValue& rect);

// The editor's state: the rectangle, the kept aspect, the dragged handle
// (0 none, 1..9 row by row) and where it was when pressed.
class TRectGeometry {
 public:
  explicit TRectGeometry(const common::RectValue& rect);

  const common::RectValue& Rect() const { return rect_; }
  double Aspect() const { return aspect_; }
  int DraggedHandle() const { return dragged_; }
  // The handle point and its 8 x 8 box, 1..9.
  std::array<int, 2> HandlePoint(int handle) const;
  common::RectValue HandleBox(int handle) const;

  // Picks the highest-numbered handle whose box holds (x, y); 0 when none.
  int Press(int x, int y);
  // Moves the picked handle to (x, y); keepAspect with Shift held.
  void Move(int x, int y, bool keepAspect);
  void Release() { dragged_ = 0; }
  // Home: the whole tile; the aspect stays.
  void Reset(int tileWidth, int tileHeight);

 private:
  void PutInOrder();

  common::RectValue rect_;
  double aspect_;
  int dragged_ = 0;
  int anchorX_ = 0;
  int anchorY_ = 0;
};

// "%d,%d -> %d,%d (w=%d, h=%d)" of the rectangle put in order.
std::string DimensionText(const common::RectValue& rect);

}  // namespace zelvix::applet
