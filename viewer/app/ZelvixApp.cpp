#include "viewer/app/ZelvixApp.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>

#include <unistd.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "autoupdate/UpdateServices.h"
#include "common/log/Debug.h"
#include "common/params/Params.h"
#include "common/pictures/Graphic.h"
#include "common/settings/IniPath.h"
#include "common/settings/SettingsFiles.h"
#include "common/utils/FileUtils.h"
#include "common/utils/TextUtils.h"
#include "netdata/ui/VideoWall.h"
#include "platform/messages/WindowMessage.h"
#include "platform/process/Library.h"
#include "platform/process/Priority.h"
#include "platform/process/Process.h"
#include "platform/process/Signals.h"
#include "platform/process/Spawn.h"
#include "platform/profile/Profile.h"
#include "platform/text/AnsiQt.h"
#include "platform/thread/Thread.h"
#include "viewer/app/DemoFrames.h"
#include "viewer/channels/Pictures.h"
#include "viewer/display/StopState.h"
#include "viewer/settings/DisplayArea.h"

namespace zelvix::viewer {

namespace {

constexpr int kTimerIntervalMs = 250;
// How long the stop waits for the row workers' rows under way.
constexpr int kRowWorkersWaitMs = 60;
// The allocator's default threshold for a mapping of its own, held fixed.
constexpr int kRowMappingThreshold = 128 * 1024;
constexpr const char* kCaption = "Zelvix";
constexpr const char* kApplicationTitle = "Zelvix Viewer";
constexpr std::string_view kLogFile = "ZELVIXAPP.LOG";
constexpr std::string_view kReActivateMessage = "QRXWindowReActivate";
constexpr std::string_view kClientProgram = "ZELVIXCLT.EXE";
constexpr std::string_view kBdeLibrary = "BDEINST.DLL";
constexpr std::string_view kBdeExport = "DllRegisterServer";
constexpr const char* kBdeCaption = "BDE cannot be installed";

constexpr std::string_view kKeySwitch = "KEY";
constexpr std::string_view kJtqSwitch = "JTQ";
// The updater program of the sister company's deployment.
constexpr std::string_view kSisterUpdaterName = "jtq_auto";
constexpr std::string_view kRectSwitch = "RECT";
constexpr std::string_view kParentSwitch = "PARENT";
constexpr std::string_view kRegionSwitch = "REGION";
constexpr std::string_view kBdeSwitch = "BDE";

int SwitchInt(std::string_view name, int def) {
  return common::ParseInteger(common::GetSwitchValue(name, "")).value_or(def);
}

common::TDebug& Log() {
  return common::Debug();
}

std::string ProgramFolder() {
  const std::string path = platform::ProgramPath();
  return path.substr(0, path.rfind('/') + 1);
}

}  // namespace

TfrmZelvixApp::TfrmZelvixApp(TViewerStop& stop)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), stop_(stop) {
  common::SetDecodeAbortTest(&ProgramStopRequested);
  setWindowTitle(platform::ToQt(kCaption));
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);
  Timer1.setInterval(kTimerIntervalMs);
  connect(&Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  Timer1.start();
  FormCreate();
}

TfrmZelvixApp::~TfrmZelvixApp() {
  stop_.TakeOver();
  Log().Log("Destroying Zelvix Application");
  if (zelvix_) zelvix_->StopDisplay();
  TViewerStop::SetTerminationEvent();
  zelvix_.reset();
  common::SetDecodeAbortTest(nullptr);
}

