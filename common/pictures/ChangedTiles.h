// Which parts of a picture changed since it was last brought up to date, kept
// as square tiles rather than one bounding rectangle: two small changes at
// opposite corners of a large picture cost two tiles, not the picture. The
// cost of adding an area and of visiting what changed follows the tiles it
// touches (and the picture's rows of tiles), never the picture's pixels.
#pragma once

#include <QRect>

#include <cstdint>
#include <vector>

namespace zelvix::common {

class TChangedTiles {
 public:
  // Tiles of this many pixels square: a change of a few pixels costs a
  // couple of hundred, and a picture of the largest size the readers take
  // (16M pixels) keeps 64K of them, a byte each.
  static constexpr int kTileSide = 16;

  // A picture of width x height (top row 0) in which nothing changed.
  void Reset(int width, int height);
  // The tiles that area touches, as far as it lies on the picture.
  void Add(const QRect& area);
  // What other (of the same picture) holds.
  void Add(const TChangedTiles& other);
  // The whole picture, whatever Add says after.
  void SetAll() { all_ = true; }
  bool All() const { return all_; }
  bool Empty() const { return !all_ && !any_; }
  // Nothing changed.
  void Clear();

  // Calls visit(area) for each run of changed tiles along a row of tiles,
  // cut to the picture, top row first; the whole picture once when All().
  template <class Visit>
  void ForEachArea(Visit&& visit) const {
    if (all_) {
      if (width_ > 0 && height_ > 0) visit(QRect(0, 0, width_, height_));
      return;
    }
    if (!any_) return;
    const QRect picture(0, 0, width_, height_);
    for (int row = 0; row < rows_; ++row) {
      if (!rowChanged_[size_t(row)]) continue;
      const uint8_t* tiles = &tiles_[size_t(row) * size_t(columns_)];
      for (int column = 0; column < columns_;) {
        if (!tiles[column]) {
          ++column;
          continue;
        }
        const int first = column;
        while (column < columns_ && tiles[column])
          ++column;
        visit(QRect(first * kTileSide, row * kTileSide, (column - first) * kTileSide, kTileSide) &
              picture);
      }
    }
  }

 private:
  int width_ = 0;
  int height_ = 0;
  int columns_ = 0;
  int rows_ = 0;
  bool all_ = false;
  bool any_ = false;
  std::vector<uint8_t> tiles_;       // columns_ x rows_, 1 = changed
  std::vector<uint8_t> rowChanged_;  // per row of tiles: some tile of it changed
};

}  // namespace zelvix::common
