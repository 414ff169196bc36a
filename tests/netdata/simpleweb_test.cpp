#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "netdata/http/SimpleWeb.h"
#include "platform/net/NetErrors.h"
#include "platform/net/NetWait.h"
#include "platform/net/Resolver.h"
#include "support/Elapsed.h"
#include "support/HttpBodies.h"
#include "support/LoopbackPeer.h"

namespace zelvix::netdata {
namespace {

using testing::AnswerWith;
using testing::Chunked;
using testing::Deflate;
using testing::ElapsedMs;
using testing::HttpResponse;
using testing::TLoopbackPeer;
using testing::TPeerConnection;

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Answers each request by its path.
TLoopbackPeer::THandler Routes(
    std::function<std::string(const std::string& path, const std::string& request)> route) {
  return [route](TPeerConnection& c) {
    std::string request = c.ReadRequest();
    if (request.empty()) return;
    size_t space = request.find(' ');
    std::string path = request.substr(space + 1, request.find(' ', space + 1) - space - 1);
    c.Send(route(path, request));
    c.Fin();
  };
}

class SimpleWebTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetResolver([](const std::string& host, in_addr& address) -> int32_t {
      if (host.size() < 5 || host.substr(host.size() - 5) != ".test")
        return platform::kWSAHOST_NOT_FOUND;
      address.s_addr = htonl(INADDR_LOOPBACK);
      return 0;
    });
    web.SetOnDebug([this](void*, const std::string& text) { log += text + "\n"; });
    // The machine's own proxy settings play no part in these tests.
    SetProxyLookup([](const std::string&, std::string&, int32_t&) { return false; });
  }
  void TearDown() override {
    platform::SetResolver(nullptr);
    platform::SetPumpHook(nullptr);
    SetProxyLookup(nullptr);
    SetExtraCAFile("");
  }

  TSimpleWeb web{true};
  std::string log;
};

