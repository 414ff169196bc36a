/*
 * One process-wide atomic flag that any thread may set or clear; the test also counts Qt's
 * application closing down.
 */
#include "viewer/display/StopState.h"

#include <QtCore/QCoreApplication>

namespace zelvix::viewer {

namespace {
std::atomic<bool> stopRequested{false};
}  // namespace

void RequestProgramStop() {
  stopRequested = true;
}

void ClearProgramStopRequest() {
  stopRequested = false;
}

bool ProgramStopRequested() {
  return stopRequested || QCoreApplication::closingDown();
}

}  // namespace zelvix::viewer
