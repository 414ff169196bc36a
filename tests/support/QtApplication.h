// The one QApplication of a test program that shows widgets, made on first
// use (the test runs set QT_QPA_PLATFORM=offscreen).
#pragma once

namespace zelvix::testing {

void EnsureQtApplication();

}  // namespace zelvix::testing
