// The pages of the configuration form, for tests: the form shows its pages'
// controls to no other code, and the applet drives it through its public
// interface alone.
#pragma once

#include "applet/form/fZelvixConfig.h"

namespace zelvix::applet {

class TConfigFormProbe {
 public:
  static TGeneralPage& General(TfrmZelvixConfig& form) { return form.general_; }
  static TMessagesPage& Messages(TfrmZelvixConfig& form) { return form.messages_; }
  static TChannelsPage& Channels(TfrmZelvixConfig& form) { return form.channels_; }
  static TColorsPage& Colors(TfrmZelvixConfig& form) { return form.colors_; }
  static TDisplayPage& Display(TfrmZelvixConfig& form) { return form.display_; }
  static TAdvancedPage& Advanced(TfrmZelvixConfig& form) { return form.advanced_; }
};

}  // namespace zelvix::applet
