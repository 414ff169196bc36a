/*
 * Builds the Display page's two columns of controls and moves the display settings between them
 * and host_.Values(). ShowValues loads every control from the values, and CollectValues writes
 * them back. It leaves the area and the pause type as read when no control stands for them. The
 * speed slider only writes: moving it fills the scroll speed and maximum scroll boxes, and nothing
 * sets it from the values. The area combo shows or hides the custom-area button, and the
 * default-font box restyles the sample label as its text changes. PreviewSettings and
 * DefaultFontText read the controls as they stand, before any collecting.
 */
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

// Text of the sample label; its family follows the default-font box.
constexpr const char* kFontSample = "Font Sample abcABC123";
// Width of the font box, in characters of a name of common length.
constexpr int kFontNameChars = 20;

// Rows of the area box; the row index is the area value stored, as CollectValues writes
// currentIndex back.
const char* const kAreaItems[] = {"Half Screen - Bottom", "Half Screen - Top", "Half Screen - Left",
                                  "Half Screen - Right",  "Full Screen",       "Custom"};

// Buttons of an exclusive group cannot all be unchecked one by one: a value
// that no button stands for must leave every one unchecked, or the button of
// the file shown before would be read back as the value.
void SetRadioChecked(QRadioButton* button, bool checked) {
  // Turning exclusivity off for this one call lets setChecked(false) take effect even on the
  // checked button; exclusivity is restored at once.
  button->setAutoExclusive(false);
  button->setChecked(checked);
  button->setAutoExclusive(true);
}

}  // namespace

