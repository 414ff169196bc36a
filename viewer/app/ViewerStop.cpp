#include "viewer/app/ViewerStop.h"

#include <QtGlobal>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "common/log/Debug.h"
#include "common/params/Params.h"
#include "common/utils/TextUtils.h"
#include "netdata/ui/VideoWall.h"
#include "platform/fs/Files.h"
#include "platform/process/Signals.h"
#include "platform/text/AnsiQt.h"
#include "platform/text/ControlBytes.h"
#include "platform/window/Window.h"
#include "viewer/display/StopState.h"

namespace zelvix::viewer {

namespace {

constexpr std::string_view kEventSwitch = "EVENT";
constexpr std::string_view kProcessSwitch = "PROCESS";
constexpr int kWatchPollMs = 50;

common::TDebug& Log() {
  return common::Debug();
}

int SwitchInt(std::string_view name, int def) {
  return common::ParseInteger(common::GetSwitchValue(name, "")).value_or(def);
}

// The termination event as the end of the process sees it: set once,
// whichever way the viewer ends.
std::atomic<int> endEvent{-1};
std::atomic<bool> endEventSet{false};
std::atomic<bool> endingInOrder{false};
// Guards the shared objects' opening and release, which the watch thread's
// EndNow may reach while the GUI thread is still opening them.
std::mutex sharedObjectsMutex;

constexpr std::string_view kWindowSystemLost = "Lost the connection to the window system";
// The status the toolkit itself ends with when it cannot go on (the window
// system gone).
constexpr int kToolkitEndStatus = 1;

// What the outside world needs at any end: the launcher learns of it and
// the shared objects go.
void ReleaseAtEnd() {
  TViewerStop::SetTerminationEvent();
  CloseSharedObjects();
}

// Ends the process at once after line, as an orderly end does for the
// outside world, without waiting for the threads still at work and without
// the clean-ups of the process, which would pull from under them what they
// use (a row painted on a worker uses the toolkit's fonts). One end only: a
// thread that gets here while another ends the process waits for that end.
// force: the line is logged also without /DEBUG, as a failure is.
[[noreturn]] void EndProcess(std::string_view line, int status, bool force = false) {
  static std::atomic<bool> ending{false};
  if (ending.exchange(true)) {
    for (;;)
      ::pause();
  }
  Log().Log(std::string(line), force);
  endingInOrder = true;
  ReleaseAtEnd();
  std::fflush(nullptr);
  ::_exit(status);
}

// The viewer ends where something ends the process with exit() without
// asking it to: the log says so, the launcher still learns of it, and the
// shared objects go. A lost window system normally ends the viewer before
// (EndForLostWindowSystem); one that still gets here goes no further.
void EndAtExit() {
  if (!endingInOrder) {
    if (platform::WindowSystemLost()) EndProcess(kWindowSystemLost, kToolkitEndStatus);
    Log().Log("Ending without being told to");
  }
  ReleaseAtEnd();
}

QtMessageHandler previousToolkitHandler = nullptr;

// After a fatal message the toolkit ends the process with abort(): nothing
// logged of ours, the event not set.
void OnToolkitMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (previousToolkitHandler != nullptr) previousToolkitHandler(type, context, text);
  if (type != QtFatalMsg) return;
  const std::string message = platform::FromQt(text);
  EndProcess(
      "Toolkit failure: " + platform::EscapeControlBytes(message.substr(0, message.find('\n'))),
      kToolkitEndStatus, true);
}

}  // namespace

void EndOnToolkitFailure() {
  previousToolkitHandler = qInstallMessageHandler(OnToolkitMessage);
}

void OpenSharedObjects() {
  std::lock_guard lock(sharedObjectsMutex);
  netdata::InitVideoWall(false);
}

void CloseSharedObjects() {
  std::lock_guard lock(sharedObjectsMutex);
  netdata::CloseVideoWallShare();
}

[[noreturn]] void EndNow(const std::string& why) {
  EndProcess(why + ": ending now", 0);
}

[[noreturn]] void EndForLostWindowSystem() {
  EndProcess(kWindowSystemLost, kToolkitEndStatus);
}

