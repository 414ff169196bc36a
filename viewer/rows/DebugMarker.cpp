/*
 * Stores a marker letter while the log is on and paints it in the client's bottom-right corner;
 * DrawDebugMarker only records the letter, so a true return must be followed by a repaint that
 * calls Paint.
 */
#include "viewer/rows/DebugMarker.h"

namespace zelvix::viewer {

using namespace platform;

namespace {

constexpr Color kMarkerText = Rgb(0, 0, 0);
constexpr Color kMarkerBackground = Rgb(255, 255, 255);
constexpr std::string_view kMarkerCellSample = "W";

}  // namespace

bool TDebugMarker::DrawDebugMarker(std::string_view Letter, bool logOn) {
  if (!logOn) return false;
  marker_ = Letter;
  return true;
}

void TDebugMarker::Paint(Canvas& canvas, const platform::Rect& client) const {
  if (marker_.empty()) return;
  // The default font is restored first, so the cell's size does not depend on the canvas's
  // previous font.
  canvas.font() = Font{};
  canvas.font().color = kMarkerText;
  canvas.brush().SetColor(kMarkerBackground);
  const int width = canvas.TextWidth(kMarkerCellSample);
  const int height = canvas.TextHeight(kMarkerCellSample);
  // The cell is anchored to the bottom-right corner: with client.right 800 and a width of 12, it
  // spans x 788 to 800.
  platform::Rect cell{client.right - width, client.bottom - height, client.right, client.bottom};
  canvas.FillRect(cell);
  canvas.DrawText(marker_, cell, DT_SINGLELINE | DT_NOPREFIX);
}

}  // namespace zelvix::viewer
