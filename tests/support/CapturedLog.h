// A log of its own whose lines a test reads: a diagnostic log switched on,
// writing to a file in the test's folder and handing every line to the test.
// Header only, for the tests that link the common library; the support
// library itself stands on the platform layer.
#pragma once

#include <string>

#include "common/log/Debug.h"
#include "support/TempDir.h"

namespace zelvix::testing {

struct CapturedLog {
  explicit CapturedLog(const TempDir& dir) : log(Startup()) {
    common::TDebugInfo* target =
        log.GetLogInfo(dir.path() + "test.log", common::kDebugFlagUnresolved);
    target->SetOnLog([this](const std::string& text, bool) { lines += text + "\n"; });
    log.SetLogInfo(target);
  }
  static common::TDebugStartup Startup() {
    common::TDebugStartup startup;
    startup.arguments = {"/opt/zelvix/Zelvix", "/DEBUG"};
    return startup;
  }
  // How often line is part of what was logged.
  size_t Count(const std::string& line) const {
    size_t found = 0;
    for (size_t at = lines.find(line); at != std::string::npos; at = lines.find(line, at + 1))
      ++found;
    return found;
  }

  common::TDebug log;
  std::string lines;
};

}  // namespace zelvix::testing
