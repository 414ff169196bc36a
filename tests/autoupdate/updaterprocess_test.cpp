#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "autoupdate/UpdaterProcess.h"
#include "support/TempDir.h"

extern char** environ;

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

// The host started again after an update, from a folder whose name holds a
// letter beyond ASCII and with such an argument: the system gets both as
// UTF-8, the encoding of its file names and arguments.
TEST(RelaunchProgram, StartsTheProgramAgainFromAnyFolderWithItsArguments) {
  testing::TempDir dir;
  const std::string folder = dir.Make("Caf\xC3\xA9 bar");  // "Café bar" on the disk
  const std::string probe = folder + "/host";
  std::filesystem::copy_file(ZELVIX_RELAUNCH_PROBE, probe);
  const std::vector<std::string> arguments = {probe, "\xC3\xA9", "a b", "/DEBUG"};
  std::vector<char*> argv;
  for (const std::string& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t first = -1;
  ASSERT_EQ(posix_spawn(&first, probe.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  int status = -1;
  ASSERT_EQ(waitpid(first, &status, 0), first);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (!std::filesystem::exists(probe + ".record") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << (std::filesystem::exists(probe + ".error") ? dir.Read("Caf\xC3\xA9 bar/host.error") : "");
  std::ostringstream expected;
  for (const std::string& argument : arguments)
    expected << "arg=" << argument << "\n";
  expected << "cwd=" << std::filesystem::current_path().string() << "\n";
  ASSERT_TRUE(std::filesystem::exists(probe + ".record"));
  EXPECT_EQ(dir.Read("Caf\xC3\xA9 bar/host.record"), expected.str());
}

TEST_F(UpdaterProcessTest, RefusesWhatCannotStart) {
  launch.updaterPath = dir.path() + "missing";
  EXPECT_THROW(StartUpdater(launch), platform::ESpawnError);
  launch.updaterPath = updater;
  launch.updateAddress = "http://127.0.0.1/z /DEST=/";
  EXPECT_THROW(StartUpdater(launch), std::invalid_argument);
}

}  // namespace
}  // namespace zelvix::autoupdate
