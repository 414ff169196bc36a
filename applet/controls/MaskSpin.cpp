/*
 * Builds a line edit with its own up and down buttons that repeat while held. TTimerSpeedButton
 * drives a single-shot timer from a TAutoRepeat state and calls OnClick whenever Poll reports a
 * step due. TSpinButton stacks two such buttons and sends their clicks to OnUpClick and
 * OnDownClick after moving focus to its focus control. TMaskedSpinEdit ties those clicks to Step,
 * which reads the value through ReadSpinValue and OnGetInt and writes it back through
 * SpinValueText and OnGetText. Typed characters are filtered, and handler exceptions are logged
 * and beeped rather than passed on.
 */
#include "applet/controls/MaskSpin.h"

#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionFocusRect>

#include <algorithm>
#include <climits>
#include <exception>

#include "applet/controls/LimitedSpin.h"
#include "common/log/Debug.h"
#include "platform/text/Ansi.h"
#include "platform/text/AnsiQt.h"
#include "platform/time/Clock.h"

namespace zelvix::applet {

namespace {

constexpr int kButtonWidth = 15;
constexpr int kButtonHeight = 17;
constexpr int kFocusInset = 3;

// The catch-all keeps a logging failure from leaving an event handler.
void LogFailure(std::string_view what) {
  try {
    common::Debug().Log(std::string("Spin edit: ") + std::string(what));
  } catch (...) {
  }
}

}  // namespace

// ---- TTimerSpeedButton ------------------------------------------------------

TTimerSpeedButton::TTimerSpeedButton(QWidget* parent) : QToolButton(parent) {
  // A plain click calls OnClick once; repeated steps come from TimerExpired instead.
  connect(this, &QToolButton::clicked, this, [this] {
    if (OnClick) OnClick();
  });
}

TTimerSpeedButton::~TTimerSpeedButton() = default;

void TTimerSpeedButton::mousePressEvent(QMouseEvent* event) {
  QToolButton::mousePressEvent(event);
  if (!allowTimer_ || !isDown()) return;
  // The timer is created once, on the first held press, and is parented to the button.
  if (!timer_) {
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    // A coarse timer may fire early; the clock would then find nothing due.
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, [this] { TimerExpired(); });
  }
  repeat_.Press(platform::GetTickCount());
  timer_->start(int(TAutoRepeat::kFirstDelayMs));
}

void TTimerSpeedButton::mouseReleaseEvent(QMouseEvent* event) {
  // Repeating stops before the base handler emits clicked.
  repeat_.Release();
  if (timer_) timer_->stop();
  QToolButton::mouseReleaseEvent(event);
}

void TTimerSpeedButton::TimerExpired() {
  if (!repeat_.Active()) return;
  // A button no longer down (the mouse dragged off) ends repeating.
  if (!isDown()) {
    repeat_.Release();
    return;
  }
  const uint32_t now = platform::GetTickCount();
  // An exception from OnClick ends repeating and is not rethrown.
  if (repeat_.Poll(now) && OnClick) {
    try {
      OnClick();
    } catch (const std::exception& error) {
      repeat_.Release();
      LogFailure(error.what());
      return;
    }
  }
  // Re-armed for the next due step, waiting at least 1 ms.
  if (timer_) timer_->start(int(std::max<uint32_t>(1, repeat_.MillisecondsToNext(now))));
}

void TTimerSpeedButton::paintEvent(QPaintEvent* event) {
  QToolButton::paintEvent(event);
  if (!focusRect_) return;
  QPainter painter(this);
  QStyleOptionFocusRect option;
  option.initFrom(this);
  option.rect = rect().adjusted(kFocusInset, kFocusInset, -kFocusInset, -kFocusInset);
  // Shifted with the sunken face while pressed.
  if (isDown()) option.rect.translate(1, 1);
  style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}

// ---- TSpinButton ------------------------------------------------------------

TSpinButton::TSpinButton(QWidget* parent)
    : QWidget(parent), up_(new TTimerSpeedButton(this)), down_(new TTimerSpeedButton(this)) {
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  for (TTimerSpeedButton* button : {up_, down_}) {
    // The buttons never take focus; Clicked gives it to the focus control instead.
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoRaise(false);
  }
  up_->OnClick = [this] { Clicked(OnUpClick); };
  down_->OnClick = [this] { Clicked(OnDownClick); };
  resize(kButtonWidth, kButtonHeight);
}

void TSpinButton::SetUpGlyph(const QIcon& glyph) {
  up_->setArrowType(glyph.isNull() ? Qt::UpArrow : Qt::NoArrow);
  up_->setIcon(glyph);
}

void TSpinButton::SetDownGlyph(const QIcon& glyph) {
  down_->setArrowType(glyph.isNull() ? Qt::DownArrow : Qt::NoArrow);
  down_->setIcon(glyph);
}

void TSpinButton::Clicked(const std::function<void()>& handler) {
  if (focusControl_ && focusControl_->isEnabled() && focusControl_->isVisible())
    focusControl_->setFocus(Qt::MouseFocusReason);
  if (handler) handler();
}

