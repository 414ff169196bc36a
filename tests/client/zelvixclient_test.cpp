/*
 * Tests for the client's main window, TfrmZelvixClient, covering how it starts from its ini files,
 * how its gate lets only one update run at a time, and how failures are shown, logged and counted.
 * They also check that passwords and server control bytes stay out of the log and message boxes,
 * and how the window behaves against a live update server that stalls, drips or pushes a
 * configuration. The fixture writes ini files into a temporary folder, and MakeForm builds the
 * window from a TClientStartup. That startup carries an injected transport, display-error signal
 * and prompter, plus a fixed wall clock and a tick that tests move by hand. Error boxes are
 * collected in shown_ instead of being displayed, and Logged searches the log window. Some tests
 * swap the update work through SetOperations; others use canned transports or a server process.
 */
#include "client/ui/ZelvixClient.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSystemTrayIcon>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "netdata/archive/ZL.h"
#include "platform/fs/Files.h"
#include "platform/net/NetWait.h"
#include "platform/profile/Profile.h"
#include "platform/registry/Registry.h"
#include "platform/stream/Stream.h"
#include "platform/time/DateTime.h"
#include "support/ClosedPort.h"
#include "support/GuiApp.h"
#include "support/ScriptedPrompter.h"
#include "support/TempDir.h"
#include "support/UpdateServerRun.h"

namespace zelvix::client {
namespace {

using testing::TempDir;

class ClientFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureQtApplication();
    // Every test starts with user id 42, a password and a listing path. zelvix2.ini holds an old
    // Client Path that the start must overwrite.
    dir_.Write("ini/zelvix.ini",
               "[ID]\r\nID=42\r\nPassword=hunter2\r\n[Database]\r\nPath=/srv/lst\r\n");
    dir_.Write("ini/zelvix2.ini", "[Client]\r\nPath=old\r\n");
  }

  // Pieces left null are not set, and a missing prompter is replaced by one that declines every
  // question.
  std::unique_ptr<TfrmZelvixClient> MakeForm(
      std::unique_ptr<TInstanceBlock> instance = nullptr,
      std::unique_ptr<IUpdateTransport> transport = nullptr,
      std::unique_ptr<IDisplayErrorSignal> displayError = nullptr,
      std::unique_ptr<testing::ScriptedPrompter> prompter = nullptr) {
    TClientStartup startup;
    startup.transport = std::move(transport);
    startup.displayError = std::move(displayError);
    startup.arguments = {"ZelvixClt"};
    startup.instance = std::move(instance);
    startup.prompter = prompter ? std::move(prompter) : testing::ScriptedPrompter::Declining();
    startup.iniFolder = dir_.Make("ini/");
    startup.programFolder = dir_.Make("program/");
    // The wall clock is fixed at minute 0 of hour 10. The tick is read from tick_, so a test moves
    // time by adding to it.
    startup.clock = {[] { return platform::EncodeDateTime(2026, 12, 12, 10, 0, 0, 0); },
                     [this] { return tick_; }};
    auto form = std::make_unique<TfrmZelvixClient>(std::move(startup));
    // Error boxes are recorded here, so tests can check their text or check that none appeared.
    form->SetErrorPrompter([this](const std::string& text) { shown_.push_back(text); });
    return form;
  }

  // One active channel, K1, whose station list is there, so that "Now" asks
  // for its listings at once; the listing folder.
  std::string WriteOneChannel() {
    const std::string listings = dir_.Make("lst/");
    dir_.Write("lst/CHANNELS.xml", "<S/>");
    dir_.Write("ini/zelvix.ini", "[ID]\r\nID=42\r\n[Database]\r\nPath=" + listings +
                                     "\r\n[Channels]\r\nCount=1\r\n[Channel1]\r\nID=K1\r\n");
    return listings;
  }

