#include "applet/form/fZelvixConfig.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <climits>

#include "applet/backup/ConfigBackup.h"
#include "applet/controls/LimitedSpin.h"
#include "applet/controls/MaskSpin.h"
#include "applet/controls/TimeShiftText.h"
#include "applet/form/EntryDelegate.h"
#include "applet/form/FormText.h"
#include "applet/form/fWarning.h"
#include "applet/form/fZelvixAssociations.h"
#include "applet/form/fZelvixMsg.h"
#include "applet/pages/ChannelPreview.h"
#include "applet/rect/fRect.h"
#include "applet/stations/fFindStation.h"
#include "autoupdate/AutoUpdate.h"
#include "autoupdate/UpdateServices.h"
#include "autoupdate/UpdaterProcess.h"
#include "common/log/Debug.h"
#include "common/pictures/Graphic.h"
#include "common/settings/IniPath.h"
#include "netdata/ui/InputDialogs.h"
#include "platform/fs/Files.h"
#include "platform/text/Ansi.h"

namespace zelvix::applet {

using namespace common;  // the settings files' sections, keys and defaults

namespace {

constexpr int kTimerIntervalMs = 1000;
constexpr const char* kFontSample = "Font Sample abcABC123";

const char* const kAreaItems[] = {"Half Screen - Bottom", "Half Screen - Top", "Half Screen - Left",
                                  "Half Screen - Right",  "Full Screen",       "Custom"};
const char* const kProgramMethodItems[] = {"1 Line per Entry", "1 Line and Notes",
                                           "2 Lines per Entry", "Variable Name Only",
                                           "Variable Name + Notes"};
const char* const kPriorityClassItems[] = {"Default", "Idle Class", "Normal Class", "High Class"};
const char* const kPriorityItems[] = {"Default", "Idle Priority", "Lowest",          "Below Normal",
                                      "Normal",  "Above Normal",  "Highest Priority"};
const char* const kLayoutItems[] = {"Graphic OR Text, Channel #",   "Graphic, Channel #",
                                    "Channel #, Graphic",           "Graphic, Text, Channel #",
                                    "Channel #, Text, Graphic",     "Graphic over Channel #",
                                    "Graphic over Text, Channel #", "Graphic over Channel #, Text"};

QSpinBox* MakeSpin(QWidget* parent, int min = INT_MIN, int max = INT_MAX) {
  auto* spin = new TLimitedSpinBox(parent);
  spin->setRange(min, max);
  return spin;
}

template <size_t N>
QComboBox* MakeCombo(QWidget* parent, const char* const (&items)[N]) {
  auto* combo = new QComboBox(parent);
  for (const char* item : items)
    combo->addItem(QString::fromLatin1(item));
  return combo;
}

constexpr int kTimeShiftStep = 30;
constexpr int kColumnGap = 12;
constexpr int kFontNameChars = 20;
constexpr int kAddFieldsRows = 8;
constexpr int kAddFieldsColumns = 4;
constexpr int kGridCellPadding = 4;
constexpr int kPreviewMinHeight = 40;
constexpr int kFixedCellRole = Qt::UserRole + 1;
constexpr int kPageCount = 6;
constexpr int kChannelsPage = 2;
// Room left for a window manager's title bar and borders.
constexpr int kWindowFrameAllowance = 40;
constexpr int kMessageLineHeight = 16;
constexpr int kColorListFontPixels = 16;

// Draws a cell of the additional-fields grid: its text centred without the
// style's margins (the columns are only 4 pixels wider than their texts),
// the fixed cells in the button face.
class TGridCellDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const bool fixed = index.data(kFixedCellRole).toBool();
    painter->fillRect(option.rect, option.palette.color(fixed ? QPalette::Button : QPalette::Base));
    painter->setPen(option.palette.color(fixed ? QPalette::ButtonText : QPalette::Text));
    painter->drawText(option.rect, Qt::AlignCenter | Qt::TextSingleLine, index.data().toString());
  }
};

QLineEdit* MakeEdit(QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  LimitToSettingsText(*edit);
  return edit;
}

QSize ScreenSize() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry().size() : QSize(0, 0);
}

int IndexOrNone(int value, int count) {
  return value >= 0 && value < count ? value : -1;
}

// Buttons of an exclusive group cannot all be unchecked one by one: a value
// that no button stands for must leave every one unchecked, or the button of
// the file shown before would be read back as the value.
void SetRadioChecked(QRadioButton* button, bool checked) {
  button->setAutoExclusive(false);
  button->setChecked(checked);
  button->setAutoExclusive(true);
}

}  // namespace

TfrmZelvixConfig::TfrmZelvixConfig(QWidget* parent, std::string settingsFolder)
    : QDialog(parent), settingsFolder_(std::move(settingsFolder)) {
  if (settingsFolder_.empty()) settingsFolder_ = common::GetIniPath();
  if (!settingsFolder_.ends_with('/')) settingsFolder_ += '/';
  baseCaption_ = QString::fromLatin1(kConfigCaption);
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
    pcMain->addTab(scroll, QString::fromLatin1(pageNames[i]));
  }
  BuildGeneralPage(pages[0]);
  BuildMessagesPage(pages[1]);
  BuildChannelsPage(pages[2]);
  BuildColorsPage(pages[3]);
  BuildDisplayPage(pages[4]);
  BuildAdvancedPage(pages[5]);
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

int TfrmZelvixConfig::SelectedRow(const QListWidget* list) {
  const QModelIndexList selected = list->selectionModel()->selectedIndexes();
  return selected.isEmpty() ? -1 : selected.front().row();
}

// A list made current by the focus alone has a current line but no selected
// one: only a selected line is acted on, and every button that acts on a
// line is enabled only while one is selected.
void TfrmZelvixConfig::EnableFromSelection() {
  const bool message = SelectedRow(lbMessages) >= 0;
  for (QWidget* control : std::initializer_list<QWidget*>{btnRemoveMsg, btnSetMsgColor, btnSetMsgFG,
                                                          btnSetMsgOutline, btnSetMsgFont}) {
    control->setEnabled(message);
  }
  const int channel = SelectedRow(lbChannels);
  for (QWidget* control :
       std::initializer_list<QWidget*>{btnRemoveChnl, btnSetChnlBG, btnSetChnlFG, btnSetChnlOutline,
                                       btnSetChnlFont, btnApplyDisplayFields}) {
    control->setEnabled(channel >= 0);
  }
  btnMoveUp->setEnabled(channel > 0);
  btnMoveDown->setEnabled(channel >= 0 && channel + 1 < lbChannels->count());
  const bool color = SelectedRow(lbColors) >= 0;
  for (QWidget* control : std::initializer_list<QWidget*>{
           chkShowNotes, btnAddNewColor, btnAssociatePrograms, btnSetColorBG, btnSetColorFG,
           btnSetColorOutline, btnSetColorFont}) {
    control->setEnabled(color);
  }
}

