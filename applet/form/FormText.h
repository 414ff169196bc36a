// Windows-1252 text at the Qt boundary of the applet's forms, and the entry
// rule for every text the settings files store.
#pragma once

#include <QString>
#include <QValidator>
#include <string>
#include <string_view>

class QLineEdit;

namespace zelvix::applet {

QString ToQ(std::string_view ansi);
std::string FromQ(const QString& text);

// Refuses, as it is typed, a character that Windows-1252 cannot hold or a
// line break; the edit's length is limited to what the readers take back.
class TAnsiValidator : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int& pos) const override;
};
void LimitToSettingsText(QLineEdit& edit);

}  // namespace zelvix::applet
