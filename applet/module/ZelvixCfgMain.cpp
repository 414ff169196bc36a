// The library's one export. Loading the library makes the applet module;
// init and exit do what a loaded applet keeps for the process: the
// video-wall block that the viewer opens, and the log beside the library.
#include <QApplication>
#include <exception>
#include <memory>

#include "applet/form/fZelvixConfig.h"
#include "applet/module/fZelvixCfg.h"
#include "autoupdate/AutoUpdate.h"
#include "autoupdate/SecurityToken.h"
#include "common/log/Debug.h"
#include "netdata/ui/VideoWall.h"

namespace {

using namespace zelvix::applet;

std::unique_ptr<TZelvixConfig>& Module() {
  static std::unique_ptr<TZelvixConfig> module;
  return module;
}

void ZelvixCfgInit() {
  zelvix::netdata::InitVideoWall(true);
  zelvix::common::Debug().Log("Configuration applet loaded");
  Module() = std::make_unique<TZelvixConfig>();
}

// The auto-updater and the privilege token go before the library does: a
// check still running is ended before the library can be unmapped,
// and the token gives back what it switched on.
void ZelvixCfgExit() {
  Module().reset();
  zelvix::autoupdate::FreeProcessAutoUpdate();
  zelvix::autoupdate::FreeSecurityToken();
  zelvix::netdata::CloseVideoWallShare();
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t CPlApplet(void*, uint32_t msg,
                                                                    intptr_t lParam1,
                                                                    intptr_t lParam2) {
  try {
    if (msg == CPL_INIT) {
      // The form needs the host's QApplication; without one nothing is set up.
      if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return 0;
      if (!Module()) ZelvixCfgInit();
    }
    if (!Module()) return 0;
    const int32_t result = Module()->Dispatch(msg, lParam1, lParam2);
    if (msg == CPL_EXIT) ZelvixCfgExit();
    return result;
  } catch (const std::exception& error) {
    zelvix::common::Debug().Log(std::string("Configuration applet: ") + error.what());
  } catch (...) {
    zelvix::common::Debug().Log("Configuration applet: unknown failure");
  }
  return msg == CPL_INIT || msg == CPL_STARTWPARMS ? 0 : 1;
}
