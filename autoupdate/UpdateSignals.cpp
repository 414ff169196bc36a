#include "autoupdate/UpdateSignals.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>

#include <cerrno>
#include <exception>
#include <system_error>

namespace zelvix::autoupdate {

namespace {

int NewEvent() {
  const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "updater event");
  return fd;
}

bool IsSet(int fd) {
  pollfd wait{fd, POLLIN, 0};
  return fd >= 0 && poll(&wait, 1, 0) == 1 && (wait.revents & POLLIN) != 0;
}

bool SetEvent(int fd) {
  const uint64_t one = 1;
  return write(fd, &one, sizeof one) == sizeof one;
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
    CloseEvents();
    throw;
  }
}

void TUpdateSignals::CloseEvents() {
  for (int* event :
       {&events_.pre, &events_.post, &events_.boot, &events_.na, &events_.err, &events_.exit}) {
    if (*event >= 0) close(*event);
    *event = -1;
  }
}

void TUpdateSignals::SetNotAvailable() {
  SetEvent(events_.na);
}

TUpdateSignal TUpdateSignals::Poll() {
  TUpdateSignal signal = kNoSignal;
  if (IsSet(events_.boot))
    signal = kBootSignal;
  else if (IsSet(events_.exit))
    signal = kExitSignal;
  else if (IsSet(events_.na))
    signal = kNotAvailableSignal;
  if (signal != kNoSignal) {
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
        if (actions.confirmReload && !actions.confirmReload()) {
          say("Reload declined");
          return;
        }
        if (actions.relaunch) actions.relaunch();
        if (actions.quit) actions.quit();
        return;
      case kBootSignal: {
        TPrivilegeScope shutdown(token, kShutdownPrivilege);
        if (!shutdown.Granted()) {
          say("Shutdown privilege was not granted");
          return;
        }
        say("Rebooting computer");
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
  return reply.type() == QDBusMessage::ReplyMessage;
}

}  // namespace zelvix::autoupdate
