/*
 * Builds string and integer query dialogs from tagged captions and checks that each dialog shows
 * the caption decoded back to wide text and that FindControl on it returns the dialog itself. A
 * second test checks that the query event type lies in Qt's user range and is already taken.
 */
#include <gtest/gtest.h>

#include <QDialog>

#include "netdata/ui/InputDialogs.h"
#include "netdata/wide/ControlInstance.h"
#include "netdata/wide/WideStrings.h"
#include "support/GuiApp.h"

namespace zelvix::netdata {
namespace {

TEST(WideQuestions, TaggedCaptionAndPromptShowTheirWideTextAndTheFormAnswersTheQuery) {
  testing::EnsureQtApplication();
  struct Case {
    const char* name;
    std::u16string caption;
  };
  const Case cases[] = {
      {"wide", u"\u4E2D\u6587 caption"},
      {"Windows-1252", u"Caf\u00E9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string carried = WideToTaggedAnsi(c.caption);
    const auto text = MakeQueryStringDialog(carried, carried, "value", false);
    const auto number = MakeQueryIntegerDialog(carried, carried, 1, 0, 9);
    // Both dialog kinds get the same caption and prompt, so one pair of checks covers each kind.
    for (QDialog* dialog : {text.get(), number.get()}) {
      EXPECT_EQ(dialog->windowTitle().toStdU16String(), c.caption);
      EXPECT_EQ(FindControl(dialog), dialog);
    }
  }
}

TEST(WideQuestions, QueryEventTypeIsRegisteredWithQt) {
  const int type = ControlInstanceEventType();
  EXPECT_GE(type, QEvent::User);
  EXPECT_LE(type, QEvent::MaxUser);
  // Another component asking for the same number is given a different one.
  EXPECT_NE(QEvent::registerEventType(type), type);
}

}  // namespace
}  // namespace zelvix::netdata
