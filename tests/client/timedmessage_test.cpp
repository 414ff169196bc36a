/*
 * Checks the countdown behind the timed yes/no question and the modal dialog built on it. A table
 * drives TCountdown with a start tick and elapsed times, comparing the m:ss text and the answer at
 * each step. The fixture overrides the clock so the tick the dialog reads is a field the cases
 * move by hand. Ask queues an action that runs once the dialog is the active modal widget, then
 * returns what ShowTimedResponse answers. The other cases cover keys, the close box, time-out, a
 * No click racing the timer, sizing with long text, and a minimised owner.
 */
#include "client/ui/TimedMessage.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QScreen>
#include <QScrollArea>
#include <QTest>

#include <atomic>
#include <functional>

#include "platform/time/Clock.h"
#include "support/GuiApp.h"

namespace zelvix::client {
namespace {

// The answer stays empty until the first step past the deadline and is empty again afterwards, so
// it is given once. With start 1000 and 60 seconds, elapsed 60000 still shows 0:00 with no answer,
// 60001 answers true, and 90000 gives nothing.
TEST(Countdown, ShowsTimeLeftAndAnswersOnceWhenTheTimeIsOver) {
  struct Step {
    int64_t elapsedMs;
    const char* text;
    std::optional<bool> answer;
  };
  struct Row {
    const char* name;
    int seconds;
    bool defaultAnswer;
    uint32_t start;
    std::vector<Step> steps;
  };
  // In the longest row, 0x7FFFFFFF seconds is 35791394 minutes and 7 seconds, and an hour later it
  // reads 35791334:07, so the minutes are never folded into hours.
  const Row rows[] = {
      {"sixty seconds, default yes",
       60,
       true,
       1000,
       {{0, "1:00", {}},
        {55000, "0:05", {}},
        {60000, "0:00", {}},
        {60001, "0:00", true},
        {90000, "0:00", {}}}},
      {"default no",
       60,
       false,
       0,
       {{59999, "0:01", {}}, {60001, "0:00", false}, {60002, "0:00", {}}}},
      {"over two minutes", 125, true, 0, {{0, "2:05", {}}, {65000, "1:00", {}}}},
      {"zero seconds answer at the first tick",
       0,
       true,
       0,
       {{0, "0:00", true}, {1000, "0:00", {}}}},
      {"negative seconds answer at the first tick", -5, false, 0, {{0, "0:00", false}}},
      {"tick wrapping past its top",
       60,
       true,
       0xFFFFF000u,
       {{0, "1:00", {}}, {30000, "0:30", {}}, {60000, "0:00", {}}, {60001, "0:00", true}}},
      {"longest time", 0x7FFFFFFF, true, 0, {{0, "35791394:07", {}}, {3600000, "35791334:07", {}}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TCountdown countdown(row.seconds, row.defaultAnswer, row.start);
    for (const Step& step : row.steps) {
      SCOPED_TRACE(step.elapsedMs);
      // The sum wraps modulo 2^32, so with start 0xFFFFF000 the later ticks fall below the start
      // and the countdown must still measure the difference.
      const uint32_t now = row.start + static_cast<uint32_t>(step.elapsedMs);
      EXPECT_EQ(countdown.TimeText(now), step.text);
      EXPECT_EQ(countdown.Expire(now), step.answer);
    }
  }
}

constexpr int kGiveUpMs = 5000;

// The tick the form reads, moved by the test.
class TimedResponseForm : public ::testing::Test {
 protected:
  void SetUp() override { testing::EnsureQtApplication(); }

  // Members are built in declaration order, so tick exists before clock installs the lambda that
  // reads it, and the other clock function is fixed at zero.
  std::atomic<uint32_t> tick{5000};
  platform::ScopedClockOverride clock{[] { return int64_t{0}; }, [this] { return tick.load(); }};

  // Runs the question and acts on the dialog once it is shown modally.
  bool Ask(bool defaultAnswer, std::function<void(TfrmTimedResponse&)> act,
           bool* timedOut = nullptr, QWidget* owner = nullptr) {
    // A zero-delay timer fires only once the event loop runs, which here is inside the dialog's
    // modal loop, so activeModalWidget is the question and not null.
    QTimer::singleShot(0, [act] {
      auto* form = qobject_cast<TfrmTimedResponse*>(QApplication::activeModalWidget());
      ASSERT_NE(form, nullptr);
      form->activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(form));
      act(*form);
      // A dialog that the action left open would wait forever.
      QTimer::singleShot(kGiveUpMs, form, [form] {
        ADD_FAILURE() << "the question is still open";
        form->done(mrCancel);
      });
    });
    return ShowTimedResponse(owner, u"QRX Configuration Restore", u"Apply?", 60, defaultAnswer,
                             timedOut);
  }
};

// Enter and Alt+Y answer yes against a default of no, and Esc, Alt+N and the close box answer no
// against a default of yes, so no row passes by reading back the default.
TEST_F(TimedResponseForm, KeysAndTheCloseBoxGiveTheAnswer) {
  struct Row {
    const char* name;
    bool defaultAnswer;
    std::function<void(TfrmTimedResponse&)> act;
    bool expected;
  };
  const Row rows[] = {
      {"Enter", false, [](TfrmTimedResponse& f) { QTest::keyClick(&f, Qt::Key_Return); }, true},
      {"Alt+Y", false,
       [](TfrmTimedResponse& f) { QTest::keyClick(&f, Qt::Key_Y, Qt::AltModifier); }, true},
      {"Esc", true, [](TfrmTimedResponse& f) { QTest::keyClick(&f, Qt::Key_Escape); }, false},
      {"Alt+N", true, [](TfrmTimedResponse& f) { QTest::keyClick(&f, Qt::Key_N, Qt::AltModifier); },
       false},
      {"close box", true, [](TfrmTimedResponse& f) { f.close(); }, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    bool timedOut = true;
    EXPECT_EQ(Ask(row.defaultAnswer, row.act, &timedOut), row.expected);
    EXPECT_FALSE(timedOut);
  }
}

TEST_F(TimedResponseForm, TimeOutGivesTheDefaultAndSaysSo) {
  bool timedOut = false;
  const bool yes = Ask(
      true,
      [this](TfrmTimedResponse& form) {
        EXPECT_EQ(form.lblTime->Caption(), "1:00");
        // From 1:00, 55000 ms leaves 0:05. Another 5001 ms makes 60001 in all, one past the
        // deadline, so the next handler call ends the dialog with the default yes and sets
        // timedOut.
        tick += 55000;
        form.Timer1Timer();
        EXPECT_EQ(form.lblTime->Caption(), "0:05");
        tick += 5001;
        form.Timer1Timer();
      },
      &timedOut);
  EXPECT_TRUE(yes);
  EXPECT_TRUE(timedOut);
}

TEST_F(TimedResponseForm, NoBeforeTheTimerInTheSameTurnStaysNo) {
  bool timedOut = true;
  const bool yes = Ask(
      true,
      [this](TfrmTimedResponse& form) {
        // The tick is already past the deadline, but No is handled first, and the timer call in
        // the same turn must not replace it with the default.
        tick += 61000;
        form.btnNo->Click();
        form.Timer1Timer();
      },
      &timedOut);
  EXPECT_FALSE(yes);
  EXPECT_FALSE(timedOut);
}

TEST_F(TimedResponseForm, LongMessageGrowsTheFormButStaysOnTheScreen) {
  TfrmTimedResponse form;
  form.Prepare("Short", "One line", 60, true);
  const int shortHeight = form.height();
  form.Prepare("Longer", "line\nline\nline\nline\nline\nline\nline\nline\nline", 60, true);
  EXPECT_GT(form.height(), shortHeight);
  QString huge;
  for (int i = 0; i < 2000; ++i)
    huge += QStringLiteral("line %1\n").arg(i);
  // With 2000 lines the form is capped at the primary screen's available height, and the label
  // grows taller than Panel3's viewport, so the text scrolls.
  form.Prepare("Huge", huge, 60, true);
  EXPECT_LE(form.height(), QGuiApplication::primaryScreen()->availableGeometry().height());
  EXPECT_GT(form.lblMessage->height(), form.Panel3->viewport()->height());
}

TEST_F(TimedResponseForm, MinimisedOwnerIsNotUsed) {
  QWidget owner;
  owner.showMinimized();
  // parentSeen starts as the owner, so a null result shows both that the action ran and that the
  // minimised owner was not used as parent.
  QWidget* parentSeen = &owner;
  Ask(
      true,
      [&](TfrmTimedResponse& form) {
        parentSeen = form.parentWidget();
        form.btnYes->Click();
      },
      nullptr, &owner);
  EXPECT_EQ(parentSeen, nullptr);
}

}  // namespace
}  // namespace zelvix::client