  static bool Logged(const TfrmZelvixClient& form, const std::string& line) {
    const auto& lines = form.LogWindow()->Lines();
    // A line counts only if it equals the text in full; part of a line does not match.
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  TempDir dir_;
  // This is the update host the window reports. Tests that run a live server set their own host
  // over it.
  testing::ScopedEnv host_{"ZELVIX_UPDATE_HOST", "127.0.0.1:8123"};
  uint32_t tick_ = 5000;
  std::vector<std::string> shown_;
};

TEST_F(ClientFormTest, StartsWithTheSettingsOfTheInstallation) {
  // The Client Path in both ini files is rewritten from Database Path with a trailing backslash,
  // while the listing folder setting gets a trailing slash.
  auto form = MakeForm();
  EXPECT_EQ(form->windowTitle().toStdString(), std::string(kClientCaption));
  EXPECT_TRUE(Logged(*form, "User-ID: 42"));
  EXPECT_EQ(form->LastFullText(), "Never");
  EXPECT_EQ(form->UpdateServer(), "127.0.0.1:8123");
  EXPECT_EQ(form->Settings().ListingFolder, "/srv/lst/");
  for (const char* name : {"zelvix.ini", "zelvix2.ini"}) {
    EXPECT_EQ(platform::GetPrivateProfileStringA("Client", "Path", "", dir_.path() + "ini/" + name),
              "/srv/lst\\")
        << name;
  }
  EXPECT_TRUE(form->SchedulerTimer()->isActive());
  EXPECT_FALSE(form->TopMost());
}

TEST_F(ClientFormTest, OneUpdateAtATimeWhateverAsksDuringItsWait) {
  // The first operation slot stands in for the programs update. Inside it the test fires every
  // other way of starting an update. Only one run may happen, and the inner requests must be
  // refused and logged. The scheduler timer must be paused and the busy indicator shown during the
  // run, and both restored afterwards.
  auto form = MakeForm();
  int runs = 0;
  bool timerOnDuringRun = true;
  bool busyDuringRun = false;
  form->SetOperations({[&] {
                         ++runs;
                         timerOnDuringRun = form->SchedulerTimer()->isActive();
                         busyDuringRun = !form->BusyIndicator()->isHidden();
                         // Clicks, the tray item and a tick, all inside the network wait.
                         form->btnUpdateProgramsClick();
                         form->btnUpdateChannelsClick();
                         form->Timer1Timer();
                         form->Scheduler().UpdateParsed();
                       },
                       [&](bool) { ++runs; },
                       {}});
  form->btnUpdateProgramsClick();
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(timerOnDuringRun);
  EXPECT_TRUE(busyDuringRun);
  EXPECT_TRUE(form->BusyIndicator()->isHidden());
  EXPECT_TRUE(form->SchedulerTimer()->isActive());
  EXPECT_TRUE(Logged(*form, "Update ignored: another operation is running"));
  EXPECT_TRUE(Logged(*form, "Update Channels ignored: another operation is running"));
  // A successful run sets the last-full time from the fixed clock and leaves the failure count at
  // 0.
  EXPECT_EQ(form->LastFullText(), "2026/12/12 10:00");
  EXPECT_EQ(form->Scheduler().State().FailureCount, 0);
}

TEST_F(ClientFormTest, ExitDuringAWaitEndsTheWaitAndRunsNothingMore) {
  auto form = MakeForm();
  int waits = 0;
  bool wroteAfterWait = false;
  form->SetOperations({[&] {
                         // Exit is queued to fire from the event pump, so it arrives in the middle
                         // of the wait below.
                         QTimer::singleShot(0, form.get(), [&] { form->Exit1Click(); });
                         // A network wait: slices until the pump says the program ends.
                         while (platform::PumpOnce() && waits < 1000)
                           ++waits;
                         // This call must leave the operation without returning, which
                         // wroteAfterWait staying false confirms.
                         form->Gate().CheckClosing();
                         wroteAfterWait = true;
                       },
                       {},
                       {}});
  form->btnUpdateProgramsClick();
  EXPECT_LT(waits, 1000) << "the wait did not end on Exit";
  EXPECT_FALSE(wroteAfterWait);
  EXPECT_TRUE(form->Closing());
  EXPECT_TRUE(shown_.empty()) << "an exit is not an error to show";
  EXPECT_FALSE(form->SchedulerTimer()->isActive());
  // After Exit the gate refuses any further run.
  EXPECT_FALSE(form->Gate().Run("Update", [] {}));
}

TEST_F(ClientFormTest, FailedUpdateByHandIsShownAndCounted) {
  auto form = MakeForm();
  // A throw from the update becomes one error box with its message, and the failure count goes
  // from 0 to 1.
  form->SetOperations({[] { throw std::runtime_error("Could not retrieve data"); }, {}, {}});
  form->btnUpdateProgramsClick();
  EXPECT_EQ(shown_, std::vector<std::string>{"Could not retrieve data"});
  EXPECT_EQ(form->Scheduler().State().FailureCount, 1);
  EXPECT_TRUE(Logged(*form, "Failure count is 1"));
}

TEST_F(ClientFormTest, WithoutUserIdNothingIsAsked) {
  // A negative id is read as 0, and without a user id the gate never starts the operation.
  dir_.Write("ini/zelvix.ini", "[ID]\r\nID=-3\r\n");
  auto form = MakeForm();
  bool ran = false;
  form->SetOperations({[&] { ran = true; }, {}, {}});
  form->btnUpdateProgramsClick();
  EXPECT_FALSE(ran);
  EXPECT_TRUE(Logged(*form, "User-ID: 0"));
  EXPECT_TRUE(Logged(*form, "Cannot update without user-id"));
}

TEST_F(ClientFormTest, PasswordsNeverReachTheLogWindow) {
  auto form = MakeForm();
  // The log must drop the password value carried in a URL's pwd parameter.
  form->Log("URL-Get: http://h/cgi-bin/ZelvixIsapi.dll?id=42&pwd=hunter2&logos=1");
  EXPECT_EQ(form->LogWindow()->Lines().back().find("hunter2"), std::string::npos);
}

TEST_F(ClientFormTest, SecondStartBringsTheFirstToTheFrontForAMinute) {
  // The first Claim takes the instance block; the second returns nullptr while the first is held.
  // On the next Timer2Timer the window comes to the front.
  auto form = MakeForm(TInstanceBlock::Claim());
  form->ShowMinimisedAtStart();
  EXPECT_EQ(TInstanceBlock::Claim(), nullptr);
  form->Timer2Timer();
  // Processing events lets the show and raise requests take effect before visibility is checked.
  QApplication::processEvents();
  EXPECT_TRUE(form->TopMost());
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(form->isMinimized());

  // The window stays top-most through exactly kTopMostMs ticks and drops it one tick later, so the
  // bound is inclusive.
  tick_ += kTopMostMs;
  form->Timer2Timer();
  EXPECT_TRUE(form->TopMost());
  tick_ += 1;
  form->Timer2Timer();
  EXPECT_FALSE(form->TopMost());
}

// Answers every request with the next canned body and keeps the URLs.
class CannedTransport : public IUpdateTransport {
 public:
  explicit CannedTransport(std::vector<std::string>* urls) : urls_(urls) {}
  THttpAnswer Get(const std::string& url) override {
    urls_->push_back(url);
    // Station-list requests carry chlist=1 and get a one-channel list; every other request gets a
    // complete listing for K1.
    if (url.find("chlist=1") != std::string::npos) {
      return {true, "200", "HTTP/1.1 200 OK", "<S><CHANNEL ID=\"K1\" NAME=\"One\"/></S>", ""};
    }
    return {true, "200", "HTTP/1.1 200 OK",
            "<L><CHANNEL ID=\"K1\" UPD=\"1\"><COMPLETE/></CHANNEL></L>", ""};
  }
  // Uploads always fail; no test here uploads.
  bool Upload(const TUploadRequest&) override { return false; }

