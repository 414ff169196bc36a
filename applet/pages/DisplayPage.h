// The Display page of the configuration form: the guide's geometry, scroll
// speed, fonts and text sizes, pauses and the part of the screen it takes.
#pragma once

#include <QString>

#include "applet/pages/ChannelPreview.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QWidget;

namespace zelvix::applet {

class TPageHost;

// A private member of TfrmZelvixConfig, as each page is: no code outside
// the form reaches the page's controls but the tests, through
// TConfigFormProbe, and the page reaches the form only through TPageHost.
class TDisplayPage {
 public:
  explicit TDisplayPage(TPageHost& host) : host_(host) {}
  void Build(QWidget* page);
  // The values being edited into the controls, and back.
  void ShowValues();
  void CollectValues();
  // The default font as typed, and the display values that a channel label
  // follows as the page shows them now (all but the program display).
  QString DefaultFontText() const;
  TPreviewSettings PreviewSettings() const;

  // Controls, named as the operator knows them.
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

 private:
  TPageHost& host_;
};

}  // namespace zelvix::applet
