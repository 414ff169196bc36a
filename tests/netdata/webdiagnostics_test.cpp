// The diagnostic lines of the HTTP client and its socket, in a program of
// their own: the process's log is switched on by the program's arguments
// before its first use.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/log/Debug.h"
#include "netdata/http/SimpleWeb.h"
#include "platform/fs/Files.h"
#include "platform/process/Process.h"
#include "support/HttpBodies.h"
#include "support/LoopbackPeer.h"
#include "support/TempDir.h"

namespace zelvix::netdata {
namespace {

// The process's log on, as in a program started with /DEBUG, beside the
// program folder of a test of its own; every line it writes is kept.
class WebDiagnostics : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetProgramArgumentsForTesting({"webdiagnostics", "/DEBUG"});
    ASSERT_TRUE(common::Debug().Enabled());
    common::Debug().CurrentTarget()->SetOnLog(
        [this](const std::string& text, bool) { lines_.push_back(text); });
  }
  void TearDown() override {
    common::Debug().CurrentTarget()->SetOnLog({});
    platform::SetProgramArgumentsForTesting({});
  }

  testing::TempDir home_;
  testing::ScopedEnv root_{"ZELVIX_HOME", home_.path()};
  std::vector<std::string> lines_;
};

TEST_F(WebDiagnostics, TheLogFollowsRequestAndFraming) {
  const auto has = [&](const std::string& line) {
    return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
  };

  const std::string body = "packed listing text";
  testing::TLoopbackPeer peer([&](testing::TPeerConnection& c) {
    const std::string request = c.ReadRequest();
    if (request.find("/gzip ") != std::string::npos)
      c.Send("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n" +
             testing::Chunked(testing::Deflate(body, 31), 1000));
    else
      c.Send(testing::HttpResponse(200, body));
    c.Fin();
  });
  {
    TSimpleWeb web(true);
    ASSERT_TRUE(web.Get("http://me:a;b@127.0.0.1:" + std::to_string(peer.Port()) + "/plain", 5));
  }
  EXPECT_TRUE(has("Request URL: http://me:***@127.0.0.1:" + std::to_string(peer.Port()) +
                  "/plain, Timeout: 5"));
  EXPECT_TRUE(has("Expected Bytes: " + std::to_string(body.size())));
  EXPECT_TRUE(has("Setting end of transfer"));
  // Each send of the socket, in the communication log beside the program.
  const std::string comm = platform::ReadWholeFile(home_.path() + "COMM.LOG").value_or("");
  EXPECT_NE(comm.find("Write of "), std::string::npos) << comm;

  lines_.clear();
  {
    TSimpleWeb web(true);
    ASSERT_TRUE(web.Get(peer.Url("/gzip"), 5));
  }
  EXPECT_TRUE(has("Creating gzip decompression stream"));
  const std::string chunkSize = [&] {
    char text[16];
    snprintf(text, sizeof text, "%zx", testing::Deflate(body, 31).size());
    return std::string(text);
  }();
  EXPECT_TRUE(has("Chunk length " + std::to_string(std::stoul(chunkSize, nullptr, 16)) + " <" +
                  chunkSize + ">"));
  EXPECT_TRUE(has("Chunk length 0 <0>"));
  EXPECT_TRUE(has("Success for " + std::to_string(body.size()) + " decompressed bytes"));
}

// A server's framing text that the log repeats (a chunk's extension, the
// chunk size that failed) holds control bytes: each line stays one line, the
// bytes written out, so that no server can write a log line of its own.
TEST_F(WebDiagnostics, AServersFramingStaysOnItsLine) {
  const std::string packed = testing::Deflate("packed listing text", 31);
  char size[16];
  snprintf(size, sizeof size, "%zx", packed.size());
  testing::TLoopbackPeer peer([&](testing::TPeerConnection& c) {
    c.ReadRequest();
    c.Send("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n" +
           std::string(size) + ";x=\x1b[1A\rFAKE: forged\r\n" + packed +
           "\r\nzz\x1b[2J\rFAKE: forged\r\n");
    c.Fin();
  });
  {
    TSimpleWeb web(true);
    web.Get(peer.Url("/gzip"), 5);
  }
  int forged = 0;
  for (const std::string& line : lines_) {
    SCOPED_TRACE(line);
    EXPECT_TRUE(std::none_of(line.begin(), line.end(),
                             [](char c) { return (unsigned char)c < 0x20 || c == 0x7F; }));
    if (line.find("FAKE") != std::string::npos) ++forged;
  }
  EXPECT_EQ(forged, 2) << "the chunk's extension and the size that failed";
}

}  // namespace
}  // namespace zelvix::netdata