TEST_F(SimpleWebTest, SendsExactRequestBytes) {
  TLoopbackPeer peer(AnswerWith(HttpResponse(200, "fine")));
  web.SetRequestHeader("X-Test", "1");
  ASSERT_TRUE(web.Get("http://127.0.0.1:" + std::to_string(peer.Port()) + "/path?x=1#fragment"));
  EXPECT_EQ(peer.JournalText(), "GET /path?x=1 HTTP/1.1\r\nX-Test: 1\r\nHost: 127.0.0.1:" +
                                    std::to_string(peer.Port()) + "\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(web.ResponseCode, "200");
  EXPECT_EQ(web.DataText(), "fine");
  EXPECT_TRUE(web.Complete());

  TLoopbackPeer post(AnswerWith(HttpResponse(201, "")));
  ASSERT_TRUE(
      web.Post("http://u:pw@127.0.0.1:" + std::to_string(post.Port()) + "/form", "a=1&b=2"));
  EXPECT_EQ(post.JournalText(),
            "POST /form HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
            "Content-Length: 7\r\nHost: 127.0.0.1:" +
                std::to_string(post.Port()) +
                "\r\nAuthorization: Basic dTpwdw==\r\nConnection: close\r\n\r\na=1&b=2");
  EXPECT_EQ(web.ResponseCode, "201");
  // Headers set for one request do not go with the next.
  TLoopbackPeer again(AnswerWith(HttpResponse(200, "")));
  ASSERT_TRUE(web.Get(again.Url("/")));
  EXPECT_EQ(again.JournalText().find("X-Test"), std::string::npos);
  EXPECT_EQ(log.find("dTpwdw"), std::string::npos);
  EXPECT_EQ(log.find(":pw@"), std::string::npos);
}

TEST_F(SimpleWebTest, GoesThroughTheProxyExceptForLoopback) {
  TLoopbackPeer origin(AnswerWith(HttpResponse(200, "from origin")));
  TLoopbackPeer proxy(testing::ProxyHandler());
  SetProxyLookup([&](const std::string&, std::string& host, int32_t& port) {
    host = "127.0.0.1";
    port = proxy.Port();
    return true;
  });
  std::string authority = "origin.test:" + std::to_string(origin.Port());
  ASSERT_TRUE(web.Get("http://" + authority + "/p?q=1"));
  EXPECT_EQ(web.DataText(), "from origin");
  EXPECT_EQ(proxy.JournalText(), "GET http://" + authority + "/p?q=1 HTTP/1.1\r\nHost: " +
                                     authority + "\r\nConnection: close\r\n\r\n");
  ASSERT_TRUE(web.Get(origin.Url("/direct")));
  EXPECT_EQ(proxy.Connections(), 1);
  EXPECT_EQ(origin.Connections(), 2);
}

struct RedirectRow {
  const char* name;
  const char* method;
  std::string location;  // "B" stands for the second listener's address
  const char* status;
  int firstRequests;
  int secondRequests;
  const char* finalMethod;
  const char* finalCode;
};

TEST_F(SimpleWebTest, RedirectsFollowTheTable) {
  const RedirectRow rows[] = {
      {"same server keeps credentials", "GET", "/next", "302", 2, 0, "GET", "200"},
      {"other server gets none", "GET", "B/landing", "302", 1, 1, "GET", "200"},
      {"303 after POST repeats as GET", "POST", "B/landing", "303", 1, 1, "GET", "200"},
      {"302 after POST repeats as GET", "POST", "/next", "302", 2, 0, "GET", "200"},
      {"307 keeps the POST", "POST", "/next", "307", 2, 0, "POST", "200"},
      {"unsupported scheme is not followed", "GET", "ftp://127.0.0.1/x", "302", 1, 0, "GET", "302"},
      {"chain of four stops after the fourth request", "GET", "/loop", "302", 4, 0, "GET", "302"},
      {"target with a blank is encoded", "GET", "/o k", "302", 2, 0, "GET", "200"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TLoopbackPeer second(
        Routes([](const std::string&, const std::string&) { return HttpResponse(200, "B"); }),
        "127.0.0.2");
    std::string location = row.location;
    if (location[0] == 'B') location = second.Url(location.substr(1));
    TLoopbackPeer first(Routes([&](const std::string& path, const std::string&) {
      if (path.compare(0, 6, "/start") == 0 || path == "/loop")
        return HttpResponse(std::stoi(row.status), "moved", "Location: " + location + "\r\n");
      return HttpResponse(200, "A");
    }));
    web.SetRequestHeader("Authorization", "Bearer token");
    web.SetRequestHeader("Cookie", "session=abc");
    web.SetRequestHeader("Proxy-Authorization", "Basic cHJveHk6cHc=");
    std::string url =
        "http://user:secret@127.0.0.1:" + std::to_string(first.Port()) + "/start?pwd=hidden";
    ASSERT_TRUE(row.method == std::string("GET") ? web.Get(url) : web.Post(url, "body=1"));
    EXPECT_EQ(web.ResponseCode, row.finalCode);
    EXPECT_EQ(first.Connections(), row.firstRequests);
    EXPECT_EQ(second.Connections(), row.secondRequests);
    std::vector<std::string> journal = second.Journal();
    if (journal.empty()) journal = first.Journal();
    const std::string& last = journal.back();
    EXPECT_EQ(last.substr(0, last.find(' ')), row.finalMethod);
    EXPECT_EQ(last.find("body=1") != std::string::npos, std::string(row.finalMethod) == "POST");
    for (const std::string& request : second.Journal()) {
      EXPECT_EQ(request.find("Authorization"), std::string::npos);
      EXPECT_EQ(request.find("Cookie"), std::string::npos);
      EXPECT_EQ(request.find("pwd"), std::string::npos);
    }
    for (const std::string& request : first.Journal()) {
      const std::string line = request.substr(0, request.find("\r\n"));
      EXPECT_EQ(std::count(line.begin(), line.end(), ' '), 2) << line;
    }
    if (row.firstRequests > 1 && std::string(row.location) == "/next") {
      EXPECT_NE(first.Journal()[1].find("Authorization: Basic"), std::string::npos);
    }
    EXPECT_EQ(log.find("secret"), std::string::npos);
    EXPECT_EQ(log.find("hidden"), std::string::npos);
  }
}

TEST_F(SimpleWebTest, WithoutKeepDataTheRedirectIsReturned) {
  TLoopbackPeer peer(AnswerWith(HttpResponse(302, "", "Location: /elsewhere\r\n")));
  TSimpleWeb plain(false);
  ASSERT_TRUE(plain.Get(peer.Url("/")));
  EXPECT_EQ(plain.ResponseCode, "302");
  EXPECT_EQ(peer.Connections(), 1);
}

TEST_F(SimpleWebTest, ShortOrBrokenBodiesFail) {
  const std::pair<const char*, TLoopbackPeer::THandler> rows[] = {
      {"shorter than its length",
       [](TPeerConnection& c) {
         c.ReadRequest();
         c.Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this");
         c.Fin();
       }},
      {"reset in the body",
       [](TPeerConnection& c) {
         c.ReadRequest();
         c.Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this");
         c.Rst();
       }},
      {"chunked without the last chunk",
       [](TPeerConnection& c) {
         c.ReadRequest();
         c.Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n");
         c.Fin();
       }},
      {"no response at all", [](TPeerConnection& c) { c.Fin(); }},
      {"chunks past the body cap after a pause",
       [](TPeerConnection& c) {
         c.ReadRequest();
         const auto [head, last] = testing::ChunksPastTheCap();
         c.SendChunks(head + last, head.size(), 300);
         c.Fin();
       }},
  };
  for (const auto& [name, handler] : rows) {
    SCOPED_TRACE(name);
    TLoopbackPeer peer(handler);
    EXPECT_FALSE(web.Get(peer.Url("/"), 5));
    EXPECT_FALSE(web.Complete());
    EXPECT_FALSE(web.FailureText().empty());
  }
}

TEST_F(SimpleWebTest, OnTransferSeesDecodedBytes) {
  std::string text;
  for (int i = 0; i < 2000; ++i)
    text += "programme " + std::to_string(i) + "\n";
  std::string gz = Deflate(text, 31);
  std::string chunked = Chunked(gz, 1000);
  TLoopbackPeer peer([&](TPeerConnection& c) {
    c.ReadRequest();
    c.SendChunks(
        "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked,
        777, 1);
    c.Fin();
  });
  std::string seen;
  int64_t lastXfer = -1;
  web.OnTransfer = [&](TSimpleWeb&, int64_t xferLen, const char* buffer, int32_t length) {
    EXPECT_EQ(xferLen, int64_t(seen.size()));
    EXPECT_GT(xferLen, lastXfer);
    lastXfer = xferLen;
    seen.append(buffer, size_t(length));
  };
  std::vector<std::string> headers;
  web.OnHeader = [&](TSimpleWeb&, const std::string& name, const std::string&) {
    headers.push_back(name);
  };
  ASSERT_TRUE(web.Get(peer.Url("/listing")));
  EXPECT_EQ(seen, text);
  EXPECT_EQ(web.DataText(), text);
  EXPECT_EQ(headers, (std::vector<std::string>{"Content-Encoding", "Transfer-Encoding"}));
}

TEST_F(SimpleWebTest, EndTransferFromOnTransferIsSuccess) {
  TLoopbackPeer peer([](TPeerConnection& c) {
    c.ReadRequest();
    c.Send("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\nfirst part");
    c.WaitClosed(5000);
  });
  web.OnTransfer = [&](TSimpleWeb& sender, int64_t, const char*, int32_t) { sender.EndTransfer(); };
  // The peer never sends the rest: a transfer that went on would end only at
  // the time-out, as a failure, and far beyond the bound.
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(web.Get(peer.Url("/"), 60));
  EXPECT_LT(ElapsedMs(start), testing::ScaledMs(3000));
  EXPECT_FALSE(web.Complete());
}

TEST_F(SimpleWebTest, StalledServerEndsAtTheTimeOutWithoutSpinning) {
  TLoopbackPeer peer([](TPeerConnection& c) {
    c.ReadRequest();
    c.Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
    c.WaitClosed(5000);
  });
  std::atomic<int> pumps{0};
  platform::SetPumpHook([&] {
    ++pumps;
    return true;
  });
  int processes = 0;
  web.OnProcess = [&](TSimpleCmd&) { ++processes; };
  double cpuBefore = CpuSeconds();
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(web.Get(peer.Url("/"), 2));
  int64_t elapsed = ElapsedMs(start);
  double cpu = CpuSeconds() - cpuBefore;
  EXPECT_GE(elapsed, 2000);
  EXPECT_LT(elapsed, 2000 + testing::ScaledMs(1000));
  EXPECT_GT(pumps, 20);
  EXPECT_GT(processes, 10);
  EXPECT_LT(cpu, 0.1 * double(elapsed) / 1000.0);
  EXPECT_EQ(web.DataText(), "abc");
  EXPECT_FALSE(web.Socket().IsOpen());
}

TEST_F(SimpleWebTest, EndingStopsTheRequestAtItsNextPump) {
  TLoopbackPeer peer([](TPeerConnection& c) {
    c.ReadRequest();
    c.Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n");
    c.WaitClosed(5000);
  });
  std::atomic<bool> ending{false};
  std::atomic<int64_t> endedAt{0};
  // Pumps that said the program ends: the request ends at the first.
  std::atomic<int> pumpsAfterEnding{0};
  platform::SetPumpHook([&] {
    if (!ending) return true;
    ++pumpsAfterEnding;
    return false;
  });
  web.OnHeader = [&](TSimpleWeb&, const std::string&, const std::string&) {
    std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      endedAt = platform::MonotonicMs();
      ending = true;
    }).detach();
  };
  EXPECT_FALSE(web.Get(peer.Url("/"), 30));
  EXPECT_TRUE(ending);
  EXPECT_EQ(pumpsAfterEnding, 1);
  // The waits pump every few milliseconds; the bound leaves room for a busy
  // machine and still fails a request that waits out its time-out.
  EXPECT_LT(platform::MonotonicMs() - endedAt, testing::ScaledMs(1000));
}