 private:
  std::vector<std::string>* urls_;
};

TEST_F(ClientFormTest, NowRunsTheStationListAndTheListingsUpdate) {
  const std::string listings = dir_.Make("lst/");
  dir_.Write("ini/zelvix.ini",
             "[ID]\r\nID=42\r\nPassword=hunter2\r\n[Database]\r\nPath=" + listings +
                 "\r\n[Channels]\r\nCount=1\r\n[Channel1]\r\nID=K1\r\n");
  std::vector<std::string> urls;
  auto form = MakeForm(nullptr, std::make_unique<CannedTransport>(&urls));
  // No station list exists yet, so the first GET fetches it, and the listings GET for K1 follows.
  form->btnUpdateProgramsClick();
  ASSERT_EQ(urls.size(), 2u) << "station list first, as none exists yet";
  EXPECT_NE(urls[0].find("?id=42&pwd=hunter2&logos=1&chlist=1"), std::string::npos);
  EXPECT_NE(urls[1].find("&ch=K1"), std::string::npos);
  EXPECT_TRUE(platform::FileExists(listings + "K1.lch"));
  EXPECT_TRUE(platform::FileExists(listings + "CHANNELS.xml"));
  EXPECT_EQ(form->LastFullText(), "2026/12/12 10:00");
  EXPECT_TRUE(shown_.empty());
  // The URLs carry the password, yet no log line may show it.
  for (const std::string& line : form->LogWindow()->Lines()) {
    EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
  }
}

// Answers every request with one body.
class OneAnswerTransport : public IUpdateTransport {
 public:
  explicit OneAnswerTransport(std::string body) : body_(std::move(body)) {}
  THttpAnswer Get(const std::string&) override {
    return {true, "200", "HTTP/1.1 200 OK", body_, ""};
  }
  bool Upload(const TUploadRequest&) override { return false; }

