// Windows-1252 text at the Qt boundary of the applet's forms, and the entry
// rule for every text the settings files store.
#pragma once

#include <QString>
#include <QStringList>
#include <QValidator>
#include <string>
#include <string_view>

#include "platform/text/AnsiQt.h"

class QAbstractButton;
class QAbstractItemView;
class QLineEdit;
class QPlainTextEdit;

namespace zelvix::applet {

// The platform's conversion under the applet's short names.
inline constexpr auto& ToQ = platform::ToQt;
inline constexpr auto& FromQ = platform::FromQt;

// Why a typed text cannot be stored, or empty: longer than the readers take,
// a line break, or a character that Windows-1252 cannot hold.
std::string CheckValueText(const QString& text);

// Refuses, as it is typed or pasted, a character that Windows-1252 cannot
// hold or a line break; the edit's length is limited to what the readers
// take back.
class TAnsiValidator : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int& pos) const override;
  // Why the last text was refused.
  const std::string& LastRefusal() const { return lastRefusal_; }

 private:
  mutable std::string lastRefusal_;
};
void LimitToSettingsText(QLineEdit& edit);
// Gives edit a TAnsiValidator that says beside the edit why a typed or
// pasted text was refused.
void ExplainRefusals(QLineEdit& edit);

// Tab and Shift+Tab move the focus on from memo, as from every other
// control, so that a keyboard reaches the buttons; Ctrl+Tab types a tab.
void TabMovesFocus(QPlainTextEdit& memo);

// The first Up or Down in a list without a selected line selects the line
// the focus stands on (the first when none), as a list box does, instead of
// moving past it.
void FirstArrowSelects(QAbstractItemView& view);
// Tab and Shift+Tab enter a group of radio buttons on its checked button
// (on every button while none is checked); the arrow keys still move
// within the group.
void TabStopOnChecked(const QList<QAbstractButton*>& buttons);

// The font families of the system, each once: a family that several
// foundries provide is listed without the foundry.
QStringList FontFamilies();

// A family name without the foundry that the font list may add ("C059 [urw]").
QString FamilyName(const QString& listed);

}  // namespace zelvix::applet