TViewerStop::TViewerStop() {
  // First the signals: from here on they end the viewer in order.
  signals_ = platform::WatchTerminationSignals();
  if (!common::GetSwitchValue(kEventSwitch, "").empty()) {
    const int process = SwitchInt(kProcessSwitch, -1);
    const int number = SwitchInt(kEventSwitch, -1);
    // The viewer itself is no launcher to watch, and its descriptors of that
    // number are its own.
    if (process > 0 && process != int(::getpid())) {
      launcherProcess_ = platform::OpenProcessFd(process);
      terminationEvent_ = platform::DuplicateEventFromProcess(launcherProcess_.Get(), number);
    }
    // Taking a descriptor from another process needs ptrace rights over it,
    // which a launcher's child often lacks; the inherited one is the same
    // event. Only one the launcher handed down, though: a number it did not
    // pass may name one of our own wake-up eventfds, and the guide would take
    // its own wake-ups for the signal to end.
    if (!terminationEvent_.Valid() && platform::HandedDown(number))
      terminationEvent_ = platform::TakeInheritedEvent(number);
  }
  endEvent = terminationEvent_.Get();
  static std::once_flag atExit;
  std::call_once(atExit, [] { std::atexit(EndAtExit); });
  watch_ = std::thread([this] { Watch(); });
}

TViewerStop::~TViewerStop() {
  TakeOver();
  // The descriptor closes with this object.
  endEvent = -1;
}

void TViewerStop::Note(unsigned reasons) {
  reasons_.fetch_or(reasons);
}

unsigned TViewerStop::Check() {
  if (platform::IsSignalled(EventFd())) Note(kEndEvent);
  if (platform::IsSignalled(ProcessFd())) Note(kEndProcess);
  if (platform::TerminationSignal() != 0) Note(kEndSignal);
  return reasons_;
}

void TViewerStop::LogReasons() {
  const unsigned reasons = reasons_.load();
  // Each line is claimed once: the watch thread and the GUI thread may both
  // get here at the same moment.
  const unsigned due = reasons & ~logged_.fetch_or(reasons);
  if (due & kEndEvent) Log().Log("Got Termination Event");
  if (due & kEndProcess) Log().Log("Got Process Termination");
  if (due & kEndSignal)
    Log().Log("Got Termination Signal " + std::to_string(platform::TerminationSignal()));
  if (due & kEndWindow) Log().Log("Lost the Window");
  if (due & kEndParent) Log().Log("Lost the Parent Window");
}

void TViewerStop::TakeOver() {
  takenOver_ = true;
  if (watch_.joinable()) watch_.join();
}

void TViewerStop::SetTerminationEvent() {
  const int fd = endEvent.load();
  if (fd < 0 || endEventSet.exchange(true)) return;
  Log().Log("Setting Termination Event");
  platform::SetEventFd(fd);
}

void TViewerStop::EndingInOrder() {
  endingInOrder = true;
}

void TViewerStop::Watch() {
  std::vector<std::pair<pollfd, TEndReason>> watched;
  for (const auto& [fd, reason] :
       {std::pair{EventFd(), kEndEvent}, std::pair{ProcessFd(), kEndProcess},
        std::pair{SignalFd(), kEndSignal}})
    if (fd >= 0) watched.push_back({{fd, POLLIN, 0}, reason});
  std::vector<pollfd> polled;
  for (const auto& entry : watched)
    polled.push_back(entry.first);
  // A stop that the GUI thread noted (a lost window) ends the watch too.
  if (polled.empty()) return;
  while (!takenOver_ && reasons_ == 0) {
    if (::poll(polled.data(), polled.size(), kWatchPollMs) <= 0) continue;
    for (size_t i = 0; i < polled.size(); ++i)
      if (polled[i].revents != 0) Note(watched[i].second);
  }
  if (takenOver_) return;
  // The display gives up its work at once, and the GUI thread stops the
  // viewer as soon as it gets to it.
  RequestProgramStop();
  platform::SetEventFd(WakeFd());
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopTakeOverMs);
  while (!takenOver_ && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // A GUI thread held for long (a row it paints reads a listing, the window
  // not made yet) does not hold the stop.
  if (takenOver_) return;
  LogReasons();
  EndNow("The display did not stop in time");
}

}  // namespace zelvix::viewer