TfrmZelvixConfig::~TfrmZelvixConfig() = default;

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
  if (edtDefaultFont->count() == 0) edtDefaultFont->addItems(FontFamilies());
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
  LoadStationList();
  {
    // A file is shown without a selected channel: the row selected in the
    // file shown before is another channel here.
    const QSignalBlocker blocker(lbChannels);
    lbChannels->clearSelection();
  }
  ShowValues();
}

void TfrmZelvixConfig::ShowValues() {
  const TConfigValues& v = model_->Values();
  showing_ = true;
  edtBanner->setText(ToQ(v.banner));
  edtInternetLogin->setText(ToQ(v.loginId));
  edtPassword->setText(ToQ(v.password));
  cbDisplayArea->setCurrentIndex(IndexOrNone(v.area, cbDisplayArea->count()));
  cbDisplayAreaChange(cbDisplayArea->currentIndex());
  chkGMTDisplay->setChecked(v.gmtMode != 0);
  SetRadioChecked(rbScreenPause, v.pauseType == 0);
  SetRadioChecked(rbLinePause, v.pauseType == 1);
  spnScreenPause->setValue(v.screenPause);
  spnScreenBreak->setValue(v.screenBreak);
  chkAutoSortChannels->setChecked(v.sortChannels != 0);
  spnTimeShift->SetValue(v.timeShift);
  spnWidth->setValue(v.width);
  spnHeight->setValue(v.height);
  spnTimeBlocks->setValue(v.blocks);
  spnBevel->setValue(v.bevel);
  spnChannelWidth->setValue(v.channelWidth);
  spnScrollSpeed->setValue(v.speed);
  spnScrollAmount->setValue(v.maxScroll);
  edtDefaultFont->setEditText(ToQ(v.font));
  cbPriorityClass->setCurrentIndex(IndexOrNone(v.threadClass + 1, cbPriorityClass->count()));
  cbPriority->setCurrentIndex(IndexOrNone(v.threadPriority + 1, cbPriority->count()));
  spnFontSize->setValue(v.fontSize);
  spnNotesSize->setValue(v.notesSize);
  spnChannelSize->setValue(v.channelSize);
  spnMessageSize->setValue(v.messageSize);
  chkAntiAlias->setChecked(v.antiAlias != 0);
  chkAlwaysTimeBar->setChecked(v.alwaysTimeBar != 0);
  cbProgramMethod->setCurrentIndex(IndexOrNone(v.programMethod, cbProgramMethod->count()));
  spnPreTime->setValue(v.preTime);
  spnMaxNotes->setValue(v.notesLines);
  spnMsgCount->setValue(v.messageMax);
  chkMsgRandom->setChecked(v.messageRandom != 0);
  spnMinProgram->setValue(v.minProgram);
  chkFillBlockWithDots->setChecked(v.fillBlockWithDots);
  showing_ = false;
  FillMessages();
  FillChannels();
  FillColors();
}

// A value the operator left alone keeps what was read, so that a value no
// control can show (an area of 9, a pause type of 3) is written back as read.
void TfrmZelvixConfig::CollectValues() {
  TConfigValues& v = model_->Values();
  v.banner = FromQ(edtBanner->text());
  v.loginId = FromQ(edtInternetLogin->text());
  v.password = FromQ(edtPassword->text());
  v.timeShift = spnTimeShift->Value();
  if (cbDisplayArea->currentIndex() >= 0) v.area = cbDisplayArea->currentIndex();
  v.gmtMode = chkGMTDisplay->isChecked() ? 1 : 0;
  if (rbScreenPause->isChecked()) v.pauseType = 0;
  if (rbLinePause->isChecked()) v.pauseType = 1;
  v.screenPause = spnScreenPause->value();
  v.screenBreak = spnScreenBreak->value();
  v.sortChannels = chkAutoSortChannels->isChecked() ? 1 : 0;
  v.width = spnWidth->value();
  v.height = spnHeight->value();
  v.blocks = spnTimeBlocks->value();
  v.bevel = spnBevel->value();
  v.channelWidth = spnChannelWidth->value();
  v.speed = spnScrollSpeed->value();
  v.maxScroll = spnScrollAmount->value();
  v.font = FromQ(FamilyName(edtDefaultFont->currentText()));
  if (cbPriorityClass->currentIndex() >= 0) v.threadClass = cbPriorityClass->currentIndex() - 1;
  if (cbPriority->currentIndex() >= 0) v.threadPriority = cbPriority->currentIndex() - 1;
  v.fontSize = spnFontSize->value();
  v.notesSize = spnNotesSize->value();
  v.channelSize = spnChannelSize->value();
  v.messageSize = spnMessageSize->value();
  v.antiAlias = chkAntiAlias->isChecked() ? 1 : 0;
  v.alwaysTimeBar = chkAlwaysTimeBar->isChecked() ? 1 : 0;
  if (cbProgramMethod->currentIndex() >= 0) v.programMethod = cbProgramMethod->currentIndex();
  v.preTime = spnPreTime->value();
  v.notesLines = spnMaxNotes->value();
  v.messageMax = spnMsgCount->value();
  v.messageRandom = chkMsgRandom->isChecked() ? 1 : 0;
  v.minProgram = spnMinProgram->value();
  v.fillBlockWithDots = chkFillBlockWithDots->isChecked();
}

