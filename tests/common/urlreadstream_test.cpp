#include <gtest/gtest.h>

#include <chrono>

#include "common/net/InternetConnection.h"
#include "common/net/URLReadStream.h"
#include "support/Elapsed.h"
#include "support/HttpBodies.h"
#include "support/LoopbackPeer.h"
#include "support/TempDir.h"

namespace zelvix::common {
namespace {

using testing::TLoopbackPeer;

std::string ReadAll(TURLReadStream& stream) {
  return stream.ReadRest();
}

TEST(URLReadStream, FetchesHttpFtpAndFiles) {
  TInternetConnection direct;
  TLoopbackPeer http(testing::AnswerWith("HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nGIF8"));
  TURLReadStream fromHttp("HTTP://127.0.0.1:" + std::to_string(http.Port()) + "/logo.gif", direct);
  EXPECT_EQ(ReadAll(fromHttp), "GIF8");
  EXPECT_NE(http.JournalText().find("GET /logo.gif HTTP/1.0"), std::string::npos);

  testing::TFtpScript script;
  script.file = "ftp picture bytes";
  script.path = "/pics/a.gif";
  TLoopbackPeer ftp(testing::FtpHandler(script));
  TURLReadStream fromFtp(
      "ftp://user:secret@127.0.0.1:" + std::to_string(ftp.Port()) + "/pics/a.gif", direct);
  EXPECT_EQ(ReadAll(fromFtp), "ftp picture bytes");

  testing::TFtpScript anonymous = script;
  anonymous.password = kAnonymousPassword;
  TLoopbackPeer anonymousFtp(testing::FtpHandler(anonymous));
  TURLReadStream fromAnonymous(
      "ftp://127.0.0.1:" + std::to_string(anonymousFtp.Port()) + "/pics/a.gif", direct);
  EXPECT_EQ(ReadAll(fromAnonymous), "ftp picture bytes");
  EXPECT_NE(anonymousFtp.JournalText().find("USER anonymous\r\n"), std::string::npos);

  testing::TempDir dir;
  std::string path = dir.Write("local.gif", "local bytes");
  TURLReadStream fromFile(path, direct);
  EXPECT_EQ(ReadAll(fromFile), "local bytes");
}

// Through a proxy of the Internet Settings the request line names the URL
// as it was written: no default port is added to it.
TEST(URLReadStream, ProxyRequestLineNamesTheUrl) {
  TLoopbackPeer proxy(testing::AnswerWith("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"));
  TInternetConnection settings;
  settings.ApplyProxyServerLine("127.0.0.1:" + std::to_string(proxy.Port()));
  for (const std::string url : {"http://logos.test/a.gif", "http://logos.test:8080/a.gif"}) {
    SCOPED_TRACE(url);
    TURLReadStream stream(url, settings);
    EXPECT_EQ(ReadAll(stream), "ok");
    const std::string request = proxy.Journal().back();
    EXPECT_EQ(request.substr(0, request.find("\r\n")), "GET " + url + " HTTP/1.0");
  }
}

TEST(URLReadStream, FailuresReadAsEmpty) {
  TInternetConnection direct;
  TLoopbackPeer notFound(testing::AnswerWith("HTTP/1.0 404 Not Found\r\n\r\nerror page"));
  TLoopbackPeer truncated(
      testing::AnswerWith("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\npart"));
  testing::TFtpScript script;
  script.file = "bytes";
  TLoopbackPeer ftp(testing::FtpHandler(script));
  const std::string urls[] = {
      "http://127.0.0.1:" + std::to_string(notFound.Port()) + "/x",
      "http://127.0.0.1:" + std::to_string(truncated.Port()) + "/x",
      "ftp://user:wrong@127.0.0.1:" + std::to_string(ftp.Port()) + "/pub/file.bin",
      "ftps://127.0.0.1/file",
      "/no/such/file",
  };
  for (const std::string& url : urls) {
    SCOPED_TRACE(url);
    TURLReadStream stream(url, direct);
    EXPECT_EQ(ReadAll(stream), "");
    EXPECT_EQ(stream.Seek(0, platform::SeekOrigin::End), 0);
  }
}

TEST(URLReadStream, HostileResponsesGiveTheBodyOrNothing) {
  TInternetConnection direct;
  for (const auto& row : testing::HostileResponses()) {
    SCOPED_TRACE(row.name);
    TLoopbackPeer peer(testing::AnswerWith(row.answer));
    TURLReadStream stream(peer.Url("/x"), direct);
    EXPECT_EQ(ReadAll(stream), row.succeeds ? row.body : "");
  }
}

// Every transfer is bounded: a dripping body ends a few time-outs after it
// began, and endless FTP data stops at the size cap.
TEST(URLReadStream, TransfersEndWithinTheirBounds) {
  TInternetConnection direct;
  const std::string body(400, 'b');
  TLoopbackPeer dripping([&](testing::TPeerConnection& c) {
    c.ReadRequest();
    c.Send("HTTP/1.0 200 OK\r\nContent-Length: 400\r\n\r\n");
    c.SendChunks(body, 1, 1000);
  });
  testing::TFtpScript ftpDrip;
  ftpDrip.file = body;
  ftpDrip.dataDripMs = 1000;
  TLoopbackPeer ftpDripping(testing::FtpHandler(ftpDrip));
  testing::TFtpScript endless;
  endless.file = std::string(256 * 1024, 'e');
  endless.endlessData = true;
  TLoopbackPeer ftpEndless(testing::FtpHandler(endless));
  const auto ftpUrl = [](const TLoopbackPeer& peer) {
    return "ftp://user:secret@127.0.0.1:" + std::to_string(peer.Port()) + "/pub/file.bin";
  };
  const struct {
    const char* name;
    std::string url;
    int64_t boundMs;
  } rows[] = {
      {"dripping http body", dripping.Url("/x"), 3 * 2000},
      {"dripping ftp data", ftpUrl(ftpDripping), 3 * 2000},
      {"endless ftp data", ftpUrl(ftpEndless), 30000},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto start = std::chrono::steady_clock::now();
    TURLReadStream stream(row.url, direct, 2);
    EXPECT_LT(testing::ElapsedMs(start), row.boundMs);
    EXPECT_EQ(stream.Seek(0, platform::SeekOrigin::End), 0);
  }
}

}  // namespace
}  // namespace zelvix::common
