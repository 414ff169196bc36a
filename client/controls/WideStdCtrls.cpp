/*
 * Label and push button drawing, sizing and keyboard handling. A change of a label's caption, font
 * or properties re-measures it through AdjustBounds and repaints it. With ShowAccelChar on and a
 * focus control set, the label also grabs a mnemonic shortcut for its accelerator that moves the
 * focus to that control. A button press runs Clicked, where TWideButton first ends its dialog with
 * the modal result and then runs OnClick. Each TWideButton watches application focus changes to
 * decide whether it shows the default frame, and text typed on a button passes FilterKeyText
 * before Qt sees it.
 */
#include "client/controls/WideStdCtrls.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPainter>
#include <QShortcutEvent>

#include "netdata/wide/ControlInstance.h"

namespace zelvix::client {

namespace {

// The default size of a new label before it measures its text.
constexpr int kLabelWidth = 65;
constexpr int kLabelHeight = 17;

bool IsEnterKey(int key) {
  return key == Qt::Key_Return || key == Qt::Key_Enter;
}

}  // namespace

// Walks the caption once: an "&" copies the character after it and skips past it, so "&&A" gives
// "&A" and "a&" gives "a".
QString StripAccelerator(const QString& caption) {
  QString shown;
  shown.reserve(caption.size());
  for (qsizetype i = 0; i < caption.size(); ++i) {
    if (caption[i] == u'&') {
      if (i + 1 < caption.size()) shown += caption[++i];
      continue;
    }
    shown += caption[i];
  }
  return shown;
}

// A doubled "&" is stepped over as a literal, so "&&x&y" gives 'Y'; an "&" in the last place has
// no letter after it and is ignored.
QChar AcceleratorOf(const QString& caption) {
  for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != u'&') continue;
    if (caption[i + 1] != u'&') return caption[i + 1].toUpper();
    ++i;
  }
  return QChar();
}

TWideLabel::TWideLabel(QWidget* parent)
    : QWidget(parent), TWideGraphicControl(static_cast<QWidget&>(*this)) {
  // Starts at the default size so that a label with AutoSize off still has one; since AutoSize
  // starts on, the AdjustBounds below replaces it at once.
  resize(kLabelWidth, kLabelHeight);
  setFocusPolicy(Qt::NoFocus);
  AdjustBounds();
}

void TWideLabel::TextChanged() {
  UpdateShortcut();
  AdjustBounds();
  update();
}

void TWideLabel::SetTransparent(bool value) {
  if (value == transparent_) return;
  transparent_ = value;
  update();
}

void TWideLabel::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  if (OnMouseEnter) OnMouseEnter(this);
}

void TWideLabel::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  if (OnMouseLeave) OnMouseLeave(this);
}

void TWideLabel::SetFocusControl(QWidget* control) {
  if (control == focusControl_) return;
  focusControl_ = control;
  UpdateShortcut();
  AdjustBounds();
  update();
}

void TWideLabel::SetAlignment(TAlignment alignment) {
  if (alignment == alignment_) return;
  alignment_ = alignment;
  update();
}

void TWideLabel::SetAutoSize(bool autoSize) {
  if (autoSize == autoSize_) return;
  autoSize_ = autoSize;
  AdjustBounds();
}

void TWideLabel::SetWordWrap(bool wordWrap) {
  if (wordWrap == wordWrap_) return;
  wordWrap_ = wordWrap;
  AdjustBounds();
  update();
}

void TWideLabel::SetLayout(TTextLayout layout) {
  if (layout == layout_) return;
  layout_ = layout;
  update();
}

void TWideLabel::SetShowAccelChar(bool value) {
  if (value == showAccelChar_) return;
  showAccelChar_ = value;
  UpdateShortcut();
  AdjustBounds();
  update();
}

int TWideLabel::TextFlags() const {
  int flags = Qt::TextExpandTabs;
  if (wordWrap_) flags |= Qt::TextWordWrap;
  if (showAccelChar_) flags |= Qt::TextShowMnemonic;
  switch (alignment_) {
    case taLeftJustify:
      flags |= Qt::AlignLeft;
      break;
    case taRightJustify:
      flags |= Qt::AlignRight;
      break;
    case taCenter:
      flags |= Qt::AlignHCenter;
      break;
  }
  return flags;
}

QString TWideLabel::MeasuredText() const {
  // An empty caption, or a lone "&" that the mnemonic flag would draw as nothing, gets a trailing
  // blank so that the measured box keeps one line's height.
  if (caption_.isEmpty() || (showAccelChar_ && caption_ == u"&")) return caption_ + u' ';
  return caption_;
}

