/*
 * Tests the modal input dialogs: the rounding helper MulDiv, how the text query ends on accept or
 * cancel, its typing limit and character refusal, password masking, layout that grows with the
 * prompt and is capped by the tile width, and the integer query's clamping and range check. Each
 * query call blocks until its dialog closes. A test therefore registers a callback with
 * WhenDialogShown before the call, and the callback types into the dialog and ends it. The fixture
 * makes sure a QApplication exists and sets a single program argument, which a test may override
 * and TearDown clears.
 */
#include "netdata/ui/InputDialogs.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <functional>
#include <stdexcept>

#include "platform/process/Process.h"
#include "support/GuiApp.h"

namespace zelvix::netdata {
namespace {

// MulDiv rounds a*b/c with halves going away from zero. For example, 5*3/2 = 7.5 gives 8 and
// -5*3/2 = -7.5 gives -8. A zero divisor yields 0. The last row's product, 10^10, exceeds 32 bits,
// so the result 100000 holds only if the intermediate is wider.
TEST(DialogUnits, MulDivRoundsHalvesAwayFromZero) {
  struct Row {
    const char* name;
    int a, b, c, expected;
  } const rows[] = {
      {"exact", 150, 6, 4, 225},          {"half up", 5, 3, 2, 8},
      {"half of one", 1, 1, 2, 1},        {"below half", 1, 1, 4, 0},
      {"above half", 7, 1, 4, 2},         {"negative half", -5, 3, 2, -8},
      {"negative divisor", 5, 3, -2, -8}, {"both negative", -5, 3, -2, 8},
      {"no divisor", 5, 3, 0, 0},         {"beyond 32 bits inside", 100000, 100000, 100000, 100000},
  };
  for (const Row& row : rows) {
    // Tags any failure with the row's name, which the loop would otherwise hide.
    SCOPED_TRACE(row.name);
    EXPECT_EQ(MulDiv(row.a, row.b, row.c), row.expected);
  }
}

class InputDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureQtApplication();
    // The dialogs read program arguments (a /RES argument limits their width), so each test starts
    // from a known list.
    platform::SetProgramArgumentsForTesting({"test"});
  }
  void TearDown() override { platform::SetProgramArgumentsForTesting({}); }

  // The dialog must own a QLineEdit with object name "edit"; the found pointer is dereferenced
  // without a check.
  static QLineEdit& Edit(QDialog& dialog) {
    return *dialog.findChild<QLineEdit*>(QStringLiteral("edit"));
  }
};

