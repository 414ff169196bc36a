/*
 * Implements the timed Yes/No dialog. TCountdown measures elapsed milliseconds from a start tick
 * and yields the default answer once. TfrmTimedResponse lays out a message area, a time line and
 * two buttons, and sizes the form to fit the message. Prepare must run before the dialog shows,
 * because it creates the countdown and starts the one-second timer. Each tick refreshes the time
 * text and, on expiry, closes the dialog with the default answer unless a result is already set.
 * ShowTimedResponse builds a fresh form for each question.
 */
#include "client/ui/TimedMessage.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <cstdio>
#include <memory>

#include "platform/text/AnsiQt.h"
#include "platform/time/Clock.h"

namespace zelvix::client {

namespace {

// The form's design size at 120 pixels per inch, scaled to 96.
constexpr int kClientWidth = 358;
constexpr int kClientHeight = 158;
// The time line, the button row and the margin round the message are fixed; the message area gets
// the rest of the form's height.
constexpr int kTimePanelHeight = 24;
constexpr int kButtonPanelHeight = 33;
constexpr int kMessageBorder = 4;
constexpr int kTimerIntervalMs = 1000;
// Room kept free for the title bar and the frame when a long message grows
// the form, so that it never reaches past the screen.
constexpr int kScreenReserve = 48;

}  // namespace

TCountdown::TCountdown(int seconds, bool defaultAnswer, uint32_t startTick)
    : seconds_(seconds), defaultAnswer_(defaultAnswer), startTick_(startTick) {}

std::string TCountdown::TimeText(uint32_t now) const {
  // Only whole seconds elapsed are subtracted. With 60 seconds and 1999 ms elapsed, it shows
  // "0:59"; with 125 seconds left, "2:05".
  int64_t left = static_cast<int64_t>(seconds_) - ElapsedMs(now) / 1000;
  if (left < 0) left = 0;
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%2.2lld", static_cast<long long>(left / 60),
                static_cast<long long>(left % 60));
  return text;
}

std::optional<bool> TCountdown::Expire(uint32_t now) {
  if (expired_) return std::nullopt;
  // The answer comes only after more than seconds*1000 ms. With 60 seconds, 60000 ms still waits
  // and 60001 expires; 0 or fewer seconds expire at the first call.
  if (seconds_ > 0 && ElapsedMs(now) <= static_cast<int64_t>(seconds_) * 1000) return std::nullopt;
  // Later calls return nullopt, so the default answer is handed out once.
  expired_ = true;
  return defaultAnswer_;
}

// Widgets are created here without positions; Prepare places them once the message is known.
TfrmTimedResponse::TfrmTimedResponse(QWidget* owner) : TWideForm(owner) {
  setWindowTitle(QStringLiteral("Timed Response"));
  setFixedSize(kClientWidth, kClientHeight);

  Panel3 = new QScrollArea(this);
  Panel3->setFrameShape(QFrame::NoFrame);
  Panel3->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Panel3->setFocusPolicy(Qt::NoFocus);
  // The label sits in a scroll area with no horizontal bar, so a long message wraps and scrolls
  // only vertically.
  lblMessage = new TWideLabel();
  // The message is server text: an "&" in it is shown, not taken as an
  // accelerator.
  lblMessage->SetShowAccelChar(false);
  lblMessage->SetAutoSize(false);
  lblMessage->SetWordWrap(true);
  lblMessage->SetAlignment(taCenter);
  lblMessage->SetLayout(tlCenter);
  Panel3->setWidget(lblMessage);

  Panel2 = new QWidget(this);
  lblTimeRemaining = new TWideLabel(Panel2);
  lblTimeRemaining->SetAlignment(taRightJustify);
  lblTimeRemaining->SetCaption(QStringLiteral("Time Remaining:"));
  lblTime = new TWideLabel(Panel2);
  lblTime->SetCaption(QStringLiteral("0:00"));

  Panel1 = new QWidget(this);
  btnYes = new TWideBitBtn(Panel1);
  btnYes->SetKind(bkYes);
  btnNo = new TWideBitBtn(Panel1);
  btnNo->SetKind(bkNo);

  Timer1 = new QTimer(this);
  Timer1->setInterval(kTimerIntervalMs);
  connect(Timer1, &QTimer::timeout, this, &TfrmTimedResponse::Timer1Timer);
  // Stopping the timer when the dialog finishes keeps a later tick from acting on a closed dialog.
  connect(this, &QDialog::finished, Timer1, &QTimer::stop);
}

