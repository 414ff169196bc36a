#include "applet/form/fZelvixConfig.h"

#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

#include "applet/backup/ConfigBackup.h"
#include "applet/controls/FormText.h"
#include "applet/controls/LimitedSpin.h"
#include "applet/controls/MaskSpin.h"
#include "applet/controls/TimeShiftText.h"
#include "applet/dialogs/fWarning.h"
#include "applet/preview/PreviewLoader.h"
#include "autoupdate/AutoUpdate.h"
#include "autoupdate/UpdateServices.h"
#include "autoupdate/UpdaterProcess.h"
#include "common/log/Debug.h"
#include "common/settings/IniPath.h"
#include "platform/fs/Files.h"

namespace zelvix::applet {

using namespace common;  // the settings files' sections, keys and defaults

namespace {

constexpr int kTimerIntervalMs = 1000;
constexpr int kTimeShiftStep = 30;
constexpr int kPageCount = 6;
constexpr int kChannelsPage = 2;
// Room left for a window manager's title bar and borders.
constexpr int kWindowFrameAllowance = 40;
// The pictures a backup left out that its warning names one by one.
constexpr size_t kMaxPicturesNamed = 15;

QSize ScreenSize() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry().size() : QSize(0, 0);
}

}  // namespace

TfrmZelvixConfig::TfrmZelvixConfig(QWidget* parent, std::string settingsFolder)
    : QDialog(parent), settingsFolder_(std::move(settingsFolder)) {
  if (settingsFolder_.empty()) settingsFolder_ = common::GetIniPath();
  if (!settingsFolder_.ends_with('/')) settingsFolder_ += '/';
  baseCaption_ = ToQ(kConfigCaption);
  setWindowTitle(baseCaption_);

  auto* layout = new QVBoxLayout(this);
  tcCfgFiles = new QTabBar(this);
  tcCfgFiles->setExpanding(false);
  layout->addWidget(tcCfgFiles);
  pcMain = new QTabWidget(this);
  pcMain->tabBar()->setExpanding(false);
  const char* const pageNames[] = {"General", "Messages", "Channels",
                                   "Colors",  "Display",  "Advanced"};
  QWidget* pages[kPageCount];
  // A page that holds more than the screen leaves room for scrolls inside
  // itself, so that the tabs and the buttons below stay on the screen.
  for (int i = 0; i < kPageCount; ++i) {
    auto* scroll = new QScrollArea(pcMain);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    pages[i] = new QWidget(scroll);
    scroll->setWidget(pages[i]);
    pcMain->addTab(scroll, ToQ(pageNames[i]));
  }
  general_.Build(pages[0]);
  messages_.Build(pages[1]);
  channels_.Build(pages[2]);
  colors_.Build(pages[3]);
  display_.Build(pages[4]);
  advanced_.Build(pages[5]);
  // The preview follows the display values, which the operator may have
  // changed on another page.
  connect(pcMain, &QTabWidget::currentChanged, this, [this](int index) {
    if (index == kChannelsPage) channels_.UpdateChannelPreview();
  });
  layout->addWidget(pcMain);
  auto* bottom = new QHBoxLayout;
  btnBackupConfig = new QPushButton(QStringLiteral("Backup Configuration"), this);
  bottom->addWidget(btnBackupConfig);
  bottom->addStretch();
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  bottom->addWidget(buttons);
  layout->addLayout(bottom);
  connect(btnBackupConfig, &QPushButton::clicked, this, [this] { btnBackupConfigClick(); });
  connect(buttons, &QDialogButtonBox::accepted, this, &TfrmZelvixConfig::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  Timer1 = new QTimer(this);
  Timer1->setInterval(kTimerIntervalMs);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  Timer1->start();
  FormCreate();
  FitToScreen();
  connect(pcMain, &QTabWidget::currentChanged, this, [this] { EnableFromSelection(); });
}

// The form is as large as its largest page wants, but never larger than the
// screen: there the pages scroll inside and the buttons stay in view.
void TfrmZelvixConfig::FitToScreen() {
  QSize pages(0, 0);
  for (int i = 0; i < pcMain->count(); ++i) {
    const auto* scroll = static_cast<QScrollArea*>(pcMain->widget(i));
    pages = pages.expandedTo(scroll->widget()->sizeHint());
  }
  const QMargins margins = layout()->contentsMargins();
  const int spacing = layout()->spacing();
  const int pane = 2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, pcMain) + 4;
  int chromeHeight = margins.top() + margins.bottom() + pcMain->tabBar()->sizeHint().height() +
                     pane + spacing + btnBackupConfig->sizeHint().height();
  if (!tcCfgFiles->isHidden()) chromeHeight += tcCfgFiles->sizeHint().height() + spacing;
  const int chromeWidth = margins.left() + margins.right() + pane;
  QSize wanted(std::max(pages.width(), pcMain->tabBar()->sizeHint().width()) + chromeWidth,
               pages.height() + chromeHeight);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QSize room = screen->availableGeometry().size() - QSize(0, kWindowFrameAllowance);
    wanted = wanted.boundedTo(room);
  }
  setFixedSize(wanted);
}

