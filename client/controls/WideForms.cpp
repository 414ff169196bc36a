#include "client/controls/WideForms.h"

#include <QKeyEvent>

#include "client/controls/WideStdCtrls.h"

namespace zelvix::client {

namespace {

// The first shown, enabled button of the form with the wanted role.
TWideButton* FindButton(QWidget& form, bool (TWideButton::*role)() const) {
  for (TWideButton* button : form.findChildren<TWideButton*>()) {
    if ((button->*role)() && button->isVisible() && button->isEnabled()) return button;
  }
  return nullptr;
}

}  // namespace

TWideForm::TWideForm(QWidget* owner) : QDialog(owner) {}

int TWideForm::ShowModal() {
  return exec();
}

void TWideForm::done(int result) {
  if (answered_) return;
  answered_ = true;
  QDialog::done(result);
}

void TWideForm::reject() {
  done(mrCancel);
}

void TWideForm::showEvent(QShowEvent* event) {
  // A new run starts unanswered; a window restored from the task bar is the
  // same run.
  if (!event->spontaneous()) {
    answered_ = false;
    setResult(mrNone);
  }
  QDialog::showEvent(event);
}

void TWideForm::keyPressEvent(QKeyEvent* event) {
  // Shift, Ctrl or Alt with Enter or Esc is some other command, never the
  // dialog's answer.
  const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  const int key = event->key();
  TWideButton* target = nullptr;
  if (plain && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
    target = qobject_cast<TWideButton*>(focusWidget());
    if (target == nullptr) target = FindButton(*this, &TWideButton::Default);
  } else if (plain && key == Qt::Key_Escape) {
    target = FindButton(*this, &TWideButton::Cancel);
  }
  if (target != nullptr) {
    target->Click();
    return;
  }
  // Not QDialog's handling: that would reject on Esc without a cancel button.
  QWidget::keyPressEvent(event);
}

}  // namespace zelvix::client
