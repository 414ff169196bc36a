#include "applet/controls/LimitedSpin.h"

#include <QToolTip>
#include <algorithm>
#include <cstdint>
#include <utility>

#include "applet/controls/FormText.h"
#include "platform/text/Ansi.h"

namespace zelvix::applet {

namespace {

// Far beyond any int, and far from overflowing 64 bits as digits are added.
constexpr int64_t kSaturation = int64_t{1} << 40;

}  // namespace

std::optional<int> LimitedNumber(std::string_view text, int minimum, int maximum) {
  std::string_view rest = platform::TrimView(text);
  const bool negative = !rest.empty() && rest.front() == '-';
  if (!rest.empty() && (rest.front() == '-' || rest.front() == '+')) rest.remove_prefix(1);
  if (rest.empty() || rest.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  int64_t number = 0;
  for (char digit : rest)
    number = std::min(number * 10 + (digit - '0'), kSaturation);
  if (negative) number = -number;
  if (number >= minimum && number <= maximum) return std::nullopt;
  return static_cast<int>(std::clamp<int64_t>(number, minimum, maximum));
}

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
  if (!limited) return state;
  input = textFromValue(*limited);
  pos = static_cast<int>(input.size());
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
  return Acceptable;
}

}  // namespace zelvix::applet
