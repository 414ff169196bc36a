#include "client/ui/ZelvixClient.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "client/controls/PlainMessageBox.h"
#include "client/engine/Listings.h"
#include "client/engine/StationList.h"
#include "client/ui/ClientIcon.h"
#include "client/ui/QtBackupPrompter.h"
#include "common/log/Debug.h"
#include "common/params/Params.h"
#include "common/settings/IniPath.h"
#include "common/shm/FileMapping.h"
#include "common/utils/FileUtils.h"
#include "common/utils/TextUtils.h"
#include "netdata/xml/XMLParser.h"
#include "platform/fs/Files.h"
#include "platform/net/NetWait.h"
#include "platform/text/AnsiQt.h"
#include "platform/text/ControlBytes.h"
#include "platform/time/DateTime.h"

namespace zelvix::client {

namespace {

constexpr std::string_view kClientLogFile = ".\\ZELVIXCLT.LOG";
constexpr std::string_view kNever = "Never";
// The pump runs between the slices of a network wait; a short slice of event
// processing keeps the window, the tray menu and the 100 ms timer alive.
constexpr int kPumpSliceMs = 10;
// The log shows this many rows without scrolling.
constexpr int kLogRowsShown = 16;
constexpr int kFormWidth = 560;
// How often a client started before the desktop's notification area looks
// for it: asking costs a round trip to the X server (and the session bus).
constexpr int kTrayWatchMs = 1000;

using platform::FromQt;
using platform::ToQt;

}  // namespace

TfrmZelvixClient::TfrmZelvixClient(TClientStartup startup, QWidget* parent)
    : QWidget(parent),
      startup_(std::move(startup)),
      scheduler_(startup_.clock, [this](const std::string& line) { Log(line); }),
      gate_([this](const std::string& line) { Log(line); },
            [this](bool enabled) {
              if (timer1_ == nullptr) return;
              if (enabled) {
                timer1_->start();
              } else {
                timer1_->stop();
              }
            }) {
  if (startup_.iniFolder.empty()) startup_.iniFolder = common::GetIniPath();
  if (startup_.programFolder.empty()) startup_.programFolder = common::GetAppDir();
  showError_ = [this](const std::string& text) {
    ShowPlainMessage(this, ToQt(kClientCaption), ToQt(text), QMessageBox::Critical);
  };
  BuildControls();
  if (!startup_.transport) {
    TTransportLimits limits;
    limits.requestDeadlineSeconds = LoadRequestDeadlineSeconds();
    startup_.transport = std::make_unique<TWebTransport>(
        [this](const std::string& line) { Log(line); }, startup_.clock, limits);
  }
  if (!startup_.prompter) startup_.prompter = std::make_unique<backup::TQtBackupPrompter>(this);
  // The backup's folders are those of the installation as it started, never
  // the listing folder that a restored settings file may name.
  backup_ = std::make_unique<backup::TConfigBackup>(
      backup::TBackupPlace{startup_.programFolder, startup_.iniFolder}, *startup_.prompter,
      [this](std::string_view line) { Log(line); }, startup_.clock.now, [this] { LoadSettings(); });
  operations_.updatePrograms = [this] {
    TListingsUpdate(UpdateContext(), ConfigHooks(), [this](bool askList) {
      UpdateChannels(askList);
    }).Run();
  };
  operations_.updateChannels = [this](bool askList) { UpdateChannels(askList); };
  operations_.restoreConfig = [this] { RestoreConfig(backup::TRestoreOrigin::Operator); };

  LoadRegistrySettings();
  setWindowTitle(ToQt(kClientCaption));
  setWindowIcon(ClientIcon());
  common::TDebug& debug = common::Debug();
  debug.SetLogInfo(debug.GetLogInfo(kClientLogFile));
  debug.Log("Starting zelvix listings client");

  // Network waits keep this window alive and end at once after Exit.
  platform::SetPumpHook([this] {
    QCoreApplication::processEvents(QEventLoop::AllEvents, kPumpSliceMs);
    return !gate_.Closing();
  });

  if (Switch("CONFIG")) {
    debug.Log("Setting as top-most window");
    topMostTick_ = startup_.clock.tick();
    SetTopMost(true);
  }
  LoadSettings();
  Log("User-ID: " + settings_.UserIdText);
  userIdKnown_ = settings_.UserId > 0;
  stLastFull_->setText(ToQt(kNever));
  edtUpdateServer_->setText(ToQt(DefaultUpdateServer()));
  if (AutoLoadRegistered()) {
    chkAutoLoad_->setChecked(true);
    chkAutoLoadClick();
  }
  timer1_->start();
  timer2_->start();
}

TfrmZelvixClient::~TfrmZelvixClient() {
  platform::SetPumpHook({});
}

void TfrmZelvixClient::BuildControls() {
  auto* top = new QVBoxLayout(this);
  lblDebug_ = new QLabel(this);
  lblDebug_->setObjectName(QStringLiteral("lblDebug"));
  // Shown with the window from the start: shown later, into a minimised
  // window, the new row brought the window back from its minimised state.
  lblDebug_->setVisible(DiagnosticLogOn());
  top->addWidget(lblDebug_);

  auto* serverRow = new QHBoxLayout;
  serverRow->addWidget(new QLabel(QStringLiteral("Update Server"), this));
  edtUpdateServer_ = new QLineEdit(this);
  serverRow->addWidget(edtUpdateServer_);
  btnUpdateChannels_ = new QPushButton(QStringLiteral("Update Channels"), this);
  serverRow->addWidget(btnUpdateChannels_);
  top->addLayout(serverRow);

  auto* pnlFullUpdate = new QFrame(this);
  pnlFullUpdate->setFrameShape(QFrame::StyledPanel);
  auto* panelRow = new QHBoxLayout(pnlFullUpdate);
  panelRow->addWidget(new QLabel(QStringLiteral("Last Update:"), pnlFullUpdate));
  stLastFull_ = new QLabel(pnlFullUpdate);
  panelRow->addWidget(stLastFull_, 1);
  // Moves while an update, a channel-list step or a restore runs.
  busy_ = new QProgressBar(pnlFullUpdate);
  busy_->setRange(0, 0);
  busy_->setTextVisible(false);
  busy_->setFixedWidth(96);
  busy_->hide();
  panelRow->addWidget(busy_);
  btnUpdatePrograms_ = new TColorButton(pnlFullUpdate);
  btnUpdatePrograms_->SetCaption("Now");
  btnUpdatePrograms_->SetColor(platform::Rgb(0, 128, 0));
  btnUpdatePrograms_->SetFontColor(platform::SysColor(platform::COLOR_WINDOW));
  btnUpdatePrograms_->setFixedSize(64, 24);
  panelRow->addWidget(btnUpdatePrograms_);
  top->addWidget(pnlFullUpdate);

  chkAutoLoad_ = new QCheckBox(QStringLiteral("Load automatically at startup"), this);
  chkGetNotes_ = new QCheckBox(QStringLiteral("Request Program Notes"), this);
  chkShortNotes_ = new QCheckBox(QStringLiteral("Use Short Notes"), this);
  chkGMT_ = new QCheckBox(QStringLiteral("Enable GMT Processing"), this);
  chkCompress_ = new QCheckBox(QStringLiteral("Compress Responses"), this);
  chkGMT_->setChecked(true);
  chkCompress_->setChecked(true);
  for (QCheckBox* box : {chkAutoLoad_, chkGetNotes_, chkShortNotes_, chkGMT_, chkCompress_}) {
    top->addWidget(box);
  }
  auto* daysRow = new QHBoxLayout;
  daysRow->addWidget(new QLabel(QStringLiteral("Maximum Days to Request"), this));
  spnMaxDays_ = new QSpinBox(this);
  spnMaxDays_->setRange(kMinDays, kMaxDays);
  spnMaxDays_->setValue(7);
  daysRow->addWidget(spnMaxDays_);
  btnRestoreConfig_ = new QPushButton(QStringLiteral("Restore Config"), this);
  daysRow->addWidget(btnRestoreConfig_);
  top->addLayout(daysRow);

  log_ = new TLogWindow(this);
  log_->SetLogLines(50);
  log_->SetTimeStamp(false);
  log_->SetVScroll(true);
  log_->SetWordWrap(false);
  log_->setMinimumHeight(log_->fontMetrics().height() * kLogRowsShown);
  top->addWidget(log_, 1);

  timer1_ = new QTimer(this);
  timer1_->setInterval(kSchedulerIntervalMs);
  timer2_ = new QTimer(this);
  timer2_->setInterval(kInstanceIntervalMs);
  trayWatch_ = new QTimer(this);
  trayWatch_->setInterval(kTrayWatchMs);

  popTray_ = new QMenu(this);
  QAction* open = popTray_->addAction(QStringLiteral("&Open"));
  popTray_->setDefaultAction(open);
  QAction* updateNow = popTray_->addAction(QStringLiteral("&Update Now"));
  QAction* exitAction = popTray_->addAction(QStringLiteral("E&xit"));
  trayIcon_ = new TMyTrayIcon(this);
  trayIcon_->SetIcon(ClientIcon());
  trayIcon_->SetToolTip(kClientCaption);
  trayIcon_->SetPopupMenu(popTray_);
  trayIcon_->OnDblClick = [this] { Open1Click(); };

  connect(btnUpdateChannels_, &QPushButton::clicked, this, [this] { btnUpdateChannelsClick(); });
  btnUpdatePrograms_->OnClick = [this] { btnUpdateProgramsClick(); };
  connect(btnRestoreConfig_, &QPushButton::clicked, this, [this] { btnRestoreConfigClick(); });
  connect(chkAutoLoad_, &QCheckBox::clicked, this, [this] { chkAutoLoadClick(); });
  for (QCheckBox* box : {chkGetNotes_, chkShortNotes_, chkGMT_, chkCompress_}) {
    connect(box, &QCheckBox::toggled, this, [this] { chkGetNotesClick(); });
  }
  connect(spnMaxDays_, &QSpinBox::valueChanged, this, [this] { spnMaxDaysChange(); });
  connect(timer1_, &QTimer::timeout, this, [this] { Timer1Timer(); });
  connect(timer2_, &QTimer::timeout, this, [this] { Timer2Timer(); });
  connect(trayWatch_, &QTimer::timeout, this, [this] {
    // Hidden in the notification area, the window is lost when the area
    // ends: it comes back as it is put away without one, and the icon goes
    // with the area (left alone it would stand in a corner of the screen)
    // until an area comes up again.
    if (!trayIcon_->AppVisible()) {
      if (!TMyTrayIcon::TrayAvailable()) {
        common::Debug().Log("The notification area ended: the window is minimised instead");
        trayIcon_->AreaGone();
        trayIcon_->SetActive(false);
      }
      return;
    }
    // Otherwise until the icon is back: the operator may open the window
    // and put it away again meanwhile, and then only the icon leads to it.
    if (trayIcon_->Active()) {
      trayWatch_->stop();
    } else if (TMyTrayIcon::TrayAvailable()) {
      trayIcon_->SetActive(true);
      trayWatch_->stop();
    }
  });
  connect(open, &QAction::triggered, this, [this] { Open1Click(); });
  connect(updateNow, &QAction::triggered, this, [this] { btnUpdateProgramsClick(); });
  connect(exitAction, &QAction::triggered, this, [this] { Exit1Click(); });
  // Without a notification area the tray's menu, and with it Exit, is the
  // window's own.
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    if (!TMyTrayIcon::TrayAvailable()) popTray_->popup(mapToGlobal(at));
  });
}

