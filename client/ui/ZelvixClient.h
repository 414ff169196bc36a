// The client's main form: a thin window over the engines. It shows the
// update server, the request options and the log, lives in the notification
// area, runs the scheduler every minute and serves the single-instance block
// every 100 ms. Every update, channel-list step and restore runs through one
// operation gate, so a click, a tray command or a tick that arrives during
// another's network wait is ignored.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client/controls/AddCtrls.h"
#include "client/engine/ClientSettings.h"
#include "client/engine/Operations.h"
#include "client/engine/Protocol.h"
#include "client/engine/Scheduler.h"
#include "client/engine/SingleInstance.h"
#include "client/engine/backup/ConfigBackup.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTimer;

namespace zelvix::client {

struct TUpdateContext;
struct TConfigHooks;

inline constexpr std::string_view kClientCaption = "Zelvix Database Update Client";
inline constexpr int kSchedulerIntervalMs = 60000;
inline constexpr int kInstanceIntervalMs = 100;
inline constexpr uint32_t kTopMostMs = 60000;

// What the program entry hands the form; tests hand in their own.
struct TClientStartup {
  // The switches are read from these (element 0 is the program); empty: the
  // process's own arguments.
  std::vector<std::string> arguments;
  std::unique_ptr<TInstanceBlock> instance;  // may be null
  std::unique_ptr<IDisplayErrorSignal> displayError;
  TClientClock clock;
  std::string iniFolder;                        // empty: the settings folder
  std::string programFolder;                    // empty: the program's folder
  std::unique_ptr<IUpdateTransport> transport;  // empty: the network
  // The backup's and restore's questions; empty: the dialogs.
  std::unique_ptr<backup::TBackupPrompter> prompter;
};

// The network steps, wired in by the engines that do them. Each runs inside
// the operation gate; an exception out of one counts as a failed update.
struct TClientOperations {
  std::function<void()> updatePrograms;  // after the user-id check
  std::function<void(bool askList)> updateChannels;
  std::function<void()> restoreConfig;
};

class TfrmZelvixClient : public QWidget {
 public:
  explicit TfrmZelvixClient(TClientStartup startup, QWidget* parent = nullptr);
  ~TfrmZelvixClient() override;

  void SetOperations(TClientOperations operations) { operations_ = std::move(operations); }
  // How a failed update started by hand is shown; a message box by default.
  void SetErrorPrompter(std::function<void(const std::string&)> prompter) {
    showError_ = std::move(prompter);
  }

  // A line in the log window, secrets masked and control bytes written out.
  void Log(std::string_view text);
  // The start: minimised without taking the focus, the tray icon not yet
  // shown.
  void ShowMinimisedAtStart();
  void LoadSettings();
  void LoadRegistrySettings();
  void SaveRegistrySettings();
  void HideToTray();
  void RestoreFromTray();

  // Handlers of the controls, timers and menu.
  void btnUpdateProgramsClick();
  void btnUpdateChannelsClick();
  void btnRestoreConfigClick();
  void chkAutoLoadClick();
  void chkGetNotesClick();
  void spnMaxDaysChange();
  void Timer1Timer();
  void Timer2Timer();
  void Open1Click();
  void Exit1Click();
  void WMBringToFront();

  // The listings update's checks before the network: failure count, timer
  // hold, settings and user id. Runs operations.updatePrograms when the id
  // is known.
  void UpdatePrograms();
  // The channel-list step with its own settings load and user-id check.
  void UpdateChannels(bool askList);

  TScheduler& Scheduler() { return scheduler_; }
  backup::TConfigBackup& ConfigBackup() { return *backup_; }
  TOperationGate& Gate() { return gate_; }
  const TClientSettings& Settings() const { return settings_; }
  TClientOptions Options() const;
  std::string UpdateServer() const;
  bool TopMost() const { return topMost_; }
  bool Closing() const { return closing_; }
  TLogWindow* LogWindow() const { return log_; }
  TMyTrayIcon* TrayIcon() const { return trayIcon_; }
  QTimer* SchedulerTimer() const { return timer1_; }
  QCheckBox* AutoLoadBox() const { return chkAutoLoad_; }
  // Shown while an operation runs.
  QProgressBar* BusyIndicator() const { return busy_; }
  std::string LastFullText() const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void BuildControls();
  bool Switch(std::string_view name) const;
  bool DiagnosticLogOn() const;
  void SetTopMost(bool on);
  void RunOperation(std::string_view name, const std::function<void()>& operation, bool byHand);
  bool CheckUserId();
  TUpdateContext UpdateContext();
  TConfigHooks ConfigHooks();
  // The configuration download and restore; a scheduled update has nobody
  // to answer its questions.
  void RestoreConfig(backup::TRestoreOrigin origin);

  TClientStartup startup_;
  TClientOperations operations_;
  std::function<void(const std::string&)> showError_;
  TScheduler scheduler_;
  TOperationGate gate_;
  TClientSettings settings_;
  bool userIdKnown_ = false;
  bool topMost_ = false;
  uint32_t topMostTick_ = 0;
  bool closing_ = false;
  bool loadingOptions_ = false;
  bool starting_ = false;
  bool scheduledUpdate_ = false;
  std::unique_ptr<backup::TConfigBackup> backup_;

  // The memory in use, shown while the diagnostic log is on.
  QLabel* lblDebug_ = nullptr;
  QLineEdit* edtUpdateServer_ = nullptr;
  QPushButton* btnUpdateChannels_ = nullptr;
  QLabel* stLastFull_ = nullptr;
  TColorButton* btnUpdatePrograms_ = nullptr;
  QCheckBox* chkAutoLoad_ = nullptr;
  QCheckBox* chkGetNotes_ = nullptr;
  QCheckBox* chkShortNotes_ = nullptr;
  QCheckBox* chkGMT_ = nullptr;
  QCheckBox* chkCompress_ = nullptr;
  QSpinBox* spnMaxDays_ = nullptr;
  QPushButton* btnRestoreConfig_ = nullptr;
  TLogWindow* log_ = nullptr;
  QProgressBar* busy_ = nullptr;
  QTimer* timer1_ = nullptr;
  QTimer* timer2_ = nullptr;
  // Looks for a notification area that comes up after the client.
  QTimer* trayWatch_ = nullptr;
  TMyTrayIcon* trayIcon_ = nullptr;
  QMenu* popTray_ = nullptr;
};

}  // namespace zelvix::client
