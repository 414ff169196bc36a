// What ends the viewer, watched from the first moment of the program: the
// launcher's termination event and its process (switches EVENT and PROCESS),
// the termination signals, and the losses of the window that the main form
// notes. The event is taken and the signals watched before anything else is
// made, so that a stop at any moment ends the viewer in order: logged, the
// event set, the process ending by itself.
//
// A watch thread polls the event, the process and the signals' descriptor.
// When one of them is set it asks the display to give up its work and wakes
// the GUI thread, which stops the viewer (TakeOver); a GUI thread that has
// not taken the stop over within kStopTakeOverMs (a long build of rows, the
// window not made yet) does not hold it: the process ends there, with the
// lines that say why and the event set.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "platform/process/Handles.h"

namespace zelvix::viewer {

// Why the viewer ends; several may come in the same moment.
enum TEndReason : unsigned {
  kEndEvent = 1,    // "Got Termination Event"
  kEndProcess = 2,  // "Got Process Termination"
  kEndSignal = 4,   // "Got Termination Signal N"
  kEndWindow = 8,   // "Lost the Window"
  kEndParent = 16,  // "Lost the Parent Window"
};

// How long the GUI thread has to take a stop over.
inline constexpr int kStopTakeOverMs = 150;

class TViewerStop {
 public:
  // Watches the termination signals, takes the event and the process named
  // by the switches, and starts the watch. Call first thing, after
  // platform::NoteHandedDownDescriptors.
  TViewerStop();
  // Ends the watch.
  ~TViewerStop();
  TViewerStop(const TViewerStop&) = delete;
  TViewerStop& operator=(const TViewerStop&) = delete;

  // The descriptors to watch (-1 when absent): each is readable once its
  // stop has come. Wake is set by the watch thread for the GUI thread.
  int EventFd() const { return terminationEvent_.Get(); }
  int ProcessFd() const { return launcherProcess_.Get(); }
  int SignalFd() const { return signals_; }
  int WakeFd() const { return wake_.Get(); }

  // Notes reasons seen (any thread). A stop seen once is kept, however soon
  // the one who set it takes it back.
  void Note(unsigned reasons);
  // Looks at the event, the process and the signals once and notes what is
  // set; returns every reason noted so far.
  unsigned Check();
  // Logs the line of each reason noted and not logged yet, each once from
  // whichever thread comes first.
  void LogReasons();

  // The GUI thread stops the viewer itself from here on: the watch ends
  // without ending the process. Idempotent; the GUI thread only.
  void TakeOver();
  // Sets the termination event, once whatever the way the viewer ends, so
  // that the launcher learns of the end.
  static void SetTerminationEvent();
  // The program returns from its main loop in order: an end of the process
  // without this was not asked for, and the log says so.
  static void EndingInOrder();

 private:
  void Watch();

  platform::UniqueFd terminationEvent_;
  platform::UniqueFd launcherProcess_;
  int signals_ = -1;
  platform::UniqueFd wake_ = platform::CreateEventFd();
  std::atomic<unsigned> reasons_{0};
  std::atomic<unsigned> logged_{0};
  std::atomic<bool> takenOver_{false};
  std::thread watch_;
};

// Opens the shared division of a video wall (without making one) and
// publishes /ARRAY into it. An end of the process (EndNow, from the watch
// thread) waits until it is done before it releases the division.
void OpenSharedObjects();
// Releases them at the program's orderly end.
void CloseSharedObjects();

// Ends the process at once, as an orderly end does for the outside world
// (why, in the log; the event set; the shared objects released), without
// waiting for the threads that are still reading (a listing, a picture).
[[noreturn]] void EndNow(const std::string& why);
// From now on a fatal message of the toolkit (none of the window system to
// start on: "could not connect to display") ends the viewer in order with
// status 1 ("Toolkit failure: " and the message's first line in the log, the
// event set) instead of the toolkit's abort(). Call before the toolkit starts.
void EndOnToolkitFailure();
// Ends the process at once, with status 1 as the toolkit's own end, when the
// connection to the window system is lost ("Lost the connection to the window
// system", the event set, the shared objects released), before the toolkit's
// exit() would run the process's clean-ups under the rows still painted.
[[noreturn]] void EndForLostWindowSystem();

}  // namespace zelvix::viewer
