#include "support/GuiApp.h"

#include <gtest/gtest.h>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>

#include <algorithm>
#include <cstdlib>

namespace zelvix::testing {

void EnsureGuiApplication() {
  if (QGuiApplication::instance()) return;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int argc = 1;
  static char name[] = "zelvix-test";
  static char* argv[] = {name, nullptr};
  // Kept for the life of the program: Qt must not be torn down by static
  // destructors.
  static QGuiApplication* application = new QGuiApplication(argc, argv);
  (void)application;
}

void EnsureQtApplication() {
  if (QGuiApplication::instance()) {
    if (!qobject_cast<QApplication*>(QGuiApplication::instance())) std::abort();
    return;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int argc = 1;
  static char name[] = "zelvix-test";
  static char* argv[] = {name, nullptr};
  static QApplication* application = new QApplication(argc, argv);
  (void)application;
}

int StubTextMetrics::Em(const platform::Font& font) {
  if (font.height == 0) return 16;
  return font.height < 0 ? -font.height : font.height;
}

int StubTextMetrics::TextWidth(const platform::Font& font, std::u16string_view text) const {
  return int(text.size()) * std::max(1, Em(font) / 2);
}

int StubTextMetrics::TextHeight(const platform::Font& font) const {
  return Em(font) + Em(font) / 4;
}

void WhenDialogShown(std::function<void(QDialog&)> act, int giveUpMs) {
  QTimer::singleShot(0, [act, giveUpMs] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr) << "no dialog is showing";
    act(*dialog);
    QTimer::singleShot(giveUpMs, dialog, [dialog] {
      ADD_FAILURE() << "the dialog is still open";
      dialog->reject();
    });
  });
}

}  // namespace zelvix::testing

// Font lookups leave fontconfig's caches behind on purpose; without this the
// leak check of a sanitizer build would fail every test that draws text, also
// when the suppression file of tests/lsan.supp is not passed in.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\n";
}
