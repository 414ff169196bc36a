// The six events through which the outside updater tells its caller how it
// went, and what the applet does about them.
//
// Each event is an eventfd: set by a write, seen by a poll, close-on-exec so
// that only the updater's start hands them on. Only BOOT, EXIT and NA are
// looked at; PRE, POST and ERR exist because the updater expects them.
#pragma once

#include <functional>
#include <string_view>

#include "autoupdate/SecurityToken.h"
#include "autoupdate/UpdateDefinition.h"

namespace zelvix::autoupdate {

// Results of TUpdateSignals::Poll.
enum TUpdateSignal : int {
  kNoSignal = 0,
  kExitSignal = 1,          // the updater wants the program reloaded
  kBootSignal = 2,          // the updater wants the computer restarted
  kNotAvailableSignal = 3,  // there is no update
};

class TUpdateSignals {
 public:
  // Six events, none set. Throws std::system_error when they cannot be made.
  TUpdateSignals();
  ~TUpdateSignals();
  TUpdateSignals(const TUpdateSignals&) = delete;
  TUpdateSignals& operator=(const TUpdateSignals&) = delete;

  // This process's descriptors of the events, for StartUpdater.
  const TUpdaterEvents& Events() const { return events_; }
  // Set when the check finds no update.
  void SetNotAvailable();
  // BOOT before EXIT before NA. After any signal all six events are made
  // anew, so that a signal is seen once and a later one on the old events
  // (which the updater still holds) is not seen at all. Never throws.
  TUpdateSignal Poll();

 private:
  void CreateEvents();
  void CloseEvents();

  TUpdaterEvents events_;
};

// What the applet does when the updater signals, given to CheckRestart.
struct TRestartActions {
  // Whether the program may go now: asks first when the form has unsaved
  // edits; false keeps it running.
  std::function<bool()> confirmReload;
  // Starts the program again with its own arguments.
  std::function<void()> relaunch;
  // Leaves through the program's normal exit.
  std::function<void()> quit;
  // Asks the system for an orderly restart; false when it refused.
  std::function<bool()> reboot;
};

// The applet's reaction to a signal: EXIT reloads the program (once the
// confirmation agrees), BOOT restarts the computer when the shutdown
// privilege is granted and logs "Shutdown privilege was not granted" when it
// is not. The privilege is held only for the request. Never throws.
void ActOnUpdateSignal(TUpdateSignal signal, TSecurityToken& token, const TRestartActions& actions,
                       const TUpdateLog& log);
// The same for the next signal that Poll gives.
void CheckRestart(TUpdateSignals& updateSignals, TSecurityToken& token,
                  const TRestartActions& actions, const TUpdateLog& log);

// Asks the login manager over the system bus for an orderly restart (never a
// forced one); false when the bus or the manager refused.
bool RequestSystemReboot();

}  // namespace zelvix::autoupdate
