#include "platform/window/Window.h"

// Qt first: Xlib defines macros (Bool, Status, None) that Qt's headers use.
#include <QGuiApplication>
#include <QWindow>

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace zelvix::platform {

namespace {

constexpr const char* kX11PlatformName = "xcb";

}  // namespace

bool IsX11() {
  return QGuiApplication::platformName() == QLatin1String(kX11PlatformName);
}

TScreenSaverInhibitor::TScreenSaverInhibitor() {
  if (!IsX11()) return;
  Display* display = XOpenDisplay(nullptr);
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
