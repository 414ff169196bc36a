/*
 * Checks the masked spin edit at two levels: the free rules it is built on (key filter, value
 * reading and limiting, auto-repeat timing, time-shift text) called directly with tables of cases,
 * and the widget itself driven by Qt key, mouse and focus events. The widget tests share a fixture
 * whose first member builds the QApplication before the edit is constructed. The edit subclass
 * counts beeps, so refused input can be asserted. A helper wires the edit as a time-shift field:
 * reads parse the text to minutes and write it back in normal form, and the increment is thirty
 * minutes.
 */
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolTip>
#include <QtWidgets/QVBoxLayout>

#include <climits>
#include <stdexcept>
#include <string>

#include "applet/controls/MaskSpin.h"
#include "applet/controls/TimeShiftText.h"
#include "platform/time/Clock.h"
#include "support/GuiApp.h"

namespace zelvix::applet {
namespace {

// Creates the one QApplication of this program on first call and does nothing when one already
// exists.
void EnsureApplication() {
  if (QApplication::instance()) return;
  // Static because QApplication keeps references to argc and argv, which must stay valid for its
  // whole life.
  static int argc = 1;
  static char name[] = "zelvix-test";
  static char* argv[] = {name, nullptr};
  // Kept for the life of the program: Qt must not be torn down by static destructors.
  static QApplication* application = new QApplication(argc, argv);
  (void)application;
  // Returns at once now; it links the shared suppressions of the font caches
  // that Qt leaves behind.
  testing::EnsureGuiApplication();
}

// With editing on, digits, signs, the decimal point, backspace and control characters pass, while
// letters and Enter do not. Extra characters pass only when listed. With editing off, only control
// characters other than backspace pass.
TEST(SpinRules, FiltersTypedKeys) {
  struct Row {
    const char* name;
    char key;
    const char* extraValid;
    bool editorEnabled;
    bool accepted;
  } rows[] = {
      {"digit", '7', "", true, true},
      {"signs and decimal point", '-', "", true, true},
      {"decimal point", '.', "", true, true},
      {"letter", 'a', "", true, false},
      {"colon without extra characters", ':', "", true, false},
      {"colon as an extra character", ':', ":", true, true},
      {"enter", '\r', "", true, false},
      {"other control character", '\x03', "", true, true},
      {"backspace", '\b', "", true, true},
      {"backspace with editing off", '\b', "", false, false},
      {"digit with editing off", '7', "", false, false},
      {"extra character with editing off", ':', ":", false, false},
      {"control character with editing off", '\x03', "", false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(IsValidSpinChar(row.key, row.extraValid, row.editorEnabled), row.accepted);
  }
}

// Values are clamped into the limits, but when both limits are equal, as 0 and 0, no clamping
// happens at all.
TEST(SpinRules, ReadsAndLimitsValues) {
  EXPECT_EQ(LimitSpinValue(25, 0, 10), 10);
  EXPECT_EQ(LimitSpinValue(-3, 0, 10), 0);
  EXPECT_EQ(LimitSpinValue(-300, 0, 0), -300) << "equal limits limit nothing";

  // When the text is no number, does not fit in 32 bits, or its handler throws, the value is the
  // fallback. newText is set only when a handler rewrote the text.
  struct Row {
    const char* name;
    std::string text;
    TSpinConversion onGetInt;
    int value;
    std::optional<std::string> newText;
  } rows[] = {
      {"decimal", "42", {}, 42, std::nullopt},
      {"no number", "abc", {}, 5, std::nullopt},
      {"beyond 32 bits", "4294967296", {}, 5, std::nullopt},
      {"handler keeps the text", "x", [](int& value, std::string&) { value = 9; }, 9, std::nullopt},
      {"handler rewrites the text", "x",
       [](int& value, std::string& text) {
         value = 9;
         text = "nine";
       },
       9, "nine"},
      {"handler throws", "x", [](int&, std::string&) { throw std::runtime_error("bad"); }, 5,
       std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The 5 is the fallback value returned whenever the reading fails.
    const TSpinReading reading = ReadSpinValue(row.text, 5, row.onGetInt);
    EXPECT_EQ(reading.value, row.value);
    EXPECT_EQ(reading.newText, row.newText);
  }
}

// A held button clicks first 400 ms after the press, then every 100 ms. In the wrap row the press
// lies 256 ticks below 2^32, so pressedAt + 400 wraps to 144 and must still count as 400 ms later.
TEST(SpinRules, RepeatsAfterTheFirstDelayThenAtItsPace) {
  struct Row {
    const char* name;
    uint32_t pressedAt;
    std::vector<std::pair<uint32_t, bool>> polls;  // offset from the press, click due
  } rows[] = {
      {"first delay then steady pace",
       1000,
       {{399, false}, {400, true}, {450, false}, {500, true}, {600, true}}},
      // After a stall one click comes, not the missed ones, and the pace
      // counts from it.
      {"stall", 1000, {{400, true}, {900, true}, {950, false}, {1000, true}}},
      {"tick wraps", 0xFFFFFF00u, {{399, false}, {400, true}, {500, true}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TAutoRepeat repeat;
    repeat.Press(row.pressedAt);
    for (const auto& [offset, due] : row.polls) {
      SCOPED_TRACE(offset);
      // Unsigned addition wraps modulo 2^32, which is what the tick-wraps row relies on.
      EXPECT_EQ(repeat.Poll(row.pressedAt + offset), due);
    }
  }

  TAutoRepeat repeat;
  repeat.Press(0);
  // Pressed at 0 and polled at 100, the first click falls at 400, so 300 ms remain.
  EXPECT_EQ(repeat.MillisecondsToNext(100), 300u);
  repeat.Release();
  EXPECT_FALSE(repeat.Poll(1000)) << "a released button repeats no more";
}

// Shifts are signed "hours:minutes" with two minute digits. INT_MIN is -2147483648 = -(35791394 ×
// 60 + 8), giving "-35791394:08". INT_MAX is 35791394 × 60 + 7.
TEST(TimeShiftText, ConvertsBothWays) {
  struct Row {
    const char* name;
    int minutes;
    const char* text;
    bool limited = false;  // the text stands for a shift beyond the integer range
  } toText[] = {
      {"negative", -90, "-1:30"},
      {"under an hour", 45, "0:45"},
      {"zero", 0, "0:00"},
      {"smallest integer", INT_MIN, "-35791394:08"},
      {"largest integer", INT_MAX, "35791394:07"},
  };
  for (const Row& row : toText) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(TimeShiftToText(row.minutes), row.text);
    // Preset to true so the check proves the call clears the flag for text in range.
    bool limited = true;
    EXPECT_EQ(TimeShiftFromText(row.text, &limited), row.minutes);
    EXPECT_FALSE(limited);
  }

  // Text without a colon counts as plain minutes. Hours that are no number count as 0, and missing
  // minutes count as 0. Any result beyond int is clamped to INT_MAX or INT_MIN and sets the flag.
  Row fromText[] = {
      {"single-digit minutes", 65, "1:5"},
      {"no number", 0, "abc"},
      {"plain minutes, trimmed", 90, " 90 "},
      {"negative minutes", -45, "-45"},
      {"hours that are no number", 30, "x:30"},
      {"no minutes", 60, "1:"},
      {"beyond the integer range", INT_MAX, "99999999:00", true},
      {"below the integer range", INT_MIN, "-99999999:00", true},
      {"minutes beyond the integer range", INT_MAX, "9999999999", true},
      {"minutes below the integer range", INT_MIN, "-9999999999", true},
      {"hours beyond 32 bits", INT_MAX, "99999999999:00", true},
      {"minutes of a shift beyond 32 bits", INT_MAX, "0:99999999999", true},
  };
  for (const Row& row : fromText) {
    SCOPED_TRACE(row.name);
    // Preset to the opposite of the expected flag, so each call must write it either way.
    bool limited = !row.limited;
    EXPECT_EQ(TimeShiftFromText(row.text, &limited), row.minutes);
    EXPECT_EQ(limited, row.limited);
  }
}

// An edit that counts its beeps instead of sounding them.
class CountingSpinEdit : public TMaskedSpinEdit {
 public:
  using TMaskedSpinEdit::TMaskedSpinEdit;
  int beeps = 0;

 protected:
  // Counts instead of sounding, so tests can count refused keys and clicks.
  void MessageBeep() override { ++beeps; }
};

// Made before any widget of the fixture.
struct ApplicationReady {
  // Members are built in declaration order, so this runs before the fixture's edit is constructed.
  ApplicationReady() { EnsureApplication(); }
};

class MaskedSpinEditTest : public ::testing::Test {
 protected:
  // Wired as the applet wires its time-shift fields.
  static void MakeTimeShiftEdit(TMaskedSpinEdit& edit) {
    // Steps of 30 minutes, and ':' may be typed between hours and minutes.
    edit.SetIncrement(30);
    edit.SetExtraValid(":");
    // Rewriting the text on each read is what turns "1:5" into "1:05" and "abc" into "0:00".
    edit.OnGetInt = [](TMaskedSpinEdit&, int& minutes, std::string& text) {
      minutes = TimeShiftFromText(text);
      text = TimeShiftToText(minutes);
    };
    edit.OnGetText = [](TMaskedSpinEdit&, int& minutes, std::string& text) {
      text = TimeShiftToText(minutes);
    };
  }

  ApplicationReady ready;
  CountingSpinEdit edit;
};

// The edit starts at 0 with limits 0 to 10 once the maximum is set. Steps of 4 go 0, 4, 8, then
// 12, which is clamped to 10. SetValue(-7) is clamped to the minimum, 0.
TEST_F(MaskedSpinEditTest, StartsAtZeroAndStepsDecimalsWithinLimits) {
  EXPECT_EQ(edit.Text(), "0");
  edit.SetMaxValue(10);
  edit.SetIncrement(4);
  QTest::keyClick(&edit, Qt::Key_Up);
  QTest::keyClick(&edit, Qt::Key_Up);
  EXPECT_EQ(edit.Text(), "8");
  QTest::keyClick(&edit, Qt::Key_Up);
  EXPECT_EQ(edit.Text(), "10");
  edit.SetValue(-7);
  EXPECT_EQ(edit.Text(), "0");
}

// -90 shows as "-1:30". Up adds 30 to give -60, "-1:00". Two Down clicks give -120, "-2:00".
TEST_F(MaskedSpinEditTest, ShowsAndStepsTimeShifts) {
  MakeTimeShiftEdit(edit);
  edit.SetValue(-90);
  EXPECT_EQ(edit.Text(), "-1:30") << "equal limits leave negative values alone";
  QTest::keyClick(&edit, Qt::Key_Up);
  EXPECT_EQ(edit.Text(), "-1:00");
  edit.Button()->DownButton()->click();
  edit.Button()->DownButton()->click();
  EXPECT_EQ(edit.Text(), "-2:00");

  // Every read puts the text into its normal form.
  edit.SetText("1:5");
  EXPECT_EQ(edit.Value(), 65);
  EXPECT_EQ(edit.Text(), "1:05");
  edit.SetText("abc");
  EXPECT_EQ(edit.Value(), 0);
  EXPECT_EQ(edit.Text(), "0:00");
}

// "1:x3" keeps all but the refused 'x', which beeps once. Each later refused key adds one beep,
// including Enter outside a dialog.
TEST_F(MaskedSpinEditTest, TypedKeysPassTheFilter) {
  edit.SetExtraValid(":");
  edit.selectAll();
  QTest::keyClicks(&edit, "1:x3");
  EXPECT_EQ(edit.Text(), "1:3");
  EXPECT_EQ(edit.beeps, 1);

  edit.SetExtraValid("");
  QTest::keyClicks(&edit, ":");
  EXPECT_EQ(edit.Text(), "1:3");
  EXPECT_EQ(edit.beeps, 2);

  edit.SetEditorEnabled(false);
  QTest::keyClick(&edit, Qt::Key_Backspace);
  EXPECT_EQ(edit.Text(), "1:3");
  EXPECT_EQ(edit.beeps, 3);

  QTest::keyClick(&edit, Qt::Key_Return);
  EXPECT_EQ(edit.beeps, 4);
}

// Keys as X11 delivers them: Delete and Shift+Delete carry the text U+007F,
// which the filter would refuse as a typed character.
TEST_F(MaskedSpinEditTest, DeletingKeysEditWithoutTheFilter) {
  // In "1:230", Delete at the cursor after "1:" drops '2'. Deleting a two-character selection
  // drops "23". Shift+Delete cuts the one selected '2'. No case may beep.
  struct Row {
    const char* name;
    Qt::KeyboardModifiers modifiers;
    int selectionLength;  // from after "1:"
    const char* expected;
  } rows[] = {
      {"Delete", Qt::NoModifier, 0, "1:30"},
      {"Delete of a selection", Qt::NoModifier, 2, "1:0"},
      {"Shift+Delete cuts the selection", Qt::ShiftModifier, 1, "1:30"},
  };
  MakeTimeShiftEdit(edit);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    edit.SetText("1:230");
    edit.setSelection(2, row.selectionLength);
    if (row.selectionLength == 0) edit.setCursorPosition(2);
    edit.beeps = 0;
    // Sent directly so the event carries the U+007F text that a key click would not give.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, row.modifiers, QString(QChar(0x7F)));
    QApplication::sendEvent(&edit, &press);
    EXPECT_EQ(edit.Text(), row.expected);
    EXPECT_EQ(edit.beeps, 0);
  }
}

// In a dialog, Enter in the edit reaches the default button and accepts the dialog, without a
// beep.
TEST_F(MaskedSpinEditTest, EnterReachesTheDialogsDefaultButton) {
  QDialog dialog;
  auto* dialogEdit = new CountingSpinEdit(&dialog);
  auto* ok = new QPushButton("OK", &dialog);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(dialogEdit);
  layout->addWidget(ok);
  ok->setDefault(true);
  QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
  dialog.show();
  QTest::keyClick(dialogEdit, Qt::Key_Return);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialogEdit->beeps, 0);
}

// Read-only, the Up key and the Down button each beep once and leave the value at 0.
TEST_F(MaskedSpinEditTest, ReadOnlyEditOnlyBeeps) {
  edit.setReadOnly(true);
  QTest::keyClick(&edit, Qt::Key_Up);
  edit.Button()->DownButton()->click();
  EXPECT_EQ(edit.Text(), "0");
  EXPECT_EQ(edit.beeps, 2);
}

// A typed 25 beyond the maximum is kept until focus leaves, and then it is limited to 10.
TEST_F(MaskedSpinEditTest, LeavingNormalisesAValueOutsideTheLimits) {
  edit.SetMaxValue(10);
  edit.SetText("25");
  QFocusEvent leave(QEvent::FocusOut);
  QApplication::sendEvent(&edit, &leave);
  EXPECT_EQ(edit.Text(), "10");
}

// A step held at an end of the range, the integer range's or the edit's
// limits, is told beside the edit, as a typed value beyond it is.
TEST_F(MaskedSpinEditTest, AStepHeldAtAnEndIsTold) {
  // With a maximum of 0 the limits are equal, so only the int range bounds a time shift. INT_MAX -
  // 10 + 30 would pass INT_MAX and shows as INT_MAX.
  const struct {
    const char* name;
    bool timeShift;
    int maxValue;
    int start;
    int key;
    const char* shown;
    bool told;
  } rows[] = {
      {"up past the largest shift", true, 0, INT_MAX - 10, Qt::Key_Up, "35791394:07", true},
      {"down past the smallest shift", true, 0, INT_MIN + 10, Qt::Key_Down, "-35791394:08", true},
      {"up past the edit's limit", false, 10, 8, Qt::Key_Up, "10", true},
      {"a step within the range", true, 0, 0, Qt::Key_Up, "0:30", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    CountingSpinEdit spin;
    if (row.timeShift) MakeTimeShiftEdit(spin);
    spin.SetIncrement(30);
    spin.SetMaxValue(row.maxValue);
    spin.SetValue(row.start);
    // Clears the previous row's tooltip and processes pending deletions, so only this row's key
    // can leave tooltip text behind.
    QToolTip::hideText();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::keyClick(&spin, Qt::Key(row.key));
    EXPECT_EQ(spin.Text(), row.shown);
    EXPECT_EQ(QToolTip::text().toStdString(),
              row.told ? "The value was limited to " + std::string(row.shown) + "." : "");
  }
}

TEST_F(MaskedSpinEditTest, EnteringSelectsAllOnlyWithAutoSelect) {
  for (const bool autoSelect : {true, false}) {
    SCOPED_TRACE(autoSelect);
    edit.SetAutoSelect(autoSelect);
    edit.SetText("123");
    edit.deselect();
    QFocusEvent enter(QEvent::FocusIn, Qt::MouseFocusReason);
    QApplication::sendEvent(&edit, &enter);
    EXPECT_EQ(edit.selectedText(), autoSelect ? "123" : "");
  }
}

// The overridden clock returns tick, so the test sets the time itself and fires the button's timer
// by hand. The edit is shown so the mouse press reaches the up button.
TEST_F(MaskedSpinEditTest, HeldButtonRepeatsOnTheClock) {
  uint32_t tick = 5000;
  platform::ScopedClockOverride clock({}, [&] { return tick; });
  edit.resize(80, 24);
  edit.show();
  TTimerSpeedButton* up = edit.Button()->UpButton();

  QTest::mousePress(up, Qt::LeftButton);
  tick += 399;
  up->TimerExpired();
  EXPECT_EQ(edit.Text(), "0") << "no repeat before 400 ms";
  tick += 1;
  up->TimerExpired();
  EXPECT_EQ(edit.Text(), "1");
  tick += 50;
  up->TimerExpired();
  EXPECT_EQ(edit.Text(), "1");
  tick += 50;
  up->TimerExpired();
  EXPECT_EQ(edit.Text(), "2");
  QTest::mouseRelease(up, Qt::LeftButton);
  // Pressed at 5000, clicks fall at 5400 and 5500. Releasing the button adds one more click, and
  // after that the timer clicks no more.
  EXPECT_EQ(edit.Text(), "3") << "the release clicks once more";
  tick += 1000;
  up->TimerExpired();
  EXPECT_EQ(edit.Text(), "3");
}

}  // namespace
}  // namespace zelvix::applet
