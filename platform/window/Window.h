// What a top-level window needs from the window system beyond what Qt offers:
// keeping the screen saver away while the window shows, and living inside a
// window of another program. Both exist on X11 only; elsewhere (Wayland, the
// offscreen platform of the tests) they are no-ops.
#pragma once

#include <cstdint>

class QWindow;

namespace zelvix::platform {

// True when Qt runs on X11.
bool IsX11();

// Suspends the X server's screen saver for the life of the object (the server
// lifts the suspension by itself when our connection ends, even after a crash).
class TScreenSaverInhibitor {
 public:
  TScreenSaverInhibitor();
  ~TScreenSaverInhibitor();
  TScreenSaverInhibitor(const TScreenSaverInhibitor&) = delete;
  TScreenSaverInhibitor& operator=(const TScreenSaverInhibitor&) = delete;

  bool Active() const { return display_ != nullptr; }

 private:
  void* display_ = nullptr;  // the X connection that holds the suspension
};

// Makes window a child of the other program's window parentId; 0 keeps it a
// top-level window. False when that is not possible here.
bool SetForeignParent(QWindow& window, uintptr_t parentId);

}  // namespace zelvix::platform
