/*
 * Owns the six eventfd descriptors handed to the outside updater, polls them for its answer, and
 * carries out the reload or reboot that the answer asks for. TUpdateSignals creates all six in its
 * constructor and closes them in its destructor; Poll checks BOOT, EXIT and NA and replaces the
 * whole set after any hit. CheckRestart joins Poll to ActOnUpdateSignal, which calls the caller's
 * actions, and RequestSystemReboot is a reboot action that asks the login manager over D-Bus.
 */
#include "autoupdate/UpdateSignals.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>

#include <cerrno>
#include <exception>
#include <system_error>

#include "platform/process/Handles.h"

namespace zelvix::autoupdate {

namespace {

int NewEvent() {
  platform::UniqueFd fd = platform::CreateEventFd();
  if (!fd.Valid()) throw std::system_error(errno, std::generic_category(), "updater event");
  // Release takes the descriptor out of the UniqueFd, so from here the int in events_ owns it and
  // CloseEvents closes it.
  return fd.Release();
}

}  // namespace

TUpdateSignals::TUpdateSignals() {
  CreateEvents();
}

TUpdateSignals::~TUpdateSignals() {
  CloseEvents();
}

void TUpdateSignals::CreateEvents() {
  try {
    for (int* event :
         {&events_.pre, &events_.post, &events_.boot, &events_.na, &events_.err, &events_.exit})
      *event = NewEvent();
  } catch (...) {
    // Events already made are closed before the error goes on, so a failed construction leaves
    // none of them open.
    CloseEvents();
    throw;
  }
}

void TUpdateSignals::CloseEvents() {
  for (int* event :
       {&events_.pre, &events_.post, &events_.boot, &events_.na, &events_.err, &events_.exit}) {
    // Taken over only to be closed.
    platform::UniqueFd closing(*event);
    *event = -1;
  }
}

void TUpdateSignals::SetNotAvailable() {
  platform::SetEventFd(events_.na);
}

TUpdateSignal TUpdateSignals::Poll() {
  TUpdateSignal signal = kNoSignal;
  if (platform::IsSignalled(events_.boot))
    signal = kBootSignal;
  else if (platform::IsSignalled(events_.exit))
    signal = kExitSignal;
  else if (platform::IsSignalled(events_.na))
    signal = kNotAvailableSignal;
  if (signal != kNoSignal) {
    // Closing first drops this process's copies, so a signal the updater sets later on the old
    // events cannot be seen here.
    CloseEvents();
    try {
      CreateEvents();
    } catch (const std::system_error&) {
      // Out of descriptors: the events stay closed, nothing is seen as
      // signalled, and a later start of the updater fails and says so in the
      // log.
    }
  }
  return signal;
}

void ActOnUpdateSignal(TUpdateSignal signal, TSecurityToken& token, const TRestartActions& actions,
                       const TUpdateLog& log) {
  auto say = [&](std::string_view text) {
    if (log) log(text);
  };
  try {
    switch (signal) {
      case kExitSignal:
        say("Reloading program");
        // Without a confirmReload callback the reload goes ahead; relaunch runs before quit, so
        // the new instance starts while this one still leaves through its normal exit.
        if (actions.confirmReload && !actions.confirmReload()) {
          say("Reload declined");
          return;
        }
        if (actions.relaunch) actions.relaunch();
        if (actions.quit) actions.quit();
        return;
      case kBootSignal: {
        // The privilege scope lasts until this case returns, so it covers the reboot request
        // alone.
        TPrivilegeScope shutdown(token, kShutdownPrivilege);
        if (!shutdown.Granted()) {
          say("Shutdown privilege was not granted");
          return;
        }
        say("Rebooting computer");
        // A missing reboot action is logged the same way as a refusal.
        if (!actions.reboot || !actions.reboot()) say("Reboot request was refused");
        return;
      }
      default:
        return;
    }
  } catch (const std::exception& error) {
    say(std::string("Restart failed: ") + error.what());
  }
}

void CheckRestart(TUpdateSignals& updateSignals, TSecurityToken& token,
                  const TRestartActions& actions, const TUpdateLog& log) {
  ActOnUpdateSignal(updateSignals.Poll(), token, actions, log);
}

bool RequestSystemReboot() {
  QDBusMessage call =
      QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                     "org.freedesktop.login1.Manager", "Reboot");
  // Not interactive: no password prompt may pop up from a control-panel item.
  call << false;
  const QDBusMessage reply = QDBusConnection::systemBus().call(call);
  // An error reply or a failed bus call counts as a refusal.
  return reply.type() == QDBusMessage::ReplyMessage;
}

}  // namespace zelvix::autoupdate