void TfrmZelvixApp::FormCreate() {
  StartAutoUpdate();
  setCursor(Qt::BlankCursor);
  const std::string iniFile = GetZelvixIniFile();
  // The log was pointed at its file first thing in the program.

  const std::string rectSwitch = common::GetSwitchValue(kRectSwitch, "");
  Log().Log("Command Line=<" + platform::HostCommandLine() + ">");
  Log().Log("Display Rectangle=<" + rectSwitch + ">");
  for (int n = 1; n <= platform::ParamCount(); ++n)
    Log().Log("Parameter " + std::to_string(n) + "=<" + platform::ParamStr(n) + ">");

  platform::IniDocument ini;
  try {
    ini = platform::IniDocument::Load(iniFile);
  } catch (const std::exception& e) {
    Log().Log(std::string("Exception: ") + e.what());
  }
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  const TRect area =
      DisplayRectangle(screen.width(), screen.height(), rectSwitch,
                       ini.ReadInteger(common::kSectionDisplay, common::kKeyArea, kAreaBottomHalf),
                       ini.ReadString(common::kSectionDisplay, common::kKeyRect, ""));

  ApplyPriorities(ini.ReadInteger(common::kSectionDisplay, common::kKeyThreadClass, -1),
                  ini.ReadInteger(common::kSectionDisplay, common::kKeyThreadPriority, -1));

  const QRect window = WindowForArea(area, QGuiApplication::primaryScreen()->virtualGeometry(),
                                     [](const std::string& note) { Log().Log(note); });
  setGeometry(window);

  // The event and the process were taken first thing in the program; from
  // here on the form serves their stops too.
  WatchDescriptor(stop_.EventFd(), kEndEvent);
  WatchDescriptor(stop_.ProcessFd(), kEndProcess);
  WatchDescriptor(stop_.SignalFd(), kEndSignal);
  WatchDescriptor(stop_.WakeFd(), 0);

  TakeParentWindow();

  zelvix_ = std::make_unique<TZelvix>(nullptr, this);
  zelvix_->SetParentControl(this);
  zelvix_->setGeometry(rect());
  zelvix_->StartDisplay();
  demoFrames_ = TDemoFrames::FromEnvironment(*this);
}

void TfrmZelvixApp::ApplyPriorities(int threadClass, int threadPriority) {
  if (const auto nice = platform::NiceForPriorityClass(threadClass)) {
    if (!platform::SetProcessNice(*nice))
      Log().Log("Priority class " + std::to_string(threadClass) + " refused");
  }
  const int processNice = platform::CurrentThreadNice();
  if (const auto nice = platform::NiceForThreadPriority(threadPriority, processNice)) {
    if (!platform::SetCurrentThreadNice(*nice))
      Log().Log("Thread priority " + std::to_string(threadPriority) + " refused");
  }
}

void TfrmZelvixApp::TakeParentWindow() {
  if (common::GetSwitchValue(kParentSwitch, "").empty()) return;
  const int parent = SwitchInt(kParentSwitch, 0);
  winId();  // the native window must exist before it can move into another
  if (parent == 0) return;
  if (!platform::SetForeignParent(*windowHandle(), static_cast<uint32_t>(parent))) {
    Log().Log("Parent window " + std::to_string(parent) + " cannot be used here");
    return;
  }
  platform::FocusForeignWindow(static_cast<uint32_t>(parent));
  parentWatch_ = std::make_unique<platform::TParentWatch>(uintptr_t(winId()), uintptr_t(parent));
  if (parentWatch_->Descriptor() < 0) return;
  auto notifier =
      std::make_unique<QSocketNotifier>(parentWatch_->Descriptor(), QSocketNotifier::Read);
  connect(notifier.get(), &QSocketNotifier::activated, this, [this] {
    if (parentWatch_->Gone()) EndFor(kEndParent);
  });
  notifiers_.push_back(std::move(notifier));
  // Gone before the watch began: the guide has no window to show in.
  if (parentWatch_->Gone()) stop_.Note(kEndParent);
}

void TfrmZelvixApp::EndFor(TEndReason reason) {
  stop_.Note(reason);
  Timer1Timer();
}

// The timer alone would answer a stop up to 250 ms late. A descriptor found
// readable once is a stop seen, even when it is no longer set when the timer
// looks.
void TfrmZelvixApp::WatchDescriptor(int fd, unsigned reason) {
  if (fd < 0) return;
  auto notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  connect(notifier.get(), &QSocketNotifier::activated, this, [this, reason] {
    stop_.Note(reason);
    Timer1Timer();
  });
  notifiers_.push_back(std::move(notifier));
}

