// The configuration form: one settings file at a time, chosen by a row of
// file tabs, edited on six pages, saved by OK. A thin shell over
// TConfigModel: the controls show the model's values and give them back
// before a save.
//
// Each page is a class of its own in applet/pages/ that builds its controls,
// shows and collects its values and handles what happens on it alone; the
// form holds the six of them as private members, shows their controls to no
// other code (tests reach them through TConfigFormProbe), and keeps the file
// tabs, the load and save, and what spans pages: the colour and font
// buttons of the three lists, and the two time-shift edits. A page reaches
// the form only through TPageHost, which the form implements.
//
// The save runs inside the OK handler, so a failed save shows its error and
// leaves the form open with the operator's edits.
#pragma once

#include <QDialog>
#include <QMessageBox>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "applet/dialogs/fFontChoice.h"
#include "applet/model/ConfigModel.h"
#include "applet/pages/AdvancedPage.h"
#include "applet/pages/ChannelsPage.h"
#include "applet/pages/ColorsPage.h"
#include "applet/pages/DisplayPage.h"
#include "applet/pages/GeneralPage.h"
#include "applet/pages/MessagesPage.h"
#include "applet/pages/PageHost.h"
#include "autoupdate/UpdateSignals.h"

class QPushButton;
class QTabBar;
class QTabWidget;
class QTimer;
class QWidget;

namespace zelvix::applet {

class TMaskedSpinEdit;

inline constexpr const char* kConfigCaption = "Zelvix Configuration";

class TfrmZelvixConfig : public QDialog, private TPageHost {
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

  // The colour and font dialogs; tests replace them. Empty optional: the
  // dialog was cancelled.
  std::function<std::optional<int32_t>(int32_t current)> ChooseColor;
  std::function<std::optional<TFontChoice>(const TFontChoice& current)> ChooseFont;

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
  // However the form closes, a picture still on its way is abandoned.
  void done(int result) override;

  // Controls, named as the operator knows them; those of the pages are
  // members of their page classes.
  QTabBar* tcCfgFiles = nullptr;
  QTabWidget* pcMain = nullptr;
  QPushButton* btnBackupConfig = nullptr;

  // Handlers
  void tcCfgFilesChange(int index);
  void Timer1Timer();
  // The text conversion of both time-shift edits: minutes shown as "-1:30".
  void spnTimeShiftGetText(TMaskedSpinEdit& sender, int& minutes, std::string& text);
  void spnTimeShiftGetInt(TMaskedSpinEdit& sender, int& minutes, std::string& text);
  void btnBackupConfigClick();
  // The nine colour buttons: group = tag div 16 (messages, channels, colour
  // entries), colour = tag mod 16 (background, foreground, outline).
  void btnSetMsgFGClick(int tag);
  // The font buttons of the three lists, by group.
  void DoSetFont(int group) override;

 private:
  friend class TConfigFormProbe;

  // What the pages reach through TPageHost.
  QWidget& Window() override { return *this; }
  TConfigValues& Values() override { return model_->Values(); }
  QPushButton* ColorButton(QWidget* page, const char* caption, int tag) override;
  TMaskedSpinEdit* MakeTimeShiftEdit(QWidget* parent) override;
  void EnableFromSelection() override;
  void Tell(const QString& text) override { Tell(baseCaption_, text); }
  QMessageBox::StandardButton AskYesNo(const QString& text) override;
  QString DefaultFontText() override;
  TPreviewSettings PreviewSettings() override;

  void FormCreate();
  void FitToScreen();
  // Creating the form starts the process's update check; the 1-second timer
  // acts on the updater's signals with these actions.
  void StartAutoUpdate();
  autoupdate::TRestartActions RestartActions();
  void InitControls();
  void ShowValues();
  void CollectValues();
  TClrData* SelectedEntry(int group);
  void RepaintGroup(int group);
  void Tell(const QString& title, const QString& text);
  QMessageBox::StandardButton Ask(const QString& title, const QString& text);

  TGeneralPage general_{*this};
  TMessagesPage messages_{*this};
  TChannelsPage channels_{*this};
  TColorsPage colors_{*this};
  TDisplayPage display_{*this};
  TAdvancedPage advanced_{*this};
  std::string settingsFolder_;
  std::string currentFile_;
  std::unique_ptr<TConfigModel> model_;
  QString baseCaption_;
  QTimer* Timer1 = nullptr;
  int shownTab_ = -1;
  TTell tell_;
  TAsk ask_;
};

}  // namespace zelvix::applet
