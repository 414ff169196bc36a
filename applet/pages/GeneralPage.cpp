/*
 * Builds the General page as a form layout and copies its settings between the controls and
 * host_.Values(). ShowValues and CollectValues touch the same fields, and the program display
 * keeps its stored value when no row of its combo matches that value. ProgramMethod reports the
 * combo's row as it stands, before collecting.
 */
#include "applet/pages/GeneralPage.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

#include "applet/controls/FormText.h"
#include "applet/controls/MaskSpin.h"
#include "applet/pages/PageControls.h"
#include "applet/pages/PageHost.h"

namespace zelvix::applet {

using namespace common;  // the settings files' limits

namespace {

// Row order is the stored programMethod value, with row 0 for one line per entry.
const char* const kProgramMethodItems[] = {"1 Line per Entry", "1 Line and Notes",
                                           "2 Lines per Entry", "Variable Name Only",
                                           "Variable Name + Notes"};

}  // namespace

void TGeneralPage::Build(QWidget* page) {
  auto* form = new QFormLayout(page);
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  edtInternetLogin = MakeEdit(page);
  // The login box is never shown, yet ShowValues fills it and CollectValues reads it back, so the
  // stored login id survives a save unchanged.
  edtInternetLogin->hide();
  edtPassword = MakeEdit(page);
  edtPassword->setEchoMode(QLineEdit::Password);
  form->addRow(QStringLiteral("Internet Password"), edtPassword);
  // The host makes the time-shift editor, which is read and set through Value and SetValue rather
  // than QSpinBox's own calls.
  spnTimeShift = host_.MakeTimeShiftEdit(page);
  form->addRow(QStringLiteral("Default Time Shift (hh:mm)"), spnTimeShift);
  cbProgramMethod = MakeCombo(page, kProgramMethodItems);
  form->addRow(QStringLiteral("Program Display"), cbProgramMethod);
  spnPreTime = MakeSpin(page);
  form->addRow(QStringLiteral("Pre-Time"), spnPreTime);
  edtBanner = MakeEdit(page);
  form->addRow(QStringLiteral("Banner Message"), edtBanner);
  // Bounded by kMinNotesLines and kMaxNotesLines, the settings files' limits.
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

void TGeneralPage::ShowValues() {
  const TConfigValues& v = host_.Values();
  edtBanner->setText(ToQ(v.banner));
  edtInternetLogin->setText(ToQ(v.loginId));
  edtPassword->setText(ToQ(v.password));
  spnTimeShift->SetValue(v.timeShift);
  // A value outside the five rows gives no row, and CollectValues then keeps the stored value.
  cbProgramMethod->setCurrentIndex(IndexOrNone(v.programMethod, cbProgramMethod->count()));
  spnPreTime->setValue(v.preTime);
  spnMaxNotes->setValue(v.notesLines);
  spnMinProgram->setValue(v.minProgram);
  chkFillBlockWithDots->setChecked(v.fillBlockWithDots);
}

// A value the operator left alone keeps what was read, so that a value no
// control can show (a program display of 9) is written back as read.
void TGeneralPage::CollectValues() {
  TConfigValues& v = host_.Values();
  v.banner = FromQ(edtBanner->text());
  v.loginId = FromQ(edtInternetLogin->text());
  v.password = FromQ(edtPassword->text());
  v.timeShift = spnTimeShift->Value();
  if (cbProgramMethod->currentIndex() >= 0) v.programMethod = cbProgramMethod->currentIndex();
  v.preTime = spnPreTime->value();
  v.notesLines = spnMaxNotes->value();
  v.minProgram = spnMinProgram->value();
  v.fillBlockWithDots = chkFillBlockWithDots->isChecked();
}

int TGeneralPage::ProgramMethod() const {
  return cbProgramMethod->currentIndex();
}

}  // namespace zelvix::applet
