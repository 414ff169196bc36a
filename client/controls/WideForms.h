// The dialog base of the client's forms. Qt holds Unicode captions already, so
// what is left of the wide form is what its users observe: a button's modal
// result ends the dialog, the close box answers cancel, Enter and Esc reach the
// default and the cancel button, and the first answer given is the one kept.
#pragma once

#include <QDialog>

#include "client/controls/WideStdCtrls.h"

class QKeyEvent;

namespace zelvix::client {

class TWideForm : public QDialog {
  Q_OBJECT
 public:
  explicit TWideForm(QWidget* owner = nullptr);

  // Runs the dialog modally and gives the modal result that ended it.
  int ShowModal();
  // Ends the dialog with result; later results of the same run are ignored, so
  // a button and a timer firing in one turn cannot overwrite each other.
  void done(int result) override;
  // The close box and every other rejection answer cancel.
  void reject() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  bool answered_ = false;
};

}  // namespace zelvix::client
