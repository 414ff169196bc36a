// The configuration form: one settings file at a time, chosen by a row of
// file tabs, edited on six pages, saved by OK. A thin shell over
// TConfigModel: the controls show the model's values and give them back
// before a save.
//
// The save runs inside the OK handler, so a failed save shows its error and
// leaves the form open with the operator's edits.
#pragma once

#include <QDialog>
#include <QMessageBox>
#include <QPoint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "applet/form/ConfigModel.h"
#include "applet/form/fFontChoice.h"
#include "applet/stations/StationList.h"
#include "autoupdate/UpdateSignals.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTabBar;
class QTableWidget;
class QTabWidget;
class QTimer;
class QWidget;

namespace zelvix::applet {

class TMaskedSpinEdit;

inline constexpr const char* kConfigCaption = "Zelvix Configuration";

class TfrmZelvixConfig : public QDialog {
  Q_OBJECT

 public:
  // settingsFolder ends with "/"; empty: the settings folder of the system.
  explicit TfrmZelvixConfig(QWidget* parent = nullptr, std::string settingsFolder = {});
  ~TfrmZelvixConfig() override;

  // Loads the current file and shows the form modally; OK saves from inside
  // the dialog. The dialog's result.
  int Execute();

  void LoadConfig();
  // Gives the controls' values to the model and saves; false after showing
  // why it failed.
  bool SaveConfig();

  // How the form tells and asks; message boxes unless a test replaces them.
  using TTell = std::function<void(const QString& title, const QString& text)>;
  using TAsk =
      std::function<QMessageBox::StandardButton(const QString& title, const QString& text)>;
  void SetTell(TTell tell) { tell_ = std::move(tell); }
  void SetAsk(TAsk ask) { ask_ = std::move(ask); }

  // The colour, font and association dialogs; tests replace them. Empty
  // optional: the dialog was cancelled.
  std::function<std::optional<int32_t>(int32_t current)> ChooseColor;
  std::function<std::optional<TFontChoice>(const TFontChoice& current)> ChooseFont;
  std::function<std::optional<std::vector<std::string>>(const std::vector<std::string>&)>
      EditAssociations;

  std::function<QString()> ChooseBackupFile;

  // When the updater signals: start the host again (its own program unless
  // a test replaces it) and ask the system for an orderly restart.
  std::function<void()> Relaunch;
  std::function<bool()> Reboot;
  // Whether the controls hold values that the settings file does not.
  bool HasUnsavedEdits();

  const std::string& CurrentFile() const { return currentFile_; }
  TConfigModel& Model() { return *model_; }

  // OK: save, and close only when the save succeeded.
  void accept() override;

  // Controls, named as the operator knows them, for the pages and the tests.
  QTabBar* tcCfgFiles = nullptr;
  QTabWidget* pcMain = nullptr;
  // General
  QLineEdit* edtInternetLogin = nullptr;
  QLineEdit* edtPassword = nullptr;
  TMaskedSpinEdit* spnTimeShift = nullptr;
  QComboBox* cbProgramMethod = nullptr;
  QSpinBox* spnPreTime = nullptr;
  QLineEdit* edtBanner = nullptr;
  QSpinBox* spnMaxNotes = nullptr;
  QSpinBox* spnMinProgram = nullptr;
  QCheckBox* chkFillBlockWithDots = nullptr;
  // Messages
  QListWidget* lbMessages = nullptr;
  QSpinBox* spnMsgCount = nullptr;
  QCheckBox* chkMsgRandom = nullptr;
  QPushButton* btnAddNewMsg = nullptr;
  QPushButton* btnRemoveMsg = nullptr;
  QPushButton* btnSetMsgColor = nullptr;
  QPushButton* btnSetMsgFG = nullptr;
  QPushButton* btnSetMsgOutline = nullptr;
  QPushButton* btnSetMsgFont = nullptr;
  // Channels
  QListWidget* lbChannels = nullptr;
  QCheckBox* chkAutoSortChannels = nullptr;
  QWidget* pnlChannelData = nullptr;
  QLineEdit* edtChannel = nullptr;
  QComboBox* edtChannelID = nullptr;
  QPushButton* btnFindStation = nullptr;
  QLineEdit* edtChannelName = nullptr;
  QLineEdit* edtChannelDisplay = nullptr;
  QLineEdit* edtChannelGraphic = nullptr;
  QCheckBox* chkChannelBox = nullptr;
  QCheckBox* chkApplyChannelFontToPrograms = nullptr;
  QCheckBox* chkAdjustToFit = nullptr;
  TMaskedSpinEdit* spnChannelTimeShift = nullptr;
  QComboBox* cbChannelLayout = nullptr;
  QLabel* imgChannel = nullptr;
  QTableWidget* dgAddFields = nullptr;
  QPushButton* btnApplyDisplayFields = nullptr;
  QPushButton* btnBrowseChannelGraphic = nullptr;
  QPushButton* btnAddChannel = nullptr;
  QPushButton* btnRemoveChnl = nullptr;
  QPushButton* btnMoveUp = nullptr;
  QPushButton* btnMoveDown = nullptr;
  QPushButton* btnSetChnlBG = nullptr;
  QPushButton* btnSetChnlFG = nullptr;
  QPushButton* btnSetChnlOutline = nullptr;
  QPushButton* btnSetChnlFont = nullptr;
  // Colors
  QListWidget* lbColors = nullptr;
  QCheckBox* chkShowNotes = nullptr;
  QPushButton* btnAddNewColor = nullptr;
  QPushButton* btnAssociatePrograms = nullptr;
  QPushButton* btnSetColorBG = nullptr;
  QPushButton* btnSetColorFG = nullptr;
  QPushButton* btnSetColorOutline = nullptr;
  QPushButton* btnSetColorFont = nullptr;
  // Display
  QSpinBox* spnWidth = nullptr;
  QSpinBox* spnHeight = nullptr;
  QSpinBox* spnBevel = nullptr;
  QSpinBox* spnChannelWidth = nullptr;
  QSpinBox* spnScrollSpeed = nullptr;
  QSpinBox* spnScrollAmount = nullptr;
  QSlider* tbSpeed = nullptr;
  QComboBox* edtDefaultFont = nullptr;
  QLabel* lblFontSample = nullptr;
  QSpinBox* spnFontSize = nullptr;
  QSpinBox* spnNotesSize = nullptr;
  QSpinBox* spnChannelSize = nullptr;
  QSpinBox* spnMessageSize = nullptr;
  QSpinBox* spnTimeBlocks = nullptr;
  QCheckBox* chkAntiAlias = nullptr;
  QCheckBox* chkAlwaysTimeBar = nullptr;
  QCheckBox* chkGMTDisplay = nullptr;
  QRadioButton* rbScreenPause = nullptr;
  QRadioButton* rbLinePause = nullptr;
  QSpinBox* spnScreenPause = nullptr;
  QSpinBox* spnScreenBreak = nullptr;
  QComboBox* cbDisplayArea = nullptr;
  QPushButton* btnSetCustomArea = nullptr;
  // Advanced
  QComboBox* cbPriorityClass = nullptr;
  QComboBox* cbPriority = nullptr;
  QPushButton* btnBackupConfig = nullptr;