void TWideLabel::AdjustBounds() {
  if (!autoSize_) return;
  const QFontMetrics metrics(font());
  // Alignment flags are dropped for measuring so that the box starts at the left edge; right
  // alignment is applied by moving the geometry below.
  const int flags = TextFlags() & ~(Qt::AlignRight | Qt::AlignHCenter);
  const QString text = MeasuredText();
  // With word wrap the current width bounds each line; without it, the text is measured against a
  // fixed large width.
  const int measureWidth = wordWrap_ ? width() : 0x7FFFFF;
  const QRect measured = metrics.boundingRect(QRect(0, 0, measureWidth, 0), flags, text);
  QRect bounds = geometry();
  // Example: left 10, width 65 and text 40 wide give left 35, so the right edge stays at 75.
  if (alignment_ == taRightJustify)
    bounds.moveLeft(bounds.left() + bounds.width() - measured.width());
  setGeometry(bounds.left(), bounds.top(), measured.width(), measured.height());
}

bool TWideLabel::event(QEvent* event) {
  if (AnswerQuery(event)) return true;
  if (event->type() == QEvent::Shortcut) {
    auto* shortcut = static_cast<QShortcutEvent*>(event);
    // Only the label's own grabbed shortcut counts, and only while the label and its focus control
    // are enabled and the control takes focus; otherwise the event goes on to QWidget.
    if (shortcut->shortcutId() == shortcutId_ && isEnabled() && focusControl_ &&
        focusControl_->isEnabled() && focusControl_->focusPolicy() != Qt::NoFocus) {
      focusControl_->setFocus(Qt::ShortcutFocusReason);
      return true;
    }
  }
  return QWidget::event(event);
}

void TWideLabel::changeEvent(QEvent* event) {
  // A new font changes the size of the text, so the label re-measures itself.
  if (event->type() == QEvent::FontChange) AdjustBounds();
  QWidget::changeEvent(event);
}

void TWideLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QRect area = rect();
  if (!transparent_) painter.fillRect(area, palette().color(backgroundRole()));
  const int flags = TextFlags();
  // The top layout draws from the top edge; otherwise the text box moves down by the spare height,
  // all of it for bottom and half for centre: a height of 30 with text 17 high leaves 13, so
  // centre moves it down 6.
  if (layout_ != tlTop) {
    const QRect measured = painter.fontMetrics().boundingRect(area, flags, MeasuredText());
    const int room = area.height() - measured.height();
    area.translate(0, layout_ == tlBottom ? room : room / 2);
  }
  if (isEnabled()) {
    painter.drawText(area, flags, caption_);
    return;
  }
  // A disabled label is drawn embossed, as the system draws disabled text.
  painter.setPen(palette().color(QPalette::Light));
  // The light copy goes one pixel down and right, then the dark copy is drawn over it at the
  // normal place.
  painter.drawText(area.translated(1, 1), flags, caption_);
  painter.setPen(palette().color(QPalette::Dark));
  painter.drawText(area, flags, caption_);
}

void TWideLabel::UpdateShortcut() {
  // Only one shortcut is held at a time: any earlier grab is released and the id is reset to 0,
  // which marks none, before a new one may be taken.
  if (shortcutId_ != 0) releaseShortcut(shortcutId_);
  shortcutId_ = 0;
  if (!showAccelChar_ || focusControl_.isNull()) return;
  if (AcceleratorOf(caption_).isNull()) return;
  // The mnemonic sequence comes from the caption's accelerator, so every caption change has to
  // rerun this, as TextChanged does.
  shortcutId_ = grabShortcut(QKeySequence::mnemonic(caption_));
}

TWideButtonControl::TWideButtonControl(QWidget* parent)
    : QPushButton(parent), TWideWinControl(*this, 1) {
  // A click while the checked state is being set by an action does nothing.
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (!clicksDisabled_) Clicked();
  });
}

void TWideButtonControl::Clicked() {
  // OnClick is shared and may be null or hold an empty function; in either case nothing runs.
  if (OnClick && *OnClick) (*OnClick)(this);
}

TLinkClient TWideButtonControl::LinkClient() {
  return {this, &OnClick, &HelpContext, &HelpKeyword, &HelpType};
}

std::unique_ptr<TWideControlActionLink> TWideButtonControl::CreateActionLink(
    TCustomAction* action) {
  return std::make_unique<TWideButtonActionLink>(this, action);
}

void TWideButtonControl::ActionChange(TCustomAction* action, bool checkDefaults) {
  TWideWinControl::ActionChange(action, checkDefaults);
  // With checkDefaults set and the button already checked, its state is kept; otherwise it takes
  // the action's.
  if (action != nullptr && !(checkDefaults && GetChecked())) SetChecked(action->Checked());
}

bool TWideButtonControl::event(QEvent* event) {
  if (AnswerQuery(event)) return true;
  return QPushButton::event(event);
}

void TWideButtonControl::enterEvent(QEnterEvent* event) {
  QPushButton::enterEvent(event);
  if (OnMouseEnter) OnMouseEnter(this);
}