void TSpinButton::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The down button takes the odd pixel: a height of 17 gives 8 and 9.
  const int upHeight = height() / 2;
  up_->setGeometry(0, 0, width(), upHeight);
  down_->setGeometry(0, upHeight, width(), height() - upHeight);
}

// ---- TMaskedSpinEdit --------------------------------------------------------

TMaskedSpinEdit::TMaskedSpinEdit(QWidget* parent)
    : QLineEdit(parent), button_(new TSpinButton(this)) {
  button_->SetFocusControl(this);
  button_->OnUpClick = [this] { UpClick(); };
  button_->OnDownClick = [this] { DownClick(); };
  setTextMargins(0, 0, kButtonWidth, 0);
  setText("0");
}

std::string TMaskedSpinEdit::Text() const {
  return platform::FromQt(text());
}

void TMaskedSpinEdit::SetText(const std::string& text) {
  setText(platform::ToQt(text));
}

TSpinConversion TMaskedSpinEdit::Bound(const TMaskProcedure& handler) {
  if (!handler) return {};
  return [this, &handler](int& intValue, std::string& strValue) {
    handler(*this, intValue, strValue);
  };
}

int TMaskedSpinEdit::Value() {
  TSpinReading reading = ReadSpinValue(Text(), minValue_, Bound(OnGetInt));
  // Corrected text from ReadSpinValue is written back, so the field shows what was read.
  if (reading.newText) SetText(*reading.newText);
  return reading.value;
}

void TMaskedSpinEdit::SetValue(int value) {
  SetText(SpinValueText(LimitSpinValue(value, minValue_, maxValue_), Text(), Bound(OnGetText)));
}

void TMaskedSpinEdit::UpClick() {
  Step(increment_);
}

void TMaskedSpinEdit::DownClick() {
  Step(-increment_);
}

void TMaskedSpinEdit::Step(int delta) {
  if (isReadOnly()) {
    MessageBeep();
    return;
  }
  try {
    // Unlimited edits stop at the ends of the integer range instead of
    // wrapping round to the other end. A step held at an end is told, as a
    // typed value beyond it is.
    const int64_t stepped = int64_t(Value()) + delta;
    const int reached = int(std::clamp<int64_t>(stepped, INT_MIN, INT_MAX));
    SetValue(reached);
    if (LimitSpinValue(reached, minValue_, maxValue_) != stepped) TellValueLimited(*this, text());
  } catch (const std::exception& error) {
    // A handler's failure must not leave through the window system.
    LogFailure(error.what());
    MessageBeep();
  }
}

bool TMaskedSpinEdit::DialogTakesEnter() const {
  // True only inside a QDialog with a visible default push button.
  const auto* dialog = qobject_cast<const QDialog*>(window());
  if (!dialog) return false;
  const auto buttons = dialog->findChildren<QPushButton*>();
  return std::any_of(buttons.begin(), buttons.end(), [](const QPushButton* button) {
    return button->isDefault() && button->isVisible();
  });
}

// Keys that edit or move the cursor type no character, whatever text the
// platform gives them (X11 gives Delete, also with Shift, the text U+007F):
// they pass to the edit without the filter.
bool IsCharacterKey(int key) {
  switch (key) {
    case Qt::Key_Delete:
    case Qt::Key_Insert:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Clear:
      return false;
    default:
      return true;
  }
}

void TMaskedSpinEdit::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
    event->key() == Qt::Key_Up ? UpClick() : DownClick();
    event->accept();
    return;
  }
  const QString typed = IsCharacterKey(event->key()) ? event->text() : QString();
  if (!typed.isEmpty()) {
    // Enter reaches a dialog's default button before the edit looks at it.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && DialogTakesEnter()) {
      event->ignore();
      return;
    }
    for (const QChar ch : typed) {
      // One character that fails after conversion to the code page beeps and swallows the whole
      // event.
      const char key = char(platform::WideCharToAnsi(ch.unicode()));
      if (!IsValidSpinChar(key, extraValid_, editorEnabled_)) {
        MessageBeep();
        event->accept();
        return;
      }
    }
  }
  QLineEdit::keyPressEvent(event);
}

void TMaskedSpinEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  if (autoSelect_) selectAll();
}

void TMaskedSpinEdit::focusOutEvent(QFocusEvent* event) {
  try {
    const int value = Value();
    // In-range text is left as typed; only an out-of-range value is rewritten. A failure is
    // logged, and the base handler still runs.
    if (LimitSpinValue(value, minValue_, maxValue_) != value) SetValue(value);
  } catch (const std::exception& error) {
    LogFailure(error.what());
  }
  QLineEdit::focusOutEvent(event);
}

void TMaskedSpinEdit::resizeEvent(QResizeEvent* event) {
  QLineEdit::resizeEvent(event);
  const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
  // Placed inside the frame at the right edge; the height never goes below 0.
  button_->setGeometry(width() - kButtonWidth - frame, frame, kButtonWidth,
                       std::max(0, height() - 2 * frame));
}

void TMaskedSpinEdit::MessageBeep() {
  QApplication::beep();
}

}  // namespace zelvix::applet
