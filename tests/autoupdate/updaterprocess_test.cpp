#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "autoupdate/UpdaterProcess.h"
#include "support/TempDir.h"

namespace zelvix::autoupdate {
namespace {

constexpr int kWaitMs = 10000;

// A program folder holding the stand-in as its updater, and six events in the
// order of the updater's switches PRE, POST, BOOT, NA, ERR, EXIT.
class UpdaterProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    updater = dir.path() + "qrx_auto";
    std::filesystem::copy_file(ZELVIX_FAKE_UPDATER, updater);
    for (int& event : events) {
      event = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
      ASSERT_GE(event, 0);
    }
    launch.updaterPath = updater;
    launch.processId = getpid();
    launch.events = {events[0], events[1], events[2], events[3], events[4], events[5]};
    launch.updateAddress = "http://127.0.0.1/z.zl?id=000000&curver=1.0.0.0";
    launch.targetFolder = dir.path();
  }
  void TearDown() override {
    for (const int event : events)
      close(event);
  }

  static bool IsSet(int event, int timeoutMs) {
    pollfd wait{event, POLLIN, 0};
    return poll(&wait, 1, timeoutMs) == 1;
  }

  testing::TempDir dir;
  std::string updater;
  std::array<int, 6> events{};
  TUpdaterLaunch launch;
};

TEST_F(UpdaterProcessTest, StartsInTheTargetFolderWithOnlyItsEvents) {
  dir.Write("qrx_auto.scenario", "EXIT\n");
  // Inheritable, so it would reach the updater unless the start closes it.
  const int stray = open("/dev/null", O_RDONLY);
  ASSERT_GE(stray, 0);
  launch.debug = true;
  StartUpdater(launch);
  close(stray);
  ASSERT_TRUE(IsSet(events[5], kWaitMs));

  std::ostringstream expected;
  for (const char* argument :
       {"arg=", "arg=/PROC=", "arg=/PRE=3", "arg=/POST=4", "arg=/BOOT=5", "arg=/NA=6", "arg=/ERR=7",
        "arg=/EXIT=8", "arg=/URL=http://127.0.0.1/z.zl?id=000000&curver=1.0.0.0",
        "arg=/DEST=", "arg=/DEBUG"}) {
    expected << argument;
    if (std::string(argument) == "arg=") expected << updater;
    if (std::string(argument) == "arg=/PROC=") expected << getpid();
    if (std::string(argument) == "arg=/DEST=") expected << dir.path();
    expected << "\n";
  }
  expected << "cwd=" << dir.path().substr(0, dir.path().size() - 1) << "\n";
  // The standard descriptors that this test itself has open, then the events.
  for (int fd = 0; fd <= 8; ++fd) {
    if (fd > 2 || fcntl(fd, F_GETFD) >= 0) expected << "fd=" << fd << "\n";
  }
  EXPECT_EQ(dir.Read("qrx_auto.record"), expected.str());
  // The arguments that the log shows are those the updater received.
  std::ostringstream logged;
  for (const std::string& argument : UpdaterArguments(UpdaterChildLaunch(launch)))
    logged << "arg=" << argument << "\n";
  EXPECT_EQ(dir.Read("qrx_auto.record").substr(0, logged.str().size()), logged.str());
}

TEST_F(UpdaterProcessTest, EachSwitchNamesItsOwnEvent) {
  const char* names[] = {"PRE", "POST", "BOOT", "NA", "ERR", "EXIT"};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(names[i]);
    std::filesystem::remove(updater + ".record");
    dir.Write("qrx_auto.scenario", names[i]);
    StartUpdater(launch);
    ASSERT_TRUE(IsSet(events[i], kWaitMs));
    for (int other = 0; other < 6; ++other) {
      if (other == i) continue;
      EXPECT_FALSE(IsSet(events[other], 0)) << names[other];
    }
    uint64_t count = 0;
    ASSERT_EQ(read(events[i], &count, sizeof count), ssize_t(sizeof count));
  }
}

TEST_F(UpdaterProcessTest, RefusesWhatCannotStart) {
  launch.updaterPath = dir.path() + "missing";
  EXPECT_THROW(StartUpdater(launch), std::system_error);
  launch.updaterPath = updater;
  launch.updateAddress = "http://127.0.0.1/z /DEST=/";
  EXPECT_THROW(StartUpdater(launch), std::invalid_argument);
}

}  // namespace
}  // namespace zelvix::autoupdate