void TfrmTimedResponse::Prepare(const QString& caption, const QString& message, int seconds,
                                bool defaultAnswer) {
  SetCaption(caption);
  QString text = message;
  // CRLF becomes LF, so each line break counts once in the height measured below.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  lblMessage->SetCaption(text);

  // A long message grows the form downwards, but never past the screen: the
  // rest scrolls.
  const int labelWidth = kClientWidth - 2 * kMessageBorder;
  // At the design size, the message area is 158 - 24 - 33 - 8 = 93 pixels high and 358 - 8 = 350
  // wide.
  const int labelHeight =
      kClientHeight - kTimePanelHeight - kButtonPanelHeight - 2 * kMessageBorder;
  const int needed =
      QFontMetrics(lblMessage->font())
          .boundingRect(QRect(0, 0, labelWidth, labelHeight),
                        Qt::AlignCenter | Qt::TextWordWrap | Qt::TextExpandTabs, text)
          .height();
  // The form grows by exactly the overflow: a message needing 150 pixels gives 158 + 57 = 215.
  int height = kClientHeight + std::max(0, needed - labelHeight);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    // The cap is the screen's available height less kScreenReserve, but never below 158, so a
    // small screen still gets the design size.
    height = std::min(
        height, std::max(kClientHeight, screen->availableGeometry().height() - kScreenReserve));
  }
  setFixedSize(kClientWidth, height);
  const int messageHeight = height - kTimePanelHeight - kButtonPanelHeight;
  Panel3->setGeometry(kMessageBorder, kMessageBorder, labelWidth,
                      messageHeight - 2 * kMessageBorder);
  const int viewportHeight = messageHeight - 2 * kMessageBorder;
  // When even the capped form is too short, the scroll bar takes its width from the label.
  const bool scrolls = needed > viewportHeight;
  const int shownWidth =
      labelWidth - (scrolls ? Panel3->verticalScrollBar()->sizeHint().width() : 0);
  // The label is never shorter than the viewport, so short text stays vertically centred and long
  // text keeps its full height to scroll.
  lblMessage->resize(shownWidth, std::max(needed, viewportHeight));

  Panel2->setGeometry(0, messageHeight, kClientWidth, kTimePanelHeight);
  // The time caption and its value sit 4 pixels either side of the centre, and the buttons 8.
  const int middle = kClientWidth / 2;
  lblTimeRemaining->move(middle - 4 - lblTimeRemaining->width(),
                         (kTimePanelHeight - lblTimeRemaining->height()) / 2);
  lblTime->move(middle + 4, (kTimePanelHeight - lblTime->height()) / 2);
  Panel1->setGeometry(0, messageHeight + kTimePanelHeight, kClientWidth, kButtonPanelHeight);
  btnYes->move(middle - 8 - btnYes->width(), (kButtonPanelHeight - btnYes->height()) / 2);
  btnNo->move(middle + 8, (kButtonPanelHeight - btnNo->height()) / 2);

  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    // Centred on the primary screen's available area, using the final height.
    move(area.left() + (area.width() - kClientWidth) / 2,
         area.top() + (area.height() - height) / 2);
  }
  // Reset on every Prepare, so a form prepared again does not keep an earlier time-out.
  timedOut_ = false;
  // The countdown starts now, just before the first time text is shown and the timer starts.
  countdown_.emplace(seconds, defaultAnswer, platform::GetTickCount());
  ShowTimeLeft();
  Timer1->start();
}

bool TfrmTimedResponse::Execute(const QString& caption, const QString& message, int seconds,
                                bool defaultAnswer) {
  Prepare(caption, message, seconds, defaultAnswer);
  // Only mrYes gives true, whether a person or the countdown produced it.
  return ShowModal() == mrYes;
}

void TfrmTimedResponse::ShowTimeLeft() {
  if (countdown_)
    lblTime->SetCaption(platform::ToQt(countdown_->TimeText(platform::GetTickCount())));
}

void TfrmTimedResponse::Timer1Timer() {
  ShowTimeLeft();
  // Before Prepare there is no countdown, and a tick only tries to refresh the text.
  if (!countdown_) return;
  const std::optional<bool> answer = countdown_->Expire(platform::GetTickCount());
  // A person's answer given in the same turn came first and stays.
  if (!answer || result() != mrNone) return;
  // Set before done, so TimedOut reads true once the modal loop returns.
  timedOut_ = true;
  done(*answer ? mrYes : mrNo);
}

bool ShowTimedResponse(QWidget* owner, std::u16string_view caption, std::u16string_view message,
                       int seconds, bool defaultAnswer, bool* timedOut) {
  // The owner's top window becomes the parent only while it is visible and not minimised;
  // otherwise the dialog has no parent.
  QWidget* parent = owner != nullptr ? owner->window() : nullptr;
  if (parent != nullptr && (parent->isMinimized() || !parent->isVisible())) parent = nullptr;
  // Each call gets a new form, destroyed on return after TimedOut has been read.
  auto form = std::make_unique<TfrmTimedResponse>(parent);
  const bool yes =
      form->Execute(QString::fromStdU16String(std::u16string(caption)),
                    QString::fromStdU16String(std::u16string(message)), seconds, defaultAnswer);
  if (timedOut != nullptr) *timedOut = form->TimedOut();
  return yes;
}

}  // namespace zelvix::client
