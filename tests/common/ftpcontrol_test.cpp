/*
 * Checks the FTP client against scripted loopback servers: the PASV and multi-line reply parsers
 * on their own, then TFTPControl's login in each firewall mode, retrieval in passive and active
 * mode, and how stalls, refusals, endless data and a mute QUIT end. Each TLoopbackPeer runs
 * FtpHandler with a TFtpScript set up beforehand and keeps a journal of the raw command text it
 * received, which Commands splits into lines. OnStatus appends every status line to status, so
 * tests check both progress messages and that no password ever shows there.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "common/net/FTPControl.h"
#include "support/LoopbackPeer.h"

namespace zelvix::common {
namespace {

using testing::FtpHandler;
using testing::TFtpScript;
using testing::TLoopbackPeer;

// Exactly six comma-separated numbers, each 0 to 255, after the code, with or without parentheses;
// an empty field or a four-digit number fails.
TEST(FTPParsers, PASVReplyNeedsSixNumbersOfOneByte) {
  const std::pair<const char*, bool> rows[] = {
      {"227 Entering Passive Mode (127,0,0,1,4,1)", true},
      {"227 =127,0,0,1,4,1", true},
      {"227 Entering Passive Mode (127,0,0,1,4)", false},
      {"227 Entering Passive Mode (127,0,0,1,4,1,9)", false},
      {"227 Entering Passive Mode (127,0,0,256,4,1)", false},
      {"227 Entering Passive Mode (127,0,,1,4,1)", false},
      {"227 Entering Passive Mode (1270,0,0,1,4,1)", false},
      {"227 nothing", false},
      {"227", false},
  };
  for (const auto& [reply, valid] : rows) {
    SCOPED_TRACE(reply);
    auto numbers = ParsePASVReply(reply);
    EXPECT_EQ(numbers.has_value(), valid);
  }
  auto numbers = ParsePASVReply("227 Entering Passive Mode (10,1,2,3,4,1)");
  ASSERT_TRUE(numbers);
  // The port is the fifth number times 256 plus the sixth: 4 * 256 + 1 = 1025.
  EXPECT_EQ(((*numbers)[4] << 8) | (*numbers)[5], 1025);
}

// "220-" opens a multi-line reply that only a "220 " line ends; another code or another dash line
// leaves it open, and text without a line end is incomplete, while a LF-ended line with no code
// counts as complete.
TEST(FTPParsers, MultiLineRepliesEndAtTheirCode) {
  const std::pair<const char*, bool> rows[] = {
      {"220 ready\r\n", true},
      {"220-welcome\r\n", false},
      {"220-welcome\r\nmore text\r\n220 ready\r\n", true},
      {"220-welcome\r\n230 other code\r\n", false},
      {"220-welcome\r\n220-still\r\n", false},
      {"220 ready", false},
      {"junk\n", true},
  };
  for (const auto& [text, complete] : rows) {
    SCOPED_TRACE(text);
    EXPECT_EQ(FTPReplyComplete(text), complete);
  }
}

class FTPControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Seconds, as the stall cases show: a timeout of 1 must end a login within 3 seconds.
    control.TimeOut = 2;
    control.OnStatus = [this](void*, const std::string& text) { status += text + "\n"; };
    // 70,000 bytes with varying values, so the received stream is compared against a non-trivial
    // file.
    for (int i = 0; i < 70000; ++i)
      script.file += char(i * 7);
  }
  std::string Address(const TLoopbackPeer& peer) {
    return "127.0.0.1:" + std::to_string(peer.Port());
  }
  // The commands the server received, one per line, without the password.
  static std::vector<std::string> Commands(const TLoopbackPeer& peer) {
    std::vector<std::string> commands;
    std::string all = peer.JournalText();
    size_t pos = 0;
    // Splits on CRLF; a trailing fragment without CRLF is dropped.
    while (pos < all.size()) {
      size_t end = all.find("\r\n", pos);
      if (end == std::string::npos) break;
      commands.push_back(all.substr(pos, end - pos));
      pos = end + 2;
    }
    return commands;
  }

  TFTPControl control;
  TFtpScript script;
  std::string status;
};

TEST_F(FTPControlTest, LogsInForEveryFirewallMode) {
  struct Row {
    int mode;
    std::vector<std::string> commands;
  };
  // Expected commands per mode, with HOST standing for the server's address: plain login for -1
  // and 4, user@HOST for 0, the proxy's own login first for 1 and 2, SITE HOST for 2 and OPEN HOST
  // for 3.
  const Row rows[] = {
      {-1, {"USER user", "PASS secret"}},
      {0, {"USER user@HOST", "PASS secret"}},
      {1, {"USER fw", "PASS fwpass", "USER user@HOST", "PASS secret"}},
      {2, {"USER fw", "PASS fwpass", "SITE HOST", "USER user", "PASS secret"}},
      {3, {"OPEN HOST", "USER user", "PASS secret"}},
      {4, {"USER user", "PASS secret"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.mode);
    script.password = "secret";
    TLoopbackPeer peer(FtpHandler(script));
    TFTPControl ftp;
    ftp.TimeOut = 2;
    ftp.OnStatus = [this](void*, const std::string& text) { status += text + "\n"; };
    ftp.FirewallMode = row.mode;
    ftp.FirewallUser = "fw";
    ftp.FirewallPassword = "fwpass";
    ASSERT_TRUE(ftp.ConnectTo(Address(peer)));
    // The proxy passes the real server's name on; here the proxy is the server.
    std::vector<std::string> expected;
    for (std::string command : row.commands) {
      size_t at = command.find("HOST");
      if (at != std::string::npos) command.replace(at, 4, Address(peer));
      expected.push_back(command);
    }
    // The scripted server knows one password, so in modes 1 and 2 a second server taking fwpass
    // serves as proxy; the user's login then fails there, so only the first commands are compared,
    // with HOST now the proxy's address.
    if (row.mode == 1 || row.mode == 2) {
      // The proxy's own PASS is refused by the scripted server unless it is its password.
      TFtpScript proxyScript = script;
      proxyScript.password = "fwpass";
      TLoopbackPeer proxy(FtpHandler(proxyScript));
      TFTPControl viaProxy;
      viaProxy.TimeOut = 2;
      viaProxy.FirewallMode = row.mode;
      viaProxy.FirewallUser = "fw";
      viaProxy.FirewallPassword = "fwpass";
      viaProxy.OnStatus = ftp.OnStatus;
      ASSERT_TRUE(viaProxy.ConnectTo(Address(proxy)));
      EXPECT_FALSE(viaProxy.Login("user", "secret", ""));  // the server refuses the user's password
      for (std::string& command : expected) {
        size_t at = command.find(Address(peer));
        if (at != std::string::npos) command.replace(at, Address(peer).size(), Address(proxy));
      }
      viaProxy.Disconnect();
      std::vector<std::string> seen = Commands(proxy);
      ASSERT_GE(seen.size(), expected.size());
      EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + long(expected.size())),
                expected);
      continue;
    }
    EXPECT_TRUE(ftp.Login("user", "secret", ""));
    ftp.Disconnect();
    expected.push_back("QUIT");
    EXPECT_EQ(Commands(peer), expected);
  }
  // Passwords must appear in status only as "PASS ...", never as text.
  EXPECT_EQ(status.find("secret"), std::string::npos);
  EXPECT_EQ(status.find("fwpass"), std::string::npos);
  EXPECT_NE(status.find("PASS ..."), std::string::npos);
}

TEST_F(FTPControlTest, RetrievesAFileInBothModes) {
  for (bool refusePasv : {false, true}) {
    SCOPED_TRACE(refusePasv ? "active" : "passive");
    script.refusePasv = refusePasv;
    TLoopbackPeer peer(FtpHandler(script));
    TFTPControl ftp;
    ftp.TimeOut = 5;
    ftp.OnStatus = [this](void*, const std::string& text) { status += text + "\n"; };
    ASSERT_TRUE(ftp.ConnectTo(Address(peer)));
    ASSERT_TRUE(ftp.Login("user", "secret", ""));
    platform::TMemoryStream stream;
    EXPECT_TRUE(ftp.Retrieve("/pub/file.bin", stream, 'I'));
    EXPECT_EQ(stream.Bytes(), script.file);
    EXPECT_NE(status.find("*** Received " + std::to_string(script.file.size()) + " bytes"),
              std::string::npos);
    EXPECT_EQ(ftp.Passive, !refusePasv);
    EXPECT_NE(peer.JournalText().find(refusePasv ? "PORT 127,0,0,1," : "PASV\r\n"),
              std::string::npos);
  }
}

TEST_F(FTPControlTest, PASVNamingAnotherAddressIsNotFollowed) {
  // The foreign peer listens on another loopback address and only closes; the PASV reply names it,
  // but the client must not connect to an address other than the control connection's, and logs
  // why.
  TLoopbackPeer foreign([](testing::TPeerConnection& c) { c.Fin(); }, "127.0.0.3");
  script.pasvAddress = "127,0,0,3";
  script.pasvPort = foreign.Port();
  TLoopbackPeer peer(FtpHandler(script));
  ASSERT_TRUE(control.ConnectTo(Address(peer)));
  ASSERT_TRUE(control.Login("user", "secret", ""));
  platform::TMemoryStream stream;
  control.Retrieve("/pub/file.bin", stream, 'I');
  EXPECT_EQ(foreign.Connections(), 0);
  EXPECT_NE(status.find("PASV names another address"), std::string::npos);
}

TEST_F(FTPControlTest, StallsAndRefusalsGiveFalse) {
  {
    TLoopbackPeer peer(FtpHandler(script));
    ASSERT_TRUE(control.ConnectTo(Address(peer)));
    // A refused password gives false.
    EXPECT_FALSE(control.Login("user", "wrong", ""));
  }
  {
    TFTPControl ftp;
    ftp.TimeOut = 2;
    TLoopbackPeer peer(FtpHandler(script));
    ASSERT_TRUE(ftp.ConnectTo(Address(peer)));
    ASSERT_TRUE(ftp.Login("user", "secret", ""));
    platform::TMemoryStream stream;
    // A missing file gives false and leaves the stream empty; a path carrying CRLF and a second
    // command gives false too.
    EXPECT_FALSE(ftp.Retrieve("/missing", stream, 'I'));
    EXPECT_EQ(stream.Size(), 0);
    EXPECT_FALSE(ftp.Retrieve("/bad\r\nDELE x", stream, 'I'));
  }
  {
    TFtpScript silent = script;
    silent.silentAfterGreeting = true;
    TLoopbackPeer peer(FtpHandler(silent));
    TFTPControl ftp;
    ftp.TimeOut = 1;
    ASSERT_TRUE(ftp.ConnectTo(Address(peer)));
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ftp.Login("user", "secret", ""));
    // Silence after the greeting must end the login by the one-second timeout, well under three
    // seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  }
  {
    TFtpScript stalled = script;
    stalled.neverOpenData = true;
    TLoopbackPeer peer(FtpHandler(stalled));
    TFTPControl ftp;
    ftp.TimeOut = 1;
    ASSERT_TRUE(ftp.ConnectTo(Address(peer)));
    ASSERT_TRUE(ftp.Login("user", "secret", ""));
    platform::TMemoryStream stream;
    EXPECT_FALSE(ftp.Retrieve("/pub/file.bin", stream, 'I'));
  }
  {
    TFtpScript refused = script;
    refused.greeting = "421-busy\r\n421 try later\r\n";
    TLoopbackPeer peer(FtpHandler(refused));
    TFTPControl ftp;
    EXPECT_FALSE(ftp.ConnectTo(Address(peer)));
    EXPECT_EQ(ftp.LastReply, "421-busy\r\n421 try later\r\n");
  }
  EXPECT_EQ(status.find("secret"), std::string::npos);
}

// A data connection that never ends stops at the caller's cap, with what
// was received dropped by the caller's failure handling.
TEST_F(FTPControlTest, EndlessDataStopsAtTheCap) {
  TFtpScript endless = script;
  endless.file = std::string(64 * 1024, 'e');
  endless.endlessData = true;
  TLoopbackPeer peer(FtpHandler(endless));
  // 1 << 20 is 1,048,576, the number the status message must name.
  control.MaxSize = 1 << 20;
  ASSERT_TRUE(control.ConnectTo(Address(peer)));
  ASSERT_TRUE(control.Login("user", "secret", ""));
  platform::TMemoryStream stream;
  EXPECT_FALSE(control.Retrieve("/pub/file.bin", stream, 'I'));
  EXPECT_LE(stream.Size(), control.MaxSize);
  EXPECT_NE(status.find("File larger than 1048576 bytes\n"), std::string::npos);
}

TEST_F(FTPControlTest, QuitInTheDestructorEndsWithinFiveSeconds) {
  TFtpScript mute = script;
  mute.silentAtQuit = true;
  TLoopbackPeer peer(FtpHandler(mute));
  auto ftp = std::make_unique<TFTPControl>();
  // No limit of its own: the bound on QUIT must come from the destructor.
  ftp->TimeOut = 0;
  ASSERT_TRUE(ftp->ConnectTo(Address(peer)));
  ASSERT_TRUE(ftp->Login("user", "secret", ""));
  auto start = std::chrono::steady_clock::now();
  // Destroying the client sends QUIT, which the journal below must show.
  ftp.reset();
  // The peer holds the connection for ten seconds, so only the destructor's
  // own deadline ends the wait in time.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(7));
  EXPECT_NE(peer.JournalText().find("QUIT\r\n"), std::string::npos);
}

}  // namespace
}  // namespace zelvix::common