TEST_F(SimpleWebTest, RequestInsideOnProcessIsRefusedAndAFreedOwnerIsLeftAlone) {
  TLoopbackPeer peer([](TPeerConnection& c) {
    c.ReadRequest();
    c.Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n");
    c.WaitClosed(5000);
  });
  TSimpleWeb inner(true);
  bool innerResult = true;
  web.OnProcess = [&](TSimpleCmd& sender) {
    innerResult = inner.Get(peer.Url("/inner"));
    static_cast<TSimpleWeb&>(sender).EndTransfer();
  };
  EXPECT_TRUE(web.Get(peer.Url("/"), 5));
  EXPECT_FALSE(innerResult);

  auto owned = std::make_unique<TSimpleWeb>(true);
  owned->OnProcess = [&](TSimpleCmd&) { owned.reset(); };
  EXPECT_FALSE(owned->Get(peer.Url("/")));
  EXPECT_EQ(owned, nullptr);

  // The same when the process's pump hook frees it during a wait.
  auto pumped = std::make_unique<TSimpleWeb>(true);
  bool headerSeen = false;
  pumped->OnHeader = [&](TSimpleWeb&, const std::string&, const std::string&) {
    headerSeen = true;
  };
  platform::SetPumpHook([&] {
    if (headerSeen) pumped.reset();
    return true;
  });
  EXPECT_FALSE(pumped->Get(peer.Url("/")));
  EXPECT_EQ(pumped, nullptr);
}

