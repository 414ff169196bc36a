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
    for (QDialog* dialog : {text.get(), number.get()}) {
      EXPECT_EQ(dialog->windowTitle().toStdU16String(), c.caption);
      EXPECT_EQ(FindControl(dialog), dialog);
    }
  }
}

}  // namespace
}  // namespace zelvix::netdata
