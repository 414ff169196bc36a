#include "platform/window/Window.h"

// Qt first: Xlib defines macros (Bool, Status, None) that Qt's headers use.
#include <QGuiApplication>
#include <QWindow>

#include <atomic>
#include <cstdio>
#include <mutex>

#include <xcb/xcb.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace zelvix::platform {

namespace {

constexpr const char* kX11PlatformName = "xcb";
// Marks the windows kept on top, so that two of them do not take turns
// raising themselves over each other for ever.
constexpr const char* kKeptOnTopProperty = "_ZELVIX_KEPT_ON_TOP";

// Runs request on display with its errors ignored (a window gone meanwhile),
// and returns whether it caused none.
template <typename Request>
bool WithoutErrors(Display* display, Request request) {
  static thread_local bool failed = false;
  failed = false;
  XSync(display, False);
  const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) {
    failed = true;
    return 0;
  });
  request();
  XSync(display, False);
  XSetErrorHandler(previous);
  return !failed;
}

// Whether window is another window kept on top.
bool KeptOnTop(Display* display, Window window, Atom property) {
  bool marked = false;
  WithoutErrors(display, [&] {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, window, property, 0, 1, False, AnyPropertyType,
                                          &type, &format, &count, &after, &data);
    if (data != nullptr) XFree(data);
    marked = status == Success && type != 0;
  });
  return marked;
}

// Set when one of our own connections to the X server broke: Xlib ends the
// process right after it says so, perhaps before the toolkit's connection
// has noticed the same loss.
std::atomic<bool> ownConnectionLost{false};
XIOErrorHandler previousIOErrorHandler = nullptr;
QtMessageHandler previousMessageHandler = nullptr;
std::atomic<TWindowSystemLostHandler> lostHandler{nullptr};

void CallLostHandler() {
  if (const TWindowSystemLostHandler handler = lostHandler.load()) handler();
}

// Xlib's handler for a broken connection, of every Xlib connection of the
// process (the toolkit's own too): the one after it ends the process.
int NoteConnectionLost(Display* display) {
  ownConnectionLost = true;
  CallLostHandler();
  return previousIOErrorHandler != nullptr ? previousIOErrorHandler(display) : 0;
}

// The toolkit tells of a broken connection of its own in a warning and ends
// the process right after it.
void NoteToolkitMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (previousMessageHandler != nullptr)
    previousMessageHandler(type, context, text);
  else
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
  if (lostHandler.load() == nullptr || type == QtDebugMsg || type == QtInfoMsg) return;
  if (WindowSystemLost()) CallLostHandler();
}

// Xlib keeps one handler for the process; ours comes after the toolkit's,
// which it calls.
void WatchConnectionLoss() {
  static std::once_flag once;
  std::call_once(once, [] { previousIOErrorHandler = XSetIOErrorHandler(NoteConnectionLost); });
}

// A connection of our own, whose loss WindowSystemLost reports.
Display* OpenOwnDisplay() {
  WatchConnectionLoss();
  return XOpenDisplay(nullptr);
}

}  // namespace

bool IsX11() {
  return QGuiApplication::platformName() == QLatin1String(kX11PlatformName);
}

TScreenSaverInhibitor::TScreenSaverInhibitor() {
  if (!IsX11()) return;
  Display* display = OpenOwnDisplay();
  if (display == nullptr) return;
  int eventBase = 0;
  int errorBase = 0;
  if (!XScreenSaverQueryExtension(display, &eventBase, &errorBase)) {
    XCloseDisplay(display);
    return;
  }
  XScreenSaverSuspend(display, True);
  XFlush(display);
  display_ = display;
}

TScreenSaverInhibitor::~TScreenSaverInhibitor() {
  if (display_ == nullptr) return;
  auto* display = static_cast<Display*>(display_);
  XScreenSaverSuspend(display, False);
  XCloseDisplay(display);
}

TKeepOnTop::TKeepOnTop(uintptr_t windowId) : window_(windowId) {
  if (!IsX11() || windowId == 0) return;
  Display* display = OpenOwnDisplay();
  if (display == nullptr) return;
  // Maps and restacks of the top-level windows are reported to the root's
  // substructure listeners.
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  // The window's own end, framed by a window manager or not.
  XSelectInput(display, Window(windowId), StructureNotifyMask);
  display_ = display;
  marker_ = XInternAtom(display, kKeptOnTopProperty, False);
  const unsigned long one = 1;
  XChangeProperty(display, Window(window_), Atom(marker_), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&one), 1);
  Check();
}

