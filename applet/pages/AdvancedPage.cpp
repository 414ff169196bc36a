#include "applet/pages/AdvancedPage.h"

#include <QFormLayout>

#include "applet/pages/PageControls.h"

namespace zelvix::applet {

namespace {

const char* const kPriorityClassItems[] = {"Default", "Idle Class", "Normal Class", "High Class"};
const char* const kPriorityItems[] = {"Default", "Idle Priority", "Lowest",          "Below Normal",
                                      "Normal",  "Above Normal",  "Highest Priority"};

}  // namespace

void TAdvancedPage::BuildAdvancedPage(QWidget* page) {
  auto* form = new QFormLayout(page);
  cbPriorityClass = MakeCombo(page, kPriorityClassItems);
  form->addRow(QStringLiteral("Thread Priority Class"), cbPriorityClass);
  cbPriority = MakeCombo(page, kPriorityItems);
  form->addRow(QStringLiteral("Thread Priority"), cbPriority);
}

}  // namespace zelvix::applet
