/*
 * Takes out-of-range input at the nearest limit instead of refusing it. Both validators replace
 * the text with the limited text, move the cursor to its end and show a tooltip through
 * TellValueLimited.
 */
#include "applet/controls/LimitedSpin.h"

#include <QToolTip>
#include <algorithm>
#include <cstdint>
#include <utility>

#include "applet/controls/FormText.h"
#include "platform/text/Ansi.h"

namespace zelvix::applet {

void TellValueLimited(QWidget& control, const QString& value) {
  QToolTip::showText(control.mapToGlobal(QPoint(0, control.height())),
                     QStringLiteral("The value was limited to ") + value + u'.', &control);
}

QValidator::State TLimitedSpinBox::validate(QString& input, int& pos) const {
  // A number that more typing could still bring into range (a 0 on the way
  // to 10 in a field from 1) is left to the spin box.
  const QValidator::State state = QSpinBox::validate(input, pos);
  if (state != QValidator::Invalid) return state;
  const std::optional<int> limited = LimitedNumber(FromQ(input), minimum(), maximum());
  // Text that LimitedNumber cannot limit stays Invalid, so the keystroke is refused.
  if (!limited) return state;
  input = textFromValue(*limited);
  pos = static_cast<int>(input.size());
  // The cast is needed because validate is const but the tooltip takes a widget reference.
  TellValueLimited(*const_cast<TLimitedSpinBox*>(this), input);
  return QValidator::Acceptable;
}

QString TLimitedSpinBox::textFromValue(int value) const {
  return QString::number(value);
}

TLimitingValidator::TLimitingValidator(QWidget& control, TLimit limit)
    : QValidator(&control), control_(control), limit_(std::move(limit)) {}

QValidator::State TLimitingValidator::validate(QString& input, int& pos) const {
  if (const std::optional<QString> limited = limit_(input)) {
    input = *limited;
    pos = static_cast<int>(input.size());
    TellValueLimited(control_, input);
  }
  // Always Acceptable: every text is kept, limited or as typed.
  return Acceptable;
}

}  // namespace zelvix::applet
