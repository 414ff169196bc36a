// The General page of the configuration form: the password, the default time
// shift and how programs are shown.
#pragma once

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;
class QWidget;

namespace zelvix::applet {

class TPageHost;
class TMaskedSpinEdit;

// A private member of TfrmZelvixConfig, as each page is: no code outside
// the form reaches the page's controls but the tests, through
// TConfigFormProbe, and the page reaches the form only through TPageHost.
class TGeneralPage {
 public:
  explicit TGeneralPage(TPageHost& host) : host_(host) {}
  void Build(QWidget* page);
  // The values being edited into the controls, and back.
  void ShowValues();
  void CollectValues();
  // The program display chosen, or -1 for none.
  int ProgramMethod() const;

  // Controls, named as the operator knows them.
  QLineEdit* edtInternetLogin = nullptr;
  QLineEdit* edtPassword = nullptr;
  TMaskedSpinEdit* spnTimeShift = nullptr;
  QComboBox* cbProgramMethod = nullptr;
  QSpinBox* spnPreTime = nullptr;
  QLineEdit* edtBanner = nullptr;
  QSpinBox* spnMaxNotes = nullptr;
  QSpinBox* spnMinProgram = nullptr;
  QCheckBox* chkFillBlockWithDots = nullptr;

 private:
  TPageHost& host_;
};

}  // namespace zelvix::applet
