#include "support/QtApplication.h"

#include <QApplication>
#include <cstdlib>

// Font and platform libraries keep caches for the life of the process that
// the leak checker would report as ours; the same list as tests/lsan.supp, for
// runs that do not pass that file.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\nleak:libQt6\nleak:libdbus\nleak:libglib\n";
}

namespace zelvix::testing {

void EnsureQtApplication() {
  if (QApplication::instance() != nullptr) return;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int argc = 1;
  static char name[] = "zelvix-test";
  static char* argv[] = {name, nullptr};
  // Lives until the program ends and is never destroyed: Qt's own statics go
  // first at exit, and a destroyed application would find them gone.
  static QApplication* application = new QApplication(argc, argv);
  (void)application;
}

}  // namespace zelvix::testing