void TWideButtonControl::leaveEvent(QEvent* event) {
  QPushButton::leaveEvent(event);
  if (OnMouseLeave) OnMouseLeave(this);
}

void TWideButtonControl::keyPressEvent(QKeyEvent* event) {
  // Typed characters, control characters (Backspace, Ctrl+A) included, pass
  // the wide key press first; a swallowed one ends here.
  const QString text = event->text();
  if (text.isEmpty()) {
    QPushButton::keyPressEvent(event);
    return;
  }
  // FilterKeyText may return the text unchanged, altered or empty; an empty result swallows the
  // key.
  const QString kept = FilterKeyText(text);
  if (kept.isEmpty()) {
    event->accept();
    return;
  }
  if (kept == text) {
    QPushButton::keyPressEvent(event);
  } else {
    // Altered text is sent on in a copy of the event, and whether Qt accepted the copy is passed
    // back to the original.
    QKeyEvent changed(event->type(), event->key(), event->modifiers(), kept, event->isAutoRepeat(),
                      ushort(event->count()));
    QPushButton::keyPressEvent(&changed);
    event->setAccepted(changed.isAccepted());
  }
  // The character is this control's: it never goes on to the form, which has
  // seen it already when it previews keys. Esc goes on to the form's cancel
  // button.
  if (event->key() != Qt::Key_Escape) event->accept();
}

bool TWideButtonActionLink::IsCheckedLinked() const {
  // The link holds only while the button's state already matches the action's, so a button that
  // was set apart from its action is left alone.
  return action_ != nullptr && button_->GetChecked() == action_->Checked();
}

void TWideButtonActionLink::SetChecked(bool value) {
  if (!IsCheckedLinked()) return;
  // Clicks are disabled around the change so that a click it raises neither runs OnClick nor ends
  // the dialog.
  button_->SetClicksDisabled(true);
  button_->SetChecked(value);
  button_->SetClicksDisabled(false);
}

TWideButton::TWideButton(QWidget* parent) : TWideButtonControl(parent) {
  resize(75, 25);
  setFocusPolicy(Qt::StrongFocus);
  // Enter is ours to handle: Qt's own default-button logic ignores modifiers.
  setAutoDefault(false);
  // The connection is kept so that the destructor can cut it before the widget parts are torn
  // down.
  focusWatch_ = connect(qApp, &QApplication::focusChanged, this,
                        [this](QWidget*, QWidget* now) { FocusChanged(now); });
}

// QObject drops its connections only after QWidget's destructor, which moves
// the focus away and would call back into this button half destroyed.
TWideButton::~TWideButton() {
  disconnect(focusWatch_);
}

void TWideButton::SetDefault(bool value) {
  default_ = value;
  // The style follows the window's current focus when it has one, and otherwise the Default flag
  // alone.
  QWidget* focus = window()->focusWidget();
  if (focus != nullptr) {
    FocusChanged(focus);
  } else {
    SetButtonStyle(value);
  }
}

void TWideButton::FocusChanged(QWidget* now) {
  // Focus that leaves to nothing, or that moves in another window, changes nothing here.
  if (now == nullptr || now->window() != window()) return;
  // The focused push button answers Enter; with the focus elsewhere, the
  // Default one does.
  SetButtonStyle(qobject_cast<QPushButton*>(now) != nullptr ? now == this : default_);
}

void TWideButton::SetButtonStyle(bool active) {
  active_ = active;
  // Qt's default frame is the look of the active button.
  setDefault(active);
}

void TWideButton::showEvent(QShowEvent* event) {
  TWideButtonControl::showEvent(event);
  QWidget* focus = window()->focusWidget();
  if (focus != nullptr) {
    FocusChanged(focus);
  } else {
    SetButtonStyle(default_);
  }
}

void TWideButton::SetCancel(bool value) {
  cancel_ = value;
}

void TWideButton::SetModalResult(int value) {
  modalResult_ = value;
}

void TWideButton::Clicked() {
  // The dialog is ended before OnClick runs; a modal result of 0, or a window that is not a
  // QDialog, leaves it open. On a TWideForm only the first answer of a run counts.
  if (modalResult_ != 0) {
    if (auto* dialog = qobject_cast<QDialog*>(window())) dialog->done(modalResult_);
  }
  TWideButtonControl::Clicked();
}

void TWideButton::keyPressEvent(QKeyEvent* event) {
  if (IsEnterKey(event->key())) {
    // Plain Enter, with the keypad allowed, presses this button; Enter with Shift, Ctrl or Alt is
    // ignored and goes on to the parent.
    if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      click();
      return;
    }
    event->ignore();
    return;
  }
  TWideButtonControl::keyPressEvent(event);
}

}  // namespace zelvix::client