// A list made current by the focus alone has a current line but no selected
// one: only a selected line is acted on, and every button that acts on a
// line is enabled only while one is selected.
void TfrmZelvixConfig::EnableFromSelection() {
  messages_.EnableFromSelection();
  channels_.EnableFromSelection();
  colors_.EnableFromSelection();
}

TfrmZelvixConfig::~TfrmZelvixConfig() {
  // Before the pages go: an arriving picture redraws one of them.
  channels_.ChannelPictures()->Stop();
}

void TfrmZelvixConfig::FormCreate() {
  StartAutoUpdate();
  std::vector<std::string> names = platform::FindFiles(settingsFolder_, kSettingsFilePattern);
  if (names.empty()) names.push_back("zelvix.ini");
  currentFile_ = settingsFolder_ + names.front();
  if (names.size() > 1) {
    for (const std::string& name : names)
      tcCfgFiles->addTab(ToQ(name));
    tcCfgFiles->setCurrentIndex(0);
    shownTab_ = 0;
  } else {
    tcCfgFiles->hide();
  }
  connect(tcCfgFiles, &QTabBar::currentChanged, this,
          [this](int index) { tcCfgFilesChange(index); });
  const QSize screen = ScreenSize();
  model_ = std::make_unique<TConfigModel>(currentFile_, screen.width(), screen.height());
  InitControls();
  pcMain->setCurrentIndex(0);
}

void TfrmZelvixConfig::InitControls() {
  const QSize screen = ScreenSize();
  model_->Values().customRect = DefaultDisplayRect(screen.width(), screen.height());
}

void TfrmZelvixConfig::Tell(const QString& title, const QString& text) {
  if (tell_) {
    tell_(title, text);
  } else {
    QMessageBox::warning(this, title, text);
  }
}

QMessageBox::StandardButton TfrmZelvixConfig::Ask(const QString& title, const QString& text) {
  if (ask_) return ask_(title, text);
  return Warnings().Ask(this, title, text);
}

QMessageBox::StandardButton TfrmZelvixConfig::AskYesNo(const QString& text) {
  if (ask_) return ask_(baseCaption_, text);
  return QMessageBox::question(this, baseCaption_, text, QMessageBox::Yes | QMessageBox::No);
}

int TfrmZelvixConfig::Execute() {
  LoadConfig();
  return exec();
}

void TfrmZelvixConfig::LoadConfig() {
  setWindowTitle(baseCaption_ + QStringLiteral(" - [") + ToQ(currentFile_) + QStringLiteral("]"));
  try {
    model_->Load();
  } catch (const std::exception& error) {
    Tell(baseCaption_, ToQ(error.what()));
  }
  channels_.StartFile();
  ShowValues();
}

