#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "autoupdate/AutoUpdate.h"
#include "common/log/Debug.h"
#include "support/DebugLogOn.h"
#include "support/TempDir.h"

namespace zelvix::autoupdate {
namespace {

::testing::Environment* const kDebugLogOn =
    ::testing::AddGlobalTestEnvironment(new testing::TDebugLogOn("autoupdate"));

// Each query appends the test id and the program's version to a definition address; the updater's
// definition lives beside the program's, under the updater's name with .txt.
const std::string kDefinitionUrl = "http://127.0.0.1/updates/zelvixcfg.txt";
const std::string kProgramQuery = kDefinitionUrl + "?id=000000&curver=0.0.0.0";
const std::string kUpdaterQuery = "http://127.0.0.1/updates/qrx_auto.txt?id=000000&curver=0.0.0.0";
const std::string kUpdaterDownload =
    "http://127.0.0.1/updates/qrx_auto.bin?id=000000&curver=0.0.0.0";
const std::string kOffer =
    "[global]\r\nurl=http://127.0.0.1/updates/zelvix.zl\r\nversion=2.0.0.0\r\n";
const std::string kUpdateAddress = "http://127.0.0.1/updates/zelvix.zl?id=000000&curver=0.0.0.0";
// Never sets an event: if it is what runs, no signal comes.
const std::string kSilentUpdater = "#!/bin/sh\nexit 0\n";

// Reads the whole fake updater binary from the path the ZELVIX_FAKE_UPDATER macro names, so tests
// can serve it as a download or compare the installed file with it.
std::string FakeUpdaterBytes() {
  std::ifstream in(ZELVIX_FAKE_UPDATER, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A program folder with a program file (no version: 0.0.0.0) and an updater,
// and a server that answers from a table and records what it was asked.
class AutoUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program = dir.Write("ZelvixCfg.so", "no version here");
    updater = dir.path() + "qrx_auto";
    std::filesystem::copy_file(ZELVIX_FAKE_UPDATER, updater);
    dir.Write("qrx_auto.scenario", "EXIT");
    served[kProgramQuery] = {200, true, kOffer};
    served[kUpdaterQuery] = {
        200, true, "[global]\nurl=http://127.0.0.1/updates/qrx_auto.bin\nversion=0.0.0.0\n"};
  }

  // The first member is the fetch; any URL not in served gets a complete 404 page, which the
  // failed renewal test relies on to hand InstallUpdater an error body.
  TAutoUpdateServices Services() {
    return {
        [this](const std::string& url, size_t, int64_t) {
          requests.push_back(url);
          auto found = served.find(url);
          return found == served.end() ? TUpdaterDownload{404, true, "Not Found"} : found->second;
        },
        {}};
  }

  // Polls until a signal comes or ten seconds have passed.
  static TUpdateSignal WaitForSignal(TAutoUpdate& update) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (const TUpdateSignal signal = update.Poll()) return signal;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return kNoSignal;
  }

  // An empty record means the fake updater never ran, which the no-update tests check.
  std::string Record() const {
    return std::filesystem::exists(updater + ".record") ? dir.Read("qrx_auto.record") : "";
  }

