/*
 * Tests TQtBackupPrompter's dialogs: each test arms testing::WhenDialogShown with a callback that
 * inspects the dialog about to be shown and presses a button or types keys, then calls the
 * prompter, whose return value must match the action taken. The fixture makes sure a QApplication
 * exists and sets the program arguments to {"test"} before each test, clearing them afterwards.
 */
#include "client/ui/QtBackupPrompter.h"

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <functional>

#include "client/ui/TimedMessage.h"
#include "platform/process/Process.h"
#include "support/GuiApp.h"

namespace zelvix::client::backup {
namespace {

class QtPrompter : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureQtApplication();
    platform::SetProgramArgumentsForTesting({"test"});
  }
  void TearDown() override { platform::SetProgramArgumentsForTesting({}); }

  TQtBackupPrompter prompter{nullptr};
};

TEST_F(QtPrompter, WarningGivesTheButtonPressed) {
  struct Row {
    const char* name;
    bool withCancel;
    QMessageBox::StandardButton press;
    TAnswer expected;
  } const rows[] = {
      {"Yes", true, QMessageBox::Yes, TAnswer::Yes},
      {"No", true, QMessageBox::No, TAnswer::No},
      {"Cancel", true, QMessageBox::Cancel, TAnswer::Cancel},
      {"Yes without Cancel", false, QMessageBox::Yes, TAnswer::Yes},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testing::WhenDialogShown([&row](QDialog& dialog) {
      auto& box = static_cast<QMessageBox&>(dialog);
      EXPECT_EQ(box.windowTitle(), "Warning");
      EXPECT_EQ(box.text(), "Backup now?");
      EXPECT_EQ(box.icon(), QMessageBox::Warning);
      // The Cancel button exists only when the question was asked with withCancel set.
      EXPECT_EQ(box.button(QMessageBox::Cancel) != nullptr, row.withCancel);
      box.button(row.press)->click();
    });
    EXPECT_EQ(prompter.AskWarning("Backup now?", row.withCancel), row.expected);
  }
}

TEST_F(QtPrompter, PasswordEntryIsMasked) {
  testing::WhenDialogShown([](QDialog& dialog) {
    auto* edit = dialog.findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    QTest::keyClicks(edit, "secret");
    // Six typed characters show as six asterisks, while the prompter still returns the real text.
    EXPECT_EQ(edit->displayText(), "******");
    QTest::keyClick(edit, Qt::Key_Return);
  });
  EXPECT_EQ(prompter.AskPassword("Enter account password", "prompt"), "secret");

  // Rejecting the dialog gives nullopt rather than an empty password.
  testing::WhenDialogShown([](QDialog& dialog) { dialog.reject(); });
  EXPECT_EQ(prompter.AskPassword("Enter account password", "prompt"), std::nullopt);
}

TEST_F(QtPrompter, TimedQuestionTellsATimeOutFromAnAnswer) {
  testing::WhenDialogShown(
      [](QDialog& dialog) { static_cast<TfrmTimedResponse&>(dialog).btnNo->click(); });
  // Pressing No before the countdown ends gives a plain refusal that is not marked as a time-out;
  // with the last argument true, a time-out below answers yes.
  const TTimedAnswer declined = prompter.AskTimed("caption", "message", 60, true);
  EXPECT_FALSE(declined.yes);
  EXPECT_FALSE(declined.timedOut);

  // Nobody reacts: the countdown of no seconds answers at its first tick.
  const TTimedAnswer unattended = prompter.AskTimed("caption", "message", 0, true);
  EXPECT_TRUE(unattended.yes);
  EXPECT_TRUE(unattended.timedOut);
}

}  // namespace
}  // namespace zelvix::client::backup
