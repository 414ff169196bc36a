#include "autoupdate/AutoUpdate.h"

#include <unistd.h>

#include <exception>
#include <memory>
#include <system_error>

#include "autoupdate/UpdaterProcess.h"
#include "common/log/Debug.h"
#include "common/settings/IniPath.h"
#include "platform/fs/Files.h"
#include "platform/net/NetWait.h"
#include "platform/process/Process.h"
#include "platform/text/ControlBytes.h"

namespace zelvix::autoupdate {

namespace {

bool IsComplete(const TUpdaterDownload& download) {
  return download.status == kHttpOk && download.complete;
}

}  // namespace

TAutoUpdate::TAutoUpdate(std::string id, std::string updaterName, TAutoUpdateServices services)
    : id_(std::move(id)),
      updaterName_(std::move(updaterName)),
      services_(std::move(services)),
      switches_(ReadUpdateSwitches()),
      logTarget_(common::Debug().GetLogInfo(kAutoUpdateLog)) {}

TAutoUpdate::~TAutoUpdate() {
  ending_ = true;
  if (services_.stop) services_.stop();
  Wait();
}

void TAutoUpdate::Log(std::string_view text, bool force) const {
  try {
    // Much of it comes from the update server (its headers, the lines of a
    // definition, the version and address it offers): no control character
    // of it goes into the log as it came.
    common::Debug().LogTo(logTarget_, platform::EscapeControlBytes(text), force);
  } catch (...) {
    // Logging is best effort: a full disk must not stop an update.
  }
}

std::string UpdateDefinitionUrl(std::string_view definitionFile) {
  return "http://" + common::GetUpdateHost() + "/updates/" + std::string(definitionFile);
}

std::string UpdateTargetFolder(const std::string& programFile) {
  static const int kHere = 0;
  const std::string file = programFile.empty() ? platform::ModulePath(&kHere) : programFile;
  const size_t slash = file.find_last_of("/\\");
  return slash == std::string::npos ? platform::GetCurrentDir() : file.substr(0, slash + 1);
}

void TAutoUpdate::Run(const std::string& definitionUrl, const std::string& programFile) {
  const TUpdateLog log = [this](std::string_view text) { Log(text); };
  const int64_t deadlineMs = platform::MonotonicMs() + int64_t(checkDeadlineSeconds_) * 1000;
  // Every transfer of the check: its headers are logged as they came, and a
  // cut at the deadline is told.
  const auto get = [&](const std::string& url, size_t maxBytes) {
    TUpdaterDownload download = services_.get(url, maxBytes, deadlineMs);
    for (const auto& [name, value] : download.headers)
      Log("Header: " + name + ": " + value);
    if (download.pastDeadline)
      Log("The update check passed its deadline of " + std::to_string(checkDeadlineSeconds_) +
          " seconds");
    return download;
  };
  const TDefinitionFetch fetch = [&](const std::string& url, std::string& body) {
    if (!services_.get) return false;
    TUpdaterDownload download = get(url, kMaxDefinitionBytes + 1);
    body = std::move(download.body);
    return IsComplete(download);
  };
  try {
    const TUpdateOffer offer =
        CheckDefinition(definitionUrl, programFile, id_, switches_, fetch, log);
    if (offer.address.empty()) {
      std::lock_guard lock(signalsMutex_);
      signals_.SetNotAvailable();
      return;
    }
    const std::string targetFolder = UpdateTargetFolder(programFile);
    const std::string updaterPath = targetFolder + updaterName_;
    Log("Grabbing update for file <" + updaterPath + ">");

    if (const auto updaterDefinition = UpdaterDefinitionUrl(definitionUrl, updaterName_)) {
      const TUpdateOffer updaterOffer =
          CheckDefinition(*updaterDefinition, updaterPath, id_, switches_, fetch, log);
      if (!updaterOffer.address.empty() && services_.get) {
        TUpdaterDownload download;
        try {
          download = get(updaterOffer.address, kMaxUpdaterBytes + 1);
        } catch (const std::exception& error) {
          Log(std::string("Auto-Updater Update Exception: ") + error.what());
        }
        InstallUpdater(download, updaterPath, updaterOffer.sha256, services_.extract, log,
                       [this](std::string_view text) { Log(text, true); });
      }
    }

    // A program that is ending starts nothing that would outlive it.
    if (ending_) return;
    if (const auto existing = platform::FindExistingNoCase(updaterPath);
        existing && platform::FileExists(*existing))
      StartUpdaterProcess(*existing, targetFolder, offer.address);
  } catch (const std::exception& error) {
    Log(std::string("Auto-update failed: ") + error.what());
  }
}

void TAutoUpdate::StartUpdaterProcess(const std::string& updaterPath,
                                      const std::string& targetFolder, const std::string& address) {
  std::lock_guard lock(signalsMutex_);
  TUpdaterLaunch launch;
  launch.updaterPath = updaterPath;
  launch.processId = int(getpid());
  launch.events = signals_.Events();
  launch.updateAddress = address;
  launch.targetFolder = targetFolder;
  launch.debug = common::Debug().Enabled();
  try {
    // The arguments as the updater receives them, with its own descriptors.
    Log("Executing command: " +
        platform::JoinCommandLine(UpdaterArguments(UpdaterChildLaunch(launch))));
    StartUpdater(launch);
  } catch (const std::exception& error) {
    Log(std::string("Execution failed: ") + error.what());
  }
}

void TAutoUpdate::Start(const std::string& definitionUrl, const std::string& programFile) {
  std::lock_guard lock(workerMutex_);
  // One check at a time; a finished one makes room for the next.
  if (running_) return;
  if (worker_.joinable()) worker_.join();
  running_ = true;
  worker_ = std::thread([this, definitionUrl, programFile] {
    Run(definitionUrl, programFile);
    running_ = false;
  });
}

void TAutoUpdate::Wait() {
  std::lock_guard lock(workerMutex_);
  if (worker_.joinable()) worker_.join();
}

TUpdateSignal TAutoUpdate::Poll() {
  std::lock_guard lock(signalsMutex_);
  return signals_.Poll();
}

void TAutoUpdate::CheckRestart(const TRestartActions& actions) {
  // The actions run outside the lock: the question before a reload is modal,
  // and the timer that calls this may fire again inside it.
  ActOnUpdateSignal(Poll(), SecurityToken(), actions, [this](std::string_view text) { Log(text); });
}

namespace {

std::mutex& ProcessAutoUpdateMutex() {
  static std::mutex mutex;
  return mutex;
}

std::unique_ptr<TAutoUpdate>& ProcessAutoUpdateInstance() {
  static std::unique_ptr<TAutoUpdate> instance;
  return instance;
}

}  // namespace

TAutoUpdate& ProcessAutoUpdate(std::string_view id, std::string_view updaterName,
                               TAutoUpdateServices services) {
  std::lock_guard lock(ProcessAutoUpdateMutex());
  auto& instance = ProcessAutoUpdateInstance();
  if (!instance) {
    instance = std::make_unique<TAutoUpdate>(std::string(id), std::string(updaterName),
                                             std::move(services));
  }
  return *instance;
}

TAutoUpdate* ExistingProcessAutoUpdate() {
  std::lock_guard lock(ProcessAutoUpdateMutex());
  return ProcessAutoUpdateInstance().get();
}

void FreeProcessAutoUpdate() {
  std::unique_ptr<TAutoUpdate> instance;
  {
    std::lock_guard lock(ProcessAutoUpdateMutex());
    instance = std::move(ProcessAutoUpdateInstance());
  }
  // Destroyed outside the lock: it waits for a running check.
}

}  // namespace zelvix::autoupdate
