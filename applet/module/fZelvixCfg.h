// The applet module: answers the control-panel messages for its one item and
// opens the configuration form when the item is opened.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "applet/module/CplApplet.h"

namespace zelvix::applet {

// The item's settings and the two events, dispatched from CPlApplet.
class TAppletModule {
 public:
  virtual ~TAppletModule() = default;

  std::string Caption;
  std::string Info;
  std::function<void(TAppletModule& sender, intptr_t data)> OnActivate;
  std::function<void(TAppletModule& sender, const std::string& params)> OnStartWParms;

  // One control-panel message; exceptions are the caller's to catch.
  int32_t Dispatch(uint32_t msg, intptr_t lParam1, intptr_t lParam2);
};

class TZelvixConfig : public TAppletModule {
 public:
  TZelvixConfig();

  void AppletModuleActivate(intptr_t data);
  void AppletModuleStartWParms(const std::string& params);
  void ShowConfigForm();
};

}  // namespace zelvix::applet
