/*
 * Checks how the update signals turn the updater's six events into at most one result, and how
 * CheckRestart acts on that result. Set raises an event the way the updater does, by writing 1 to
 * its counter, and Poll then reports one signal per round. Boot wins over exit, and exit wins over
 * na; pre, post and err never give a signal. Once a signal has been returned, the events that were
 * set before it no longer reach the caller. CheckRestart is driven through RestartRecord, whose
 * actions count each call and check whether CAP_SYS_BOOT is effective while the reboot runs.
 */
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "autoupdate/UpdateSignals.h"
#include "autoupdate/UpdaterProcess.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"

namespace zelvix::autoupdate {
namespace {

// Upper bound on waiting for the started updater to set its event, so a silent updater fails the
// test instead of hanging it.
constexpr int kWaitMs = 10000;

// Writes 1 to the event's counter. On a short write the ASSERT only returns from this helper, and
// the failure is still recorded.
void Set(int event) {
  const uint64_t one = 1;
  ASSERT_EQ(write(event, &one, sizeof one), ssize_t(sizeof one));
}

// Polls for POLLIN without reading the counter, so the event stays set for the later Poll to see.
bool WaitSet(int event, int timeoutMs) {
  pollfd wait{event, POLLIN, 0};
  return poll(&wait, 1, timeoutMs) == 1;
}

TEST(UpdateSignals, PollSeesEachSignalOnce) {
  struct Row {
    const char* name;
    // Pointers to members let each row name which of the events to set.
    std::vector<int TUpdaterEvents::*> set;
    TUpdateSignal signal;
  } rows[] = {
      {"nothing", {}, kNoSignal},
      {"no update", {&TUpdaterEvents::na}, kNotAvailableSignal},
      {"reload", {&TUpdaterEvents::exit, &TUpdaterEvents::na}, kExitSignal},
      {"restart before reload",
       {&TUpdaterEvents::exit, &TUpdaterEvents::boot, &TUpdaterEvents::na},
       kBootSignal},
      {"events nobody waits on",
       {&TUpdaterEvents::pre, &TUpdaterEvents::post, &TUpdaterEvents::err},
       kNoSignal},
  };
  // The rows trace the order of precedence: exit with na gives kExitSignal, and boot together with
  // exit and na gives kBootSignal.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TUpdateSignals signals;
    for (int TUpdaterEvents::*event : row.set)
      Set(signals.Events().*event);
    EXPECT_EQ(signals.Poll(), row.signal);
    // The second Poll returns nothing, even for the lower events in the same row, such as na in
    // the reload row.
    EXPECT_EQ(signals.Poll(), kNoSignal);
  }
}

// The updater keeps the events it was given; once a signal has been seen,
// nothing it sets there any more reaches the caller.
TEST(UpdateSignals, LaterSignalsOnOldEventsAreNotSeen) {
  TUpdateSignals signals;
  signals.SetNotAvailable();
  // The dup keeps the exit event open, the way an updater keeps the descriptors it was given.
  const int heldExit = dup(signals.Events().exit);
  ASSERT_GE(heldExit, 0);
  EXPECT_EQ(signals.Poll(), kNotAvailableSignal);
  // This is set after kNotAvailableSignal has been returned. The next Poll ignores it, which shows
  // that Poll no longer watches that event.
  Set(heldExit);
  EXPECT_EQ(signals.Poll(), kNoSignal);
  close(heldExit);
}

TEST(UpdateSignals, EachEventOfTheUpdaterGivesItsResultOnce) {
  testing::TempDir dir;
  const std::string updater = dir.path() + "qrx_auto";
  std::filesystem::copy_file(ZELVIX_FAKE_UPDATER, updater);
  struct Row {
    const char* scenario;
    int TUpdaterEvents::*event;
    TUpdateSignal signal;
  } rows[] = {
      {"BOOT", &TUpdaterEvents::boot, kBootSignal},
      {"EXIT", &TUpdaterEvents::exit, kExitSignal},
      {"NA", &TUpdaterEvents::na, kNotAvailableSignal},
      {"ERR", &TUpdaterEvents::err, kNoSignal},
      {"PRE", &TUpdaterEvents::pre, kNoSignal},
      {"POST", &TUpdaterEvents::post, kNoSignal},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.scenario);
    TUpdateSignals signals;
    dir.Write("qrx_auto.scenario", row.scenario);
    TUpdaterLaunch launch;
    launch.updaterPath = updater;
    launch.processId = getpid();
    // The launch gets exactly the events the signals object polls.
    launch.events = signals.Events();
    launch.updateAddress = "http://127.0.0.1/z.zl?id=000000&curver=1.0.0.0";
    launch.targetFolder = dir.path();
    StartUpdater(launch);
    // Waits for the event the scenario names before polling. The ERR, PRE and POST rows then show
    // that their events are set yet give kNoSignal.
    ASSERT_TRUE(WaitSet(signals.Events().*row.event, kWaitMs));
    EXPECT_EQ(signals.Poll(), row.signal);
    EXPECT_EQ(signals.Poll(), kNoSignal);
  }
}