// The pages that the others' values show in first: the channel preview
// follows the display values.
void TfrmZelvixConfig::ShowValues() {
  general_.ShowValues();
  display_.ShowValues();
  advanced_.ShowValues();
  messages_.ShowValues();
  channels_.ShowValues();
  colors_.ShowValues();
}

void TfrmZelvixConfig::CollectValues() {
  general_.CollectValues();
  display_.CollectValues();
  advanced_.CollectValues();
  messages_.CollectValues();
  channels_.CollectValues();
}

bool TfrmZelvixConfig::SaveConfig() {
  CollectValues();
  try {
    const TSaveOutcome outcome = model_->Save();
    channels_.FillChannels();
    if (outcome == TSaveOutcome::RemovedMeanwhile) {
      Tell(baseCaption_,
           QStringLiteral("The settings file was removed while it was open here. It was written "
                          "again with every value shown here."));
    } else if (outcome == TSaveOutcome::ChangedMeanwhile) {
      Tell(baseCaption_,
           QStringLiteral("The settings file was changed by another program while it was open "
                          "here. It now holds every value shown here; the settings that this "
                          "program does not edit were kept as the other program left them."));
    }
    return true;
  } catch (const std::exception& error) {
    Tell(baseCaption_, QStringLiteral("The settings could not be saved: ") + ToQ(error.what()));
    return false;
  }
}

void TfrmZelvixConfig::accept() {
  if (SaveConfig()) QDialog::accept();
}

void TfrmZelvixConfig::done(int result) {
  channels_.ChannelPictures()->Stop();
  QDialog::done(result);
}

void TfrmZelvixConfig::tcCfgFilesChange(int index) {
  if (index == shownTab_ || index < 0) return;
  // The row keeps showing the file on the pages until the question is
  // answered; the tab is taken only then.
  {
    const QSignalBlocker blocker(tcCfgFiles);
    tcCfgFiles->setCurrentIndex(shownTab_);
  }
  pcMain->setEnabled(false);
  const QMessageBox::StandardButton answer =
      Ask(QStringLiteral("Save configuration file"),
          QStringLiteral("Do you want to save the configuration file?\r\n"
                         "Switching tabs requires the configuration to be either saved or "
                         "discarded.\r\n"
                         "Yes will save, No will discard, and Cancel will not switch tabs"));
  pcMain->setEnabled(true);
  if (answer == QMessageBox::Cancel || (answer == QMessageBox::Yes && !SaveConfig())) return;
  {
    const QSignalBlocker blocker(tcCfgFiles);
    tcCfgFiles->setCurrentIndex(index);
  }
  shownTab_ = index;
  currentFile_ = settingsFolder_ + FromQ(tcCfgFiles->tabText(index));
  const QSize screen = ScreenSize();
  model_ = std::make_unique<TConfigModel>(currentFile_, screen.width(), screen.height());
  InitControls();
  LoadConfig();
}

// The settings file goes in as it stands on disk; the pictures come from the
// channel list as it stands in the form.
void TfrmZelvixConfig::btnBackupConfigClick() {
  QString target;
  if (ChooseBackupFile) {
    target = ChooseBackupFile();
  } else {
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("zl"));
    dialog.setNameFilters(
        {QStringLiteral("Backup Archives (*.zl)"), QStringLiteral("All Files (*)")});
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
      target = dialog.selectedFiles().front();
    }
  }
  if (target.isEmpty()) return;
  try {
    const TBackupResult result = WriteConfigBackup(
        FromQ(target), currentFile_, model_->Values().channels, model_->Values().clientPath);
    QString told;
    if (!result.holdsSettingsFile) {
      told = QStringLiteral(
                 "The backup was made without the settings file %1, which could not "
                 "be read.")
                 .arg(ToQ(currentFile_));
    }
    if (!result.skipped.empty()) {
      // The box grows with its text and shows no scroll bar: past a screen
      // full of names its OK button would be out of reach.
      const size_t named = std::min(result.skipped.size(), kMaxPicturesNamed);
      QString names;
      for (size_t i = 0; i < named; ++i)
        names += QStringLiteral("\n") + ToQ(result.skipped[i]);
      if (named < result.skipped.size()) {
        names += QStringLiteral("\n... and %1 more.").arg(result.skipped.size() - named);
      }
      if (!told.isEmpty()) told += QStringLiteral("\n\n");
      told += QStringLiteral(
                  "The backup was made without these channel pictures, which could "
                  "not be read or would have made the archive larger than %1 MiB:")
                  .arg(kMaxBackupArchiveSize / (1024 * 1024)) +
              names;
    }
    if (!told.isEmpty()) Tell(baseCaption_, told);
  } catch (const std::exception& error) {
    Tell(baseCaption_, ToQ(error.what()));
  }
}

