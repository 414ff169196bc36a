/*
 * Tracks which 16-pixel tiles of a picture changed, with one byte per tile plus one byte per row
 * of tiles. Add marks the tiles an area touches, or merges another tracker's marks into this one,
 * and Clear unmarks them again. The row bytes let Clear and the merge visit only rows that hold a
 * mark, so their cost follows the changes rather than the picture. all_ stands for the whole
 * picture without marking any tile, and any_ says some tile is marked.
 */
#include "common/pictures/ChangedTiles.h"

#include <algorithm>
#include <cstring>

namespace zelvix::common {

void TChangedTiles::Reset(int width, int height) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  // Rounds up, so a partial tile at the edge still counts: a width of 33 gives (33 + 15) / 16 = 3
  // columns. A negative size is clamped to 0, which gives no tiles.
  columns_ = (width_ + kTileSide - 1) / kTileSide;
  rows_ = (height_ + kTileSide - 1) / kTileSide;
  tiles_.assign(size_t(columns_) * size_t(rows_), 0);
  rowChanged_.assign(size_t(rows_), 0);
  all_ = false;
  any_ = false;
}

void TChangedTiles::Add(const QRect& area) {
  if (all_) return;
  // Clipping to the picture keeps the tile indexes inside the vectors. An area wholly off the
  // picture returns here without setting any_.
  const QRect on = area & QRect(0, 0, width_, height_);
  if (on.isEmpty()) return;
  const int first = on.left() / kTileSide;
  // QRect right() is the last pixel inside, so x from 10 to 20 (width 11) gives tiles 0 to 1.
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
  // Trackers of different sizes cannot be merged tile by tile, so any change in other marks the
  // whole picture.
  if (all_ || !other.any_ || other.tiles_.size() != tiles_.size()) {
    // Another picture's tiles cannot be told apart here: all of this one.
    if (!all_ && other.any_) SetAll();
    return;
  }
  other.ForEachChangedRow([&](int row) {
    rowChanged_[size_t(row)] = 1;
    const size_t start = size_t(row) * size_t(columns_);
    const uint8_t* from = &other.tiles_[start];
    const uint8_t* end = from + columns_;
    // Copies each run of marked tiles with one memset, and finds each run's ends with memchr.
    for (const uint8_t* at = Find(from, end, 1); at < end;) {
      const uint8_t* stop = Find(at, end, 0);
      std::memset(&tiles_[start + size_t(at - from)], 1, size_t(stop - at));
      at = Find(stop, end, 1);
    }
  });
  any_ = true;
}

void TChangedTiles::Clear() {
  all_ = false;
  // With nothing marked the tiles are already zero. SetAll never marks tiles, so resetting all_ is
  // enough.
  if (!any_) return;
  ForEachChangedRow([&](int row) {
    rowChanged_[size_t(row)] = 0;
    std::memset(&tiles_[size_t(row) * size_t(columns_)], 0, size_t(columns_));
  });
  any_ = false;
}

}  // namespace zelvix::common