bool TfrmZelvixConfig::SaveConfig() {
  CollectValues();
  try {
    const TSaveOutcome outcome = model_->Save();
    FillChannels();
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

void TfrmZelvixConfig::tcCfgFilesChange(int index) {
  if (index == shownTab_ || index < 0) return;
  pcMain->setEnabled(false);
  const QMessageBox::StandardButton answer =
      Ask(QStringLiteral("Save configuration file"),
          QStringLiteral("Do you want to save the configuration file?\r\n"
                         "Switching tabs requires the configuration to be either saved or "
                         "discarded.\r\n"
                         "Yes will save, No will discard, and Cancel will not switch tabs"));
  pcMain->setEnabled(true);
  if (answer == QMessageBox::Cancel || (answer == QMessageBox::Yes && !SaveConfig())) {
    const QSignalBlocker blocker(tcCfgFiles);
    tcCfgFiles->setCurrentIndex(shownTab_);
    return;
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
    if (!result.skipped.empty()) {
      QString names;
      for (const std::string& name : result.skipped)
        names += QStringLiteral("\n") + ToQ(name);
      Tell(baseCaption_, QStringLiteral("The backup was made without these channel pictures, "
                                        "which could not be read:") +
                             names);
    }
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

// ---- General, Display, Advanced ---------------------------------------------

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
  edit->SetValue(0);
  return edit;
}

void TfrmZelvixConfig::BuildGeneralPage(QWidget* page) {
  auto* form = new QFormLayout(page);
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  edtInternetLogin = MakeEdit(page);
  edtInternetLogin->hide();
  edtPassword = MakeEdit(page);
  edtPassword->setEchoMode(QLineEdit::Password);
  form->addRow(QStringLiteral("Internet Password"), edtPassword);
  spnTimeShift = MakeTimeShiftEdit(page);
  form->addRow(QStringLiteral("Default Time Shift (hh:mm)"), spnTimeShift);
  cbProgramMethod = MakeCombo(page, kProgramMethodItems);
  form->addRow(QStringLiteral("Program Display"), cbProgramMethod);
  spnPreTime = MakeSpin(page);
  form->addRow(QStringLiteral("Pre-Time"), spnPreTime);
  edtBanner = MakeEdit(page);
  form->addRow(QStringLiteral("Banner Message"), edtBanner);
  spnMaxNotes = MakeSpin(page, kMinNotesLines, kMaxNotesLines);
  auto* notesRow = new QHBoxLayout;
  notesRow->addWidget(spnMaxNotes);
  notesRow->addWidget(new QLabel(QStringLiteral("Lines (for variable displays)"), page));
  notesRow->addStretch();
  form->addRow(QStringLiteral("Maximum Notes Length"), notesRow);
  spnMinProgram = MakeSpin(page);
  form->addRow(QStringLiteral("Minimum Program Block"), spnMinProgram);
  chkFillBlockWithDots = new QCheckBox(QStringLiteral("Fill short blocks with '.....'"), page);
  form->addRow(chkFillBlockWithDots);
}

void TfrmZelvixConfig::BuildDisplayPage(QWidget* page) {
  // Two columns: the guide's geometry, speed and font on the left, the text
  // sizes, switches, pauses and area on the right.
  auto* columns = new QHBoxLayout(page);
  auto* leftGrid = new QGridLayout;
  auto* rightGrid = new QGridLayout;
  columns->addLayout(leftGrid, 1);
  columns->addSpacing(kColumnGap);
  columns->addLayout(rightGrid, 1);
  QGridLayout* grid = leftGrid;
  int row = 0;
  auto add = [&](const char* caption, QWidget* control) {
    grid->addWidget(new QLabel(QString::fromLatin1(caption), page), row, 0);
    grid->addWidget(control, row++, 1);
  };
  spnWidth = MakeSpin(page);
  add("Design Width", spnWidth);
  spnHeight = MakeSpin(page);
  add("Height", spnHeight);
  spnBevel = MakeSpin(page);
  add("Bevel Width", spnBevel);
  spnChannelWidth = MakeSpin(page);
  add("Channel Width (0 = Automatic)", spnChannelWidth);
  spnTimeBlocks = MakeSpin(page);
  add("Time Blocks", spnTimeBlocks);
  spnScrollSpeed = MakeSpin(page);
  add("Scroll Speed (ms per pixel)", spnScrollSpeed);
  spnScrollAmount = MakeSpin(page);
  add("Maximum Scroll", spnScrollAmount);
  tbSpeed = new QSlider(Qt::Horizontal, page);
  tbSpeed->setRange(0, 10);
  add("Speed", tbSpeed);
  edtDefaultFont = new QComboBox(page);
  edtDefaultFont->setEditable(true);
  // Sized by a name of common length, not by the longest family installed.
  edtDefaultFont->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  edtDefaultFont->setMinimumContentsLength(kFontNameChars);
  edtDefaultFont->lineEdit()->setMaxLength(kMaxValueLength);
  ExplainRefusals(*edtDefaultFont->lineEdit());
  add("Default Font", edtDefaultFont);
  lblFontSample = new QLabel(QString::fromLatin1(kFontSample), page);
  grid->addWidget(lblFontSample, row++, 0, 1, 2);
  grid->setRowStretch(row, 1);

  grid = rightGrid;
  row = 0;
  spnFontSize = MakeSpin(page);
  add("Size", spnFontSize);
  spnNotesSize = MakeSpin(page);
  add("Program Notes Size", spnNotesSize);
  spnChannelSize = MakeSpin(page);
  add("Channel Labels Size", spnChannelSize);
  spnMessageSize = MakeSpin(page);
  add("Messages Size", spnMessageSize);
  chkAntiAlias = new QCheckBox(QStringLiteral("Enable Anti-Aliasing"), page);
  grid->addWidget(chkAntiAlias, row++, 0, 1, 2);
  chkAlwaysTimeBar =
      new QCheckBox(QStringLiteral("Always Display Time-Bar at Start of Schedule"), page);
  grid->addWidget(chkAlwaysTimeBar, row++, 0, 1, 2);
  chkGMTDisplay = new QCheckBox(QStringLiteral("Run internally in GMT mode"), page);
  grid->addWidget(chkGMTDisplay, row++, 0, 1, 2);
  auto* pauseBox = new QGroupBox(QStringLiteral("Pause Type"), page);
  auto* pauseLayout = new QVBoxLayout(pauseBox);
  rbScreenPause = new QRadioButton(QStringLiteral("Screen Pause (seconds)"), pauseBox);
  rbLinePause = new QRadioButton(QStringLiteral("Line Pause (1/10 seconds)"), pauseBox);
  pauseLayout->addWidget(rbScreenPause);
  pauseLayout->addWidget(rbLinePause);
  grid->addWidget(pauseBox, row++, 0, 1, 2);
  spnScreenPause = MakeSpin(page);
  add("Pause", spnScreenPause);
  spnScreenBreak = MakeSpin(page);
  add("End of Zelvix Break", spnScreenBreak);
  cbDisplayArea = MakeCombo(page, kAreaItems);
  add("Display Area", cbDisplayArea);
  btnSetCustomArea = new QPushButton(QStringLiteral("Set Custom Area"), page);
  grid->addWidget(btnSetCustomArea, row++, 1);
  grid->setRowStretch(row, 1);

  connect(tbSpeed, &QSlider::valueChanged, this, [this](int p) { tbSpeedChange(p); });
  connect(btnSetCustomArea, &QPushButton::clicked, this, [this] { btnSetCustomAreaClick(); });
  connect(cbDisplayArea, &QComboBox::currentIndexChanged, this,
          [this](int index) { cbDisplayAreaChange(index); });
  connect(edtDefaultFont, &QComboBox::currentTextChanged, this,
          [this](const QString& text) { edtDefaultFontChange(text); });
}

void TfrmZelvixConfig::BuildAdvancedPage(QWidget* page) {
  auto* form = new QFormLayout(page);
  cbPriorityClass = MakeCombo(page, kPriorityClassItems);
  form->addRow(QStringLiteral("Thread Priority Class"), cbPriorityClass);
  cbPriority = MakeCombo(page, kPriorityItems);
  form->addRow(QStringLiteral("Thread Priority"), cbPriority);
}

void TfrmZelvixConfig::tbSpeedChange(int position) {
  if (position <= 0) return;
  spnScrollSpeed->setValue(5 * position);
  spnScrollAmount->setValue(netdata::MulDiv(100 / (5 * position), 3, 2));
}

void TfrmZelvixConfig::cbDisplayAreaChange(int index) {
  btnSetCustomArea->setVisible(index == kAreaCustom);
}

void TfrmZelvixConfig::btnSetCustomAreaClick() {
  TfrmRectangle::Execute(model_->Values().customRect, this);
}

void TfrmZelvixConfig::edtDefaultFontChange(const QString& text) {
  QFont font = lblFontSample->font();
  font.setFamily(text);
  lblFontSample->setFont(font);
}

// ---- Messages -----------------------------------------------------------------

void TfrmZelvixConfig::BuildMessagesPage(QWidget* page) {
  // The list takes the page; its buttons stand at the right, the display
  // count below.
  auto* layout = new QGridLayout(page);
  lbMessages = new QListWidget(page);
  layout->addWidget(lbMessages, 0, 0);
  auto* buttons = new QVBoxLayout;
  btnAddNewMsg = new QPushButton(QStringLiteral("Add New"), page);
  btnRemoveMsg = new QPushButton(QStringLiteral("Remove"), page);
  btnSetMsgColor = ColorButton(page, "Set BG Color", 0);
  btnSetMsgFG = ColorButton(page, "Set FG Color", 1);
  btnSetMsgOutline = ColorButton(page, "Set Outline Color", 2);
  btnSetMsgFont = new QPushButton(QStringLiteral("Set Font"), page);
  for (QPushButton* button : {btnAddNewMsg, btnRemoveMsg})
    buttons->addWidget(button);
  buttons->addSpacing(kColumnGap);
  for (QPushButton* button : {btnSetMsgColor, btnSetMsgFG, btnSetMsgOutline, btnSetMsgFont})
    buttons->addWidget(button);
  buttons->addStretch();
  layout->addLayout(buttons, 0, 1);
  connect(btnSetMsgFont, &QPushButton::clicked, this, [this] { DoSetFont(0); });
  auto* messageLines = new TEntryDelegate(
      lbMessages,
      [this](int row) -> const TClrData* {
        auto& list = model_->Values().messages;
        return row >= 0 && row < static_cast<int>(list.size()) ? &list[row] : nullptr;
      },
      true, nullptr);
  messageLines->SetLineHeight(kMessageLineHeight);
  lbMessages->setItemDelegate(messageLines);
  spnMsgCount = MakeSpin(page);
  chkMsgRandom = new QCheckBox(QStringLiteral("Random"), page);
  auto* countRow = new QHBoxLayout;
  countRow->addWidget(new QLabel(QStringLiteral("# of Msgs to Display"), page));
  countRow->addWidget(spnMsgCount);
  countRow->addSpacing(kColumnGap);
  countRow->addWidget(chkMsgRandom);
  countRow->addStretch();
  layout->addLayout(countRow, 1, 0, 1, 2);
  connect(btnAddNewMsg, &QPushButton::clicked, this, [this] { btnAddNewMsgClick(); });
  connect(btnRemoveMsg, &QPushButton::clicked, this, [this] { btnRemoveMsgClick(); });
  connect(lbMessages, &QListWidget::itemDoubleClicked, this, [this] { lbMessagesDblClick(); });
  connect(lbMessages, &QListWidget::itemSelectionChanged, this, [this] { EnableFromSelection(); });
}

void TfrmZelvixConfig::FillMessages() {
  lbMessages->clear();
  for (const TMsgData& message : model_->Values().messages)
    lbMessages->addItem(ToQ(message.text));
  EnableFromSelection();
}

void TfrmZelvixConfig::btnAddNewMsgClick() {
  TfrmZelvixMessage editor(this);
  if (editor.Execute() != QDialog::Accepted) return;
  TMsgData entry;
  editor.StoreMessageProperties(entry);
  model_->Values().messages.push_back(entry);
  lbMessages->addItem(ToQ(entry.text));
}

void TfrmZelvixConfig::btnRemoveMsgClick() {
  const int row = SelectedRow(lbMessages);
  if (row < 0) return;
  auto& messages = model_->Values().messages;
  messages.erase(messages.begin() + row);
  delete lbMessages->takeItem(row);
  // The list would select the next line on its own; a second press must not
  // remove a line the operator did not choose.
  lbMessages->clearSelection();
}

void TfrmZelvixConfig::lbMessagesDblClick() {
  const int row = SelectedRow(lbMessages);
  if (row < 0) return;
  TMsgData& entry = model_->Values().messages[row];
  TfrmZelvixMessage editor(this);
  editor.ShowMessageProperties(entry);
  if (editor.Execute() != QDialog::Accepted) return;
  editor.StoreMessageProperties(entry);
  lbMessages->item(row)->setText(ToQ(entry.text));
}

// ---- Channels -----------------------------------------------------------------

void TfrmZelvixConfig::BuildChannelsPage(QWidget* page) {
  // The list with its buttons and the preview on the left, the selected
  // channel's values and its additional fields on the right.
  auto* columns = new QHBoxLayout(page);
  auto* left = new QVBoxLayout;
  auto* right = new QVBoxLayout;
  columns->addLayout(left, 1);
  columns->addLayout(right, 1);

  lbChannels = new QListWidget(page);
  left->addWidget(lbChannels, 1);
  btnAddChannel = new QPushButton(QStringLiteral("Add New"), page);
  btnRemoveChnl = new QPushButton(QStringLiteral("Remove"), page);
  btnMoveUp = new QPushButton(QStringLiteral("Move Up"), page);
  btnMoveDown = new QPushButton(QStringLiteral("Move Down"), page);
  auto* listButtons = new QGridLayout;
  listButtons->addWidget(btnAddChannel, 0, 0);
  listButtons->addWidget(btnRemoveChnl, 0, 1);
  listButtons->addWidget(btnMoveUp, 1, 0);
  listButtons->addWidget(btnMoveDown, 1, 1);
  chkAutoSortChannels = new QCheckBox(QStringLiteral("Auto Sort"), page);
  listButtons->addWidget(chkAutoSortChannels, 0, 2);
  left->addLayout(listButtons);
  btnSetChnlBG = ColorButton(page, "Set BG Color", 16);
  btnSetChnlFG = ColorButton(page, "Set FG Color", 17);
  btnSetChnlOutline = ColorButton(page, "Set Outline Color", 18);
  btnSetChnlFont = new QPushButton(QStringLiteral("Set Font"), page);
  auto* colorButtons = new QGridLayout;
  colorButtons->addWidget(btnSetChnlBG, 0, 0);
  colorButtons->addWidget(btnSetChnlFG, 0, 1);
  colorButtons->addWidget(btnSetChnlOutline, 1, 0);
  colorButtons->addWidget(btnSetChnlFont, 1, 1);
  left->addLayout(colorButtons);
  connect(btnSetChnlFont, &QPushButton::clicked, this, [this] { DoSetFont(1); });
  imgChannel = new QLabel(page);
  imgChannel->setMinimumHeight(kPreviewMinHeight);
  imgChannel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  imgChannel->installEventFilter(this);
  left->addWidget(imgChannel);

  pnlChannelData = new QWidget(page);
  auto* form = new QFormLayout(pnlChannelData);
  form->setContentsMargins(0, 0, 0, 0);
  edtChannel = MakeEdit(pnlChannelData);
  form->addRow(QStringLiteral("Channel"), edtChannel);
  edtChannelID = new QComboBox(pnlChannelData);
  edtChannelID->setEditable(true);
  edtChannelID->lineEdit()->setMaxLength(kMaxValueLength);
  ExplainRefusals(*edtChannelID->lineEdit());
  btnFindStation = new QPushButton(QStringLiteral("&Find"), pnlChannelData);
  auto* idRow = new QHBoxLayout;
  idRow->addWidget(edtChannelID, 1);
  idRow->addWidget(btnFindStation);
  form->addRow(QStringLiteral("Identifier"), idRow);
  connect(btnFindStation, &QPushButton::clicked, this, [this] { btnFindStationClick(); });
  connect(edtChannelID, &QComboBox::activated, this,
          [this](int index) { edtChannelIDChange(index); });
  edtChannelName = MakeEdit(pnlChannelData);
  form->addRow(QStringLiteral("Name"), edtChannelName);
  edtChannelDisplay = MakeEdit(pnlChannelData);
  form->addRow(QStringLiteral("Display"), edtChannelDisplay);
  edtChannelGraphic = MakeEdit(pnlChannelData);
  btnBrowseChannelGraphic = new QPushButton(QStringLiteral("Browse..."), pnlChannelData);
  auto* graphicRow = new QHBoxLayout;
  graphicRow->addWidget(edtChannelGraphic, 1);
  graphicRow->addWidget(btnBrowseChannelGraphic);
  form->addRow(QStringLiteral("Graphic"), graphicRow);
  cbChannelLayout = MakeCombo(pnlChannelData, kLayoutItems);
  form->addRow(QStringLiteral("Layout"), cbChannelLayout);
  spnChannelTimeShift = MakeTimeShiftEdit(pnlChannelData);
  form->addRow(QStringLiteral("Time Shift (hh:mm)"), spnChannelTimeShift);
  chkChannelBox = new QCheckBox(QStringLiteral("Display in 3D Box"), pnlChannelData);
  form->addRow(chkChannelBox);
  chkApplyChannelFontToPrograms =
      new QCheckBox(QStringLiteral("Apply Channel Font to Programs"), pnlChannelData);
  form->addRow(chkApplyChannelFontToPrograms);
  chkAdjustToFit = new QCheckBox(QStringLiteral("Adjust to Fit"), pnlChannelData);
  form->addRow(chkAdjustToFit);
  right->addWidget(pnlChannelData);
  connect(btnBrowseChannelGraphic, &QPushButton::clicked, this,
          [this] { btnBrowseChannelGraphicClick(); });

  BuildAddFieldsGrid(page);
  right->addWidget(dgAddFields, 0, Qt::AlignLeft);
  btnApplyDisplayFields = new QPushButton(QStringLiteral("Apply to all Channels"), page);
  right->addWidget(btnApplyDisplayFields, 0, Qt::AlignLeft);
  right->addStretch();
  connect(dgAddFields, &QTableWidget::cellPressed, this,
          [this](int row, int column) { dgAddFieldsMouseDown(row, column); });
  connect(btnApplyDisplayFields, &QPushButton::clicked, this,
          [this] { btnApplyDisplayFieldsClick(); });
  connect(pcMain, &QTabWidget::currentChanged, this, [this](int index) {
    if (index == kChannelsPage) UpdateChannelPreview();
  });

  connect(lbChannels, &QListWidget::itemSelectionChanged, this, [this] { lbChannelsClick(); });
  for (QLineEdit* edit : {edtChannel, edtChannelName, edtChannelDisplay, edtChannelGraphic}) {
    connect(edit, &QLineEdit::textChanged, this, [this] { spnChannelChange(); });
  }
  connect(edtChannelID, &QComboBox::currentTextChanged, this, [this] { spnChannelChange(); });
  for (QCheckBox* box : {chkChannelBox, chkApplyChannelFontToPrograms, chkAdjustToFit}) {
    connect(box, &QCheckBox::toggled, this, [this] { chkChannelBoxClick(); });
  }
  connect(cbChannelLayout, &QComboBox::currentIndexChanged, this, [this] { chkChannelBoxClick(); });
  connect(spnChannelTimeShift, &QLineEdit::textChanged, this, [this] { chkChannelBoxClick(); });
  connect(btnAddChannel, &QPushButton::clicked, this, [this] { btnAddChannelClick(); });
  connect(btnRemoveChnl, &QPushButton::clicked, this, [this] { btnRemoveChnlClick(); });
  connect(btnMoveUp, &QPushButton::clicked, this, [this] { btnMoveUpClick(); });
  connect(btnMoveDown, &QPushButton::clicked, this, [this] { btnMoveDownClick(); });
}

// The grid of additional fields: four columns and eight rows, the first row
// and column fixed, each cell's text centred. Columns are as wide as their
// longest heading plus 4 pixels, rows as high as "Mj".
void TfrmZelvixConfig::BuildAddFieldsGrid(QWidget* page) {
  dgAddFields = new QTableWidget(kAddFieldsRows, kAddFieldsColumns, page);
  dgAddFields->horizontalHeader()->hide();
  dgAddFields->verticalHeader()->hide();
  dgAddFields->setEditTriggers(QAbstractItemView::NoEditTriggers);
  dgAddFields->setSelectionMode(QAbstractItemView::NoSelection);
  dgAddFields->setFocusPolicy(Qt::NoFocus);
  dgAddFields->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  dgAddFields->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  dgAddFields->setItemDelegate(new TGridCellDelegate(dgAddFields));
  const QFontMetrics metrics(dgAddFields->font());
  const char* const columnTexts[] = {"Sporting Event Teams", "Title", "Notes", "Graphic"};
  const char* const rowTexts[] = {"Movie Year",   "Star Rating",    "Movie Rating",
                                  "Actors/Stars", "Closed Caption", "Sporting Event Teams",
                                  "Genre(s)"};
  // One pixel of each cell is the grid line between the cells.
  const int gridLine = dgAddFields->showGrid() ? 1 : 0;
  int width = 2 * dgAddFields->frameWidth();
  for (int c = 0; c < kAddFieldsColumns; ++c) {
    const int column = metrics.horizontalAdvance(QString::fromLatin1(columnTexts[c])) +
                       kGridCellPadding + gridLine;
    dgAddFields->setColumnWidth(c, column);
    width += column;
  }
  const int rowHeight =
      metrics.size(Qt::TextSingleLine, QStringLiteral("Mj")).height() + kGridCellPadding + gridLine;
  for (int r = 0; r < kAddFieldsRows; ++r)
    dgAddFields->setRowHeight(r, rowHeight);
  dgAddFields->setFixedSize(width, kAddFieldsRows * rowHeight + 2 * dgAddFields->frameWidth());
  for (int r = 0; r < kAddFieldsRows; ++r) {
    for (int c = 0; c < kAddFieldsColumns; ++c) {
      auto* cell = new QTableWidgetItem;
      cell->setTextAlignment(Qt::AlignCenter);
      if (r == 0 || c == 0) cell->setData(kFixedCellRole, true);
      if (r == 0 && c > 0) cell->setText(QString::fromLatin1(columnTexts[c]));
      if (c == 0 && r > 0) cell->setText(QString::fromLatin1(rowTexts[r - 1]));
      dgAddFields->setItem(r, c, cell);
    }
  }
}

void TfrmZelvixConfig::FillChannels() {
  const int row = SelectedRow(lbChannels);
  {
    const QSignalBlocker blocker(lbChannels);
    lbChannels->clear();
    for (const TChnlData& channel : model_->Values().channels) {
      lbChannels->addItem(ToQ(channel.Caption()));
    }
    if (row >= 0 && row < lbChannels->count()) lbChannels->setCurrentRow(row);
  }
  lbChannelsClick();
}

void TfrmZelvixConfig::lbChannelsClick() {
  const int row = SelectedRow(lbChannels);
  auto& channels = model_->Values().channels;
  showing_ = true;
  if (row >= 0 && row < static_cast<int>(channels.size())) {
    const TChnlData& c = channels[row];
    edtChannel->setText(ToQ(c.channel));
    edtChannelID->setEditText(ToQ(c.id));
    edtChannelName->setText(ToQ(c.name));
    edtChannelDisplay->setText(ToQ(c.display));
    edtChannelGraphic->setText(ToQ(c.graphic));
    chkChannelBox->setChecked(!(c.flags & kChannelFlagNo3DBox));
    chkApplyChannelFontToPrograms->setChecked(c.flags & kChannelFlagFontToPrograms);
    chkAdjustToFit->setChecked(!(c.flags & kChannelFlagClipPicture));
    spnChannelTimeShift->SetValue(c.shift);
    cbChannelLayout->setCurrentIndex(IndexOrNone(ChannelLayout(c.flags), cbChannelLayout->count()));
    pnlChannelData->setEnabled(true);
  } else {
    edtChannel->setText(QStringLiteral("1"));
    edtChannelID->setEditText(QString());
    edtChannelName->clear();
    edtChannelDisplay->clear();
    edtChannelGraphic->clear();
    chkChannelBox->setChecked(false);
    chkApplyChannelFontToPrograms->setChecked(false);
    chkAdjustToFit->setChecked(false);
    spnChannelTimeShift->SetValue(0);
    cbChannelLayout->setCurrentIndex(-1);
    pnlChannelData->setEnabled(false);
  }
  showing_ = false;
  EnableFromSelection();
  UpdateChannelPreview();
}

void TfrmZelvixConfig::UpdateChannelPreview() {
  imgChannel->clear();
  const int row = SelectedRow(lbChannels);
  const auto& channels = model_->Values().channels;
  if (row < 0 || row >= static_cast<int>(channels.size())) return;
  const TChnlData& channel = channels[row];
  TPreviewSettings settings;
  settings.defaultFont = FromQ(edtDefaultFont->currentText());
  settings.size = spnFontSize->value();
  settings.notesSize = spnNotesSize->value();
  settings.channelSize = spnChannelSize->value();
  settings.programMethod = cbProgramMethod->currentIndex();
  settings.channelWidth = spnChannelWidth->value();
  settings.bevel = spnBevel->value();
  for (const TColorData& entry : model_->Values().colors) {
    if (entry.key == "Channel") settings.channelEntry = entry;
  }
  const QImage picture = LoadPreviewImage(ToQ(channel.graphic));
  imgChannel->setPixmap(QPixmap::fromImage(DrawChannelPreview(channel, settings, picture)));
  ShowAddFields();
}

void TfrmZelvixConfig::ShowAddFields() {
  const int row = SelectedRow(lbChannels);
  const auto& channels = model_->Values().channels;
  const bool selected = row >= 0 && row < static_cast<int>(channels.size());
  for (int r = 0; r < kAddFieldCount; ++r) {
    for (int c = 0; c < 3; ++c) {
      const bool set = selected && (channels[row].addFields[r] & (1 << c));
      dgAddFields->item(r + 1, c + 1)->setText(set ? QStringLiteral("X") : QString());
    }
  }
}

void TfrmZelvixConfig::dgAddFieldsMouseDown(int row, int column) {
  const int selected = SelectedRow(lbChannels);
  auto& channels = model_->Values().channels;
  if (selected < 0 || selected >= static_cast<int>(channels.size())) return;
  if (row < 1 || row > kAddFieldCount || column < 1 || column > 3) return;
  int& value = channels[selected].addFields[row - 1];
  value = ToggleAddField(value, 1 << (column - 1));
  ShowAddFields();
}

bool TfrmZelvixConfig::eventFilter(QObject* watched, QEvent* event) {
  if (watched == imgChannel && event->type() == QEvent::MouseButtonPress) {
    imgChannelMouseDown(static_cast<QMouseEvent*>(event)->position().toPoint());
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TfrmZelvixConfig::imgChannelMouseDown(const QPoint& at) {
  const QPixmap shown = imgChannel->pixmap();
  if (shown.isNull()) return;
  const QImage image = shown.toImage();
  if (!image.rect().contains(at)) return;
  const QColor color = image.pixelColor(at);
  int index = 0;
  if (!netdata::QueryInteger("Place in which color index (0-15)",
                             "Put the selected color into which of the custom colors?", index, 0,
                             15)) {
    return;
  }
  QColorDialog::setCustomColor(index, color);
}

void TfrmZelvixConfig::btnApplyDisplayFieldsClick() {
  const int selected = SelectedRow(lbChannels);
  auto& channels = model_->Values().channels;
  if (selected < 0 || selected >= static_cast<int>(channels.size())) return;
  if (AskYesNo(QStringLiteral("Are you sure that you want to apply these additional field "
                              "settings to all channels?")) != QMessageBox::Yes) {
    return;
  }
  const auto fields = channels[selected].addFields;
  for (TChnlData& channel : channels)
    channel.addFields = fields;
}

void TfrmZelvixConfig::btnBrowseChannelGraphicClick() {
  if (SelectedRow(lbChannels) < 0) return;
  const QString name = QFileDialog::getOpenFileName(
      this, QString(), edtChannelGraphic->text(), PictureFileFilters().join(QStringLiteral(";;")));
  if (!name.isEmpty()) edtChannelGraphic->setText(name);
}

void TfrmZelvixConfig::spnChannelChange() {
  const int row = SelectedRow(lbChannels);
  if (showing_ || row < 0) return;
  TChnlData& c = model_->Values().channels[row];
  c.channel = FromQ(edtChannel->text());
  c.id = FromQ(edtChannelID->currentText());
  c.name = FromQ(edtChannelName->text());
  c.display = FromQ(edtChannelDisplay->text());
  c.graphic = FromQ(edtChannelGraphic->text());
  const QString caption = ToQ(c.Caption());
  if (lbChannels->item(row)->text() != caption) lbChannels->item(row)->setText(caption);
  UpdateChannelPreview();
}

void TfrmZelvixConfig::chkChannelBoxClick() {
  const int row = SelectedRow(lbChannels);
  if (showing_ || row < 0) return;
  TChnlData& c = model_->Values().channels[row];
  // A layout that no item stands for is kept, as are the bits no control shows.
  int shown = kChannelFlagNo3DBox | kChannelFlagFontToPrograms | kChannelFlagClipPicture;
  if (cbChannelLayout->currentIndex() >= 0) shown |= kChannelLayoutMask;
  int flags = c.flags & ~shown;
  if (!chkChannelBox->isChecked()) flags |= kChannelFlagNo3DBox;
  if (chkApplyChannelFontToPrograms->isChecked()) flags |= kChannelFlagFontToPrograms;
  if (!chkAdjustToFit->isChecked()) flags |= kChannelFlagClipPicture;
  if (cbChannelLayout->currentIndex() > 0) {
    flags |= cbChannelLayout->currentIndex() << kChannelLayoutShift;
  }
  c.flags = flags;
  // Read without Value, which would put a half-typed text into its normal
  // form under the operator's cursor.
  c.shift = TimeShiftFromText(spnChannelTimeShift->Text());
  UpdateChannelPreview();
}

void TfrmZelvixConfig::LoadStationList() {
  stations_ = applet::LoadStationList(model_->Values().clientChannels);
  const QSignalBlocker blocker(edtChannelID);
  const QString text = edtChannelID->currentText();
  edtChannelID->clear();
  for (size_t i = 0; i < stations_.size(); ++i) {
    edtChannelID->addItem(ToQ(stations_[i].id), static_cast<qulonglong>(i));
  }
  edtChannelID->setEditText(text);
}

void TfrmZelvixConfig::edtChannelIDChange(int index) {
  if (index >= 0) {
    const QVariant station = edtChannelID->itemData(index);
    if (station.isValid() && station.toULongLong() < stations_.size()) {
      edtChannelName->setText(ToQ(stations_[station.toULongLong()].name));
    }
  }
  spnChannelChange();
}

void TfrmZelvixConfig::btnFindStationClick() {
  const std::string current = FromQ(edtChannelID->currentText());
  std::string chosen;
  if (FindStation) {
    chosen = FindStation(stations_, current);
  } else {
    TfrmFindStation dialog(this);
    chosen = dialog.Execute(stations_, current);
  }
  if (chosen.empty()) return;
  const int index = edtChannelID->findText(ToQ(chosen), Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (index >= 0) {
    edtChannelID->setCurrentIndex(index);
  } else {
    edtChannelID->setEditText(ToQ(chosen));
  }
  edtChannelIDChange(index);
}

void TfrmZelvixConfig::btnAddChannelClick() {
  auto& channels = model_->Values().channels;
  TChnlData entry;
  entry.channel = NextChannelNumber(channels);
  entry.name = "New Channel";
  channels.push_back(entry);
  lbChannels->addItem(ToQ(entry.Caption()));
  lbChannels->setCurrentRow(lbChannels->count() - 1);
}

void TfrmZelvixConfig::btnRemoveChnlClick() {
  const int row = SelectedRow(lbChannels);
  if (row < 0) return;
  auto& channels = model_->Values().channels;
  channels.erase(channels.begin() + row);
  delete lbChannels->takeItem(row);
  lbChannels->clearSelection();
  lbChannelsClick();
}

void TfrmZelvixConfig::btnMoveUpClick() {
  const int row = SelectedRow(lbChannels);
  if (row <= 0) return;
  auto& channels = model_->Values().channels;
  std::swap(channels[row], channels[row - 1]);
  chkAutoSortChannels->setChecked(false);
  FillChannels();
  lbChannels->setCurrentRow(row - 1);
}

void TfrmZelvixConfig::btnMoveDownClick() {
  const int row = SelectedRow(lbChannels);
  auto& channels = model_->Values().channels;
  if (row < 0 || row + 1 >= static_cast<int>(channels.size())) return;
  std::swap(channels[row], channels[row + 1]);
  chkAutoSortChannels->setChecked(false);
  FillChannels();
  lbChannels->setCurrentRow(row + 1);
}

// ---- Colors -------------------------------------------------------------------

void TfrmZelvixConfig::BuildColorsPage(QWidget* page) {
  // The entries take the page; the buttons and the help stand at the right.
  auto* layout = new QHBoxLayout(page);
  lbColors = new QListWidget(page);
  layout->addWidget(lbColors, 1);
  auto* side = new QVBoxLayout;
  layout->addLayout(side);
  btnAddNewColor = new QPushButton(QStringLiteral("Set Name"), page);
  chkShowNotes = new QCheckBox(QStringLiteral("Show Notes"), page);
  btnAssociatePrograms = new QPushButton(QStringLiteral("Associations"), page);
  btnSetColorBG = ColorButton(page, "Set BG Color", 32);
  btnSetColorFG = ColorButton(page, "Set FG Color", 33);
  btnSetColorOutline = ColorButton(page, "Set Outline Color", 34);
  btnSetColorFont = new QPushButton(QStringLiteral("Set Font"), page);
  side->addWidget(btnAddNewColor);
  side->addWidget(chkShowNotes);
  side->addWidget(btnAssociatePrograms);
  side->addSpacing(kColumnGap);
  for (QPushButton* button : {btnSetColorBG, btnSetColorFG, btnSetColorOutline, btnSetColorFont})
    side->addWidget(button);
  side->addSpacing(kColumnGap);
  auto* help = new QLabel(QStringLiteral("1 - Movies (Red BG)\n2 - Sports (Green BG)\n3 - Kids "
                                         "(Orange BG)\n4 - News\n5 - Special\n6 - Restricted"),
                          page);
  side->addWidget(help);
  side->addStretch();
  connect(btnSetColorFont, &QPushButton::clicked, this, [this] { DoSetFont(2); });
  connect(btnAssociatePrograms, &QPushButton::clicked, this,
          [this] { btnAssociateProgramsClick(); });
  QFont colorFont = lbColors->font();
  colorFont.setBold(true);
  colorFont.setPixelSize(kColorListFontPixels);
  lbColors->setFont(colorFont);
  auto* colorLines = new TEntryDelegate(
      lbColors,
      [this](int row) -> const TClrData* {
        auto& list = model_->Values().colors;
        return row >= 0 && row < static_cast<int>(list.size()) ? &list[row] : nullptr;
      },
      false, [this] { return edtDefaultFont->currentText(); });
  // As high as "Mj" in the list's font, whichever face a line is drawn in.
  colorLines->SetLineHeight(
      QFontMetrics(colorFont).size(Qt::TextSingleLine, QStringLiteral("Mj")).height());
  lbColors->setItemDelegate(colorLines);
  connect(lbColors, &QListWidget::itemSelectionChanged, this, [this] { lbColorsClick(); });
  connect(chkShowNotes, &QCheckBox::clicked, this, [this] { chkShowNotesClick(); });
  connect(btnAddNewColor, &QPushButton::clicked, this, [this] { btnAddNewColorClick(); });
}

void TfrmZelvixConfig::FillColors() {
  const QSignalBlocker blocker(lbColors);
  lbColors->clear();
  for (const TColorData& entry : model_->Values().colors)
    lbColors->addItem(ToQ(entry.displayName));
  lbColorsClick();
}

void TfrmZelvixConfig::lbColorsClick() {
  const int row = SelectedRow(lbColors);
  EnableFromSelection();
  if (row >= 0) {
    chkShowNotes->setChecked(!(model_->Values().colors[row].flags & kColorFlagHideNotes));
  }
}

void TfrmZelvixConfig::chkShowNotesClick() {
  const int row = SelectedRow(lbColors);
  if (row < 0) return;
  int& flags = model_->Values().colors[row].flags;
  flags = chkShowNotes->isChecked() ? flags & ~kColorFlagHideNotes : flags | kColorFlagHideNotes;
}

void TfrmZelvixConfig::btnAddNewColorClick() {
  const int row = SelectedRow(lbColors);
  if (row < 0) return;
  TColorData& entry = model_->Values().colors[row];
  if (entry.index < 1) {
    Tell(baseCaption_, QStringLiteral("Cannot change name of system colors"));
    return;
  }
  std::string name = entry.displayName;
  if (!netdata::QueryString("Enter Name",
                            "Enter the new name for Program Type " + std::to_string(entry.index),
                            name, false)) {
    return;
  }
  entry.displayName = name;
  lbColors->item(row)->setText(ToQ(name));
}

void TfrmZelvixConfig::btnAssociateProgramsClick() {
  const int row = SelectedRow(lbColors);
  if (row < 0) return;
  TColorData& entry = model_->Values().colors[row];
  if (entry.index < 0) {
    Tell(baseCaption_, QStringLiteral("Cannot change associations of system types"));
    return;
  }
  std::optional<std::vector<std::string>> lines;
  if (EditAssociations) {
    lines = EditAssociations(entry.associations);
  } else {
    TfrmAssociations dialog(this);
    dialog.SetLines(entry.associations);
    if (dialog.exec() == QDialog::Accepted) lines = dialog.Lines();
  }
  if (lines) entry.associations = *lines;
}

QPushButton* TfrmZelvixConfig::ColorButton(QWidget* page, const char* caption, int tag) {
  auto* button = new QPushButton(QString::fromLatin1(caption), page);
  button->setProperty("Tag", tag);
  connect(button, &QPushButton::clicked, this, [this, tag] { btnSetMsgFGClick(tag); });
  return button;
}

TClrData* TfrmZelvixConfig::SelectedEntry(int group) {
  TConfigValues& v = model_->Values();
  switch (group) {
    case 0: {
      const int row = SelectedRow(lbMessages);
      return row >= 0 && row < static_cast<int>(v.messages.size()) ? &v.messages[row] : nullptr;
    }
    case 1: {
      const int row = SelectedRow(lbChannels);
      return row >= 0 && row < static_cast<int>(v.channels.size()) ? &v.channels[row] : nullptr;
    }
    case 2: {
      const int row = SelectedRow(lbColors);
      return row >= 0 && row < static_cast<int>(v.colors.size()) ? &v.colors[row] : nullptr;
    }
    default:
      return nullptr;
  }
}

void TfrmZelvixConfig::RepaintGroup(int group) {
  if (group == 0) lbMessages->viewport()->update();
  if (group == 1) UpdateChannelPreview();
  if (group == 2) lbColors->viewport()->update();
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