bool TfrmZelvixClient::Switch(std::string_view name) const {
  if (startup_.arguments.empty()) return common::IsSwitch(name) || !common::GetSwitch(name).empty();
  return common::IsSwitch(name, startup_.arguments) ||
         !common::GetSwitch(name, startup_.arguments).empty();
}

bool TfrmZelvixClient::DiagnosticLogOn() const {
  // The switches the diagnostic log is switched on by.
  return Switch("DEBUG") || Switch("DEBUGLOG");
}

void TfrmZelvixClient::Log(std::string_view text) {
  // Lines carry texts of the server's answers and of archives: each stays
  // one line of the window.
  log_->Add(platform::EscapeControlBytes(common::RedactSecrets(text)));
}

void TfrmZelvixClient::LoadSettings() {
  settings_ = ReadClientSettings(startup_.iniFolder, startup_.programFolder);
  scheduler_.SetUserId(settings_.UserId);
  scheduler_.SetFullInterval(settings_.FullInterval);
  PublishClientPath(startup_.iniFolder, "Path", settings_.ListingPath);
}

TClientOptions TfrmZelvixClient::Options() const {
  TClientOptions options;
  options.GetNotes = chkGetNotes_->isChecked();
  options.ShortNotes = chkShortNotes_->isChecked();
  options.GMT = chkGMT_->isChecked();
  options.Compress = chkCompress_->isChecked();
  options.Days = spnMaxDays_->value();
  return options;
}

