/*
 * Converts text between the form's QStrings and the settings files' ANSI text. Each editable line
 * is limited to what CheckValueText accepts.
 */
#include "applet/form/FormText.h"

#include <QLineEdit>

#include "applet/form/ConfigModel.h"
#include "platform/text/Ansi.h"

namespace zelvix::applet {

QString ToQ(std::string_view ansi) {
  return QString::fromStdU16String(platform::AnsiToWide(ansi));
}

std::string FromQ(const QString& text) {
  return platform::WideToAnsi(text.toStdU16String());
}

QValidator::State TAnsiValidator::validate(QString& input, int&) const {
  // An Invalid result makes Qt refuse the keystroke or paste, so text the file cannot store never
  // appears in the edit.
  return CheckValueText(input.toStdString()).empty() ? Acceptable : Invalid;
}

void LimitToSettingsText(QLineEdit& edit) {
  edit.setMaxLength(kMaxValueLength);
  // The validator's parent is the edit, so the edit owns it.
  edit.setValidator(new TAnsiValidator(&edit));
}

}  // namespace zelvix::applet
