// The listings update over the network against a loopback peer that
// misbehaves in the ways servers do: every bad answer is a failure, and
// nothing stored is lost.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/engine/Listings.h"
#include "client/ui/ZelvixClient.h"
#include "common/shm/FileMapping.h"
#include "netdata/archive/ZL.h"
#include "platform/fs/Files.h"
#include "platform/stream/Stream.h"
#include "platform/time/DateTime.h"
#include "support/Elapsed.h"
#include "support/GuiApp.h"
#include "support/LoopbackPeer.h"
#include "support/ScriptedPrompter.h"
#include "support/TempDir.h"

namespace zelvix::client {
namespace {

using testing::HttpResponse;
using testing::TempDir;
using testing::TLoopbackPeer;
using testing::TPeerConnection;

// Passed to the transport as its time-out, so a silent or stalling peer ends each case well inside
// the 8000 ms bound checked below.
constexpr int32_t kTestTimeOutSeconds = 1;
// One channel K1 marked COMPLETE; used as the good answer and as the base of several broken ones.
const std::string kGoodBody = "<L><CHANNEL ID=\"K1\" UPD=\"1\"><COMPLETE/></CHANNEL></L>";

// Packs text as a single x.xml entry of a netdata archive and returns the raw bytes, used both to
// seed K1.lch and as an archived answer.
std::string Archived(const std::string& text) {
  platform::TMemoryStream stream;
  netdata::TArchiveWriter writer(stream);
  writer.Add(text, "x.xml", 3);
  writer.Finish();
  return stream.Bytes();
}

// A connection that sends no request gets nothing. Otherwise the bytes go out and the peer either
// ends its side or holds the socket up to 10000 ms, which models a server that stalls.
TLoopbackPeer::THandler Answer(std::string bytes, bool close = true) {
  return [bytes, close](TPeerConnection& c) {
    if (c.ReadRequest().empty()) return;
    c.Send(bytes);
    if (close) {
      c.Fin();
    } else {
      c.WaitClosed(10000);
    }
  };
}

class UpdateFaultsTest : public ::testing::Test {
 protected:
  // Seeds one channel K1, an empty CHANNELS.xml and an archived K1.lch, so the listings folder
  // holds files a bad answer could overwrite or remove.
  UpdateFaultsTest()
      : scheduler_(TClientClock{}, [this](const std::string& l) { log_.push_back(l); }) {
    dir_.Write("ini/zelvix.ini", "[Channels]\r\nCount=1\r\n[Channel1]\r\nID=K1\r\n");
    dir_.Write("lst/CHANNELS.xml", "<S/>");
    dir_.Write("lst/K1.lch", Archived("<CHANNEL ID=\"K1\"/>"));
  }

  // One update against server; true when it succeeded.
  bool UpdateFrom(const std::string& server) {
    TUpdateContext context;
    context.iniFolder = dir_.path() + "ini/";
    context.programFolder = dir_.Make("program/");
    context.settings.UserId = 12;
    context.settings.UserIdText = "12";
    context.settings.Password = "secret";
    context.settings.ListingFolder = dir_.path() + "lst/";
    context.server = server;
    context.log = [this](const std::string& l) { log_.push_back(l); };
    context.scheduler = &scheduler_;
    // The transport lives on this stack frame, and context.transport points at it only while Run
    // executes.
    TWebTransport transport(context.log, {}, {kTestTimeOutSeconds});
    context.transport = &transport;
    // Both EUpdateError and EAbort count as a failed update; any other exception leaves the helper
    // and fails the case.
    try {
      TListingsUpdate(context, {}, {}).Run();
      return true;
    } catch (const EUpdateError&) {
      return false;
    } catch (const common::EAbort&) {  // the GET brought nothing
      return false;
    }
  }
  // Maps each file name under lst/ to its contents, so comparing two maps catches a file changed,
  // added or removed.
  std::map<std::string, std::string> Stored() const {
    std::map<std::string, std::string> files;
    for (const std::string& name : testing::FolderEntries(dir_.path() + "lst/")) {
      files[name] = dir_.Read("lst/" + name);
    }
    return files;
  }
  static std::string Server(const TLoopbackPeer& peer) {
    return "127.0.0.1:" + std::to_string(peer.Port());
  }

