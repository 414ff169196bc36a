// The display component's one-letter state marker, shown in a corner while
// the diagnostic log is on.
#pragma once

#include <string>
#include <string_view>

#include "platform/canvas/Canvas.h"

namespace zelvix::viewer {

class TDebugMarker {
 public:
  // Keeps Letter as the current marker when the log is on; true when the
  // marker is to be shown (the caller repaints), false when the log is off
  // and nothing changed.
  bool DrawDebugMarker(std::string_view Letter, bool logOn);
  // Paints the marker, black on opaque white, in a cell the size of "W" in
  // the default font at the bottom-right corner of client. Nothing without a
  // marker.
  void Paint(platform::Canvas& canvas, const platform::Rect& client) const;

  const std::string& Marker() const { return marker_; }

 private:
  std::string marker_;
};

}  // namespace zelvix::viewer
