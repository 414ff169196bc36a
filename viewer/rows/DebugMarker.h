// Two small hooks of the display component that the frame code uses: the
// one-letter state marker shown in a corner while the diagnostic log is on,
// and the test for a display that is going away.
#pragma once

#include <atomic>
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

// Whether the display is going away: the component is being destroyed, or
// the application is closing down. Read between frames by the scroll code.
class TStopState {
 public:
  void SetDestroying() { destroying_ = true; }
  bool IsStopping() const;
  // The program is asked to end (from any thread): every display stops its
  // work at the next test, so that the GUI thread soon serves the request.
  static void RequestStop();
  static void ClearStopRequest();

 private:
  std::atomic<bool> destroying_{false};
};

}  // namespace zelvix::viewer