void TfrmZelvixApp::StartAutoUpdate() {
  const std::string key = common::GetSwitchValue(kKeySwitch, "");
  if (key.empty()) return;
  const std::string_view updaterName =
      common::IsSwitch(kJtqSwitch) ? kSisterUpdaterName : autoupdate::kUpdaterName;
  autoUpdate_ =
      &autoupdate::ProcessAutoUpdate(key, updaterName, autoupdate::DefaultAutoUpdateServices());
  autoUpdate_->Start(autoupdate::UpdateDefinitionUrl(autoupdate::kViewerDefinitionFile), "");
}

void TfrmZelvixApp::Timer1Timer() {
  // The viewer has no reload or restart of its own: polling only renews the
  // updater's events.
  if (autoUpdate_) autoUpdate_->Poll();
  if (stopping_) return;
  // Every stop seen in this tick is logged, the event's and the launcher's
  // end alike.
  if (stop_.Check() == 0) return;
  stop_.LogReasons();
  StopViewer();
}

void TfrmZelvixApp::StopViewer() {
  if (stopping_) return;
  stopping_ = true;
  Timer1.stop();
  stop_.TakeOver();
  // The signals stay readable; without this the notifiers would fire forever.
  for (auto& notifier : notifiers_)
    notifier->setEnabled(false);
  // Row workers and picture decodes give up what they have not begun.
  RequestProgramStop();
  // The launcher learns of the end as soon as nothing shows any more: freeing
  // the rows of thousands of channels takes longer than it waits.
  hide();
  TViewerStop::SetTerminationEvent();
  if (zelvix_) {
    Log().Log("Stopping Zelvix Display");
    // A row still reading (a listing slow to read) is not waited for.
    if (!zelvix_->EndRowWorkers(kRowWorkersWaitMs)) EndNow("Row builds abandoned");
    zelvix_->StopDisplay();
    Log().Log("Destroying Zelvix Object");
    zelvix_.reset();
    Log().Log("Destroyed Zelvix Object");
  }
  QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
  // A hidden window's close is no longer the last window closing.
  QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

void TfrmZelvixApp::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shown_) return;
  shown_ = true;
  FormShow();
}

void TfrmZelvixApp::FormShow() {
  // A guide inside another program's window is not a top-level window.
  if (common::GetSwitchValue(kParentSwitch, "").empty()) {
    keepOnTop_ = std::make_unique<platform::TKeepOnTop>(uintptr_t(winId()));
    if (keepOnTop_->Descriptor() >= 0) {
      auto notifier =
          std::make_unique<QSocketNotifier>(keepOnTop_->Descriptor(), QSocketNotifier::Read);
      connect(notifier.get(), &QSocketNotifier::activated, this, [this] {
        keepOnTop_->Check();
        // Destroyed by another client: the viewer ends as it does on its event.
        if (keepOnTop_->WindowGone()) EndFor(kEndWindow);
      });
      notifiers_.push_back(std::move(notifier));
    }
  }
  if (common::IsSwitch(kRegionSwitch)) return;
  platform::BroadcastWindowMessage({platform::RegisterWindowMessage(kReActivateMessage), 0, 0});
}

// Closed by anyone but the viewer itself (the window destroyed through the
// window system): the viewer ends as it does on its event.
void TfrmZelvixApp::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  if (stopping_) return;
  EndFor(kEndWindow);
}

void TfrmZelvixApp::mousePressEvent(QMouseEvent* event) {
  FormMouseDown(event);
}

void TfrmZelvixApp::FormMouseDown(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) RunClientConfig();
}

bool TfrmZelvixApp::event(QEvent* event) {
  if (event->type() == kRunClientEvent) {
    RunClientConfig();
    return true;
  }
  return QWidget::event(event);
}

void TfrmZelvixApp::RunClientConfig() {
  const std::string folder = ProgramFolder();
  const std::optional<std::string> path = platform::FindProgramBeside(folder, kClientProgram);
  if (!path) return;
  std::string arguments = " /CONFIG";
  if (Log().Enabled()) arguments += " /DEBUG";
  Log().Log("Executing: " + *path + arguments);
  try {
    // Quoted, so that a folder with blanks still reads as one program name.
    // As a program started without inheritance, the client holds nothing of
    // the viewer's, not its standard streams either: a launcher that reads
    // the viewer's output to its end must not wait for the client as well.
    platform::TSpawnOptions options;
    options.workingFolder = folder;
    options.detachStreams = true;
    platform::SpawnDetached(*path, platform::JoinCommandLine({*path}) + arguments, options);
  } catch (const std::exception& e) {
    Log().Log(std::string("Exception: ") + e.what());
  }
}