std::string TfrmZelvixClient::UpdateServer() const {
  return FromQt(edtUpdateServer_->text());
}

std::string TfrmZelvixClient::LastFullText() const {
  return FromQt(stLastFull_->text());
}

void TfrmZelvixClient::LoadRegistrySettings() {
  const std::optional<TClientOptions> options = LoadClientOptions();
  if (!options) return;
  loadingOptions_ = true;
  chkGetNotes_->setChecked(options->GetNotes);
  chkShortNotes_->setChecked(options->ShortNotes);
  chkGMT_->setChecked(options->GMT);
  chkCompress_->setChecked(options->Compress);
  spnMaxDays_->setValue(options->Days);
  loadingOptions_ = false;
  // The key then holds the values as the controls took them.
  SaveRegistrySettings();
}

void TfrmZelvixClient::SaveRegistrySettings() {
  if (loadingOptions_) return;
  try {
    SaveClientOptions(Options());
  } catch (const std::exception& e) {
    Log(std::string("Registry error: ") + e.what());
  }
}

void TfrmZelvixClient::chkGetNotesClick() {
  SaveRegistrySettings();
}
void TfrmZelvixClient::spnMaxDaysChange() {
  SaveRegistrySettings();
}

void TfrmZelvixClient::chkAutoLoadClick() {
  try {
    SetAutoLoad(
        chkAutoLoad_->isChecked(),
        platform::FromOsPath(platform::OsPathFromQt(QCoreApplication::applicationFilePath())));
  } catch (const std::exception& e) {
    Log(std::string("Load automatically at startup: ") + e.what());
  }
}

