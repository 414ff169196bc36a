// Which parts of a picture changed since it was last brought up to date, kept
// as square tiles rather than one bounding rectangle: two small changes at
// opposite corners of a large picture cost two tiles, not the picture. The
// cost of adding an area and of visiting what changed follows the tiles it
// touches (and the picture's rows of tiles), never the picture's pixels.
#pragma once

#include <QRect>

#include <cstdint>
#include <cstring>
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
    ForEachChangedRow([&](int row) {
      const uint8_t* tiles = &tiles_[size_t(row) * size_t(columns_)];
      const uint8_t* end = tiles + columns_;
      for (const uint8_t* at = tiles; at < end;) {
        const uint8_t* first = Find(at, end, 1);
        if (first == end) break;
        at = Find(first, end, 0);
        visit(QRect(int(first - tiles) * kTileSide, row * kTileSide, int(at - first) * kTileSide,
                    kTileSide) &
              picture);
      }
    });
  }

 private:
  // A picture of the largest size has thousands of tiles in a row or rows
  // of tiles: what changed is found at the speed of a memory search, not a
  // tile at a time, so that a small change to a large picture stays cheap.
  static const uint8_t* Find(const uint8_t* from, const uint8_t* end, uint8_t value) {
    const void* found = std::memchr(from, value, size_t(end - from));
    return found ? static_cast<const uint8_t*>(found) : end;
  }
  template <class Visit>
  void ForEachChangedRow(Visit&& visit) const {
    const uint8_t* rows = rowChanged_.data();
    const uint8_t* end = rows + rows_;
    for (const uint8_t* at = Find(rows, end, 1); at < end; at = Find(at + 1, end, 1))
      visit(int(at - rows));
  }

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