// The first argument is dropped in favour of the given path and the rest are kept in order. With
// no arguments, the result is the path alone.
TEST(UpdateSignals, RelaunchRepeatsTheArgumentsNotThePath) {
  EXPECT_EQ(RelaunchArguments("/usr/bin/cplhost", {"cplhost", "/DEBUG", "a b"}),
            (std::vector<std::string>{"/usr/bin/cplhost", "/DEBUG", "a b"}));
  EXPECT_EQ(RelaunchArguments("/usr/bin/cplhost", {}),
            (std::vector<std::string>{"/usr/bin/cplhost"}));
}

// Records what CheckRestart did.
struct RestartRecord {
  // Each message handed to the log, in order.
  std::vector<std::string> log;
  int relaunched = 0;
  int quit = 0;
  int reboots = 0;
  bool privilegeDuringReboot = false;
  bool confirm = true;

  // The actions are given in the order TRestartActions takes them: confirm, relaunch, quit,
  // reboot. Reboot notes whether CAP_SYS_BOOT is effective at the moment of the call and reports
  // success.
  TRestartActions Actions() {
    return {[this] { return confirm; }, [this] { ++relaunched; }, [this] { ++quit; },
            [this] {
              ++reboots;
              privilegeDuringReboot = BootEffective();
              return true;
            }};
  }
  TUpdateLog Log() {
    return [this](std::string_view text) { log.emplace_back(text); };
  }
  // Reads this thread's capability sets with the version 3 header. CAP_SYS_BOOT is 22, so its flag
  // is bit 22 of word 0.
  static bool BootEffective() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    syscall(SYS_capget, &header, data);
    return (data[CAP_SYS_BOOT / 32].effective & (1u << (CAP_SYS_BOOT % 32))) != 0;
  }
};

// When the form declines, there is neither a relaunch nor a quit, but "Reloading program" is
// logged all the same.
TEST(CheckRestart, ReloadsWhenTheFormAgrees) {
  for (const bool agree : {true, false}) {
    SCOPED_TRACE(agree);
    TUpdateSignals signals;
    TSecurityToken token;
    RestartRecord record;
    record.confirm = agree;
    Set(signals.Events().exit);
    CheckRestart(signals, token, record.Actions(), record.Log());
    EXPECT_EQ(record.relaunched, agree ? 1 : 0);
    EXPECT_EQ(record.quit, agree ? 1 : 0);
    EXPECT_EQ(record.log.front(), "Reloading program");
    // The exit signal was used by the first call, so nothing happens the second time.
    CheckRestart(signals, token, record.Actions(), record.Log());
    EXPECT_EQ(record.relaunched, agree ? 1 : 0) << "the signal is seen once";
  }
}

TEST(CheckRestart, UnprivilegedRebootIsNotRequested) {
  // Return codes 10 to 12 tell which step failed, and 0 means the test passed.
  const int result = testing::RunUnprivileged([] {
    TUpdateSignals signals;
    TSecurityToken token;
    RestartRecord record;
    const uint64_t one = 1;
    if (write(signals.Events().boot, &one, sizeof one) != sizeof one) return 10;
    CheckRestart(signals, token, record.Actions(), record.Log());
    if (record.reboots != 0) return 11;
    // Without the privilege, the only log line is the refusal, and reboot is never called.
    return record.log == std::vector<std::string>{"Shutdown privilege was not granted"} ? 0 : 12;
  });
  EXPECT_EQ(result, 0);
}

TEST(CheckRestart, RebootHoldsThePrivilegeOnlyForTheRequest) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  syscall(SYS_capget, &header, data);
  // The effective bit can only be raised if it is permitted, so without it the test can't be run.
  if ((data[CAP_SYS_BOOT / 32].permitted & (1u << (CAP_SYS_BOOT % 32))) == 0)
    GTEST_SKIP() << "the shutdown capability is not permitted";
  const int result = testing::RunInChild([] {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    syscall(SYS_capget, &header, data);
    // Clears the effective bit first, so if it is on during reboot, CheckRestart must have raised
    // it.
    data[CAP_SYS_BOOT / 32].effective &= ~(1u << (CAP_SYS_BOOT % 32));
    if (syscall(SYS_capset, &header, data) != 0) return 10;

    TUpdateSignals signals;
    TSecurityToken token;
    RestartRecord record;
    const uint64_t one = 1;
    if (write(signals.Events().boot, &one, sizeof one) != sizeof one) return 11;
    CheckRestart(signals, token, record.Actions(), record.Log());
    if (record.reboots != 1 || !record.privilegeDuringReboot) return 12;
    if (record.log != std::vector<std::string>{"Rebooting computer"}) return 13;
    // Returns 14 if CheckRestart leaves the capability effective after the request.
    return RestartRecord::BootEffective() ? 14 : 0;
  });
  EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace zelvix::autoupdate
