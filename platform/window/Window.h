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

// Keeps the top-level window windowId above every other top-level window on
// an X server without a window manager, where the stays-on-top hint has
// nobody to honour it: the window is raised whenever another one is mapped
// or restacked, unless that one is kept on top the same way (another guide
// beside it). With a window manager, and off X11, it does nothing.
class TKeepOnTop {
 public:
  explicit TKeepOnTop(uintptr_t windowId);
  ~TKeepOnTop();
  TKeepOnTop(const TKeepOnTop&) = delete;
  TKeepOnTop& operator=(const TKeepOnTop&) = delete;

  // Raises the window when another one came over it (or might have) since
  // the last call. Called when the connection has something to read.
  void Check();
  // The connection's descriptor to watch, -1 without one.
  int Descriptor() const;
  // Whether the window was destroyed (by another client) as Check saw.
  bool WindowGone() const { return gone_; }

 private:
  void* display_ = nullptr;  // a connection of its own, listening to the root window
  uintptr_t window_ = 0;
  unsigned long marker_ = 0;  // the property that marks windows kept on top
  bool checked_ = false;
  bool gone_ = false;
};

// Tells when the other program's window that a window lives in (the switch
// PARENT) is destroyed, as it is when that program ends, and the window
// inside with it. A connection of its own; off X11, or when parentId names
// no window, it watches nothing.
class TParentWatch {
 public:
  TParentWatch(uintptr_t windowId, uintptr_t parentId);
  ~TParentWatch();
  TParentWatch(const TParentWatch&) = delete;
  TParentWatch& operator=(const TParentWatch&) = delete;

  // The connection's descriptor to watch, -1 without one.
  int Descriptor() const;
  // Reads what came: true once the parent window or the window is gone.
  bool Gone();

 private:
  void* display_ = nullptr;  // a connection of its own, listening to both windows
  uintptr_t window_ = 0;
  uintptr_t parent_ = 0;
  bool gone_ = false;
};

// Called when a connection to the X server breaks (the server ended, the
// connection was cut), on whichever thread noticed, right before the
// toolkit or Xlib ends the process with exit(): its clean-ups would pull
// what other threads still use (the fonts of a row being painted) from under
// them. The handler ends the process itself, in its own order.
using TWindowSystemLostHandler = void (*)();
// Installs handler (null: none) for every connection of the process, the
// toolkit's and this layer's. Call once the application object exists, and
// with null before it goes.
void SetWindowSystemLostHandler(TWindowSystemLostHandler handler);

// Whether a connection to the X server broke (the server ended, or the
// connection was cut): the toolkit's, or one of the connections of this
// layer, whichever noticed first; the toolkit or Xlib then ends the process.
// False off X11 and while the connections stand.
bool WindowSystemLost();

// Gives the other program's window windowId the keyboard focus; false when
// that is not possible (no such window, not shown, not X11).
bool FocusForeignWindow(uintptr_t windowId);

// Makes window a child of the other program's window parentId; 0 keeps it a
// top-level window. False when that is not possible here.
bool SetForeignParent(QWindow& window, uintptr_t parentId);

}  // namespace zelvix::platform
