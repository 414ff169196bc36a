#include "applet/pages/GeneralPage.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

#include "applet/controls/MaskSpin.h"
#include "applet/pages/PageControls.h"
#include "applet/pages/PageHost.h"

namespace zelvix::applet {

using namespace common;  // the settings files' limits

namespace {

const char* const kProgramMethodItems[] = {"1 Line per Entry", "1 Line and Notes",
                                           "2 Lines per Entry", "Variable Name Only",
                                           "Variable Name + Notes"};

}  // namespace

void TGeneralPage::BuildGeneralPage(QWidget* page) {
  auto* form = new QFormLayout(page);
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  edtInternetLogin = MakeEdit(page);
  edtInternetLogin->hide();
  edtPassword = MakeEdit(page);
  edtPassword->setEchoMode(QLineEdit::Password);
  form->addRow(QStringLiteral("Internet Password"), edtPassword);
  spnTimeShift = host_.MakeTimeShiftEdit(page);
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

}  // namespace zelvix::applet