void TfrmZelvixClient::SetTopMost(bool on) {
  topMost_ = on;
  // Told to the window as it stands: a change of the widget's flags would
  // destroy and recreate the window, and a question open at that moment (a
  // modal box owned by this window) would be left owned by a window that is
  // gone, so the window manager kept it beneath this top-most one, where
  // nobody could answer it while the window took no input.
  Qt::WindowFlags flags = windowFlags();
  flags.setFlag(Qt::WindowStaysOnTopHint, on);
  overrideWindowFlags(flags);
  if (QWindow* window = windowHandle()) window->setFlags(flags);
}

void TfrmZelvixClient::RunOperation(std::string_view name, const std::function<void()>& operation,
                                    bool byHand) {
  const bool outer = !gate_.Busy();
  if (outer) busy_->show();
  try {
    gate_.Run(name, operation);
  } catch (const common::EAbort&) {
    // Silent by its nature: the user cancelled, or the program is ending.
  } catch (const std::exception& e) {
    if (outer) busy_->hide();
    // The text may carry a server's (a deferral's time, an entry's name):
    // it stays one line of the box.
    if (byHand && !closing_) showError_(platform::EscapeControlBytes(e.what()));
  }
  if (outer) busy_->hide();
  if (closing_ && !gate_.Busy()) QCoreApplication::quit();
}