  testing::TempDir dir;
  std::string program;
  std::string updater;
  std::map<std::string, TUpdaterDownload> served;
  std::vector<std::string> requests;
};

TEST_F(AutoUpdateTest, NoUpdateSwitchMakesNoRequestAndSignalsNoUpdate) {
  TAutoUpdate update("000000", "qrx_auto", Services());
  update.SetSwitches({.noUpdate = true, .force = false});
  update.Run(kDefinitionUrl, program);
  EXPECT_TRUE(requests.empty());
  // The not-available signal comes once: a second Poll finds nothing.
  EXPECT_EQ(update.Poll(), kNotAvailableSignal);
  EXPECT_EQ(update.Poll(), kNoSignal);
  EXPECT_EQ(Record(), "");
}

TEST_F(AutoUpdateTest, NoOfferSignalsNoUpdateAndStartsNothing) {
  served[kProgramQuery].body =
      "[global]\nurl=http://127.0.0.1/updates/zelvix.zl\nversion=0.0.0.0\n";
  TAutoUpdate update("000000", "qrx_auto", Services());
  update.SetSwitches({});
  update.Run(kDefinitionUrl, program);
  EXPECT_EQ(requests, std::vector<std::string>{kProgramQuery});
  EXPECT_EQ(update.Poll(), kNotAvailableSignal);
  EXPECT_EQ(Record(), "");
}

TEST_F(AutoUpdateTest, StartsTheUpdaterWithTheOfferFromItsWorker) {
  TAutoUpdate update("000000", "qrx_auto", Services());
  update.SetSwitches({});
  update.Start(kDefinitionUrl, program);
  // Wait comes before reading requests, since the worker's fetch appends to that vector.
  update.Wait();
  EXPECT_EQ(requests, (std::vector<std::string>{kProgramQuery, kUpdaterQuery}));
  EXPECT_EQ(WaitForSignal(update), kExitSignal);
  const std::string record = Record();
  EXPECT_NE(record.find("arg=" + updater + "\n"), std::string::npos) << record;
  EXPECT_NE(record.find("arg=/URL=" + kUpdateAddress + "\n"), std::string::npos) << record;
  EXPECT_NE(record.find("arg=/DEST=" + dir.path() + "\n"), std::string::npos) << record;
}

TEST_F(AutoUpdateTest, RenewsTheUpdaterBeforeStartingIt) {
  const std::string fake = FakeUpdaterBytes();
  dir.Write("qrx_auto", kSilentUpdater);
  served[kUpdaterQuery].body =
      "[global]\nurl=http://127.0.0.1/updates/qrx_auto.bin\n"
      "version=1.0.0.0\nsha256=" +
      Sha256Hex(fake) + "\n";
  served[kUpdaterDownload] = {200, true, fake};
  TAutoUpdate update("000000", "qrx_auto", Services());
  update.SetSwitches({});
  update.Run(kDefinitionUrl, program);
  EXPECT_EQ(WaitForSignal(update), kExitSignal) << "the new updater ran";
  EXPECT_EQ(dir.Read("qrx_auto"), fake);
}

TEST_F(AutoUpdateTest, FailedRenewalKeepsAndStartsTheOldUpdater) {
  const std::string fake = FakeUpdaterBytes();
  served[kUpdaterQuery].body =
      "[global]\nurl=http://127.0.0.1/updates/qrx_auto.bin\nversion=1.0.0.0\n";
  // No download is served: the error page must not become the updater.
  TAutoUpdate update("000000", "qrx_auto", Services());
  update.SetSwitches({});
  update.Run(kDefinitionUrl, program);
  // The download was asked for last and got the 404 page, so the fake updater copied in by SetUp
  // stays and is the one started.
  EXPECT_EQ(requests.back(), kUpdaterDownload);
  EXPECT_EQ(WaitForSignal(update), kExitSignal);
  EXPECT_EQ(dir.Read("qrx_auto"), fake);
}

// From a program folder whose name holds a letter beyond ASCII the updater
// starts there and gets the folder in the system's UTF-8, while the log,
// Windows-1252 as every log of the system, writes it in that code page.
TEST_F(AutoUpdateTest, StartsTheUpdaterFromAFolderWithANonAsciiName) {
  // The log checks below need the debug log on, set up by the global environment registered above.
  ASSERT_TRUE(common::Debug().Enabled());
  const std::string osFolder = dir.Make("Caf\xC3\xA9") + "/";  // "Café" on the disk
  // The same folder named in the single-byte form that Run receives; the updater must still be
  // found and started under its on-disk name.
  const std::string ansiFolder = dir.path() + "Caf\xE9/";
  std::filesystem::copy_file(ZELVIX_FAKE_UPDATER, osFolder + "qrx_auto");
  dir.Write("Caf\xC3\xA9/qrx_auto.scenario", "EXIT");
  dir.Write("Caf\xC3\xA9/ZelvixCfg.so", "no version here");
  const testing::TLogTail logTail(common::Debug().GetLogInfo(kAutoUpdateLog)->FileName());
  TAutoUpdate update("000000", "qrx_auto", Services());
  update.SetSwitches({});
  update.Run(kDefinitionUrl, ansiFolder + "ZelvixCfg.so");
  EXPECT_EQ(WaitForSignal(update), kExitSignal);
  const std::string record = dir.Read("Caf\xC3\xA9/qrx_auto.record");
  EXPECT_NE(record.find("arg=" + osFolder + "qrx_auto\n"), std::string::npos) << record;
  EXPECT_NE(record.find("arg=/DEST=" + osFolder + "\n"), std::string::npos) << record;
  // The working folder is recorded without its trailing separator, hence the cut.
  EXPECT_NE(record.find("cwd=" + osFolder.substr(0, osFolder.size() - 1) + "\n"), std::string::npos)
      << record;
  const std::string log = logTail.Text();
  EXPECT_NE(log.find("Executing command: " + ansiFolder + "qrx_auto /PROC="), std::string::npos)
      << log;
  EXPECT_NE(log.find("/DEST=" + ansiFolder + " /DEBUG\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Caf\xC3\xA9"), std::string::npos) << log;
}

// What the server sends reaches the updater's log (its headers, the lines
// of a definition, the version and address it offers): control characters
// in it are written out as "\xNN", never into the log as they came.
TEST_F(AutoUpdateTest, LogsTheServersControlCharactersWrittenOut) {
  ASSERT_TRUE(common::Debug().Enabled());
  TUpdaterDownload offer{200, true,
                         "[global]\r\nurl=http://127.0.0.1/x\x1b[2J\r\n"
                         "version=9.9\x1b]0;title\x07\x08\r\n"};
  offer.headers = {{"X-Note", "\x1b[31mred\x1b[0m\x07"}};
  served[kProgramQuery] = offer;
  const testing::TLogTail logTail(common::Debug().GetLogInfo(kAutoUpdateLog)->FileName());
  TAutoUpdate update("000000", "qrx_auto", Services());
  update.SetSwitches({});
  update.Run(kDefinitionUrl, program);
  const std::string log = logTail.Text();
  EXPECT_NE(log.find("Header: X-Note: \\x1b[31mred\\x1b[0m\\x07\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("1 version=9.9\\x1b]0;title\\x07\\x08\r\n"), std::string::npos) << log;
  // The escape sequence makes the url unacceptable, and the refused text is logged written out.
  EXPECT_NE(log.find("Update URL refused: http://127.0.0.1/x\\x1b[2J\r\n"), std::string::npos)
      << log;
  for (const char control : {'\x1b', '\x07', '\x08'})
    EXPECT_EQ(log.find(control), std::string::npos) << int(control);
}

TEST(AutoUpdateAddresses, DefinitionsLiveOnTheUpdateHost) {
  testing::ScopedEnv host("ZELVIX_UPDATE_HOST", "127.0.0.1:8080");
  EXPECT_EQ(UpdateDefinitionUrl(kAppletDefinitionFile),
            "http://127.0.0.1:8080/updates/zelvixcfg.txt");
  EXPECT_EQ(UpdateDefinitionUrl(kViewerDefinitionFile), "http://127.0.0.1:8080/updates/zelvix.txt");
  EXPECT_EQ(UpdateTargetFolder("/opt/zelvix/ZelvixCfg.so"), "/opt/zelvix/");
}

}  // namespace
}  // namespace zelvix::autoupdate
