/*
 * Tests TSocketControl, THTTPControl and TFTPControl against scripted loopback peers. It covers
 * reading replies split into pieces or too long, time-outs, a peer's close, unknown hosts, HTTP
 * status parsing, body framing, both proxy modes, escaping in the request target, and peers that
 * drip bytes. The fixture makes the test names resolve to loopback and collects the status texts
 * that the control reports; TearDown clears that resolver.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "common/net/FTPControl.h"
#include "common/net/SocketControl.h"
#include "platform/net/NetErrors.h"
#include "platform/net/Resolver.h"
#include "support/Elapsed.h"
#include "support/HttpBodies.h"
#include "support/LoopbackPeer.h"

namespace zelvix::common {
namespace {

using testing::TLoopbackPeer;
using testing::TPeerConnection;

class SocketControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Makes peer.test resolve to loopback. unknown.test still fails to resolve, as the close test
    // relies on.
    testing::ResolvePeerTestToLoopback();
    control.OnStatus = [this](void*, const std::string& text) { status.push_back(text); };
  }
  void TearDown() override { platform::SetResolver(nullptr); }

  TSocketControl control;
  std::vector<std::string> status;
};

TEST_F(SocketControlTest, ReadsRepliesWhateverTheirSplit) {
  TLoopbackPeer peer([](TPeerConnection& c) {
    c.Send("220 ready\r\n");
    // Sixteen bytes in 4-byte chunks with 300 ms pauses come to about 900 ms, which is under the
    // 1-second time-out.
    c.SendChunks("230 split reply\n", 4, 300);
    c.Send("331 " + std::string(9000, 'x') + "\r\n");
    c.WaitClosed(5000);
  });
  ASSERT_TRUE(control.ConnectTo("peer.test:" + std::to_string(peer.Port())));
  EXPECT_EQ(control.ReadReply(5), "220 ready\r\n");
  EXPECT_TRUE(control.ReplyOK());
  // The status text is the reply without its line ending.
  EXPECT_EQ(status.back(), "220 ready");
  // The pause between the pieces is longer than nothing but shorter than the
  // time-out: the line arrives whole.
  EXPECT_EQ(control.ReadReply(1), "230 split reply\n");
  // The 331 line of over 9000 bytes yields an empty reply and a failed ReplyOK, and the connection
  // is dropped.
  EXPECT_EQ(control.ReadReply(5), "");
  EXPECT_FALSE(control.ReplyOK());
  EXPECT_FALSE(control.Connected());
}

TEST_F(SocketControlTest, SilentServerGivesAnEmptyReplyAtTheTimeOut) {
  TLoopbackPeer peer([](TPeerConnection& c) { c.WaitClosed(5000); });
  ASSERT_TRUE(control.ConnectTo("127.0.0.1:" + std::to_string(peer.Port())));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(control.ReadReply(1), "");
  auto elapsed = std::chrono::steady_clock::now() - start;
  // The time-out is one second; the lower bound allows 50 ms of timer slack, and the upper bound
  // adds scaled headroom.
  EXPECT_GE(elapsed, std::chrono::milliseconds(950));
  EXPECT_LT(elapsed, std::chrono::milliseconds(1000 + testing::ScaledMs(1000)));
}

TEST_F(SocketControlTest, BytesBeforeTheCloseStayReadableAndSendingAfterItRaises) {
  TLoopbackPeer peer([](TPeerConnection& c) {
    c.Send("221 bye\r\n");
    c.Fin();
  });
  ASSERT_TRUE(control.ConnectTo("127.0.0.1:" + std::to_string(peer.Port())));
  EXPECT_EQ(control.ReadReply(5), "221 bye\r\n");
  // This read meets the peer's FIN and marks the control disconnected, so the send that follows
  // throws ESocketError.
  control.ReadReply(5);
  EXPECT_FALSE(control.Connected());
  EXPECT_THROW(control.SendString("QUIT\r\n"), ESocketError);
  EXPECT_FALSE(control.ConnectTo("unknown.test:21"));
  // A failed name lookup makes ConnectTo return false and leaves the resolver's code in ErrorCode.
  EXPECT_EQ(control.ErrorCode, platform::kWSAHOST_NOT_FOUND);
}

TEST(HTTPControl, ReplyOKReadsTheStatusLine) {
  // Only 1xx and 2xx status lines count as OK. A truncated line, an FTP-style reply and an empty
  // reply all fail.
  const std::pair<const char*, bool> rows[] = {
      {"HTTP/1.0 200 OK\r\n", true},
      {"HTTP/1.1 101 Switching\r\n", true},
      {"HTTP/1.0 404 Not Found\r\n", false},
      {"HTTP/1.0 ", false},
      {"220 ready\r\n", false},
      {"", false},
  };
  THTTPControl control;
  for (const auto& [line, ok] : rows) {
    control.LastReply = line;
    EXPECT_EQ(control.ReplyOK(), ok) << line;
  }
}

struct GetRow {
  const char* name;
  std::string answer;
  bool succeeds;
  std::string body;
};

TEST(HTTPControl, GetsABody) {
  // Without a Content-Length the body runs to the close. A body shorter than its length fails but
  // keeps the bytes it got. A 404 fails and writes nothing to the stream.
  const GetRow rows[] = {
      {"body until close", "HTTP/1.0 200 OK\r\nServer: t\r\n\r\npicture bytes", true,
       "picture bytes"},
      {"body by length", "HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nabcd", true, "abcd"},
      {"short body", "HTTP/1.0 200 OK\r\nContent-Length: 40\r\n\r\nabcd", false, "abcd"},
      {"not found", "HTTP/1.0 404 Not Found\r\n\r\nerror page", false, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TLoopbackPeer peer(testing::AnswerWith(row.answer));
    THTTPControl control;
    control.Host = "127.0.0.1:" + std::to_string(peer.Port());
    platform::TMemoryStream stream;
    std::string headers;
    EXPECT_EQ(control.Get("/logo.gif", "", headers, stream), row.succeeds);
    EXPECT_EQ(stream.Bytes(), row.body);
    // The request is HTTP/1.0 with only a Host header, so the empty second argument adds nothing.
    EXPECT_EQ(peer.JournalText(), "GET /logo.gif HTTP/1.0\r\nHost: 127.0.0.1:" +
                                      std::to_string(peer.Port()) + "\r\n\r\n");
  }
}

TEST(HTTPControl, UsesTheProxyInBothModes) {
  TLoopbackPeer origin(testing::AnswerWith("HTTP/1.0 200 OK\r\n\r\nvia proxy"));
  TLoopbackPeer proxy(testing::ProxyHandler());
  std::string authority = "origin.test:" + std::to_string(origin.Port());
  // Absolute URI first, then a CONNECT tunnel.
  for (const auto& [mode, path] : {std::pair{1, "/p"}, std::pair{0, "/q"}}) {
    SCOPED_TRACE(path);
    THTTPControl control;
    control.Host = authority;
    control.Proxy = "127.0.0.1:" + std::to_string(proxy.Port());
    control.ProxyMode = mode;
    platform::TMemoryStream stream;
    std::string headers;
    EXPECT_TRUE(control.Get(path, "", headers, stream));
    EXPECT_EQ(stream.Bytes(), "via proxy");
  }
  std::vector<std::string> journal = proxy.Journal();
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_EQ(journal[0].substr(0, journal[0].find("\r\n")),
            "GET http://" + authority + "/p HTTP/1.0");
  EXPECT_EQ(journal[1].substr(0, journal[1].find("\r\n")), "CONNECT " + authority + " HTTP/1.0");
  EXPECT_NE(origin.Journal()[1].find("GET /q HTTP/1.0\r\n"), std::string::npos);
  THTTPControl bad;
  bad.Host = "127.0.0.1:1";
  platform::TMemoryStream stream;
  std::string headers;
  // A path carrying CR LF makes Get fail.
  EXPECT_FALSE(bad.Get("/a\r\nX: y", "", headers, stream));
}

TEST(HTTPControl, FramesHostileResponsesLikeTheHttpClient) {
  // Whatever the hostile answer, the stream never grows past kDefaultMaxBody.
  for (const auto& row : testing::HostileResponses()) {
    SCOPED_TRACE(row.name);
    TLoopbackPeer peer(testing::AnswerWith(row.answer));
    THTTPControl control;
    control.TimeOut = 5;
    control.Host = "127.0.0.1:" + std::to_string(peer.Port());
    platform::TMemoryStream stream;
    std::string headers;
    EXPECT_EQ(control.Get("/x", "", headers, stream), row.succeeds);
    if (row.succeeds) {
      EXPECT_EQ(stream.Bytes(), row.body);
    }
    EXPECT_LE(stream.Size(), kDefaultMaxBody);
  }
}

TEST(HTTPControl, RequestTargetCarriesNoBlank) {
  TLoopbackPeer peer(testing::AnswerWith("HTTP/1.0 200 OK\r\n\r\n"));
  THTTPControl control;
  control.Host = "127.0.0.1:" + std::to_string(peer.Port());
  platform::TMemoryStream stream;
  std::string headers;
  // The blank, the quote and the byte 0xE9 are percent-encoded, so the request line keeps exactly
  // two blanks.
  EXPECT_TRUE(control.Get("/o k\"\xE9", "", headers, stream));
  EXPECT_EQ(peer.JournalText().substr(0, peer.JournalText().find("\r\n")),
            "GET /o%20k%22%E9 HTTP/1.0");
}

// A peer that sends one byte a second: every call still ends within a few
// of its time-outs, whether the bytes drip into a line that never ends or
// into a body that would take far longer, and nothing is taken as whole.
TEST(DrippingPeer, CallsEndWithinAFewTimeOuts) {
  const std::string head = "HTTP/1.0 200 OK\r\nServer: " + std::string(400, 's') + "\r\n\r\n";
  const std::string greeting = "220 " + std::string(400, 'g') + "\r\n";
  const std::string bodyHead = "HTTP/1.0 200 OK\r\nContent-Length: 400\r\n\r\n";
  const std::string body(400, 'b');
  // After reading the request, the peer sends atOnce whole and then drips the rest one byte every
  // 1000 ms.
  const auto drip = [](std::string atOnce, std::string dripped) -> TLoopbackPeer::THandler {
    return [atOnce, dripped](TPeerConnection& c) {
      c.ReadRequest();
      c.Send(atOnce);
      c.SendChunks(dripped, 1, 1000);
    };
  };
  testing::TFtpScript ftpDrip;
  ftpDrip.file = body;
  ftpDrip.dataDripMs = 1000;
  struct Row {
    const char* name;
    TLoopbackPeer::THandler peer;
    int32_t timeOut;
    std::function<bool(int port, int32_t timeOut)> call;
  } rows[] = {
      {"HTTP/1.0 response head", [head](TPeerConnection& c) { c.SendChunks(head, 1, 1000); }, 5,
       [](int port, int32_t timeOut) {
         THTTPControl control;
         control.TimeOut = timeOut;
         control.Host = "127.0.0.1:" + std::to_string(port);
         platform::TMemoryStream stream;
         std::string headers;
         return control.Get("/x", "", headers, stream);
       }},
      {"FTP greeting", [greeting](TPeerConnection& c) { c.SendChunks(greeting, 1, 1000); }, 5,
       [](int port, int32_t timeOut) {
         TFTPControl control;
         control.TimeOut = timeOut;
         return control.ConnectTo("127.0.0.1:" + std::to_string(port));
       }},
      {"HTTP/1.0 body", drip(bodyHead, body), 2,
       [](int port, int32_t timeOut) {
         THTTPControl control;
         control.TimeOut = timeOut;
         control.Host = "127.0.0.1:" + std::to_string(port);
         platform::TMemoryStream stream;
         std::string headers;
         return control.Get("/x", "", headers, stream);
       }},
      {"body until the close", drip("", body), 2,
       [](int port, int32_t timeOut) {
         TSocketControl control;
         control.TimeOut = timeOut;
         if (!control.ConnectTo("127.0.0.1:" + std::to_string(port))) return false;
         // On time-out ReceiveToStream throws ESocketError, which turns into false. Returning true
         // would mean a partial body was taken as whole.
         control.SendString("GET\r\n\r\n");
         platform::TMemoryStream stream;
         try {
           control.ReceiveToStream(stream);
         } catch (const ESocketError&) {
           return false;
         }
         return true;
       }},
      {"FTP data", testing::FtpHandler(ftpDrip), 2,
       [](int port, int32_t timeOut) {
         TFTPControl control;
         control.TimeOut = timeOut;
         platform::TMemoryStream stream;
         return control.ConnectTo("127.0.0.1:" + std::to_string(port)) &&
                control.Login("user", "secret", "") &&
                control.Retrieve("/pub/file.bin", stream, 'I');
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TLoopbackPeer peer(row.peer);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(row.call(peer.Port(), row.timeOut));
    // The limit is three time-outs, for example under 15 seconds when the time-out is 5 seconds,
    // so a timer that restarts on every byte would fail here.
    EXPECT_LT(testing::ElapsedMs(start), 3 * row.timeOut * 1000);
  }
}

}  // namespace
}  // namespace zelvix::common