TUpdateContext TfrmZelvixClient::UpdateContext() {
  TUpdateContext context;
  context.iniFolder = startup_.iniFolder;
  context.settings = settings_;
  context.server = UpdateServer();
  context.options = Options();
  context.debug = Switch("DEBUG");
  if (Switch("FORCETIME")) {
    context.forceTime = startup_.arguments.empty()
                            ? common::GetSwitchValue("FORCETIME", "")
                            : common::GetSwitchValue("FORCETIME", "", startup_.arguments);
  }
  context.transport = startup_.transport.get();
  context.scheduler = &scheduler_;
  context.log = [this](const std::string& line) { Log(line); };
  context.clock = startup_.clock;
  context.programFolder = startup_.programFolder;
  return context;
}

bool TfrmZelvixClient::CheckUserId() {
  const bool wasKnown = userIdKnown_;
  LoadSettings();
  userIdKnown_ = settings_.UserId > 0;
  if (userIdKnown_ != wasKnown) {
    Log(userIdKnown_ ? "User-ID: " + settings_.UserIdText : "User-ID: unknown");
  }
  if (!userIdKnown_) Log("Cannot update without user-id");
  return userIdKnown_;
}

TConfigHooks TfrmZelvixClient::ConfigHooks() {
  TConfigHooks hooks;
  hooks.applyPushedConfig = [this](netdata::TXMLParser& parser, netdata::TXMLSymbol&) {
    return backup_->ApplyPushedConfig(parser);
  };
  hooks.checkBackupStamp = [this] { return backup_->CheckBackupStamp(settings_.UserId).proceed; };
  hooks.restoreConfig = [this] {
    RestoreConfig(scheduledUpdate_ ? backup::TRestoreOrigin::ScheduledUpdate
                                   : backup::TRestoreOrigin::Operator);
  };
  hooks.loadSettings = [this]() -> std::optional<TClientSettings> {
    if (!CheckUserId()) return std::nullopt;
    return settings_;
  };
  return hooks;
}

void TfrmZelvixClient::UpdateChannels(bool askList) {
  TOperationGate::TimerHold hold(gate_);
  if (!CheckUserId()) return;
  const int32_t userId = settings_.UserId;
  backup::TBuiltArchive built;
  TChannelListUpdate(
      UpdateContext(), ConfigHooks(),
      [&]() -> std::optional<TArchiveToSend> {
        const backup::TStampCheck check = backup_->CheckBackupStamp(userId);
        if (!check.proceed) return std::nullopt;
        built = backup_->GenerateAutoBackup(check);
        if (built.path.empty()) return std::nullopt;
        return TArchiveToSend{built.path, std::move(built.bytes)};
      },
      [&](bool sent, int status) {
        backup_->RecordUpload(userId, built, {sent, status});
      })
      .Run(askList);
}

void TfrmZelvixClient::RestoreConfig(backup::TRestoreOrigin origin) {
  TOperationGate::TimerHold hold(gate_);
  // Asked for this run only; the settings keep what they had.
  std::string password = settings_.Password;
  backup_->RestoreFromServer(origin, UpdateServer(), password, [this](const std::string& pwd) {
    const std::string url = ConfigDownloadURL(UpdateServer(), settings_.UserIdText, pwd);
    common::Debug().Log("URL-Get: " + url);
    const THttpAnswer answer = startup_.transport->Get(url);
    if (platform::ProgramEnding()) throw common::EAbort();
    return UsableBody(answer);
  });
}

void TfrmZelvixClient::UpdatePrograms() {
  scheduler_.BeginUpdate();
  try {
    TOperationGate::TimerHold hold(gate_);
    if (!CheckUserId()) return;
    if (operations_.updatePrograms) operations_.updatePrograms();
    if (scheduler_.State().LastUpdate != 0) {
      stLastFull_->setText(
          ToQt(platform::FormatDateTime("yyyy/mm/dd hh:nn", scheduler_.State().LastUpdate)));
    }
  } catch (const common::EAbort&) {
    if (!gate_.Closing()) scheduler_.UpdateFailed();
    throw;
  } catch (const std::exception&) {
    scheduler_.UpdateFailed();
    throw;
  }
}

void TfrmZelvixClient::btnUpdateProgramsClick() {
  RunOperation(
      "Update", [this] { UpdatePrograms(); }, true);
}

void TfrmZelvixClient::btnUpdateChannelsClick() {
  RunOperation(
      "Update Channels",
      [this] {
        if (operations_.updateChannels) operations_.updateChannels(true);
      },
      true);
}