// The check runs on the auto-updater's worker; the form never waits for the
// network.
void TfrmZelvixConfig::StartAutoUpdate() {
  try {
    autoupdate::ProcessAutoUpdate(autoupdate::kAppletUpdateId, autoupdate::kUpdaterName,
                                  autoupdate::DefaultAutoUpdateServices())
        .Start(autoupdate::UpdateDefinitionUrl(autoupdate::kAppletDefinitionFile), "");
  } catch (const std::exception& error) {
    common::Debug().Log(std::string("The update check did not start: ") + error.what());
  }
}

void TfrmZelvixConfig::Timer1Timer() {
  if (autoupdate::TAutoUpdate* update = autoupdate::ExistingProcessAutoUpdate())
    update->CheckRestart(RestartActions());
}

bool TfrmZelvixConfig::HasUnsavedEdits() {
  CollectValues();
  return model_->Values() != model_->Loaded();
}

// A reload discards the form: the operator decides when there is something to
// lose. Leaving closes the form as Cancel does, so that the host sends the
// applet its stop and exit messages and ends as it always does.
autoupdate::TRestartActions TfrmZelvixConfig::RestartActions() {
  autoupdate::TRestartActions actions;
  actions.confirmReload = [this] {
    if (!HasUnsavedEdits()) return true;
    return AskYesNo(QStringLiteral("An update of the configuration program is ready and it "
                                   "must be restarted.\r\nYour changes have not been saved "
                                   "and will be lost. Restart now?")) == QMessageBox::Yes;
  };
  actions.relaunch = [this] { Relaunch ? Relaunch() : autoupdate::RelaunchProgram(); };
  actions.quit = [this] { done(QDialog::Rejected); };
  actions.reboot = [this] { return Reboot ? Reboot() : autoupdate::RequestSystemReboot(); };
  return actions;
}

// ---- Shared by the pages ------------------------------------------------------

void TfrmZelvixConfig::spnTimeShiftGetText(TMaskedSpinEdit&, int& minutes, std::string& text) {
  text = TimeShiftToText(minutes);
}

void TfrmZelvixConfig::spnTimeShiftGetInt(TMaskedSpinEdit& sender, int& minutes,
                                          std::string& text) {
  bool limited = false;
  minutes = TimeShiftFromText(text, &limited);
  text = TimeShiftToText(minutes);
  if (limited) TellValueLimited(sender, ToQ(text));
}

TMaskedSpinEdit* TfrmZelvixConfig::MakeTimeShiftEdit(QWidget* parent) {
  auto* edit = new TMaskedSpinEdit(parent);
  edit->SetIncrement(kTimeShiftStep);
  edit->SetExtraValid(":");
  edit->OnGetText = [this](TMaskedSpinEdit& sender, int& minutes, std::string& text) {
    spnTimeShiftGetText(sender, minutes, text);
  };
  edit->OnGetInt = [this](TMaskedSpinEdit& sender, int& minutes, std::string& text) {
    spnTimeShiftGetInt(sender, minutes, text);
  };
  // A shift beyond the integer range is limited as it is typed, so that the
  // operator sees it told while still in the field, not as the focus leaves
  // it for another control (which takes the word away with it), and Tab, a
  // click elsewhere, Return and OK all carry the value shown.
  edit->setValidator(new TLimitingValidator(*edit, [](const QString& text) {
    bool limited = false;
    const int minutes = TimeShiftFromText(FromQ(text), &limited);
    return limited ? std::optional<QString>(ToQ(TimeShiftToText(minutes))) : std::nullopt;
  }));
  edit->SetValue(0);
  return edit;
}

