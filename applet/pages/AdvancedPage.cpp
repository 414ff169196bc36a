/*
 * Builds the Advanced page's two combo boxes and moves the thread priority class and the thread
 * priority between them and the values being edited.
 */
#include "applet/pages/AdvancedPage.h"

#include <QFormLayout>

#include "applet/pages/PageControls.h"
#include "applet/pages/PageHost.h"

namespace zelvix::applet {

namespace {

// Item 0 is "Default", and each item stands for the stored value plus one, so a stored -1 shows
// "Default".
const char* const kPriorityClassItems[] = {"Default", "Idle Class", "Normal Class", "High Class"};
const char* const kPriorityItems[] = {"Default", "Idle Priority", "Lowest",          "Below Normal",
                                      "Normal",  "Above Normal",  "Highest Priority"};

}  // namespace

void TAdvancedPage::Build(QWidget* page) {
  auto* form = new QFormLayout(page);
  cbPriorityClass = MakeCombo(page, kPriorityClassItems);
  form->addRow(QStringLiteral("Thread Priority Class"), cbPriorityClass);
  cbPriority = MakeCombo(page, kPriorityItems);
  form->addRow(QStringLiteral("Thread Priority"), cbPriority);
}

void TAdvancedPage::ShowValues() {
  const TConfigValues& v = host_.Values();
  // A threadClass of 2, for example, selects item 3, "High Class".
  cbPriorityClass->setCurrentIndex(IndexOrNone(v.threadClass + 1, cbPriorityClass->count()));
  cbPriority->setCurrentIndex(IndexOrNone(v.threadPriority + 1, cbPriority->count()));
}

void TAdvancedPage::CollectValues() {
  TConfigValues& v = host_.Values();
  // With nothing selected (index -1) the stored value is kept instead of becoming -2.
  if (cbPriorityClass->currentIndex() >= 0) v.threadClass = cbPriorityClass->currentIndex() - 1;
  if (cbPriority->currentIndex() >= 0) v.threadPriority = cbPriority->currentIndex() - 1;
}

}  // namespace zelvix::applet
