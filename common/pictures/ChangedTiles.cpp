#include "common/pictures/ChangedTiles.h"

#include <algorithm>
#include <cstring>

namespace zelvix::common {

void TChangedTiles::Reset(int width, int height) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  columns_ = (width_ + kTileSide - 1) / kTileSide;
  rows_ = (height_ + kTileSide - 1) / kTileSide;
  tiles_.assign(size_t(columns_) * size_t(rows_), 0);
  rowChanged_.assign(size_t(rows_), 0);
  all_ = false;
  any_ = false;
}

void TChangedTiles::Add(const QRect& area) {
  if (all_) return;
  const QRect on = area & QRect(0, 0, width_, height_);
  if (on.isEmpty()) return;
  const int first = on.left() / kTileSide;
  const int last = on.right() / kTileSide;
  for (int row = on.top() / kTileSide; row <= on.bottom() / kTileSide; ++row) {
    rowChanged_[size_t(row)] = 1;
    std::memset(&tiles_[size_t(row) * size_t(columns_) + size_t(first)], 1,
                size_t(last - first + 1));
  }
  any_ = true;
}

void TChangedTiles::Add(const TChangedTiles& other) {
  if (other.all_) SetAll();
  if (all_ || !other.any_ || other.tiles_.size() != tiles_.size()) {
    // Another picture's tiles cannot be told apart here: all of this one.
    if (!all_ && other.any_) SetAll();
    return;
  }
  for (int row = 0; row < rows_; ++row) {
    if (!other.rowChanged_[size_t(row)]) continue;
    rowChanged_[size_t(row)] = 1;
    const size_t start = size_t(row) * size_t(columns_);
    for (size_t at = start; at < start + size_t(columns_); ++at)
      tiles_[at] |= other.tiles_[at];
  }
  any_ = true;
}

void TChangedTiles::Clear() {
  all_ = false;
  if (!any_) return;
  for (int row = 0; row < rows_; ++row) {
    if (!rowChanged_[size_t(row)]) continue;
    rowChanged_[size_t(row)] = 0;
    std::memset(&tiles_[size_t(row) * size_t(columns_)], 0, size_t(columns_));
  }
  any_ = false;
}

}  // namespace zelvix::common
