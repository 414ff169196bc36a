// A pair of bitmaps with a colour set: the front one is on screen (or is the
// back buffer, for the screen), the back one is prepared for the next cycle.
#pragma once

#include <QImage>
#include <utility>

#include "viewer/settings/ColorData.h"

namespace zelvix::viewer {

class TDisplayData {
 public:
  void SwapBitmaps() { std::swap(front, back); }

  QImage front;
  QImage back;
  TColorData colors;
};

}  // namespace zelvix::viewer
