// Message boxes for texts that come from outside (server messages, error
// texts): shown exactly as given, never as markup, with "&" as a character.
#pragma once

#include <QMessageBox>
#include <QString>

namespace zelvix::client {

// Runs the box modally and gives the button pressed.
QMessageBox::StandardButton ShowPlainMessage(
    QWidget* owner, const QString& caption, const QString& text, QMessageBox::Icon icon,
    QMessageBox::StandardButtons buttons = QMessageBox::Ok);

}  // namespace zelvix::client
