/*
 * Checks that a registered window message broadcast by one process reaches TMessageListener
 * sockets held by another. Each test points XDG_RUNTIME_DIR at a fresh temporary folder, so the
 * message folder belongs to that test alone. Senders run in a forked child through RunInChild, so
 * messages cross a process boundary, and a sender that blocks shows as a timeout. The tests cover
 * delivery, not waiting on a listener that never reads, removing stale sockets, skipping foreign
 * datagrams, and refusing a folder that others can open.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/messages/WindowMessage.h"
#include "platform/process/Handles.h"
#include "support/TempDir.h"

namespace zelvix::platform {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// Runs body in a child process and waits up to timeoutMs for it to end; true
// when it ended in time with status 0.
template <class Body>
bool RunInChild(Body body, int timeoutMs) {
  const pid_t child = fork();
  if (child == 0) {
    // _exit skips the atexit handlers and static destructors that the forked copy of the test
    // program would otherwise run.
    body();
    _exit(0);
  }
  // The process descriptor becomes readable when the child ends, so poll waits for the end with a
  // timeout.
  UniqueFd watch = OpenProcessFd(child);
  pollfd entry{watch.Get(), POLLIN, 0};
  const bool ended = poll(&entry, 1, timeoutMs) > 0;
  // A child that overran its time is killed, then reaped like one that ended.
  if (!ended) kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class Broadcast : public ::testing::Test {
 protected:
  TempDir dir_;
  // Declared after dir_, so the folder exists before the variable names it, and the variable is
  // restored before the folder goes.
  ScopedEnv runtime_{"XDG_RUNTIME_DIR", dir_.Make("run")};
};

TEST_F(Broadcast, ReachesAListenerInAnotherProcess) {
  TMessageListener listener;
  ASSERT_TRUE(listener.Listening());
  const WindowMessage sent{RegisterWindowMessage("QRXWindowReActivate"), 0, 0};
  ASSERT_TRUE(RunInChild([&] { BroadcastWindowMessage(sent); }, 10000));
  EXPECT_EQ(listener.Receive(10000), sent);
  // A second Receive finds nothing, so the broadcast delivered exactly one copy.
  EXPECT_EQ(listener.Receive(0), std::nullopt);
}

TEST_F(Broadcast, NeverWaitsForAListenerThatDoesNotRead) {
  TMessageListener hung;
  TMessageListener reader;
  const WindowMessage sent{0xC123, 7, -9};
  // Far more than a socket queue holds: a blocking sender would never end.
  ASSERT_TRUE(RunInChild(
      [&] {
        // hung never reads, so its queue fills; the child still has to end within 20 s.
        for (int i = 0; i < 5000; ++i)
          BroadcastWindowMessage(sent);
      },
      20000));
  EXPECT_EQ(reader.Receive(1000), sent);
  EXPECT_EQ(hung.Receive(1000), sent);
}

TEST_F(Broadcast, RemovesSocketsOfEndedListenersAndSkipsForeignDatagrams) {
  const std::string folder = MessageFolder();
  ASSERT_FALSE(folder.empty());
  const std::string stale = folder + "stale-0.sock";
  {
    UniqueFd fd(socket(AF_UNIX, SOCK_DGRAM, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, stale.c_str());
    // The socket file remains after fd closes at the end of the block, with no one reading it.
    ASSERT_EQ(bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  TMessageListener listener;
  ASSERT_TRUE(listener.Listening());
  // Another program's datagram straight into every socket of the folder.
  UniqueFd foreign(socket(AF_UNIX, SOCK_DGRAM, 0));
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, entry.path().c_str());
    // This includes the listener's own socket, whose Receive below must skip the 4-byte "junk" and
    // still return sent.
    sendto(foreign.Get(), "junk", 4, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&address),
           sizeof address);
  }
  const WindowMessage sent{0xC001, 1, 2};
  ASSERT_TRUE(RunInChild([&] { BroadcastWindowMessage(sent); }, 10000));
  EXPECT_EQ(listener.Receive(5000), sent);
  // The broadcast removed the socket file whose owner had ended.
  EXPECT_NE(access(stale.c_str(), F_OK), 0);
}

TEST_F(Broadcast, RefusesAFolderOthersCanReach) {
  const std::string folder = dir_.path() + "run/zelvix-messages";
  // Creates the folder first, so the chmod below has a folder to open up.
  ASSERT_FALSE(MessageFolder().empty());
  chmod(folder.c_str(), 0777);
  EXPECT_EQ(MessageFolder(), "");
  TMessageListener listener;
  EXPECT_FALSE(listener.Listening());
}

}  // namespace
}  // namespace zelvix::platform
