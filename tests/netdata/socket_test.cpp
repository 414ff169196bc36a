#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "netdata/socket/SimpleSock.h"
#include "platform/net/NetErrors.h"
#include "platform/net/NetWait.h"
#include "platform/net/Resolver.h"
#include "support/Elapsed.h"
#include "support/LoopbackListener.h"
#include "support/LoopbackPeer.h"
#include "support/SilentNetwork.h"

namespace zelvix::netdata {
namespace {

using testing::ElapsedMs;
using testing::ListenLoopback;
using testing::TLoopbackPeer;
using testing::TPeerConnection;

// A loopback port where nothing listens.
int ClosedPort() {
  int port = 0;
  close(ListenLoopback(1, port));
  return port;
}

using FullBacklog = testing::TFullBacklog;

class SocketTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ResolvePeerTestToLoopback(); }
  void TearDown() override {
    platform::SetResolver(nullptr);
    platform::SetPumpHook(nullptr);
  }
};

TEST_F(SocketTest, RefusedPortFailsAtOnce) {
  TSimpleSock sock;
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(sock.ConnectAddr("127.0.0.1", ClosedPort(), 5));
  EXPECT_EQ(sock.LastError(), platform::kWSAECONNREFUSED);
  EXPECT_LT(ElapsedMs(start), testing::ScaledMs(1000));
  EXPECT_FALSE(sock.IsOpen());
}

TEST_F(SocketTest, ConnectWithoutAnswerFailsAtItsTimeOut) {
  FullBacklog backlog;
  TSimpleSock sock;
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(sock.ConnectAddr("127.0.0.1", backlog.Port(), 1));
  EXPECT_EQ(sock.LastError(), platform::kWSAETIMEDOUT);
  EXPECT_GE(ElapsedMs(start), 950);
  EXPECT_LT(ElapsedMs(start), 1000 + testing::ScaledMs(1000));
}

TEST_F(SocketTest, EndingStopsAWaitWithin100Ms) {
  FullBacklog backlog;
  std::atomic<bool> ending{false};
  std::atomic<int64_t> endedAt{0};
  std::atomic<int> calls{0};
  platform::SetPumpHook([&] {
    ++calls;
    return !ending.load();
  });
  std::thread ender([&] {
    while (calls < 5)
      std::this_thread::yield();
    endedAt = platform::MonotonicMs();
    ending = true;
  });
  TSimpleSock sock;
  EXPECT_FALSE(sock.ConnectAddr("127.0.0.1", backlog.Port(), 30));
  int64_t returnedAt = platform::MonotonicMs();
  ender.join();
  EXPECT_LT(returnedAt - endedAt, 100);
  EXPECT_EQ(sock.LastError(), platform::kWSAEINTR);
}

// Name servers that never answer: the lookup ends at the caller's connect
// time-out, when the program ends, or at the calling thread's own stop,
// never after the lookup's own 15 s.
TEST_F(SocketTest, ALookupThatNeverAnswersEndsAtTheTimeOutOrAStop) {
  enum class End { TimeOut, ProgramEnding, ThreadStop };
  struct Row {
    const char* name;
    End end;
  };
  const Row rows[] = {{"a connect time-out of 1 s", End::TimeOut},
                      {"the program ending", End::ProgramEnding},
                      {"the thread's own stop", End::ThreadStop}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testing::THangingResolver resolver;
    std::atomic<bool> ending{false};
    std::atomic<bool> stop{false};
    platform::SetPumpHook([&] { return !ending.load(); });
    std::atomic<int64_t> stoppedAt{0};
    std::thread stopper;
    if (row.end != End::TimeOut) {
      stopper = std::thread([&] {
        ASSERT_TRUE(resolver.WaitLookups(1, 10000));
        stoppedAt = platform::MonotonicMs();
        (row.end == End::ProgramEnding ? ending : stop) = true;
      });
    }
    int32_t error = 0;
    int64_t returnedAt = 0;
    const auto start = std::chrono::steady_clock::now();
    std::thread caller([&] {
      platform::SetThreadStop(row.end == End::ThreadStop ? &stop : nullptr);
      TSimpleSock sock;
      EXPECT_FALSE(sock.ConnectHost("update.test", 80, row.end == End::TimeOut ? 1 : 30));
      returnedAt = platform::MonotonicMs();
      error = sock.LastError();
    });
    caller.join();
    if (stopper.joinable()) stopper.join();
    platform::SetPumpHook(nullptr);
    EXPECT_EQ(error, platform::kWSATRY_AGAIN);
    if (row.end == End::TimeOut) {
      EXPECT_GE(ElapsedMs(start), 950);
      EXPECT_LT(ElapsedMs(start), 5000) << "the lookup's own 15 s, not the caller's time-out";
    } else {
      EXPECT_LT(returnedAt - stoppedAt, testing::ScaledMs(250));
    }
  }
}