 private:
  std::string body_;
};

// Texts of a server's answer that the log shows hold control bytes (ESC,
// CR, LF): each stays on its one line, the bytes written out, so that no
// answer can write a line of its own or steer the screen.
TEST_F(ClientFormTest, ServerTextsReachTheLogOnTheirOwnLine) {
  WriteOneChannel();
  // ESC, a cursor-up sequence and CR LF, followed by text that looks like a log line of its own.
  const std::string forged = "\x1b[1A\r\nFAKE: Channels Updated = 99";
  auto form = MakeForm(
      nullptr, std::make_unique<OneAnswerTransport>(
                   "<L><DEFER TIME=\"5\" LOAD=\"1&#27;&#13;&#10;FAKE: load\" "
                   "MAXLOAD=\"2&#10;FAKE: maxload\"/><CHANNEL ID=\"K1\" UPD=\"0\"><WARNING>w" +
                   forged + "</WARNING></CHANNEL><ERROR>e" + forged + "</ERROR></L>"));
  form->btnUpdateProgramsClick();
  int fakes = 0;
  for (const std::string& line : form->LogWindow()->Lines()) {
    SCOPED_TRACE(line);
    EXPECT_TRUE(std::none_of(line.begin(), line.end(),
                             [](char c) { return (unsigned char)c < 0x20 || c == 0x7F; }));
    if (line.find("FAKE") != std::string::npos) {
      ++fakes;
      // rfind with position 0 tests for a prefix: FAKE must never start a line, which means it
      // stayed on the line it arrived in.
      EXPECT_EQ(line.rfind("FAKE", 0), std::string::npos);
    }
  }
  EXPECT_EQ(fakes, 3) << "the warning, the deferral and the error";
  // Control bytes are written as \x and two lower-case hex digits, so ESC becomes \x1b, CR \x0d
  // and LF \x0a.
  EXPECT_TRUE(Logged(*form, "Channel: K1 Warning: w\\x1b[1A\\x0d\\x0aFAKE: Channels Updated = 99"));
}

// A server's text inside an error that a message box shows (a deferral's
// time that is no number, a pushed configuration that is no archive) has
// its control bytes written out there too: no answer writes a line of its
// own into a box the operator reads.
TEST_F(ClientFormTest, ServerTextsReachMessageBoxesOnTheirOwnLine) {
  WriteOneChannel();
  // These are character references, so they turn into real control bytes only once the answer is
  // parsed.
  const std::string forged = "&#27;[1A&#13;&#10;FAKE: Channels Updated = 99";
  struct Row {
    const char* name;
    std::string answer;
  };
  const Row rows[] = {
      {"a deferral's time", "<L><DEFER TIME=\"5" + forged + "\"/></L>"},
      {"a pushed configuration", "<L><CONFIG>5A4C1A1A" + forged + "</CONFIG></L>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto prompter = std::make_unique<testing::ScriptedPrompter>();
    // Questions that are not scripted are declined.
    prompter->declineUnscripted = true;
    prompter->timedAnswers = {{true, false}};
    testing::ScriptedPrompter& boxes = *prompter;
    shown_.clear();
    const auto form = MakeForm(nullptr, std::make_unique<OneAnswerTransport>(row.answer), nullptr,
                               std::move(prompter));
    form->btnUpdateProgramsClick();
    std::vector<std::string> texts = shown_;
    for (const std::string& error : boxes.errors)
      texts.push_back(error.substr(error.find('\n') + 1));  // after the box's own first line
    // Exactly one error must come out, either through shown_ or through the prompter.
    ASSERT_EQ(texts.size(), 1u);
    SCOPED_TRACE(texts[0]);
    EXPECT_TRUE(std::none_of(texts[0].begin(), texts[0].end(),
                             [](char c) { return (unsigned char)c < 0x20 || c == 0x7F; }));
    // The escape text shows that the ESC byte was written out rather than dropped.
    EXPECT_NE(texts[0].find("\\x1b"), std::string::npos);
  }
}

// With the diagnostic log on, the window's top line shows the memory in use,
// and it is kept up to date; without it the line is not there.
TEST_F(ClientFormTest, TheDiagnosticLogShowsTheMemoryInUse) {
  for (const bool debug : {false, true}) {
    SCOPED_TRACE(debug ? "/DEBUG" : "no switch");
    TClientStartup startup;
    startup.arguments = {"ZelvixClt"};
    // Only the /DEBUG argument turns the diagnostic log on.
    if (debug) startup.arguments.push_back("/DEBUG");
    startup.prompter = testing::ScriptedPrompter::Declining();
    startup.iniFolder = dir_.Make("ini/");
    startup.programFolder = dir_.Make("program/");
    TfrmZelvixClient form(std::move(startup));
    form.show();
    // Timer2Timer is what refreshes the label's text.
    form.Timer2Timer();
    const QLabel* label = form.findChild<QLabel*>("lblDebug");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->isVisible(), debug);
    if (debug) {
      EXPECT_TRUE(
          QRegularExpression("^[0-9]+( L[0-9]+)?( M[0-9]+)?$").match(label->text()).hasMatch())
          << label->text().toStdString();
    }
  }
}

// Reports a display error until Reset is called, and none after that.
class SignalledOnce : public IDisplayErrorSignal {
 public:
  bool Signalled() override { return signalled_; }
  void Reset() override { signalled_ = false; }