void TfrmZelvixClient::btnRestoreConfigClick() {
  RunOperation(
      "Restore Config",
      [this] {
        if (operations_.restoreConfig) operations_.restoreConfig();
      },
      true);
}

void TfrmZelvixClient::Timer1Timer() {
  RunOperation(
      "Timer",
      [this] {
        scheduledUpdate_ = true;
        try {
          scheduler_.Tick(startup_.displayError.get(), [this] { UpdatePrograms(); });
        } catch (...) {
          scheduledUpdate_ = false;
          throw;
        }
        scheduledUpdate_ = false;
      },
      false);
}

void TfrmZelvixClient::Timer2Timer() {
  if (DiagnosticLogOn()) lblDebug_->setText(ToQt(common::MemoryStateText()));
  if (startup_.instance && startup_.instance->TakeBringToFront()) {
    QMetaObject::invokeMethod(
        this, [this] { WMBringToFront(); }, Qt::QueuedConnection);
  }
  if (topMost_ && uint32_t(startup_.clock.tick() - topMostTick_) > kTopMostMs) SetTopMost(false);
}

void TfrmZelvixClient::WMBringToFront() {
  common::Debug().Log("Recreating as top-most window");
  topMostTick_ = startup_.clock.tick();
  RestoreFromTray();
  SetTopMost(true);
  // Still minimised from the start, before it ever went to the tray.
  if (isMinimized()) {
    showNormal();
  } else {
    show();
  }
  raise();
  activateWindow();
}

void TfrmZelvixClient::HideToTray() {
  if (!TMyTrayIcon::TrayAvailable()) {
    // Hidden, it could not be reached: the task bar is the way back.
    showMinimized();
    return;
  }
  // Hidden first and marked minimised after: a window minimised just before
  // it is hidden leaves the window manager's answer to the minimise racing
  // the hide, after which Qt may take the hidden window for a normal one
  // that still asks to start minimised, and the window manager minimised it
  // again at the next show: the first double click on the icon did nothing.
  trayIcon_->SetAppVisible(false);
  trayIcon_->SetAppMinimize(true);
  trayIcon_->SetActive(true);
  trayWatch_->start();
}

void TfrmZelvixClient::RestoreFromTray() {
  trayIcon_->SetAppVisible(true);
  trayIcon_->SetAppMinimize(false);
  // Still minimised from the start, before it ever went to the tray: the
  // icon has not hidden it, so it does not show it either.
  if (isMinimized()) {
    showNormal();
    raise();
    activateWindow();
  }
}

void TfrmZelvixClient::Open1Click() {
  RestoreFromTray();
}

void TfrmZelvixClient::Exit1Click() {
  closing_ = true;
  gate_.Close();
  timer1_->stop();
  // During an operation its waits end now; the program quits when it unwinds.
  if (!gate_.Busy()) QCoreApplication::quit();
}

void TfrmZelvixClient::ShowMinimisedAtStart() {
  starting_ = true;
  resize(std::max(kFormWidth, sizeHint().width()), sizeHint().height());
  if (const QScreen* shown = screen()) {
    QRect frame = geometry();
    frame.moveCenter(shown->availableGeometry().center());
    move(frame.topLeft());
  }
  setAttribute(Qt::WA_ShowWithoutActivating);
  showMinimized();
  // Minimised on a desktop without a task bar the window could not be found
  // again: where there is a notification area the icon is there from the
  // start, also when the area comes up a moment after the client (both
  // started at log-on).
  if (TMyTrayIcon::TrayAvailable()) {
    trayIcon_->SetActive(true);
  } else {
    trayWatch_->start();
  }
  starting_ = false;
}

void TfrmZelvixClient::closeEvent(QCloseEvent* event) {
  if (closing_) {
    event->accept();
    return;
  }
  event->ignore();
  HideToTray();
}

void TfrmZelvixClient::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && isMinimized() && !starting_ &&
      trayIcon_->AppVisible() && TMyTrayIcon::TrayAvailable()) {
    HideToTray();
  }
}

}  // namespace zelvix::client
