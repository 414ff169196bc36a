// The timed question: a Yes/No dialog that answers itself with a preset answer
// when nobody reacts, for configuration pushed by the update server to an
// unattended installation. The countdown is a plain engine over the platform
// tick; the form only shows it.
#pragma once

#include <QTimer>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "client/controls/WideButtons.h"
#include "client/controls/WideForms.h"
#include "client/controls/WideStdCtrls.h"

class QScrollArea;

namespace zelvix::client {

class TCountdown {
 public:
  // seconds of 0 or below answer at the first tick.
  TCountdown(int seconds, bool defaultAnswer, uint32_t startTick);

  // The time left as "m:ss", never below "0:00". The tick wraps after 2^32
  // milliseconds; the difference is taken modulo that.
  std::string TimeText(uint32_t now) const;
  // The default answer once the time is over, given only once.
  std::optional<bool> Expire(uint32_t now);
  bool Expired() const { return expired_; }

 private:
  int64_t ElapsedMs(uint32_t now) const { return static_cast<uint32_t>(now - startTick_); }

  int seconds_;
  bool defaultAnswer_;
  uint32_t startTick_;
  bool expired_ = false;
};

class TfrmTimedResponse : public TWideForm {
  Q_OBJECT
 public:
  explicit TfrmTimedResponse(QWidget* owner = nullptr);

  // Runs the question modally; true when the answer is Yes, also by time-out.
  bool Execute(const QString& caption, const QString& message, int seconds, bool defaultAnswer);
  // Sets caption, message and countdown without running the dialog.
  void Prepare(const QString& caption, const QString& message, int seconds, bool defaultAnswer);
  // The answer came from the countdown, not from a person.
  bool TimedOut() const { return timedOut_; }

  void Timer1Timer();

  QScrollArea* Panel3 = nullptr;
  TWideLabel* lblMessage = nullptr;
  QWidget* Panel2 = nullptr;
  TWideLabel* lblTimeRemaining = nullptr;
  TWideLabel* lblTime = nullptr;
  QWidget* Panel1 = nullptr;
  TWideBitBtn* btnYes = nullptr;
  TWideBitBtn* btnNo = nullptr;
  QTimer* Timer1 = nullptr;

 private:
  void ShowTimeLeft();

  std::optional<TCountdown> countdown_;
  bool timedOut_ = false;
};

// Asks the question owned by owner (a minimised owner is not used, so that the
// question never counts down unseen) and answers true on Yes. timedOut, when
// given, tells whether the countdown gave the answer, so that the caller can
// log an unattended answer apart from a person's.
bool ShowTimedResponse(QWidget* owner, std::u16string_view caption, std::u16string_view message,
                       int seconds, bool defaultAnswer, bool* timedOut = nullptr);

}  // namespace zelvix::client
