/*
 * Enforces the settings-file text rule in Qt forms and adjusts how controls take the keyboard.
 * CheckValueText is the one rule. The validator runs it on each edit and keeps the reason, so that
 * the inputRejected handler in ExplainRefusals can show it in a tooltip. Each keyboard helper
 * installs a QObject event filter parented to a widget, so the filter is deleted with it.
 * FontFamilies strips foundry suffixes with FamilyName and keeps each family once.
 */
#include "applet/controls/FormText.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QToolTip>

#include "applet/model/ConfigModel.h"

namespace zelvix::applet {

std::string CheckValueText(const QString& text) {
  // A text of exactly kMaxValueLength characters passes.
  if (text.size() > kMaxValueLength) {
    return "The text is longer than " + std::to_string(kMaxValueLength) + " characters.";
  }
  for (const QChar c : text) {
    if (c == u'\r' || c == u'\n') return "The text cannot hold a line break.";
    // Held when it comes back from the settings file's code page as itself.
    const QString one(c);
    // Each character is converted to the code page and back on its own, and the loop stops at the
    // first one that does not return unchanged.
    if (ToQ(FromQ(one)) != one) {
      return "The text holds a character that the settings files cannot store.";
    }
  }
  return {};
}

QValidator::State TAnsiValidator::validate(QString& input, int&) const {
  lastRefusal_ = CheckValueText(input);
  // Never Intermediate: Qt refuses the keystroke or paste outright and emits inputRejected.
  // lastRefusal_ is mutable because validate is const.
  return lastRefusal_.empty() ? Acceptable : Invalid;
}

void LimitToSettingsText(QLineEdit& edit) {
  // The length limit is set before the validator, so QLineEdit itself refuses over-long input.
  edit.setMaxLength(kMaxValueLength);
  ExplainRefusals(edit);
}

void ExplainRefusals(QLineEdit& edit) {
  // Parented to the edit, which deletes it; the connection uses the edit as its context, so it
  // ends with the edit.
  auto* validator = new TAnsiValidator(&edit);
  edit.setValidator(validator);
  QObject::connect(&edit, &QLineEdit::inputRejected, &edit, [&edit, validator] {
    // The length limit refuses before the validator sees the text.
    const std::string reason =
        edit.text().size() >= edit.maxLength()
            ? "The text is longer than " + std::to_string(edit.maxLength()) + " characters."
            : validator->LastRefusal();
    if (!reason.empty()) {
      // Shown just below the edit's left edge.
      QToolTip::showText(edit.mapToGlobal(QPoint(0, edit.height())), ToQ(reason), &edit);
    }
  });
}

namespace {

class TCtrlTabTypesTab : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const bool keyEvent =
        event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride;
    if (!keyEvent) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // Only Ctrl alone: Ctrl+Shift+Tab and plain Tab pass on.
    if (key->key() != Qt::Key_Tab || key->modifiers() != Qt::ControlModifier) return false;
    if (event->type() == QEvent::ShortcutOverride) {
      event->accept();  // the memo takes it, not a shortcut of the dialog
      return true;
    }
    // The cast holds because TabMovesFocus installs this filter only on a QPlainTextEdit.
    static_cast<QPlainTextEdit*>(watched)->insertPlainText(QStringLiteral("\t"));
    return true;
  }
};

}  // namespace

void TabMovesFocus(QPlainTextEdit& memo) {
  memo.setTabChangesFocus(true);
  memo.installEventFilter(new TCtrlTabTypesTab(&memo));
}

namespace {

class TFirstArrowSelects : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() != Qt::Key_Down && key->key() != Qt::Key_Up) ||
        (key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)))
      return false;
    auto* view = static_cast<QAbstractItemView*>(watched);
    QAbstractItemModel* model = view->model();
    // Returning true eats the key, so the first press selects a line without moving.
    if (!model || model->rowCount() == 0 || view->selectionModel()->hasSelection()) return false;
    QModelIndex line = view->currentIndex();
    if (!line.isValid()) line = model->index(0, 0);
    view->selectionModel()->setCurrentIndex(
        line, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    view->scrollTo(line);
    return true;
  }
};

// The checked button alone is a tab stop; Qt moves the stop to a button
// that takes the focus, so it is put back as the focus leaves the group.
class TTabStopOnChecked : public QObject {
 public:
  TTabStopOnChecked(QObject* parent, QList<QAbstractButton*> buttons)
      : QObject(parent), buttons_(std::move(buttons)) {
    for (QAbstractButton* button : buttons_) {
      button->installEventFilter(this);
      QObject::connect(button, &QAbstractButton::toggled, this, [this] { Apply(); });
    }
    Apply();
  }

  void Apply() {
    bool anyChecked = false;
    for (const QAbstractButton* button : buttons_)
      anyChecked = anyChecked || button->isChecked();
    for (QAbstractButton* button : buttons_) {
      // Only the TabFocus bit is changed, so click focus is kept. With three buttons and the
      // second checked, only the second keeps TabFocus.
      const bool stop = !anyChecked || button->isChecked();
      button->setFocusPolicy(stop ? Qt::FocusPolicy(button->focusPolicy() | Qt::TabFocus)
                                  : Qt::FocusPolicy(button->focusPolicy() & ~Qt::TabFocus));
    }
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::FocusOut) Apply();
    // Returning false lets the focus-out still reach the button.
    return false;
  }

 private:
  QList<QAbstractButton*> buttons_;
};

}  // namespace

void FirstArrowSelects(QAbstractItemView& view) {
  view.installEventFilter(new TFirstArrowSelects(&view));
}

void TabStopOnChecked(const QList<QAbstractButton*>& buttons) {
  if (buttons.isEmpty()) return;
  // The filter is parented to the first button and dies with it; the empty check guards front().
  new TTabStopOnChecked(buttons.front(), buttons);
}

QStringList FontFamilies() {
  QStringList families;
  // The adjacent check drops consecutive repeats; removeDuplicates then drops the rest and keeps
  // first-seen order.
  for (const QString& listed : QFontDatabase::families()) {
    const QString family = FamilyName(listed);
    if (families.isEmpty() || families.back() != family) families.push_back(family);
  }
  families.removeDuplicates();
  return families;
}

QString FamilyName(const QString& listed) {
  // Removes a trailing bracketed part and the whitespace before it; static, so it is compiled
  // once.
  static const QRegularExpression foundry(QStringLiteral("\\s*\\[[^\\]]*\\]$"));
  return QString(listed).remove(foundry);
}

}  // namespace zelvix::applet
