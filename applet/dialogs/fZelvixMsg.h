// The message editor: a text message, or a picture message or terminator
// with its file and stretch choice.
#pragma once

#include <QDialog>
#include <string>

#include "applet/model/ConfigEntries.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;

namespace zelvix::applet {

class TPreviewLoader;

// The editor's type buttons, in their order; stored as common::kMessageFlag* bits.
inline constexpr int kMessageTypeText = 0;
inline constexpr int kMessageTypeGraphic = 1;
inline constexpr int kMessageTypeTerminator = 2;

class TfrmZelvixMessage : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmZelvixMessage(QWidget* parent = nullptr);

  // Presets the editor from an entry.
  void ShowMessageProperties(const TMsgData& entry);
  int Execute();
  // What Execute does before it shows the dialog.
  void Prepare();
  // The editor's type, flags and text into entry.
  void StoreMessageProperties(TMsgData& entry) const;

  // OK refuses a text the settings file cannot store; several lines are
  // joined with a blank, since a value is one line of the file.
  void accept() override;

  int MessageType() const;
  void SetMessageType(int type);

  QRadioButton* rbType[3] = {};
  QStackedWidget* pages = nullptr;
  QPlainTextEdit* memo = nullptr;
  QLineEdit* edtFilename = nullptr;
  QPushButton* btnBrowse = nullptr;
  QLabel* imgPreview = nullptr;
  QCheckBox* chkStretch = nullptr;
  QLabel* lblError = nullptr;

  void rgMsgTypeClick();
  void btnBrowseClick();
  // Shows the file name's picture; one named by a URL appears when it has
  // arrived, and the dialog answers the operator meanwhile.
  void LoadPreview();
  TPreviewLoader* Pictures() const { return pictures_; }

  // OK and Cancel abandon a picture still on its way.
  void done(int result) override;

 private:
  void ShowPreview();

  bool graphic_ = false;
  TPreviewLoader* pictures_ = nullptr;
  QString previewName_;  // the name whose picture the preview shows or waits for
};

// The memo's text as one settings line: lines joined by a blank.
std::string JoinMessageLines(const QString& text);

}  // namespace zelvix::applet
