// The page area of a frame: the scroll state walks the current grid's pages
// and, past its end, the next grid's; every visible item's bitmap rows are
// copied into the frame. A frame costs the same whatever the length of the
// guide: only the items within the window are looked at.
#pragma once

#include <QtGui/QImage>
#include <climits>
#include <cstdint>
#include <optional>

class QPainter;
class QRect;

#include "viewer/cycle/GridData.h"
#include "viewer/cycle/GridDisplay.h"

namespace zelvix::viewer {

// What a frame is drawn from. The display component answers with its grids
// and row, time-bar and message bitmaps; tests give synthetic ones.
class TFrameSource {
 public:
  virtual ~TFrameSource() = default;
  // The grid on screen, or the one being prepared.
  virtual TGridData& Grid(bool next) = 0;
  // The bitmap of the item at index of that grid, or none; height receives
  // the item's height and keeps its value for an index outside the list. A
  // row still painted meanwhile may be waited for a little (the display
  // bounds that wait by the tick's time for rows).
  virtual const QImage* ItemBitmap(int index, bool next, int& height) = 0;
  // The frame has run past the end of the grid on screen: the next grid is
  // wanted now, if it is not built yet.
  virtual void NeedNextGrid() = 0;
  // The frame has reached the items of a grid that are not paged yet (rows
  // not painted yet): pages further if it can, waiting a little; true when
  // it paged something.
  virtual bool PageFurther(bool /*next*/) { return false; }
  virtual bool IsStopping() const { return false; }
};

// The scroll state after the offset has grown: when the page on top has
// left the page area, the next page comes up (the pixels beyond it kept),
// or the cycle is over.
enum class TPageStep { Same, NewPage, CycleEnd };
// The height of the page on top: its content, or the page area when the
// page index is outside the grid's table.
int CurrentPageHeight(const TGridDisplay& state, const TGridData& grid, int pageArea);
TPageStep AdvancePage(TGridDisplay& state, const TGridData& grid, int pageArea, uint32_t now);

// At the end of a cycle grid, the grid on screen, is built again when it is
// itself marked new or when no next grid was built in its cycle; otherwise
// the next grid takes its place.
bool RecreateAtCycleEnd(const TGridData& grid);

// Sets the cursor's grid and the bounds of page within it: its first and last
// item; no item (kNoEntry) for a page outside the grid's table.
void GetPageBounds(TGridDisplay& cursor, TFrameSource& source, int page);

// Draws the page area of frame from y down, as the scroll state stands.
// Whatever no bitmap covers gets the background colour; a frame thus writes
// each pixel about once. With labels (the diagnostic log on) every item shows
// its entry number at its top right, and an item without a bitmap its place,
// page and entry, white on black.
void DrawPageArea(QImage& frame, int y, TGridDisplay& state, TFrameSource& source, uint32_t now,
                  QRgb background, bool labels = false);

// Copies source's rows from sourceTop down to its bottom (or to sourceEnd)
// into frame at (left, top), cut to the frame.
void CopyBitmapRows(QImage& frame, int left, int top, const QImage& source, int sourceTop,
                    int sourceEnd = INT_MAX);

// What a frame's page area showed.
struct TPageAreaShown {
  uint64_t sources = 0;  // the count of changes to what it is drawn from
  const TGridData* grid = nullptr;
  int page = 0;
  int offset = 0;
  uint8_t newGrid = 0;
  QRgb background = 0;
};

// Whether the page area of a frame only scrolls from the frame before
// (before, whose ring began at ringTop): the same sources, grid, page and
// background, the page area starting at the same row (areaTop), and the
// offset moved down by fewer pixels than the area's height. A frame that
// only scrolls takes the rows that come in at the bottom; any other frame is
// composed whole.
bool PageAreaOnlyScrolls(const std::optional<TPageAreaShown>& before, const TPageAreaShown& now,
                         int ringTop, int areaTop, int areaHeight);

// A frame whose page area scrolls in place: the rows below its top lie in a
// ring, so that a scroll moves where the first of them lies instead of their
// pixels, and a tick writes only the rows that come in at the bottom. The rows
// above the top (the header) stay where they are.
class TRollingFrame {
 public:
  // The storage: rows in frame order after SetInOrder, until a Scroll.
  QImage& Image() { return image_; }
  const QImage& Image() const { return image_; }
  // The storage becomes size, black, its rows in order.
  void Reset(const QSize& size);
  // A whole frame is composed into Image(): its rows are in order, and the
  // ring begins at top.
  void SetInOrder(int top);
  int Top() const { return top_; }
  // Moves the rows below the top up by band's height, which must be less
  // than theirs, and puts band's rows in as the frame's last rows.
  void Scroll(const QImage& band);
  // The storage row of a frame row.
  int StorageRow(int row) const;
  // The frame with its rows in order: the storage itself when they are.
  const QImage& InOrder() const;
  // Draws the frame's pixels of target, a rectangle of the frame, at the
  // same place through painter.
  void Draw(QPainter& painter, const QRect& target) const;

 private:
  QImage image_;
  int top_ = 0;
  int shift_ = 0;  // storage rows the ring has turned by
  mutable QImage ordered_;
  mutable bool orderedValid_ = false;
};

}  // namespace zelvix::viewer
