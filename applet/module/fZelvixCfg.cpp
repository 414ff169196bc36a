/*
 * Answers the control-panel messages for the module's one item and opens the configuration form.
 * Dispatch fills the item record on CPL_NEWINQUIRE from Caption and Info. It hands CPL_DBLCLK and
 * CPL_STARTWPARMS to the OnActivate and OnStartWParms callbacks, which the TZelvixConfig
 * constructor binds to its own handlers. Both handlers end in ShowConfigForm, which runs the form
 * through Execute and destroys it when that returns.
 */
#include "applet/module/fZelvixCfg.h"

#include <QApplication>
#include <algorithm>
#include <cstring>
#include <memory>

#include "applet/form/fZelvixConfig.h"

namespace zelvix::applet {
namespace {

// Copies at most size - 1 bytes and always writes the terminating zero: a 40-character caption in
// the 32-byte name keeps 31 characters and the zero.
void CopyText(char* target, size_t size, const std::string& text) {
  const size_t length = std::min(text.size(), size - 1);
  std::memcpy(target, text.data(), length);
  target[length] = '\0';
}

}  // namespace

int32_t TAppletModule::Dispatch(uint32_t msg, intptr_t lParam1, intptr_t lParam2) {
  switch (msg) {
    case CPL_INIT:
      // The form needs the host's QApplication.
      return qobject_cast<QApplication*>(QCoreApplication::instance()) ? 1 : 0;
    case CPL_GETCOUNT:
      return 1;
    case CPL_NEWINQUIRE: {
      auto* info = reinterpret_cast<TNewCplInfo*>(lParam2);
      // Only item 0 exists, and writing into a record smaller than TNewCplInfo would go past its
      // end, so both cases are refused with nonzero.
      if (lParam1 != 0 || !info || info->size < sizeof(TNewCplInfo)) return 1;
      info->flags = 0;
      info->helpContext = 0;
      info->data = 0;
      CopyText(info->name, sizeof info->name, Caption);
      CopyText(info->info, sizeof info->info, Info);
      info->helpFile[0] = '\0';
      return 0;
    }
    case CPL_DBLCLK:
      if (lParam1 != 0) return 1;
      if (OnActivate) OnActivate(*this, lParam2);
      return 0;
    case CPL_STARTWPARMS:
      // For this message 0 means not handled, the reverse of the other messages.
      if (lParam1 != 0) return 0;
      if (OnStartWParms) {
        // A null parameter pointer arrives at the handler as empty text.
        OnStartWParms(*this, lParam2 ? reinterpret_cast<const char*>(lParam2) : "");
      }
      return 1;
    case CPL_STOP:
    case CPL_EXIT:
    case CPL_SELECT:
      return 0;
    default:
      return 0;
  }
}

TZelvixConfig::TZelvixConfig() {
  Caption = kConfigCaption;
  OnActivate = [this](TAppletModule&, intptr_t data) { AppletModuleActivate(data); };
  OnStartWParms = [this](TAppletModule&, const std::string& params) {
    AppletModuleStartWParms(params);
  };
}

void TZelvixConfig::AppletModuleActivate(intptr_t) {
  ShowConfigForm();
}

// Parameters from a shortcut open the same form; they carry nothing it uses.
void TZelvixConfig::AppletModuleStartWParms(const std::string&) {
  ShowConfigForm();
}

void TZelvixConfig::ShowConfigForm() {
  auto form = std::make_unique<TfrmZelvixConfig>();
  form->Execute();
}

}  // namespace zelvix::applet