void TDisplayPage::Build(QWidget* page) {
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
  // The lambda captures grid and row by reference, so pointing grid at the right column and
  // resetting row further down sends the later rows there.
  auto add = [&](const char* caption, QWidget* control) {
    grid->addWidget(new QLabel(ToQ(caption), page), row, 0);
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
  // Ten speed steps; position 0 is ignored by tbSpeedChange.
  tbSpeed = new QSlider(Qt::Horizontal, page);
  tbSpeed->setRange(0, 10);
  add("Speed", tbSpeed);
  edtDefaultFont = new QComboBox(page);
  edtDefaultFont->setEditable(true);
  // Sized by a name of common length, not by the longest family installed.
  edtDefaultFont->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  edtDefaultFont->setMinimumContentsLength(kFontNameChars);
  // Typing is limited to kMaxValueLength characters, and ExplainRefusals is applied to the same
  // line edit.
  edtDefaultFont->lineEdit()->setMaxLength(kMaxValueLength);
  ExplainRefusals(*edtDefaultFont->lineEdit());
  add("Default Font", edtDefaultFont);
  lblFontSample = new QLabel(ToQ(kFontSample), page);
  // The sample spans both columns under the font box.
  grid->addWidget(lblFontSample, row++, 0, 1, 2);
  // Stretch on the row after the last control keeps the rows packed at the top.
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
  // The list is filled after currentTextChanged is connected, so a text change that filling causes
  // also updates the sample label.
  edtDefaultFont->addItems(FontFamilies());
}

void TDisplayPage::ShowValues() {
  const TConfigValues& v = host_.Values();
  // IndexOrNone is given the row count; CollectValues relies on an index below 0 to keep the area
  // as read.
  cbDisplayArea->setCurrentIndex(IndexOrNone(v.area, cbDisplayArea->count()));
  // Called directly because setCurrentIndex signals only when the index differs, which would leave
  // the custom button as an earlier file set it.
  cbDisplayAreaChange(cbDisplayArea->currentIndex());
  chkGMTDisplay->setChecked(v.gmtMode != 0);
  // Both buttons are set, so a pause type other than 0 or 1 leaves both unchecked and
  // CollectValues keeps it.
  SetRadioChecked(rbScreenPause, v.pauseType == 0);
  SetRadioChecked(rbLinePause, v.pauseType == 1);
  spnScreenPause->setValue(v.screenPause);
  spnScreenBreak->setValue(v.screenBreak);
  spnWidth->setValue(v.width);
  spnHeight->setValue(v.height);
  spnTimeBlocks->setValue(v.blocks);
  spnBevel->setValue(v.bevel);
  spnChannelWidth->setValue(v.channelWidth);
  spnScrollSpeed->setValue(v.speed);
  spnScrollAmount->setValue(v.maxScroll);
  // setEditText puts the stored name in the box even if no listed family matches it.
  edtDefaultFont->setEditText(ToQ(v.font));
  spnFontSize->setValue(v.fontSize);
  spnNotesSize->setValue(v.notesSize);
  spnChannelSize->setValue(v.channelSize);
  spnMessageSize->setValue(v.messageSize);
  chkAntiAlias->setChecked(v.antiAlias != 0);
  chkAlwaysTimeBar->setChecked(v.alwaysTimeBar != 0);
}

// A value the operator left alone keeps what was read, so that a value no
// control can show (an area of 9, a pause type of 3) is written back as read.
void TDisplayPage::CollectValues() {
  TConfigValues& v = host_.Values();
  if (cbDisplayArea->currentIndex() >= 0) v.area = cbDisplayArea->currentIndex();
  v.gmtMode = chkGMTDisplay->isChecked() ? 1 : 0;
  // With neither button checked, pauseType stays as read.
  if (rbScreenPause->isChecked()) v.pauseType = 0;
  if (rbLinePause->isChecked()) v.pauseType = 1;
  v.screenPause = spnScreenPause->value();
  v.screenBreak = spnScreenBreak->value();
  v.width = spnWidth->value();
  v.height = spnHeight->value();
  v.blocks = spnTimeBlocks->value();
  v.bevel = spnBevel->value();
  v.channelWidth = spnChannelWidth->value();
  v.speed = spnScrollSpeed->value();
  v.maxScroll = spnScrollAmount->value();
  // The saved name passes through FamilyName, while PreviewSettings below uses the raw text.
  v.font = FromQ(FamilyName(edtDefaultFont->currentText()));
  v.fontSize = spnFontSize->value();
  v.notesSize = spnNotesSize->value();
  v.channelSize = spnChannelSize->value();
  v.messageSize = spnMessageSize->value();
  v.antiAlias = chkAntiAlias->isChecked() ? 1 : 0;
  v.alwaysTimeBar = chkAlwaysTimeBar->isChecked() ? 1 : 0;
}

QString TDisplayPage::DefaultFontText() const {
  // The text as typed, not passed through FamilyName.
  return edtDefaultFont->currentText();
}

// Read from the controls now, so a preview follows unsaved edits; the values are not touched.
TPreviewSettings TDisplayPage::PreviewSettings() const {
  TPreviewSettings settings;
  settings.defaultFont = FromQ(edtDefaultFont->currentText());
  settings.size = spnFontSize->value();
  settings.notesSize = spnNotesSize->value();
  settings.channelSize = spnChannelSize->value();
  settings.channelWidth = spnChannelWidth->value();
  settings.bevel = spnBevel->value();
  return settings;
}

void TDisplayPage::tbSpeedChange(int position) {
  // Position 0 would give a zero speed and a division by zero below, so it leaves both boxes
  // alone.
  if (position <= 0) return;
  // Speed is 5 ms per step, and maximum scroll is 100 / speed in integers, times three halves.
  // Position 1: speed 5, 100/5 = 20, MulDiv(20, 3, 2) = 30. Position 10: speed 50, 100/50 = 2,
  // giving 3. Position 7 truncates 100/35 to 2 and gives 3 as well.
  spnScrollSpeed->setValue(5 * position);
  spnScrollAmount->setValue(netdata::MulDiv(100 / (5 * position), 3, 2));
}

void TDisplayPage::cbDisplayAreaChange(int index) {
  // The button is visible only on the kAreaCustom row; no selection (-1) hides it.
  btnSetCustomArea->setVisible(index == kAreaCustom);
}

void TDisplayPage::btnSetCustomAreaClick() {
  // The custom rectangle lives only in the values; no control on this page shows it, so
  // CollectValues leaves it alone.
  TfrmRectangle::Execute(host_.Values().customRect, &host_.Window());
}

void TDisplayPage::edtDefaultFontChange(const QString& text) {
  // Only the family changes; the label keeps its own size and style.
  QFont font = lblFontSample->font();
  font.setFamily(text);
  lblFontSample->setFont(font);
}

}  // namespace zelvix::applet
