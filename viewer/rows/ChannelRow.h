// One row of the guide: the channel cell (logo, channel number, display name)
// and the channel's programs laid out along the grid's time window, painted
// into the channel's own bitmaps when a cycle is built, so that scrolling only
// copies pixels.
#pragma once

#include <QtGui/QImage>

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/canvas/Canvas.h"
#include "viewer/channels/ChannelData.h"
#include "viewer/channels/PaintSettings.h"
#include "viewer/cycle/GridData.h"

namespace zelvix::viewer {

// The drawing steps a row is made of. The real ones paint on the canvas; a
// test records them to see what a row shows.
class TRowDrawing {
 public:
  virtual ~TRowDrawing() = default;
  // DrawProgramCell.
  virtual void Cell(platform::Canvas& canvas, platform::Rect& rect, std::string_view text,
                    uint32_t format, const cellpaint::TColorData& colors, uint32_t flags,
                    const cellpaint::CellSettings& settings);
  virtual void Text(platform::Canvas& canvas, std::string_view text, platform::Rect& rect,
                    uint32_t format);
  // The picture stretched into dest, or with naturalSize copied 1:1 from its
  // top-left corner and cropped to dest.
  virtual void Picture(platform::Canvas& canvas, const platform::Rect& dest, const QImage& picture,
                       bool naturalSize);
};

// What painting a row needs besides the grid and the channel.
struct TRowContext {
  const TPaintSettings& settings;
  TRowDrawing& drawing;
  TPictureLoader loadPicture;  // channel logos
  // Brings the channel's listing up to date before its row is painted.
  std::function<void(TChannelData&)> loadListings;
};

// The x of a time in the grid: program left + Round((Time - window start) x
// 48 x block width), halves to even, kept within program left and width.
int TimeToX(const TGridData& Grid, TDateTime Time, int width);

// Paints the channel's row for the grid on screen (front bitmap) or for the
// next grid (back bitmap). A row already painted for the next grid's window
// start is copied instead. true when the row was copied or shows at least one
// program.
bool DrawChannelRow(const TGridData& Grid, TChannelData& Channel, bool ForNextGrid,
                    const TRowContext& context);

// Lays the channel's programs out in rect, shifted by shift minutes, and
// paints the cells laid out; with DT_CALCRECT in format it measures them
// instead and paints nothing. tallest (when given) receives the tallest
// program cell, at least the grid's row height. Returns the number of
// program cells placed.
int DrawProgramRow(platform::Canvas& canvas, const platform::Rect& rect, uint32_t format,
                   const TGridData& grid, const TChannelData& channel, int shift,
                   const TRowContext& context, int* tallest = nullptr);

}  // namespace zelvix::viewer