 private:
  bool signalled_ = true;
};

TEST_F(ClientFormTest, DisplayErrorRunsADeferredUpdateTenMinutesLater) {
  const std::string listings = WriteOneChannel();
  std::vector<std::string> urls;
  auto form = MakeForm(nullptr, std::make_unique<CannedTransport>(&urls),
                       std::make_unique<SignalledOnce>());
  // The first tick sees the signal, logs the 10-minute refresh and requests nothing yet.
  form->Timer1Timer();
  EXPECT_TRUE(Logged(*form, "Notified of display error, using 10-min refresh"));
  EXPECT_TRUE(urls.empty());
  tick_ += kRetryWindowMs;
  form->Timer1Timer();  // minute 0 is outside id 42's window; the display error overrides it
  ASSERT_EQ(urls.size(), 1u);
  // The deferred request is marked with defer=1 before the channel.
  EXPECT_NE(urls[0].find("&defer=1&ch=K1"), std::string::npos) << urls[0];
  EXPECT_TRUE(platform::FileExists(listings + "K1.lch"));
}

// Processor time used so far by the whole process, user plus system, in seconds. A timeval of 2 s
// and 500000 µs gives 2.5.
double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& time) {
    return double(time.tv_sec) + double(time.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

TEST_F(ClientFormTest, WaitingOnAStalledServerCostsUnderATenthOfACore) {
  constexpr double kMostShare = 0.10;
  // The server stalls on listings requests. A port of 0 means it did not start.
  testing::UpdateServerRun server(ZELVIX_UPDATE_SERVER, {"--scenario", "listings:stall"});
  ASSERT_NE(server.Port(), 0);
  testing::ScopedEnv host("ZELVIX_UPDATE_HOST", server.Host());
  WriteOneChannel();
  // The window stays live through the wait: its pump runs between the slices.
  auto form = MakeForm(
      nullptr, std::make_unique<TWebTransport>([](const std::string&) {}, TClientClock{},
                                               TTransportLimits{3, kUploadBaseMs, kUploadStallMs}));

  const auto start = std::chrono::steady_clock::now();
  const double cpuBefore = ProcessCpuSeconds();
  form->btnUpdateProgramsClick();
  const double cpu = ProcessCpuSeconds() - cpuBefore;
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(wall, 3.0) << "the request time-out ended the wait";
  // At most a tenth of the elapsed time may be spent on the processor. A 3.2 s wait, for example,
  // allows 0.32 s.
  EXPECT_LT(cpu, kMostShare * wall) << cpu << " s of processor time in " << wall << " s";
  EXPECT_TRUE(shown_.empty()) << "a failed GET aborts, and an abort shows nothing";
  EXPECT_EQ(form->Scheduler().State().FailureCount, 1);
}

// A listings GET that brings nothing aborts the update: by hand nothing is
// shown, a scheduled run logs the abort; both count the failure.
TEST_F(ClientFormTest, AFailedGetAbortsTheUpdate) {
  struct Row {
    const char* name;
    std::vector<std::string> scenario;  // empty: the connection is refused
    bool byHand;
  };
  const Row rows[] = {
      {"refused, by hand", {}, true},
      {"refused, scheduled", {}, false},
      {"server gone mid-transfer, by hand", {"--scenario", "listings:close-early"}, true},
      {"server gone mid-transfer, scheduled", {"--scenario", "listings:close-early"}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // When no server runs, this port has no listener, so the connection is refused.
    testing::ClosedPort closed;
    std::optional<testing::UpdateServerRun> server;
    if (!row.scenario.empty()) {
      server.emplace(ZELVIX_UPDATE_SERVER, row.scenario);
      ASSERT_NE(server->Port(), 0);
    }
    testing::ScopedEnv host("ZELVIX_UPDATE_HOST", server ? server->Host() : closed.Host());
    const std::string listings = dir_.Make("lst/");
    // A station list already exists, so the update goes straight to the listings GET.
    dir_.Write("lst/CHANNELS.xml", "<S/>");
    // Id 40: minutes 0 to 5 of every hour are its window, and the clock says 10:00.
    dir_.Write("ini/zelvix.ini", "[ID]\r\nID=40\r\n[Database]\r\nPath=" + listings +
                                     "\r\n[Channels]\r\nCount=1\r\n[Channel1]\r\nID=K1\r\n");
    auto form = MakeForm(nullptr, std::make_unique<TWebTransport>([](const std::string&) {}));
    shown_.clear();
    if (row.byHand) {
      form->btnUpdateProgramsClick();
    } else {
      form->Timer1Timer();
    }
    EXPECT_TRUE(Logged(*form, "Could not retrieve data"));
    EXPECT_TRUE(shown_.empty());
    // Only the scheduled run logs a Timer Exception, and it names the abort, never the fetch
    // failure.
    EXPECT_EQ(Logged(*form, "Timer Exception: Operation aborted"), !row.byHand);
    EXPECT_FALSE(Logged(*form, "Timer Exception: Could not retrieve data"));
    EXPECT_TRUE(Logged(*form, "Failure count is 1"));
    // A failed update writes no listing file.
    EXPECT_FALSE(platform::FileExists(listings + "K1.lch"));
  }
}

// A configuration pushed in the channel-list answer holds a new password
// and listing folder; the listings request of the same update carries them.
TEST_F(ClientFormTest, TheListingsRequestCarriesTheConfigurationRestoredBeforeIt) {
  testing::UpdateServerRun server(ZELVIX_UPDATE_SERVER, {"--scenario", "chlist:push-config"});
  ASSERT_NE(server.Port(), 0);
  testing::ScopedEnv host("ZELVIX_UPDATE_HOST", server.Host());
  const std::string oldFolder = dir_.Make("old-lst/");
  const std::string newFolder = dir_.Make("new-lst/");
  dir_.Write("ini/zelvix.ini",
             "[ID]\r\nID=40\r\nPassword=OLDPW\r\n[Database]\r\nPath=" + oldFolder +
                 "\r\n[Channels]\r\nCount=1\r\n[Channel1]\r\nID=K1\r\n");
  // What the server keeps for id 40 and pushes back.
  platform::TMemoryStream archive;
  netdata::TArchiveWriter writer(archive);
  writer.Add("[ID]\r\nID=40\r\nPassword=NEWPW\r\n[Database]\r\nPath=" + newFolder +
                 "\r\n[Channels]\r\nCount=1\r\n[Channel1]\r\nID=K1\r\n",
             "zelvix.ini", 3);
  writer.Finish();
  // The server reads the configuration it pushes from a file in its uploads folder named by the
  // user id.
  platform::AtomicWriteFile(server.dir.path() + "uploads/40.zl", archive.TakeBytes());

  auto prompter = std::make_unique<testing::ScriptedPrompter>();
  prompter->declineUnscripted = true;
  prompter->timedAnswers = {{true, false}};
  TClientStartup startup;
  startup.arguments = {"ZelvixClt"};
  startup.prompter = std::move(prompter);
  startup.iniFolder = dir_.Make("ini/");
  startup.programFolder = dir_.Make("program/");
  startup.clock = {[] { return platform::EncodeDateTime(2026, 12, 12, 10, 0, 0, 0); },
                   [this] { return tick_; }};
  TfrmZelvixClient form(std::move(startup));
  form.SetErrorPrompter([this](const std::string& text) { shown_.push_back(text); });
  form.btnUpdateProgramsClick();
  EXPECT_TRUE(shown_.empty());

  std::vector<std::string> passwords;
  // Each journal block records one request. The five characters after pwd= are the password, and
  // both OLDPW and NEWPW are five long.
  for (const std::string& block : testing::JournalBlocks(server.Journal())) {
    const std::vector<std::string> kinds = testing::JournalLines(block, "KIND ");
    const std::vector<std::string> targets = testing::JournalLines(block, "TARGET ");
    if (kinds.empty() || targets.empty()) continue;
    const size_t pwd = targets[0].find("pwd=");
    passwords.push_back(kinds[0] + " " + targets[0].substr(pwd + 4, 5));
  }
  // The channel-list GET still used the old password, while the listings GET already used the
  // restored one.
  EXPECT_EQ(passwords, (std::vector<std::string>{"chlist OLDPW", "listings NEWPW"}));
  EXPECT_TRUE(platform::FileExists(newFolder + "K1.lch"));
  // The listing lands only in the folder named by the pushed configuration.
  EXPECT_FALSE(platform::FileExists(oldFolder + "K1.lch"));
}

// Bytes that keep coming hold no request past its deadline: the registry
// value sets it, the failure is logged and nothing stored is touched.
TEST_F(ClientFormTest, AServerThatDripsIsEndedByTheRequestDeadline) {
  testing::UpdateServerRun server(ZELVIX_UPDATE_SERVER,
                                  {"--scenario", "listings:drip", "--drip-ms", "500"});
  ASSERT_NE(server.Port(), 0);
  testing::ScopedEnv host("ZELVIX_UPDATE_HOST", server.Host());
  {
    platform::TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kClientRegKey, true));
    // The deadline is set to the smallest allowed value.
    reg.WriteInteger("RequestDeadline", kMinRequestDeadlineSeconds);
  }
  const std::string listings = dir_.Make("lst/");
  dir_.Write("lst/CHANNELS.xml", "<S/>");
  dir_.Write("lst/K1.lch", "old listing");
  dir_.Write("ini/zelvix.ini", "[ID]\r\nID=42\r\n[Database]\r\nPath=" + listings +
                                   "\r\n[Channels]\r\nCount=1\r\n[Channel1]\r\nID=K1\r\n");
  // No transport is passed in, so the window makes its own network requests to the dripping
  // server.
  auto form = MakeForm();
  const auto start = std::chrono::steady_clock::now();
  form->btnUpdateProgramsClick();
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The check allows half a second below the deadline and five seconds above it.
  EXPECT_GE(wall, kMinRequestDeadlineSeconds - 0.5);
  EXPECT_LT(wall, kMinRequestDeadlineSeconds + 5.0) << "the deadline did not end the request";
  EXPECT_TRUE(Logged(*form, "The request passed its deadline of " +
                                std::to_string(kMinRequestDeadlineSeconds) + " seconds"));
  EXPECT_TRUE(Logged(*form, "Could not retrieve data"));
  EXPECT_EQ(form->Scheduler().State().FailureCount, 1);
  // The old listing must survive unchanged.
  EXPECT_EQ(platform::ReadWholeFile(listings + "K1.lch"), "old listing");
  platform::TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kClientRegKey, false));
  // The value is removed, so later tests run with the default deadline.
  reg.DeleteValue("RequestDeadline");
}

