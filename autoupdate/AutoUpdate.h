// The auto-updater client: checks the update server's definition for a newer
// version of a program, renews the outside updater program when its own
// definition offers a newer one, starts it with the update address, and
// hands its signals to the caller's timer through Poll.
//
// The network and the archive format come in through TAutoUpdateServices, so
// the client is the same against the real server and a test's stand-in. The
// check runs on a worker thread of its own: nothing waits for the network on
// the thread that draws the forms.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "autoupdate/UpdateDefinition.h"
#include "autoupdate/UpdateSignals.h"
#include "autoupdate/UpdaterInstall.h"

namespace zelvix::common {
class TDebugInfo;
}

namespace zelvix::autoupdate {

inline constexpr std::string_view kAutoUpdateLog = ".\\AUTOUPD.LOG";
inline constexpr std::string_view kAppletUpdateId = "000000";
inline constexpr std::string_view kUpdaterName = "qrx_auto";
// The definition files of the applet and of the viewer on the update server.
inline constexpr std::string_view kAppletDefinitionFile = "zelvixcfg.txt";
inline constexpr std::string_view kViewerDefinitionFile = "zelvix.txt";

// "http://" + the update host + "/updates/" + definitionFile.
std::string UpdateDefinitionUrl(std::string_view definitionFile);

// A whole check (the definitions and a renewal of the updater) ends when
// this has passed, whatever trickles in: the requests' own time-out counts
// only the seconds without data. Far above a 64 MB updater at a slow line.
inline constexpr int32_t kUpdateCheckDeadlineSeconds = 900;

// What the client needs from outside.
struct TAutoUpdateServices {
  // GETs url, reading at most maxBytes of body, and gives up when the
  // monotonic clock (platform::MonotonicMs) reaches deadlineMs.
  std::function<TUpdaterDownload(const std::string& url, size_t maxBytes, int64_t deadlineMs)> get;
  // Unpacks an archive download of the updater.
  TArchiveExtract extract;
  // Optional: ends a request in flight and fails every later one, so that a
  // dead server does not hold up the end of the program.
  std::function<void()> stop{};
};

class TAutoUpdate {
 public:
  TAutoUpdate(std::string id, std::string updaterName, TAutoUpdateServices services);
  // Stops the services and waits for a running check, which then starts no
  // updater.
  ~TAutoUpdate();
  TAutoUpdate(const TAutoUpdate&) = delete;
  TAutoUpdate& operator=(const TAutoUpdate&) = delete;

  // The whole check and start, on the calling thread. An empty programFile
  // means this program (or the library holding this code) itself. With no
  // update offered the NA event is set. Never throws.
  void Run(const std::string& definitionUrl, const std::string& programFile);
  // Run on the worker thread; nothing when a check is still running.
  void Start(const std::string& definitionUrl, const std::string& programFile);
  // Waits until the worker's check has ended.
  void Wait();

  // 2 BOOT, 1 EXIT, 3 NA, 0 nothing; see TUpdateSignals.
  TUpdateSignal Poll();
  // The applet's reaction to the updater's signals (its 1-second timer).
  void CheckRestart(const TRestartActions& actions);

  void Log(std::string_view text, bool force = false) const;
  // The switches read from this process; tests set their own.
  void SetSwitches(const TUpdateSwitches& switches) { switches_ = switches; }
  // Seconds a whole check may take; tests shorten it.
  void SetCheckDeadline(int32_t seconds) { checkDeadlineSeconds_ = seconds; }

 private:
  void StartUpdaterProcess(const std::string& updaterPath, const std::string& targetFolder,
                           const std::string& address);

  std::string id_;
  std::string updaterName_;
  TAutoUpdateServices services_;
  TUpdateSwitches switches_;
  int32_t checkDeadlineSeconds_ = kUpdateCheckDeadlineSeconds;
  common::TDebugInfo* logTarget_;
  // Poll renews the events while the worker may be handing them to the
  // updater; both hold this.
  std::mutex signalsMutex_;
  TUpdateSignals signals_;
  std::mutex workerMutex_;
  std::thread worker_;
  std::atomic<bool> running_ = false;
  std::atomic<bool> ending_ = false;
};

// The process's one auto-updater, made by the first call with the caller's
// id, updater name and services; later calls (a form opened again) get the
// same one, whatever they pass. A library frees it with FreeProcessAutoUpdate
// before it is unloaded (ending a running check); a later call makes a new one.
TAutoUpdate& ProcessAutoUpdate(std::string_view id, std::string_view updaterName,
                               TAutoUpdateServices services);
// The process's auto-updater when there is one, else null.
TAutoUpdate* ExistingProcessAutoUpdate();
void FreeProcessAutoUpdate();

// The folder that holds programFile, or this module's when it is empty, with
// a trailing "/".
std::string UpdateTargetFolder(const std::string& programFile);

}  // namespace zelvix::autoupdate
