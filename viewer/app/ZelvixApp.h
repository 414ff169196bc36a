// The viewer's main form: a borderless, top-most window over the display
// rectangle that hosts the display component over its whole client area,
// keeps the screen saver away and watches for the signals that end the
// program (the launcher's termination event, the launcher's own end, a
// termination signal, the loss of its window).
#pragma once

#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <memory>
#include <thread>

#include "platform/process/Handles.h"
#include "platform/window/Window.h"
#include "viewer/display/Zelvix.h"

namespace zelvix::autoupdate {
class TAutoUpdate;
}

namespace zelvix::viewer {

class TDemoFrames;

class TfrmZelvixApp : public QWidget {
 public:
  TfrmZelvixApp();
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
  void TakeTerminationEvent();
  void TakeEventAndProcess();
  // Sets the termination event once: at the stop, or at the end when the
  // viewer ends otherwise.
  void SetTerminationEvent();
  void ApplyPriorities(int threadClass, int threadPriority);
  // Why the viewer ends: the first stop signal seen, from any thread. A set
  // seen once is kept, however soon the one who set it takes it back.
  enum TEndReason : int { kNoEnd, kEndEvent, kEndProcess, kEndSignal, kEndWindow };
  void NoteEnd(TEndReason reason);
  void WatchDescriptor(int fd, TEndReason reason);

  QTimer Timer1;
  // The process's one auto-updater, when a KEY asked for it.
  autoupdate::TAutoUpdate* autoUpdate_ = nullptr;
  std::unique_ptr<TZelvix> zelvix_;
  platform::UniqueFd terminationEvent_;
  platform::UniqueFd launcherProcess_;
  int signals_ = -1;  // readable once a termination signal came
  std::atomic<int> endReason_{kNoEnd};
  bool stopping_ = false;
  // Set by the stop watch to wake the GUI thread; declared before the
  // notifiers, so that it is closed after the one that watches it.
  platform::UniqueFd stopWake_ = platform::CreateEventFd();
  std::vector<std::unique_ptr<QSocketNotifier>> notifiers_;
  // Watches the stop signals while the GUI thread is busy (a long build of
  // rows): asks the display to stop its work and the GUI thread to stop the
  // viewer, and ends the process itself when the GUI thread has not taken
  // the stop over in time.
  void StartStopWatch();
  void EndStopWatch();
  std::thread stopWatch_;
  std::atomic<bool> stopWatchEnds_{false};
  platform::TScreenSaverInhibitor screenSaver_;
  // Without a window manager, nobody else keeps the guide on top.
  std::unique_ptr<platform::TKeepOnTop> keepOnTop_;
  std::unique_ptr<TDemoFrames> demoFrames_;
  bool shown_ = false;
};

// Runs the database-engine set-up library beside the program (switch BDE);
// tells the operator when it or its export is missing.
void InstallBde();

// The program entry.
int ZelvixMain(int argc, char** argv);

}  // namespace zelvix::viewer