TEST_F(SimpleWebTest, InvalidTargetsFailClearly) {
  EXPECT_FALSE(web.Get("http:///nohost"));
  EXPECT_NE(web.FailureText().find("Invalid connection parameters"), std::string::npos);
  EXPECT_FALSE(web.Get("no url at all"));
  EXPECT_FALSE(web.Get("http://unknown.invalid/"));
  web.SetRequestHeader("X-Bad", "a\r\nInjected: 1");
  EXPECT_FALSE(web.Get("http://127.0.0.1:1/"));
  EXPECT_NE(web.FailureText().find("line break"), std::string::npos);
}

class HttpsTest : public SimpleWebTest {
 protected:
  testing::TTestCertificates certificates;
};

TEST_F(HttpsTest, VerifiesThePeer) {
  SetExtraCAFile(certificates.CAFile());
  struct Row {
    const char* name;
    SSL_CTX* context;
    bool succeeds;
    const char* reason;
  };
  const Row rows[] = {
      {"valid", certificates.ServerContext("secure.test"), true, ""},
      {"wrong name", certificates.ServerContext("other.test"), false, "hostname mismatch"},
      {"expired", certificates.ServerContext("secure.test", true), false,
       "certificate has expired"},
      {"untrusted", certificates.ServerContext("secure.test", false, true), false, "self"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TLoopbackPeer peer(AnswerWith(HttpResponse(200, "secret data")), "127.0.0.1", row.context);
    bool ok = web.Get("https://secure.test:" + std::to_string(peer.Port()) + "/x", 5);
    EXPECT_EQ(ok, row.succeeds) << web.FailureText();
    EXPECT_EQ(web.DataText() == "secret data", row.succeeds);
    if (!row.succeeds) {
      EXPECT_NE(web.FailureText().find(row.reason), std::string::npos) << web.FailureText();
    }
  }
}

TEST_F(HttpsTest, CloseDelimitedBodyWithoutCloseNotifyIsTruncated) {
  SetExtraCAFile(certificates.CAFile());
  TLoopbackPeer clean(
      [](TPeerConnection& c) {
        c.ReadRequest();
        c.Send("HTTP/1.1 200 OK\r\n\r\nall of it");
        c.Fin();
      },
      "127.0.0.1", certificates.ServerContext("secure.test"));
  EXPECT_TRUE(web.Get("https://secure.test:" + std::to_string(clean.Port()) + "/", 5))
      << web.FailureText();
  EXPECT_EQ(web.DataText(), "all of it");
  TLoopbackPeer dirty(
      [](TPeerConnection& c) {
        c.ReadRequest();
        c.Send("HTTP/1.1 200 OK\r\n\r\npart of it");
        c.Fin(true);
      },
      "127.0.0.1", certificates.ServerContext("secure.test"));
  EXPECT_FALSE(web.Get("https://secure.test:" + std::to_string(dirty.Port()) + "/", 5));
}

TEST_F(HttpsTest, ProxyTunnelsHttps) {
  SetExtraCAFile(certificates.CAFile());
  TLoopbackPeer origin(AnswerWith(HttpResponse(200, "tunnelled")), "127.0.0.1",
                       certificates.ServerContext("secure.test"));
  TLoopbackPeer proxy(testing::ProxyHandler());
  SetProxyLookup([&](const std::string&, std::string& host, int32_t& port) {
    host = "127.0.0.1";
    port = proxy.Port();
    return true;
  });
  std::string authority = "secure.test:" + std::to_string(origin.Port());
  ASSERT_TRUE(web.Get("https://u:pw@" + authority + "/private", 5)) << web.FailureText();
  EXPECT_EQ(web.DataText(), "tunnelled");
  std::string seen = proxy.JournalText();
  EXPECT_EQ(seen.substr(0, seen.find("\r\n\r\n") + 4),
            "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n");
  EXPECT_EQ(seen.find("/private"), std::string::npos);
  EXPECT_EQ(seen.find("Authorization"), std::string::npos);
}

TEST_F(HttpsTest, SilentProxyFailureSaysWhy) {
  TLoopbackPeer proxy([](TPeerConnection& c) {
    c.ReadRequest();
    c.WaitClosed(5000);
  });
  SetProxyLookup([&](const std::string&, std::string& host, int32_t& port) {
    host = "127.0.0.1";
    port = proxy.Port();
    return true;
  });
  EXPECT_FALSE(web.Get("https://secure.test:1/x", 1));
  EXPECT_EQ(web.FailureText(), "Proxy refused the tunnel: no answer within 1 seconds");
}

}  // namespace
}  // namespace zelvix::netdata