QString TfrmZelvixConfig::DefaultFontText() {
  return display_.DefaultFontText();
}

TPreviewSettings TfrmZelvixConfig::PreviewSettings() {
  TPreviewSettings settings = display_.PreviewSettings();
  settings.programMethod = general_.ProgramMethod();
  return settings;
}

QPushButton* TfrmZelvixConfig::ColorButton(QWidget* page, const char* caption, int tag) {
  auto* button = new QPushButton(ToQ(caption), page);
  button->setProperty("Tag", tag);
  connect(button, &QPushButton::clicked, this, [this, tag] { btnSetMsgFGClick(tag); });
  return button;
}

TClrData* TfrmZelvixConfig::SelectedEntry(int group) {
  switch (group) {
    case 0:
      return messages_.SelectedEntry();
    case 1:
      return channels_.SelectedEntry();
    case 2:
      return colors_.SelectedEntry();
    default:
      return nullptr;
  }
}

void TfrmZelvixConfig::RepaintGroup(int group) {
  if (group == 0) messages_.ShowEntryLooks();
  if (group == 1) channels_.UpdateChannelPreview();
  if (group == 2) colors_.ShowEntryLooks();
}

void TfrmZelvixConfig::btnSetMsgFGClick(int tag) {
  const int group = tag / 16;
  const int which = tag % 16;
  TClrData* entry = SelectedEntry(group);
  if (!entry || which > 2) return;
  int32_t* color = which == 0   ? &entry->background
                   : which == 1 ? &entry->foreground
                                : &entry->outline;
  std::optional<int32_t> chosen;
  if (ChooseColor) {
    chosen = ChooseColor(*color);
  } else {
    const QColor initial = *color == kColorNotSet
                               ? QColor(Qt::black)
                               : QColor(*color & 0xFF, (*color >> 8) & 0xFF, (*color >> 16) & 0xFF);
    const QColor picked = QColorDialog::getColor(initial, this);
    if (picked.isValid()) chosen = RGBColor(picked.red(), picked.green(), picked.blue());
  }
  if (chosen) {
    *color = *chosen;
  } else if (AskYesNo(QStringLiteral("Do you want to set the color to default?")) ==
             QMessageBox::Yes) {
    *color = kColorNotSet;
  }
  RepaintGroup(group);
}

void TfrmZelvixConfig::DoSetFont(int group) {
  TClrData* entry = SelectedEntry(group);
  if (!entry) return;
  const TFontChoice current{entry->fontName, entry->fontStyle,
                            entry->foreground == kColorNotSet ? 0 : entry->foreground};
  std::optional<TFontChoice> chosen;
  if (ChooseFont) {
    chosen = ChooseFont(current);
  } else {
    TfrmFontChoice dialog(this);
    dialog.SetChoice(current);
    dialog.SetSampleBackground(entry->background);
    if (dialog.exec() == QDialog::Accepted) chosen = dialog.Choice();
  }
  if (chosen) {
    entry->foreground = chosen->color;
    entry->fontName = chosen->name;
    entry->fontStyle = chosen->style;
  } else if (AskYesNo(QStringLiteral("Do you want to restore to defaults?")) == QMessageBox::Yes) {
    entry->foreground = kColorNotSet;
    entry->fontName.clear();
    entry->fontStyle = kDefaultFontStyle;
  }
  RepaintGroup(group);
}

}  // namespace zelvix::applet
