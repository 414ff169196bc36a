#include <gtest/gtest.h>

#include "netdata/url/BasicURL.h"
#include "platform/registry/Registry.h"
#include "support/TempDir.h"

namespace zelvix::netdata {
namespace {

struct ExtractRow {
  const char* name;
  const char* url;
  const char* scheme;
  const char* server;
  const char* host;
  int32_t port;  // ExtractURLPort(url, 0)
  const char* path;
  const char* user;
  const char* password;
};

TEST(URLFunctions, ExtractTheParts) {
  const ExtractRow rows[] = {
      {"plain", "http://example.test/a/b?x=1#f", "http", "example.test", "example.test", 80,
       "/a/b?x=1#f", "", ""},
      {"port without user loses the port in the server", "http://h:8080/p", "http", "h", "h", 8080,
       "/p", "", ""},
      {"user information stays in the server", "ftp://u:pw@h:2121/f", "ftp", "u:pw@h:2121", "h",
       2121, "/f", "u", "pw"},
      {"user without password", "ftp://u@h/", "ftp", "u@h", "h", 21, "/", "u", ""},
      {"no path", "http://h", "http", "h", "h", 80, "/", "", ""},
      {"query right after the host", "http://h?x=1", "http", "h", "h", 80, "/?x=1", "", ""},
      {"backslashes become slashes", "http://h\\a\\b", "http", "h", "h", 80, "/a/b", "", ""},
      {"https has no default here", "https://h/p", "https", "h", "h", 0, "/p", "", ""},
      {"mailto default", "mailto://h", "mailto", "h", "h", 25, "/", "", ""},
      {"other scheme has no default", "gopher://h", "gopher", "h", "h", 0, "/", "", ""},
      {"port that is no number", "http://h:abc/", "http", "h", "h", 80, "/", "", ""},
      {"port out of range", "http://h:70000/", "http", "h", "h", 80, "/", "", ""},
      {"port zero", "HTTP://H:0/", "HTTP", "H", "H", 0, "/", "", ""},
      {"drive letter is no scheme", "c:\\dir\\file", "", "", "", 0, "c:\\dir\\file", "", ""},
      {"no slashes after the scheme", "http:h/x", "http", "", "", 80, "http:h/x", "", ""},
      {"empty", "", "", "", "", 0, "", "", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ExtractURLScheme(row.url), row.scheme);
    EXPECT_EQ(ExtractURLServer(row.url), row.server);
    EXPECT_EQ(ExtractURLHost(row.url), row.host);
    EXPECT_EQ(ExtractURLPort(row.url, 0), row.port);
    EXPECT_EQ(ExtractURLPath(row.url), row.path);
    EXPECT_EQ(ExtractURLUser(row.url), row.user);
    EXPECT_EQ(ExtractURLPassword(row.url), row.password);
  }
  EXPECT_EQ(ExtractURLHost("http:///p", "fallback"), "fallback");
  EXPECT_EQ(ExtractURLPort("http://h/", 81), 81);
  EXPECT_EQ(ExtractURLUser("http://h/", "nobody"), "nobody");
}

TEST(URLFunctions, EncodeURLParamCoversEveryByte) {
  const std::string escaped = "\"#$%&+/=^";
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    char c = char(b);
    std::string encoded = EncodeURLParam(std::string(1, c));
    if (b == ' ') {
      EXPECT_EQ(encoded, "+");
    } else if (b < 32 || escaped.find(c) != std::string::npos) {
      char expected[4];
      snprintf(expected, sizeof expected, "%%%02X", b);
      EXPECT_EQ(encoded, expected);
    } else {
      EXPECT_EQ(encoded, std::string(1, c));
    }
  }
  EXPECT_EQ(EncodeURLParam("a b&c=d/e;f'g\xE9"), "a+b%26c%3Dd%2Fe;f'g\xE9");
  EXPECT_EQ(EncodeURLParam("a'b;c^d"), "a'b;c%5Ed");
}

TEST(URLFunctions, EncodeBase64MatchesRfc4648) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xff\xfe\x00", "//4A"},
  };
  for (const auto& [in, out] : vectors) {
    SCOPED_TRACE(in);
    std::string input(in);
    if (input == "\xff\xfe") input.push_back('\0');
    EXPECT_EQ(EncodeBase64(input), out);
  }
}

TEST(URLFunctions, IsIPAddressAcceptsDottedQuadsOnly) {
  const std::pair<const char*, bool> rows[] = {
      {"127.0.0.1", true}, {"255.255.255.255", true}, {"0.0.0.0", true},    {"010.0.0.1", false},
      {"1..2.3", false},   {"1.2.3", false},          {"1.2.3.4.5", false}, {"256.1.1.1", false},
      {"a.b.c.d", false},  {"localhost", false},      {"", false},          {"1.2.3.4 ", false},
  };
  for (const auto& [text, expected] : rows) {
    SCOPED_TRACE(text);
    EXPECT_EQ(IsIPAddress(text), expected);
  }
}

TEST(URLFunctions, GetAppPathReadsTheRegistry) {
  testing::TempDir dir;
  testing::ScopedEnv registry("ZELVIX_REGISTRY", dir.path());
  testing::ScopedEnv home("ZELVIX_TEST_HOME", "/opt/tool");
  EXPECT_EQ(GetAppPath("tool.exe", "none"), "none");
  {
    platform::TRegistry reg(platform::RegRoot::LocalMachine);
    ASSERT_TRUE(
        reg.OpenKey("\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\tool.exe", true));
    reg.WriteExpandString("", "\"%ZELVIX_TEST_HOME%\\tool.exe\"");
  }
  EXPECT_EQ(GetAppPath("tool.exe", "none"), "/opt/tool\\tool.exe");
}