TEST_F(SocketTest, NamesGoThroughTheResolver) {
  TLoopbackPeer peer([](TPeerConnection& c) { c.Fin(); });
  TSimpleSock sock;
  std::vector<std::string> log;
  sock.OnDebug = [&](void*, const std::string& text) { log.push_back(text); };
  EXPECT_FALSE(sock.ConnectHost("unknown.test", peer.Port(), 5));
  EXPECT_EQ(sock.LastError(), platform::kWSAHOST_NOT_FOUND);
  EXPECT_FALSE(sock.IsOpen());
  log.clear();
  ASSERT_TRUE(sock.ConnectHost("peer.test", peer.Port(), 5));
  const std::vector<std::string> expected = {
      "Connect Host: peer.test", "Resolve Host: peer.test",
      "Resolved to: 127.0.0.1",  "Sock: DoClose",
      "Creating TCP Socket",     "Connecting to: 127.0.0.1:" + std::to_string(peer.Port())};
  ASSERT_GE(log.size(), expected.size() + 2);
  EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + long(expected.size())), expected);
  EXPECT_EQ(log.back(), "Sock: DoOpen");
}

TEST_F(SocketTest, PeerCloseFiresOnCloseOnceAndHandlersMayUseTheSocket) {
  TLoopbackPeer peer([](TPeerConnection& c) {
    c.Send("hello");
    c.Fin();
  });
  TSimpleSock sock;
  int closes = 0;
  sock.OnClose = [&](TSimpleSock& s) {
    ++closes;
    // Touching the socket from its own close handler must not deadlock.
    EXPECT_EQ(s.BytesAvailable(), -1);
    EXPECT_EQ(s.Send("x", 1), -1);
    s.Close();
  };
  ASSERT_TRUE(sock.ConnectAddr("127.0.0.1", peer.Port(), 5));
  std::string received;
  while (sock.IsOpen()) {
    if (!sock.WaitReadable(5000)) break;
    received += sock.ReceiveText();
    sock.Poll();
  }
  EXPECT_EQ(received, "hello");
  EXPECT_EQ(closes, 1);
  sock.Close();
  sock.DoClose();
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(sock.ReceiveText(), "");
}

TEST_F(SocketTest, SendAllStopsAtAResetAndReturnsWhatWasSent) {
  TLoopbackPeer peer([](TPeerConnection& c) {
    c.ReadUntil("xxxx");
    c.Rst();
  });
  TSimpleSock sock;
  ASSERT_TRUE(sock.ConnectAddr("127.0.0.1", peer.Port(), 5));
  std::string big(64 << 20, 'x');
  auto start = std::chrono::steady_clock::now();
  int64_t sent = sock.SendAll(big.data(), int64_t(big.size()), 10);
  EXPECT_LT(sent, int64_t(big.size()));
  EXPECT_LT(ElapsedMs(start), 5000);
  EXPECT_FALSE(sock.IsOpen());
}

TEST_F(SocketTest, ReceiveTextWithNothingPendingDoesNotBlock) {
  TLoopbackPeer peer([](TPeerConnection& c) { c.WaitClosed(5000); });
  TSimpleSock sock;
  ASSERT_TRUE(sock.ConnectAddr("127.0.0.1", peer.Port(), 5));
  EXPECT_EQ(sock.ReceiveText(), "");
  EXPECT_FALSE(sock.CanRead());
  EXPECT_TRUE(sock.CanWrite());
  EXPECT_TRUE(sock.WaitForWrites(5000));
}

TEST_F(SocketTest, NoDescriptorLeaks) {
  TLoopbackPeer peer([](TPeerConnection& c) {
    c.Send("x");
    c.Fin();
  });
  int before = testing::OpenDescriptorCount();
  for (int i = 0; i < 5; ++i) {
    TSimpleSock sock;
    ASSERT_TRUE(sock.ConnectAddr("127.0.0.1", peer.Port(), 5));
    EXPECT_FALSE(sock.ConnectAddr("127.0.0.1", ClosedPort(), 5));
    EXPECT_FALSE(sock.ConnectHost("unknown.test", 80, 5));
    ASSERT_TRUE(sock.ConnectHost("peer.test", peer.Port(), 5));
  }
  // The peer's thread takes the connections and closes its side of each on
  // its own time: a connection not taken yet would open a descriptor later.
  auto start = std::chrono::steady_clock::now();
  while (peer.Connections() < 10 && ElapsedMs(start) < 10000)
    std::this_thread::yield();
  EXPECT_EQ(peer.Connections(), 10);
  while (testing::OpenDescriptorCount() != before && ElapsedMs(start) < 10000)
    std::this_thread::yield();
  EXPECT_EQ(testing::OpenDescriptorCount(), before);
}

TEST_F(SocketTest, CommandConnectsAndSendsLines) {
  TLoopbackPeer peer([](TPeerConnection& c) {
    c.ReadUntil("\r\n");
    c.Send("echo:" + c.Received());
    c.Fin();
  });
  TSimpleCmd cmd;
  int connects = 0, disconnects = 0;
  cmd.OnConnect = [&](TSimpleCmd&) { ++connects; };
  cmd.OnDisconnect = [&](TSimpleCmd&) { ++disconnects; };
  ASSERT_TRUE(cmd.Connect("127.0.0.1", peer.Port()));
  EXPECT_EQ(cmd.SendLine("HELO"), 6);
  std::string received;
  while (cmd.Socket().IsOpen() && cmd.Socket().WaitReadable(5000))
    received += cmd.Socket().ReceiveText();
  EXPECT_EQ(received, "echo:HELO\r\n");
  EXPECT_EQ(connects, 1);
  EXPECT_EQ(disconnects, 1);
}

}  // namespace
}  // namespace zelvix::netdata
