#include <gtest/gtest.h>

#include "common/net/InternetConnection.h"
#include "common/net/SocketControl.h"
#include "common/net/URLReadStream.h"
#include "platform/net/Resolver.h"
#include "platform/registry/Registry.h"
#include "support/LoopbackPeer.h"
#include "support/TempDir.h"

namespace zelvix::common {
namespace {

struct SettingsRow {
  const char* name;
  int enable;               // -1: value absent
  const char* proxyServer;  // nullptr: value absent
  int32_t httpKind;
  const char* httpHost;
  int32_t httpPort;
  int32_t ftpKind;
  const char* ftpHost;
  int32_t ftpPort;
};

TEST(InternetConnection, ReadsTheInternetSettings) {
  const SettingsRow rows[] = {
      {"one proxy for all", 1, "host:8080", kProxyAbsoluteURI, "host", 8080, kProxyAllProtocols,
       "host", 8080},
      {"per protocol", 1, "http=a:3128;ftp=b", kProxyAbsoluteURI, "a", 3128, kProxyTunnel, "b", 21},
      {"only https", 1, "https=c:443", kProxyNone, "", 0, kProxyNone, "", 0},
      {"not enabled", 0, "host:8080", kProxyNone, "", 0, kProxyNone, "", 0},
      {"enable absent", -1, "host:8080", kProxyNone, "", 0, kProxyNone, "", 0},
      {"no server line", 1, nullptr, kProxyNone, "", 0, kProxyNone, "", 0},
      {"scheme prefix removed", 1, "http://gw:3128/", kProxyAbsoluteURI, "gw", 3128,
       kProxyAllProtocols, "gw", 3128},
      {"default ports", 1, "gw", kProxyAbsoluteURI, "gw", 80, kProxyAllProtocols, "gw", 21},
      {"port out of range is refused", 1, "http=gw:70000;ftp=f:2121", kProxyNone, "", 0,
       kProxyTunnel, "f", 2121},
      {"port that is no number gives the default", 1, "gw:abc", kProxyAbsoluteURI, "gw", 80,
       kProxyAllProtocols, "gw", 21},
      // Read as it always was, so that the request fails at that "host"
      // rather than going around the proxy.
      {"entry with credentials", 1, "alice:pw@gw:8080", kProxyAbsoluteURI, "alice", 80,
       kProxyAllProtocols, "alice", 21},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    testing::TempDir dir;
    testing::ScopedEnv registry("ZELVIX_REGISTRY", dir.path());
    {
      platform::TRegistry reg(platform::RegRoot::CurrentUser);
      ASSERT_TRUE(
          reg.OpenKey("\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", true));
      if (row.enable >= 0) reg.WriteInteger("ProxyEnable", row.enable);
      if (row.proxyServer) reg.WriteString("ProxyServer", row.proxyServer);
    }
    TInternetConnection connection;
    connection.ReadIESettings();
    EXPECT_EQ(connection.HTTPProxyKind(), row.httpKind);
    EXPECT_EQ(connection.GetHTTPProxyHost(), row.httpHost);
    EXPECT_EQ(connection.HTTPProxyPort(), row.httpPort);
    EXPECT_EQ(connection.FTPProxyKind(), row.ftpKind);
    EXPECT_EQ(connection.GetFTPProxyHost(), row.ftpHost);
    EXPECT_EQ(connection.FTPProxyPort(), row.ftpPort);
  }
}

// A proxy entry with credentials used to be refused, and requests then went
// around the proxy straight to the server.
TEST(InternetConnection, AProxyEntryWithCredentialsIsNeverBypassed) {
  testing::ResolvePeerTestToLoopback();
  testing::TLoopbackPeer server(testing::AnswerWith(testing::HttpResponse(200, "direct")));
  const std::string host = "peer.test:" + std::to_string(server.Port());
  TInternetConnection connection;
  connection.ApplyProxyServerLine("alice:pw@gw:8080");
  auto control = connection.CreateHTTPControl("peer.test");
  control->TimeOut = 2;
  control->Host = host;
  platform::TMemoryStream body;
  std::string headers;
  EXPECT_FALSE(control->Get("/x", "", headers, body));
  TURLReadStream stream("http://" + host + "/x", connection, 2);
  EXPECT_EQ(stream.ReadRest(), "");
  EXPECT_EQ(server.Connections(), 0);
  platform::SetResolver(nullptr);
}

TEST(InternetConnection, MissingKeyMeansNoProxy) {
  testing::TempDir dir;
  testing::ScopedEnv registry("ZELVIX_REGISTRY", dir.path());
  TInternetConnection connection;
  connection.ReadIESettings();
  EXPECT_EQ(connection.HTTPProxyKind(), kProxyNone);
  EXPECT_EQ(connection.FTPProxyKind(), kProxyNone);
}

TEST(InternetConnection, ProxySwitchWinsAndLocks) {
  testing::TempDir dir;
  testing::ScopedEnv registry("ZELVIX_REGISTRY", dir.path());
  {
    platform::TRegistry reg(platform::RegRoot::CurrentUser);
    ASSERT_TRUE(
        reg.OpenKey("\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", true));
    reg.WriteInteger("ProxyEnable", 1);
    reg.WriteString("ProxyServer", "other:1");
  }
  const std::pair<const char*, std::vector<std::string>> forms[] = {
      {"colon", {"prog", "/PROXY:gw"}},
      {"equals", {"prog", "/proxy=gw"}},
  };
  for (const auto& [name, arguments] : forms) {
    SCOPED_TRACE(name);
    TInternetConnection connection;
    ASSERT_TRUE(connection.ApplyProxySwitch(arguments));
    connection.ReadIESettings();
    connection.SetHTTPProxyKind(kProxyNone);
    connection.SetHTTPProxyPort(1);
    EXPECT_EQ(connection.HTTPProxyKind(), kProxyTunnel);
    EXPECT_EQ(connection.GetHTTPProxyHost(), "gw");
    EXPECT_EQ(connection.HTTPProxyPort(), 80);
    EXPECT_EQ(connection.FTPProxyKind(), kProxyAllProtocols);
    EXPECT_EQ(connection.GetFTPProxyHost(), "gw");
    EXPECT_EQ(connection.FTPProxyPort(), 80);
  }
  TInternetConnection withPort;
  ASSERT_TRUE(withPort.ApplyProxySwitch({"prog", "/PROXY:gw:3128"}));
  EXPECT_EQ(withPort.HTTPProxyPort(), 3128);
  TInternetConnection none;
  EXPECT_FALSE(none.ApplyProxySwitch({"prog", "/OTHER"}));
}

TEST(InternetConnection, HostsAreCutAndLoopbackBypasses) {
  TInternetConnection connection;
  connection.SetHTTPProxyHost(std::string(200, 'h'));
  EXPECT_EQ(connection.GetHTTPProxyHost().size(), kMaxProxyHost);
  for (const char* host : {"127.0.0.1", "127.1.2.3", "localhost", "LOCALHOST", "::1"})
    EXPECT_TRUE(TInternetConnection::BypassesProxy(host)) << host;
  for (const char* host : {"128.0.0.1", "example.test", "localhost.example"})
    EXPECT_FALSE(TInternetConnection::BypassesProxy(host)) << host;
}

}  // namespace
}  // namespace zelvix::common