  // Handlers
  void tcCfgFilesChange(int index);
  void tbSpeedChange(int position);
  void cbDisplayAreaChange(int index);
  void btnSetCustomAreaClick();
  void edtDefaultFontChange(const QString& text);
  void Timer1Timer();
  // The text conversion of both time-shift edits: minutes shown as "-1:30".
  void spnTimeShiftGetText(TMaskedSpinEdit& sender, int& minutes, std::string& text);
  void spnTimeShiftGetInt(TMaskedSpinEdit& sender, int& minutes, std::string& text);
  void lbChannelsClick();
  void UpdateChannelPreview();
  // row and column of the whole grid, the fixed ones 0.
  void dgAddFieldsMouseDown(int row, int column);
  // A press on the preview offers its colour to the colour dialog's custom
  // colours.
  void imgChannelMouseDown(const QPoint& at);
  void btnApplyDisplayFieldsClick();
  void btnBrowseChannelGraphicClick();
  void ShowAddFields();
  void spnChannelChange();
  void chkChannelBoxClick();
  void btnAddChannelClick();
  void btnRemoveChnlClick();
  void btnMoveUpClick();
  void btnMoveDownClick();
  void btnAddNewMsgClick();
  void btnRemoveMsgClick();
  void lbMessagesDblClick();
  void lbColorsClick();
  void chkShowNotesClick();
  void btnAddNewColorClick();
  void btnAssociateProgramsClick();
  void btnBackupConfigClick();
  void edtChannelIDChange(int index);
  void btnFindStationClick();
  // The station search; tests replace it. Gives the chosen id, or empty.
  std::function<std::string(const std::vector<TXmlChannel>&, const std::string&)> FindStation;
  const std::vector<TXmlChannel>& Stations() const { return stations_; }
  // The nine colour buttons: group = tag div 16 (messages, channels, colour
  // entries), colour = tag mod 16 (background, foreground, outline).
  void btnSetMsgFGClick(int tag);
  // The font buttons of the three lists, by group.
  void DoSetFont(int group);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FormCreate();
  void FitToScreen();
  // The selected line of list, or -1: a line that is only current (as the
  // focus leaves it) is not selected.
  static int SelectedRow(const QListWidget* list);
  void EnableFromSelection();
  // Creating the form starts the process's update check; the 1-second timer
  // acts on the updater's signals with these actions.
  void StartAutoUpdate();
  autoupdate::TRestartActions RestartActions();
  void BuildGeneralPage(QWidget* page);
  void BuildMessagesPage(QWidget* page);
  void BuildChannelsPage(QWidget* page);
  void BuildAddFieldsGrid(QWidget* page);
  void BuildColorsPage(QWidget* page);
  void BuildDisplayPage(QWidget* page);
  void BuildAdvancedPage(QWidget* page);
  void InitControls();
  TMaskedSpinEdit* MakeTimeShiftEdit(QWidget* parent);
  void ShowValues();
  void CollectValues();
  void FillMessages();
  void FillChannels();
  void FillColors();
  TClrData* SelectedEntry(int group);
  void RepaintGroup(int group);
  QPushButton* ColorButton(QWidget* page, const char* caption, int tag);
  void Tell(const QString& title, const QString& text);
  QMessageBox::StandardButton Ask(const QString& title, const QString& text);
  QMessageBox::StandardButton AskYesNo(const QString& text);

  void LoadStationList();

  std::vector<TXmlChannel> stations_;
  std::string settingsFolder_;
  std::string currentFile_;
  std::unique_ptr<TConfigModel> model_;
  QString baseCaption_;
  QTimer* Timer1 = nullptr;
  int shownTab_ = -1;
  bool showing_ = false;
  TTell tell_;
  TAsk ask_;
};

}  // namespace zelvix::applet
