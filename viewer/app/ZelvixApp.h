// The viewer's main form: a borderless, top-most window over the display
// rectangle that hosts the display component over its whole client area,
// keeps the screen saver away and serves the stops that end the program
// (the launcher's termination event, the launcher's own end, a termination
// signal, watched by TViewerStop from the program's start; the loss of its
// window or of the window it lives in, noted here).
#pragma once

#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "platform/window/Window.h"
#include "viewer/app/ViewerStop.h"
#include "viewer/display/Zelvix.h"

namespace zelvix::autoupdate {
class TAutoUpdate;
}

namespace zelvix::viewer {

class TDemoFrames;

class TfrmZelvixApp : public QWidget {
 public:
  explicit TfrmZelvixApp(TViewerStop& stop);
  // FormDestroy: stops the component if it still runs and sets the
  // termination event, so the launcher learns that the viewer has ended.
  ~TfrmZelvixApp() override;

  // Starts the update client beside the viewer with " /CONFIG" (and " /DEBUG"
  // while logging); nothing when there is none.
  void RunClientConfig();
  // With a KEY, starts the process's auto-updater's check on its worker.
  void StartAutoUpdate();
  // Every 250 ms, and at once when the event or the process signals.
  void Timer1Timer();
  void StopViewer();

  TZelvix* Zelvix() const { return zelvix_.get(); }

 protected:
  void showEvent(QShowEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void FormCreate();
  void FormShow();
  void FormMouseDown(QMouseEvent* event);
  void ApplyPriorities(int threadClass, int threadPriority);
  void TakeParentWindow();
  // Serves a stop for reason (a lost window): logged, and the viewer stopped.
  void EndFor(TEndReason reason);
  void WatchDescriptor(int fd, unsigned reason);

  QTimer Timer1;
  // The process's one auto-updater, when a KEY asked for it.
  autoupdate::TAutoUpdate* autoUpdate_ = nullptr;
  std::unique_ptr<TZelvix> zelvix_;
  TViewerStop& stop_;
  bool stopping_ = false;
  std::vector<std::unique_ptr<QSocketNotifier>> notifiers_;
  platform::TScreenSaverInhibitor screenSaver_;
  // Without a window manager, nobody else keeps the guide on top.
  std::unique_ptr<platform::TKeepOnTop> keepOnTop_;
  // Inside another program's window: that window's end is the guide's.
  std::unique_ptr<platform::TParentWatch> parentWatch_;
  std::unique_ptr<TDemoFrames> demoFrames_;
  bool shown_ = false;
};

// Runs the database-engine set-up library beside the program (switch BDE);
// tells the operator when it or its export is missing.
void InstallBde();

// The program entry.
int ZelvixMain(int argc, char** argv);

}  // namespace zelvix::viewer
