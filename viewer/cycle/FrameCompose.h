// The page area of a frame: the scroll state walks the current grid's pages
// and, past its end, the next grid's; every visible item's bitmap rows are
// copied into the frame. A frame costs the same whatever the length of the
// guide: only the items within the window are looked at.
#pragma once

#include <QtGui/QImage>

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
  // the item's height and keeps its value for an index outside the list.
  virtual const QImage* ItemBitmap(int index, bool next, int& height) = 0;
  // The frame has run past the end of the grid on screen: the next grid is
  // wanted now, if it is not built yet.
  virtual void NeedNextGrid() = 0;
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

// Copies source's rows from sourceTop down to its bottom into frame at
// (left, top), cut to the frame.
void CopyBitmapRows(QImage& frame, int left, int top, const QImage& source, int sourceTop);

}  // namespace zelvix::viewer
