#include "applet/pages/DisplayPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include "applet/controls/FormText.h"
#include "applet/pages/PageControls.h"
#include "applet/pages/PageHost.h"
#include "applet/rect/fRect.h"
#include "netdata/ui/InputDialogs.h"

namespace zelvix::applet {

using namespace common;  // the settings files' values

namespace {

constexpr const char* kFontSample = "Font Sample abcABC123";
constexpr int kFontNameChars = 20;

const char* const kAreaItems[] = {"Half Screen - Bottom", "Half Screen - Top", "Half Screen - Left",
                                  "Half Screen - Right",  "Full Screen",       "Custom"};

}  // namespace

void TDisplayPage::BuildDisplayPage(QWidget* page) {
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
  TabStopOnChecked({rbScreenPause, rbLinePause});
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

  QObject::connect(tbSpeed, &QSlider::valueChanged, &host_.Window(),
                   [this](int p) { tbSpeedChange(p); });
  QObject::connect(btnSetCustomArea, &QPushButton::clicked, &host_.Window(),
                   [this] { btnSetCustomAreaClick(); });
  QObject::connect(cbDisplayArea, &QComboBox::currentIndexChanged, &host_.Window(),
                   [this](int index) { cbDisplayAreaChange(index); });
  QObject::connect(edtDefaultFont, &QComboBox::currentTextChanged, &host_.Window(),
                   [this](const QString& text) { edtDefaultFontChange(text); });
}

void TDisplayPage::tbSpeedChange(int position) {
  if (position <= 0) return;
  spnScrollSpeed->setValue(5 * position);
  spnScrollAmount->setValue(netdata::MulDiv(100 / (5 * position), 3, 2));
}

void TDisplayPage::cbDisplayAreaChange(int index) {
  btnSetCustomArea->setVisible(index == kAreaCustom);
}

void TDisplayPage::btnSetCustomAreaClick() {
  TfrmRectangle::Execute(host_.Values().customRect, &host_.Window());
}

void TDisplayPage::edtDefaultFontChange(const QString& text) {
  QFont font = lblFontSample->font();
  font.setFamily(text);
  lblFontSample->setFont(font);
}

}  // namespace zelvix::applet