// Caption, text and an OK button: no icon.
void ShowBdeMessage(const char* text) {
  QMessageBox box(QMessageBox::NoIcon, platform::ToQt(kBdeCaption), platform::ToQt(text),
                  QMessageBox::Ok);
  box.exec();
}

void InstallBde() {
  const std::optional<std::string> path = platform::FindLibraryBeside(ProgramFolder(), kBdeLibrary);
  std::unique_ptr<platform::TLibrary> library;
  if (path) library = std::make_unique<platform::TLibrary>(*path);
  if (!library || !library->Loaded()) {
    ShowBdeMessage("The library file: BDEINST.DLL does not exist or cannot be loaded.");
    return;
  }
  using RegisterServer = long (*)();
  auto entry = reinterpret_cast<RegisterServer>(library->Symbol(kBdeExport));
  if (entry == nullptr) {
    ShowBdeMessage("The library: BDEINST.DLL does not contain the procedure: DllRegisterServer");
    return;
  }
  entry();
}

int ZelvixMain(int argc, char** argv) {
  // Before anything makes a descriptor: none may take the number of a
  // standard stream that the launcher closed.
  platform::OpenClosedStandardDescriptors();
  // A launcher that read our output and has gone must not end us with the
  // next line written there.
  platform::SurviveBrokenPipes();
  // Then: from here on a termination signal ends the viewer in
  // order, however early it comes (its pipe is no eventfd, so it is never
  // taken for the launcher's event below).
  platform::WatchTerminationSignals();
  // Before anything else opens descriptors of its own.
  platform::NoteHandedDownDescriptors();
  Log().SetLogInfo(Log().GetLogInfo(kLogFile));
  ClearProgramStopRequest();
  // The event and the launcher's process, and the watch of them all.
  TViewerStop stop;
#ifdef __GLIBC__
  // Row pictures (hundreds of kilobytes each, thousands of them) are made
  // anew at every cycle build. By default the allocator raises its threshold
  // for mapping a block of its own to the largest block given back, so once
  // a taller row set (a larger font) has gone, every row comes from the heap,
  // which then grows by what its holes cannot take, build after build. A fixed
  // threshold keeps each row a mapping of its own, returned whole when freed.
  mallopt(M_MMAP_THRESHOLD, kRowMappingThreshold);
#endif
  EndOnToolkitFailure();
  QApplication application(argc, argv);
  QApplication::setApplicationName(kApplicationTitle);
  // A lost X server ends the viewer here, not in the toolkit's exit().
  platform::SetWindowSystemLostHandler(EndForLostWindowSystem);
  // Worker threads hand their calls to the GUI thread through this queue.
  platform::SetWakeMainThread([] {
    QMetaObject::invokeMethod(
        qApp, [] { platform::CheckSynchronize(); }, Qt::QueuedConnection);
  });
  int result = 0;
  OpenSharedObjects();
  try {
    common::InitProgramPaths();
    if (common::IsSwitch(kBdeSwitch)) InstallBde();
    TfrmZelvixApp form(stop);
    form.show();
    result = QApplication::exec();
  } catch (const std::exception& e) {
    Log().Log(std::string("Exception: ") + e.what(), true);
    result = 1;
  }
  // The toolkit goes with this frame; a loss from here on ends the viewer
  // through exit() (EndAtExit).
  platform::SetWindowSystemLostHandler(nullptr);
  // Also when the form never came to be (a start that failed): the launcher
  // learns of every end.
  TViewerStop::SetTerminationEvent();
  TViewerStop::EndingInOrder();
  // A check still running (a name server that never answers) ends here, while
  // everything it may touch is still there.
  autoupdate::FreeProcessAutoUpdate();
  CloseSharedObjects();
  platform::SetWakeMainThread(nullptr);
  return result;
}

}  // namespace zelvix::viewer
