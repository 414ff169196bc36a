// The Advanced page of the configuration form: the priority of the guide's
// thread.
#pragma once

class QComboBox;
class QWidget;

namespace zelvix::applet {

// A base of TfrmZelvixConfig, as each page is: its controls and handlers
// are the form's, under the names the operator knows them by.
class TAdvancedPage {
 public:
  QComboBox* cbPriorityClass = nullptr;
  QComboBox* cbPriority = nullptr;

 protected:
  void BuildAdvancedPage(QWidget* page);
};

}  // namespace zelvix::applet
