#include "client/controls/PlainMessageBox.h"

namespace zelvix::client {

QMessageBox::StandardButton ShowPlainMessage(QWidget* owner, const QString& caption,
                                             const QString& text, QMessageBox::Icon icon,
                                             QMessageBox::StandardButtons buttons) {
  QMessageBox box(icon, caption, text, buttons, owner);
  // Qt guesses rich text from a "<" in the text; a server's text must not
  // decide how it is shown.
  box.setTextFormat(Qt::PlainText);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace zelvix::client