// The window and the notification-area icon carry the client's picture.
TEST_F(ClientFormTest, WindowAndTrayIconHaveAPicture) {
  auto form = MakeForm();
  EXPECT_FALSE(form->windowIcon().isNull());
  form->TrayIcon()->SetActive(true);
  ASSERT_NE(form->TrayIcon()->ShellIcon(), nullptr);
  const QImage picture = form->TrayIcon()->ShellIcon()->icon().pixmap(32, 32).toImage();
  ASSERT_FALSE(picture.isNull());
  // A pixel near the middle must not be fully transparent.
  EXPECT_NE(picture.pixelColor(16, 20).alpha(), 0) << "the icon is not blank";
}

TEST_F(ClientFormTest, LoadAtStartupWritesAndRemovesTheAutostartEntry) {
  TempDir config;
  // Pointing XDG_CONFIG_HOME at a temporary folder keeps the autostart entry out of the user's
  // real settings.
  testing::ScopedEnv xdg("XDG_CONFIG_HOME", config.path());
  const std::string entry = config.path() + "autostart/Zelvix.desktop";
  auto form = MakeForm();
  EXPECT_FALSE(form->AutoLoadBox()->isChecked());
  form->AutoLoadBox()->click();
  ASSERT_TRUE(platform::FileExists(entry));
  // The Exec line quotes the path of the running test program.
  EXPECT_NE(config.Read("autostart/Zelvix.desktop")
                .find("Exec=\"" + QCoreApplication::applicationFilePath().toStdString() + "\""),
            std::string::npos);
  platform::TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly(kRunRegKey));
  EXPECT_TRUE(reg.ValueExists(kRunValueName));

  // The entry alone is read back as the box's state at the next start.
  reg.CloseKey();
  ASSERT_TRUE(reg.OpenKey(kRunRegKey, false));
  reg.DeleteValue(kRunValueName);
  auto second = MakeForm();
  EXPECT_TRUE(second->AutoLoadBox()->isChecked());
  EXPECT_TRUE(reg.ValueExists(kRunValueName)) << "the start wrote the value again";

  // Unchecking the box removes both the entry and the registry value.
  second->AutoLoadBox()->click();
  EXPECT_FALSE(platform::FileExists(entry));
  EXPECT_FALSE(reg.ValueExists(kRunValueName));
}

