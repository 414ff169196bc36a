// The Display page of the configuration form: the guide's geometry, scroll
// speed, fonts and text sizes, pauses and the part of the screen it takes.
#pragma once

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QString;
class QWidget;

namespace zelvix::applet {

class TPageHost;

// A base of TfrmZelvixConfig, as each page is: its controls and handlers
// are the form's, under the names the operator knows them by; the page
// reaches the rest of the form only through TPageHost.
class TDisplayPage {
 public:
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

  // Handlers
  void tbSpeedChange(int position);
  void cbDisplayAreaChange(int index);
  void btnSetCustomAreaClick();
  void edtDefaultFontChange(const QString& text);

 protected:
  explicit TDisplayPage(TPageHost& host) : host_(host) {}
  void BuildDisplayPage(QWidget* page);

 private:
  TPageHost& host_;
};

}  // namespace zelvix::applet
