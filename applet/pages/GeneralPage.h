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

// A base of TfrmZelvixConfig, as each page is: its controls and handlers
// are the form's, under the names the operator knows them by; the page
// reaches the rest of the form only through TPageHost.
class TGeneralPage {
 public:
  QLineEdit* edtInternetLogin = nullptr;
  QLineEdit* edtPassword = nullptr;
  TMaskedSpinEdit* spnTimeShift = nullptr;
  QComboBox* cbProgramMethod = nullptr;
  QSpinBox* spnPreTime = nullptr;
  QLineEdit* edtBanner = nullptr;
  QSpinBox* spnMaxNotes = nullptr;
  QSpinBox* spnMinProgram = nullptr;
  QCheckBox* chkFillBlockWithDots = nullptr;

 protected:
  explicit TGeneralPage(TPageHost& host) : host_(host) {}
  void BuildGeneralPage(QWidget* page);

 private:
  TPageHost& host_;
};

}  // namespace zelvix::applet
