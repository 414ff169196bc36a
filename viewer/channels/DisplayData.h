// A pair of bitmaps with a colour set: the front one belongs to the grid on
// screen (or is the back buffer, for the screen), the back one is prepared for
// the next grid.
#pragma once

#include <QtGui/QImage>

#include <utility>

#include "cellpaint/ColorData.h"

namespace zelvix::viewer {

class TDisplayData {
 public:
  virtual ~TDisplayData() = default;

  void SwapBitmaps() { std::swap(front, back); }

  QImage front;
  QImage back;
  cellpaint::TColorData colors;
};

}  // namespace zelvix::viewer