TEST(BasicURL, SplitBuildAndSplitAgainKeepsTheParts) {
  const char* urls[] = {
      "http://example.test/a/b?x=1&y=%41#frag",
      "https://user:p%40ss@host.test:8443/path/",
      "ftp://h:2121/pub/file.txt",
      "http://127.0.0.1:80/x",
      "http://h/with space/and\xE9",
  };
  for (const char* text : urls) {
    SCOPED_TRACE(text);
    TBasicURL first(text);
    std::string built = TBasicURL(first).GetURL();
    first.SetURLPath(first.URLPath());  // unchanged value: nothing to rebuild
    EXPECT_FALSE(first.IsChanged());
    first.SetHostName(first.HostName() + "x");
    first.SetHostName(first.HostName().substr(0, first.HostName().size() - 1));
    std::string rebuilt = first.GetURL();
    TBasicURL second(rebuilt);
    EXPECT_EQ(second.Scheme(), first.Scheme());
    EXPECT_EQ(second.HostName(), first.HostName());
    EXPECT_EQ(second.EffectivePort(), first.EffectivePort());
    EXPECT_EQ(second.UserName(), first.UserName());
    // Building escapes once: a second build of the result changes nothing.
    second.SetHostName(second.HostName() + "x");
    second.SetHostName(second.HostName().substr(0, second.HostName().size() - 1));
    EXPECT_EQ(second.GetURL(), rebuilt);
  }
  TBasicURL spaced("http://h/with space");
  spaced.SetExtraInfo("?q=%41 b");
  EXPECT_EQ(spaced.GetURL(), "http://h/with%20space?q=%41%20b");
}

TEST(BasicURL, RefusesWhatItCannotSplit) {
  const char* bad[] = {"no scheme",         "http://h:0x50/", "http://h:65536/",
                       "http://h\r\nX: y/", "c:\\x",          "ht tp://h/"};
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    EXPECT_THROW(TBasicURL{text}, EURLError);
  }
  EXPECT_THROW(TBasicURL("http://h/" + std::string(kMaxURLLength, 'a')), EURLError);
  TBasicURL url("http://h/");
  EXPECT_THROW(url.SetPort(65536), EURLError);
}

TEST(BasicURL, PartsSetButNotReadKeepTheOldText) {
  TBasicURL url("http://a.test/x");
  url.SetHostName("b.test");
  url.SetPort(8080);
  EXPECT_TRUE(url.IsChanged());
  EXPECT_EQ(url.GetURL(), "http://b.test:8080/x");
  EXPECT_FALSE(url.IsChanged());
  url.SetPort(80);  // the scheme's own port is left out
  EXPECT_EQ(url.GetURL(), "http://b.test/x");
  EXPECT_EQ(TBasicURL("http://h/p?q=1#frag").RequestTarget(), "/p?q=1");
  EXPECT_EQ(TBasicURL("http://h").RequestTarget(), "/");
}

struct ResolveRow {
  const char* name;
  const char* base;
  const char* reference;
  const char* result;
};

TEST(BasicURL, ResolveFollowsRfc3986) {
  const ResolveRow rows[] = {
      {"absolute path", "http://u:pw@h:81/a/b?pwd=x", "/c?d=1", "http://u:pw@h:81/c?d=1"},
      {"absolute path without query drops the old one", "http://h/a?pwd=x", "/c", "http://h/c"},
      {"relative path", "http://h/a/b/c", "d/../e", "http://h/a/b/e"},
      {"dot segments", "http://h/a/b/", "../../../x", "http://h/x"},
      {"query only", "http://h/a/b?old", "?new=1", "http://h/a/b?new=1"},
      {"fragment only", "http://h/a?q", "#f", "http://h/a?q#f"},
      {"network path", "https://u:pw@h/a", "//other.test/b", "https://other.test/b"},
      {"host change drops credentials and query", "http://u:pw@a.test/x?pwd=secret",
       "http://b.test/y", "http://b.test/y"},
      {"port change drops credentials", "http://u:pw@h:81/x", "http://h:82/x", "http://h:82/x"},
      {"scheme change to https takes its default port", "http://u:pw@h:8080/x", "https://h/x",
       "https://h/x"},
      {"same origin keeps credentials", "http://u:pw@h/x", "http://h:80/y", "http://u:pw@h/y"},
      {"target's own credentials", "http://h/x", "http://v:q@h/y", "http://v:q@h/y"},
      {"empty changes nothing", "http://h/x?y", "", "http://h/x?y"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TBasicURL url(row.base);
    url.Resolve(row.reference);
    EXPECT_EQ(url.GetURL(), row.result);
  }
  TBasicURL url("http://u:pw@h:8080/x");
  url.Resolve("https://h/x");
  EXPECT_EQ(url.EffectivePort(), 443);
  EXPECT_EQ(url.Port(), 0);
  EXPECT_TRUE(url.UserName().empty());
  EXPECT_TRUE(url.Password().empty());
  EXPECT_THROW(url.Resolve("javascript:alert(1)"), EURLError);
}

TEST(BasicURL, MergePartsKeepsThePort) {
  TBasicURL url("http://a.test:81/x?q");
  TBasicURL other("https://b.test:99/y");
  url.MergeParts(other);
  EXPECT_EQ(url.GetURL(), "https://b.test:81/y?q");
  EXPECT_EQ(url.SchemeNumber(), kSchemeHTTPS);
}

}  // namespace
}  // namespace zelvix::netdata