TEST_F(InputDialog, EnterTakesTheTextEscAndCloseKeepTheValue) {
  struct Row {
    const char* name;
    std::function<void(QDialog&)> finish;
    bool expected;
    const char* value;
  } const rows[] = {
      {"Enter", [](QDialog& d) { QTest::keyClick(&Edit(d), Qt::Key_Return); }, true, "typed"},
      {"Esc", [](QDialog& d) { QTest::keyClick(&Edit(d), Qt::Key_Escape); }, false, "old"},
      {"close box", [](QDialog& d) { d.close(); }, false, "old"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string value = "old";
    // Registered before QueryString because the query runs the dialog modally and returns only
    // after this callback has ended it.
    testing::WhenDialogShown([&row](QDialog& d) {
      QTest::keyClicks(&Edit(d), "typed");
      row.finish(d);
    });
    // Only Enter returns true and stores "typed"; Esc and closing the window return false and
    // leave the caller's "old" value as it was.
    EXPECT_EQ(QueryString("Enter Name", "Name:", value, false), row.expected);
    EXPECT_EQ(value, row.value);
  }
}

TEST_F(InputDialog, TextEntryRefusesThe256thCharacterAndCharactersOutsideAnsi) {
  std::string value;
  testing::WhenDialogShown([](QDialog& d) {
    // Of 300 keys, the edit keeps exactly kMaxQueryLength; the surplus is refused as typed, not
    // cut off at OK.
    QTest::keyClicks(&Edit(d), QString(300, u'x'));
    EXPECT_EQ(Edit(d).text().size(), kMaxQueryLength);
    d.accept();
  });
  ASSERT_TRUE(QueryString("c", "p", value, false));
  EXPECT_EQ(value, std::string(kMaxQueryLength, 'x'));

  testing::WhenDialogShown([](QDialog& d) {
    Edit(d).clear();
    // Typed one by one as a keyboard delivers them: "✓" has no
    // Windows-1252 byte.
    QToolTip::hideText();
    for (const QChar c : QString::fromUtf8("a\u20ACb\u2713c")) {
      QTest::sendKeyEvent(QTest::Click, &Edit(d), Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    // The refusal is told, as the settings forms tell it.
    EXPECT_EQ(QToolTip::text(),
              QStringLiteral("The text holds a character that the settings files cannot store."));
    d.accept();
  });
  // The returned std::string holds Windows-1252 bytes, so the euro sign comes back as the single
  // byte 0x80.
  ASSERT_TRUE(QueryString("c", "p", value, false));
  EXPECT_EQ(value,
            "a\x80"
            "bc");
}

// The limit is on typing: a longer value given by the program comes back
// whole from OK, and typing into it is refused.
TEST_F(InputDialog, AGivenValueLongerThanTheLimitIsKept) {
  const std::string given(300, 'g');
  std::string value = given;
  testing::WhenDialogShown([](QDialog& d) {
    // End puts the cursor after the 300 given characters; the edit already exceeds the limit, so
    // "xyz" is refused and OK returns the given value whole.
    QTest::keyClick(&Edit(d), Qt::Key_End);
    QTest::keyClicks(&Edit(d), "xyz");
    d.accept();
  });
  ASSERT_TRUE(QueryString("c", "p", value, false));
  EXPECT_EQ(value, given);
}

TEST_F(InputDialog, PasswordEntryIsMaskedAndGivesTheTypedText) {
  std::string value;
  testing::WhenDialogShown([](QDialog& d) {
    QTest::keyClicks(&Edit(d), "secret");
    // The display shows one mask character per letter, while text() keeps the plain "secret" that
    // the query returns.
    EXPECT_EQ(Edit(d).displayText(), "******");
    QTest::keyClick(&Edit(d), Qt::Key_Return);
  });
  ASSERT_TRUE(QueryString("Enter account password", "Password", value, true));
  EXPECT_EQ(value, "secret");
}

TEST_F(InputDialog, ThreeLinePromptMakesTheTextDialogTallerAndMovesTheEntryDown) {
  // The dialogs are built without being run, so their geometry can be measured directly. The
  // prompt's "\r\n" breaks count as single line breaks, like the "\n" text measured below.
  const auto one = MakeQueryStringDialog("c", "one", "", false);
  const auto three = MakeQueryStringDialog("c", "one\r\ntwo\r\nthree", "", false);
  const QFontMetrics metrics(three->font());
  const int threeLines =
      metrics.boundingRect(QRect(0, 0, 1000, 0), Qt::AlignLeft, "one\ntwo\nthree").height();
  const int oneLine = metrics.boundingRect(QRect(0, 0, 1000, 0), Qt::AlignLeft, "one").height();
  // Two extra prompt lines grow the dialog, and push the edit down, by exactly their height in the
  // dialog's font.
  EXPECT_EQ(three->height() - one->height(), threeLines - oneLine);
  EXPECT_EQ(Edit(*three).y() - Edit(*one).y(), threeLines - oneLine);
  const QLabel* label = three->findChild<QLabel*>();
  EXPECT_LE(label->geometry().bottom(), Edit(*three).y());
}

TEST_F(InputDialog, WidthIsCappedAtTheTile) {
  // Sets a 200-pixel-wide tile; a caption of 200 'W's would otherwise make the dialog far wider.
  platform::SetProgramArgumentsForTesting({"test", "/RES=200,150"});
  const auto dialog = MakeQueryStringDialog(std::string(200, 'W'), "prompt", "", false);
  EXPECT_LE(dialog->width(), 200);
}

TEST_F(InputDialog, IntegerIsKeptWithinItsRange) {
  int value = 40;
  testing::WhenDialogShown([](QDialog& d) {
    // The starting value 40 lies above the 0..15 range and is shown as 15, so Enter returns 15: an
    // out-of-range value is clamped, not refused.
    EXPECT_EQ(d.findChild<QSpinBox*>()->text(), "15");
    QTest::keyClick(d.findChild<QSpinBox*>(), Qt::Key_Return);
  });
  ASSERT_TRUE(QueryInteger("Place in which color index (0-15)", "Put it where?", value, 0, 15));
  EXPECT_EQ(value, 15);

  testing::WhenDialogShown(
      [](QDialog& d) { QTest::keyClick(d.findChild<QSpinBox*>(), Qt::Key_Escape); });
  value = 3;
  EXPECT_FALSE(QueryInteger("c", "p", value, 0, 15));
  EXPECT_EQ(value, 3);

  // An empty range, with minimum 5 above maximum 4, throws std::invalid_argument.
  EXPECT_THROW(QueryInteger("c", "p", value, 5, 4), std::invalid_argument);
}

TEST_F(InputDialog, MultiLinePromptKeepsClearOfTheSpinEdit) {
  const auto dialog = MakeQueryIntegerDialog("c", "first\nsecond\nthird", 0, 0, 15);
  const QLabel* label = dialog->findChild<QLabel*>();
  const QSpinBox* spin = dialog->findChild<QSpinBox*>();
  // With a three-line prompt, the label still ends above the spin box, and the spin box ends
  // within the dialog's height.
  EXPECT_LE(label->geometry().bottom(), spin->y());
  EXPECT_LE(spin->geometry().bottom(), dialog->height());
}

}  // namespace
}  // namespace zelvix::netdata
