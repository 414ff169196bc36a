// The Advanced page of the configuration form: the priority of the guide's
// thread.
#pragma once

class QComboBox;
class QWidget;

namespace zelvix::applet {

class TPageHost;

// A private member of TfrmZelvixConfig, as each page is: no code outside
// the form reaches the page's controls but the tests, through
// TConfigFormProbe, and the page reaches the form only through TPageHost.
class TAdvancedPage {
 public:
  explicit TAdvancedPage(TPageHost& host) : host_(host) {}
  void Build(QWidget* page);
  // The values being edited into the controls, and back.
  void ShowValues();
  void CollectValues();

  // Controls, named as the operator knows them.
  QComboBox* cbPriorityClass = nullptr;
  QComboBox* cbPriority = nullptr;

 private:
  TPageHost& host_;
};

}  // namespace zelvix::applet