  TempDir dir_;
  std::vector<std::string> log_;
  TScheduler scheduler_;
};

// Every row must end within 8000 ms and leave lst/ exactly as before; all rows but the hostile
// channel id must also report failure.
TEST_F(UpdateFaultsTest, BadServersChangeNothing) {
  struct Row {
    const char* name;
    TLoopbackPeer::THandler handler;
  } rows[] = {
      {"500 with an HTML page", Answer(HttpResponse(500, "<html><body>Error</body></html>"))},
      {"close before Content-Length",
       Answer("HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n" + kGoodBody)},
      {"stall mid-body",
       Answer("HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n<L><CHANNEL", false)},
      {"no answer at all",
       [](TPeerConnection& c) {
         // The request is read but never answered while the socket stays open up to 10 s, so only
         // the client's one-second time-out ends the wait.
         c.ReadRequest();
         c.WaitClosed(10000);
       }},
      {"redirect loop", Answer(HttpResponse(302, "", "Location: /cgi-bin/ZelvixIsapi.dll\r\n"))},
      {"unclosed XML", Answer(HttpResponse(200, "<L><CHANNEL ID=\"K1\" UPD=\"1\"><COMPLETE/>"))},
      {"two top elements", Answer(HttpResponse(200, kGoodBody + "<L/>"))},
      {"archive cut short", Answer(HttpResponse(200, Archived(kGoodBody).substr(0, 60)))},
      {"hostile channel id", Answer(HttpResponse(200, "<L><CHANNEL ID=\"../K1\" UPD=\"1\"/></L>"))},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto before = Stored();
    TLoopbackPeer peer(row.handler);
    QElapsedTimer timer;
    timer.start();
    const bool succeeded = UpdateFrom(Server(peer));
    EXPECT_LT(timer.elapsed(), 8000) << "a bad server held the update";
    // The hostile id is an answer that parsed: refused, not a failure.
    EXPECT_EQ(succeeded, std::string(row.name) == "hostile channel id");
    EXPECT_EQ(Stored(), before);
  }
  // A refused connection.
  std::string closedServer;
  {
    // The peer is destroyed when the block ends, so closedServer names a port that no longer
    // accepts connections.
    TLoopbackPeer gone(Answer(""));
    closedServer = Server(gone);
  }
  const auto before = Stored();
  EXPECT_FALSE(UpdateFrom(closedServer));
  EXPECT_EQ(Stored(), before);
}

TEST_F(UpdateFaultsTest, GoodAnswersInAnyFramingAreUsed) {
  const std::string chunked =
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n<L><C\r\n" + [] {
        const std::string rest = kGoodBody.substr(5);
        char size[16];
        std::snprintf(size, sizeof size, "%zx", rest.size());
        return std::string(size) + "\r\n" + rest + "\r\n0\r\n\r\n";
      }();
  struct Row {
    const char* name;
    std::string response;
  } rows[] = {
      {"plain", HttpResponse(200, kGoodBody)},
      {"archived", HttpResponse(200, Archived(kGoodBody))},
      {"chunked at odd points", chunked},
      {"no Content-Length, ended by the close",
       "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + kGoodBody},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Removing K1.lch before each row means FileExists can only pass if this row's answer was
    // written.
    platform::DeleteFileAt(dir_.path() + "lst/K1.lch");
    TLoopbackPeer peer(Answer(row.response));
    EXPECT_TRUE(UpdateFrom(Server(peer)));
    EXPECT_TRUE(platform::FileExists(dir_.path() + "lst/K1.lch"));
  }
  // The password went to the server, but never into the log.
  for (const std::string& line : log_)
    EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

// The peer reads one request and then stays silent up to 20 s, the prompter declines any question,
// and error texts are collected instead of shown.
TEST(ClientExit, ClicksDuringASilentWaitAskNothingAndExitEndsItWithinASecond) {
  testing::EnsureQtApplication();
  TempDir dir;
  const std::string listings = dir.Make("lst/");
  dir.Write("ini/zelvix.ini", "[ID]\r\nID=42\r\n[Database]\r\nPath=" + listings +
                                  "\r\n[Channels]\r\nCount=1\r\n[Channel1]\r\nID=K1\r\n");
  dir.Write("lst/CHANNELS.xml", "<S/>");
  TLoopbackPeer silent([](TPeerConnection& c) {
    c.ReadRequest();
    c.WaitClosed(20000);
  });
  testing::ScopedEnv host("ZELVIX_UPDATE_HOST", "127.0.0.1:" + std::to_string(silent.Port()));
  TClientStartup startup;
  startup.arguments = {"ZelvixClt"};
  startup.iniFolder = dir.path() + "ini/";
  startup.programFolder = dir.Make("program/");
  startup.prompter = testing::ScriptedPrompter::Declining();
  TfrmZelvixClient form(std::move(startup));
  std::vector<std::string> shown;
  form.SetErrorPrompter([&](const std::string& text) { shown.push_back(text); });

  QElapsedTimer timer;
  timer.start();
  qint64 exitAt = 0;
  // Clicks and a tick during the slow answer: none of them asks again.
  QTimer::singleShot(100, &form, [&] {
    form.btnUpdateProgramsClick();
    form.btnUpdateChannelsClick();
    form.Timer1Timer();
  });
  QTimer::singleShot(200, &form, [&] {
    exitAt = timer.elapsed();
    form.Exit1Click();
  });
  // This click starts the wait; exitAt above zero proves the timers fired while it was still
  // running.
  form.btnUpdateProgramsClick();
  EXPECT_GT(exitAt, 0) << "the GUI was not kept alive during the wait";
  EXPECT_LT(timer.elapsed() - exitAt, testing::ScaledMs(1000))
      << "the wait outlived the exit by a second";
  // No error text, a single connection for all the clicks, and no listings file besides
  // CHANNELS.xml show that the exit ended the wait without side effects.
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(silent.Connections(), 1);
  EXPECT_EQ(testing::FolderEntries(listings), std::vector<std::string>{"CHANNELS.xml"});
}

}  // namespace
}  // namespace zelvix::client
