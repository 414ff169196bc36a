// Numbers beyond what a field takes: the value is taken at the nearest limit
// and the operator is told so beside the field, as a text that is too long
// is refused with a word, instead of keys or digits dropped without one.
#pragma once

#include <QSpinBox>
#include <QString>
#include <QValidator>
#include <functional>
#include <optional>
#include <string_view>

#include "applet/controls/SpinRules.h"

namespace zelvix::applet {

// Says beside control that what was typed was limited to value.
void TellValueLimited(QWidget& control, const QString& value);

// A spin box that takes a number beyond its range at the nearest limit and
// says so. Numbers show as plain decimal text, without a locale's grouping.
class TLimitedSpinBox : public QSpinBox {
 public:
  using QSpinBox::QSpinBox;

 protected:
  QValidator::State validate(QString& input, int& pos) const override;
  QString textFromValue(int value) const override;
};

// The same for an edit whose text is not a plain number (a time shift):
// limit gives the text of the value a text beyond the field's range is taken
// as, or nullopt for a text within it. A typed or pasted text beyond the
// range becomes that text at once and the operator is told beside control,
// while still in the field; every other text is left as it is.
class TLimitingValidator : public QValidator {
 public:
  using TLimit = std::function<std::optional<QString>(const QString& text)>;
  TLimitingValidator(QWidget& control, TLimit limit);
  State validate(QString& input, int& pos) const override;

 private:
  QWidget& control_;
  TLimit limit_;
};

}  // namespace zelvix::applet