TKeepOnTop::~TKeepOnTop() {
  if (display_ != nullptr) XCloseDisplay(static_cast<Display*>(display_));
}

int TKeepOnTop::Descriptor() const {
  return display_ == nullptr ? -1 : ConnectionNumber(static_cast<Display*>(display_));
}

void TKeepOnTop::Check() {
  if (display_ == nullptr) return;
  auto* display = static_cast<Display*>(display_);
  bool other = !checked_;  // the first check raises past whatever came before
  checked_ = true;
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == DestroyNotify && event.xdestroywindow.window == window_) gone_ = true;
    // Our own raise is reported too, and needs no answer; another window
    // kept on top is left where it is, or the two would raise themselves
    // over each other for ever.
    Window moved = 0;
    if (event.type == MapNotify) moved = event.xmap.window;
    if (event.type == ConfigureNotify) moved = event.xconfigure.window;
    if (event.type == CirculateNotify) moved = event.xcirculate.window;
    if (!other && moved != 0 && moved != window_ && !KeptOnTop(display, moved, Atom(marker_)))
      other = true;
  }
  if (!other || gone_) return;
  // A window manager keeps the hint itself; raising past it would fight it.
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check != 0) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                                          XA_WINDOW, &type, &format, &count, &after, &data);
    if (data != nullptr) XFree(data);
    if (status == Success && count > 0) return;
  }
  XRaiseWindow(display, Window(window_));
  XFlush(display);
}

TParentWatch::TParentWatch(uintptr_t windowId, uintptr_t parentId)
    : window_(windowId), parent_(parentId) {
  if (!IsX11() || windowId == 0 || parentId == 0) return;
  Display* display = OpenOwnDisplay();
  if (display == nullptr) return;
  // A number that names no window is refused here, and then nothing is
  // watched. Once selected, every later destruction is reported.
  if (!WithoutErrors(display, [&] {
        XSelectInput(display, Window(parentId), StructureNotifyMask);
        XSelectInput(display, Window(windowId), StructureNotifyMask);
      })) {
    XCloseDisplay(display);
    return;
  }
  display_ = display;
}

TParentWatch::~TParentWatch() {
  if (display_ != nullptr) XCloseDisplay(static_cast<Display*>(display_));
}

int TParentWatch::Descriptor() const {
  return display_ == nullptr ? -1 : ConnectionNumber(static_cast<Display*>(display_));
}

bool TParentWatch::Gone() {
  if (display_ == nullptr) return false;
  auto* display = static_cast<Display*>(display_);
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == DestroyNotify && (event.xdestroywindow.window == Window(parent_) ||
                                        event.xdestroywindow.window == Window(window_)))
      gone_ = true;
  }
  return gone_;
}

void SetWindowSystemLostHandler(TWindowSystemLostHandler handler) {
  lostHandler = handler;
  if (!IsX11()) return;
  WatchConnectionLoss();
  static std::once_flag once;
  std::call_once(once, [] { previousMessageHandler = qInstallMessageHandler(NoteToolkitMessage); });
}

bool WindowSystemLost() {
  if (ownConnectionLost) return true;
  if (qGuiApp == nullptr || !IsX11()) return false;
  const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 != nullptr && x11->connection() != nullptr &&
         xcb_connection_has_error(x11->connection()) != 0;
}

bool FocusForeignWindow(uintptr_t windowId) {
  if (windowId == 0 || !IsX11()) return false;
  Display* display = OpenOwnDisplay();
  if (display == nullptr) return false;
  const bool focused = WithoutErrors(
      display, [&] { XSetInputFocus(display, Window(windowId), RevertToParent, CurrentTime); });
  XCloseDisplay(display);
  return focused;
}

bool SetForeignParent(QWindow& window, uintptr_t parentId) {
  if (parentId == 0) return true;
  if (!IsX11()) return false;
  QWindow* parent = QWindow::fromWinId(static_cast<WId>(parentId));
  if (parent == nullptr) return false;
  // The foreign wrapper must outlive the child; tie it to the child's life.
  QObject::connect(&window, &QObject::destroyed, parent, &QObject::deleteLater);
  window.setParent(parent);
  return true;
}

}  // namespace zelvix::platform