TEST_F(ClientFormTest, CloseHidesAndOptionsAreKept) {
  auto form = MakeForm();
  form->show();
  form->close();
  // Without a notification area (offscreen has none) the window is only
  // minimised, so the task bar still leads back to it.
  ASSERT_FALSE(TMyTrayIcon::TrayAvailable());
  // The first close only minimises: the window stays visible and has no tray icon.
  EXPECT_TRUE(form->isMinimized());
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(form->TrayIcon()->Active());
  form->showNormal();
  form->close();
  EXPECT_TRUE(form->isMinimized()) << "a second close minimises again";
  // Closing the window does not end the program; only Exit does.
  EXPECT_FALSE(form->Closing());
  // Exit is in the window's own menu then.
  emit form->customContextMenuRequested(QPoint(10, 10));
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(menu, nullptr);
  const QList<QAction*> actions = menu->actions();
  auto exit = std::find_if(actions.begin(), actions.end(),
                           [](QAction* action) { return action->text() == "E&xit"; });
  ASSERT_NE(exit, actions.end());
  // The menu is closed before the action fires, so no popup is left open.
  menu->close();
  (*exit)->trigger();
  EXPECT_TRUE(form->Closing());

  EXPECT_EQ(form->Options(), TClientOptions{}) << "defaults at the first start";
  const TClientOptions stored{true, true, false, false, 3};
  SaveClientOptions(stored);
  // A window built after the save reads the stored options back unchanged.
  EXPECT_EQ(MakeForm()->Options(), stored);
}

}  // namespace
}  // namespace zelvix::client
