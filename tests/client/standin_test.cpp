// The client's engines against the update-server stand-in: the requests
// compared field by field with its journal, the listings with the programs it
// says it sent, and its faults with the hashes of every stored file.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "client/engine/Listings.h"
#include "client/engine/StationList.h"
#include "netdata/archive/ZL.h"
#include "netdata/xml/XMLParser.h"
#include "platform/fs/Files.h"
#include "platform/stream/Stream.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "support/UpdateServerRun.h"

namespace zelvix::client {
namespace {

using testing::TempDir;

constexpr int kPatienceMs = 10000;

class StandInTest : public ::testing::Test {
 protected:
  // The ini gives user id 12 and three channels with mixed case (CH001, ch002, CH003), and lst/ is
  // made empty for the listings.
  StandInTest() : scheduler_(TClientClock{}, [this](const std::string& l) { log_.push_back(l); }) {
    dir_.Write("ini/zelvix.ini",
               "[ID]\r\nID=12\r\n[Channels]\r\nCount=3\r\n[Channel1]\r\nID=CH001\r\n[Channel2]"
               "\r\nID=ch002\r\n"
               "[Channel3]\r\nID=CH003\r\n");
    dir_.Make("lst/");
  }
  void StartServer(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> arguments = {"--port-file",    dir_.path() + "port",
                                          "--journal",      dir_.path() + "journal",
                                          "--expect",       dir_.path() + "expect",
                                          "--upload-dir",   dir_.Make("uploads"),
                                          "--channels",     "4",
                                          "--idle-seconds", "20"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    server_ = std::make_unique<testing::ChildProcess>(ZELVIX_UPDATE_SERVER, arguments);
    ASSERT_TRUE(server_->Started());
    QElapsedTimer timer;
    timer.start();
    for (;;) {
      const std::string text = platform::ReadWholeFile(dir_.path() + "port").value_or("");
      // Waiting for the trailing newline keeps a half-written port number from being read.
      if (!text.empty() && text.back() == '\n') {
        server_address_ = "127.0.0.1:" + std::to_string(std::stoi(text));
        return;
      }
      ASSERT_LT(timer.elapsed(), kPatienceMs) << "the stand-in did not start";
      QThread::msleep(10);
    }
  }

  // The settings match the ini (id 12, password "pw"), both listing paths point at lst/, and the
  // log, scheduler and transport are the fixture's own, so every engine writes into log_.
  TUpdateContext Context() {
    TUpdateContext context;
    context.iniFolder = dir_.path() + "ini/";
    context.programFolder = dir_.Make("program/");
    context.settings.UserId = 12;
    context.settings.UserIdText = "12";
    context.settings.Password = "pw";
    context.settings.ListingPath = dir_.path() + "lst/";
    context.settings.ListingFolder = dir_.path() + "lst/";
    context.server = server_address_;
    context.log = [this](const std::string& l) { log_.push_back(l); };
    context.scheduler = &scheduler_;
    context.transport = &transport_;
    return context;
  }
  std::string Journal() const { return dir_.Read("journal"); }
  // Maps each file in lst/ and ini/ to its SHA-256, so a test can prove that a failed run left
  // every stored file byte for byte as it was.
  std::map<std::string, std::string> StoredHashes() const {
    std::map<std::string, std::string> hashes;
    for (const std::string& name : testing::FolderEntries(dir_.path() + "lst/")) {
      hashes[name] = testing::Sha256Hex(dir_.Read("lst/" + name));
    }
    for (const std::string& name : testing::FolderEntries(dir_.path() + "ini/")) {
      hashes["ini/" + name] = testing::Sha256Hex(dir_.Read("ini/" + name));
    }
    return hashes;
  }
  bool Logged(const std::string& line) const {
    return std::find(log_.begin(), log_.end(), line) != log_.end();
  }

  TempDir dir_;
  std::unique_ptr<testing::ChildProcess> server_;
  std::string server_address_;
  std::vector<std::string> log_;
  TScheduler scheduler_;
  TWebTransport transport_{
      [this](const std::string& l) { log_.push_back(l); }, {}, {2, 5000, 2000}};
};

TEST_F(StandInTest, UploadAndStationListAreWhatTheServerRecords) {
  StartServer();
  std::string backup(1000, '\0');
  for (size_t i = 0; i < backup.size(); ++i)
    backup[i] = char(i * 7);
  // The 1000-byte example: user id 12, an empty password, the list asked.
  TUpdateContext context = Context();
  context.settings.Password = "";
  TChannelListUpdate step(context, {}, [&] {
    return TArchiveToSend{dir_.path() + "program/CONFIG.ZL", backup};
  });
  step.Run(true);
  EXPECT_TRUE(step.UploadSent());

  const std::vector<std::string> blocks = testing::JournalBlocks(Journal());
  ASSERT_EQ(blocks.size(), 2u) << Journal();
  const std::string& upload = blocks[0];
  EXPECT_EQ(testing::JournalLines(upload, "KIND "), std::vector<std::string>{"upload"});
  EXPECT_EQ(testing::JournalLines(upload, "MULTIPART ").size(), 1u);
  EXPECT_EQ(testing::JournalLines(upload, "HEADER Content-Length: "),
            std::vector<std::string>{"1474"});
  EXPECT_EQ(
      testing::JournalLines(upload, "BODY length=1474 declared=1474 trailing=2 complete=1 ").size(),
      1u)
      << upload;
  EXPECT_EQ(testing::JournalLines(upload, "MULTIPART "),
            std::vector<std::string>{"boundary=MultiPartTerminator parts=5 closed=1"});
  EXPECT_EQ(testing::JournalLines(upload, "PARTVALUE "),
            (std::vector<std::string>{"1 12", "2 ", "3 1", "4 1"}))
      << upload;
  EXPECT_EQ(
      testing::JournalLines(upload, "PART 5 "),
      std::vector<std::string>{"disposition=attachment name=config filename=config.zl "
                               "type=application/octet-stream declared=1000 length=1000 sha256=" +
                               testing::Sha256Hex(backup)});
  EXPECT_EQ(dir_.Read("uploads/12.zl"), backup);

  const std::string& list = blocks[1];
  EXPECT_EQ(testing::JournalLines(list, "KIND "), std::vector<std::string>{"chlist"});
  EXPECT_EQ(testing::JournalLines(list, "QUERY "),
            (std::vector<std::string>{"id=12", "pwd=", "logos=1", "chlist=1", "zl=1"}));
  EXPECT_TRUE(Logged("Generating database of 4 channel(s)"));
  EXPECT_TRUE(platform::FileExists(dir_.path() + "lst/CHANNELS.xml"));
}

// Checks the listings query names in their exact order and the ini's ids sent in ini order with
// their case kept, then compares the (channel, start) pairs listed in the expectation file with
// those found in the written .lch files.
TEST_F(StandInTest, ListingsHoldExactlyTheProgramsTheServerSent) {
  StartServer();
  dir_.Write("lst/CHANNELS.xml", "<S/>");
  TListingsUpdate(Context(), {}, {}).Run();

  const std::vector<std::string> blocks = testing::JournalBlocks(Journal());
  ASSERT_EQ(blocks.size(), 1u);
  std::vector<std::string> names;
  for (const std::string& pair : testing::JournalLines(blocks[0], "QUERY "))
    names.push_back(pair.substr(0, pair.find('=')));
  EXPECT_EQ(names, (std::vector<std::string>{"id", "pwd", "stdbias", "dstbias", "stdname",
                                             "dstname", "cltver", "wmpver", "zvver", "qrxver",
                                             "bias", "gmt", "zl", "days", "automap", "ch"}));
  EXPECT_EQ(testing::JournalLines(blocks[0], "QUERY ch="),
            std::vector<std::string>{"CH001,ch002,CH003"});

  // (channel, start) of every program: the expectation file against the files written.
  std::set<std::pair<std::string, std::string>> sent, written;
  std::istringstream expect(dir_.Read("expect"));
  // The expectation file has tab-separated columns; blank lines and lines starting with '#' are
  // skipped, and the first and third columns give the channel and start.
  for (std::string line; std::getline(expect, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::istringstream columns(line);
    for (std::string field; std::getline(columns, field, '\t');)
      fields.push_back(field);
    ASSERT_GE(fields.size(), 3u) << line;
    sent.insert({fields[0], fields[2]});
  }
  for (const std::string& name : testing::FolderEntries(dir_.path() + "lst/")) {
    if (!name.ends_with(".lch")) continue;
    // Each .lch file is a ZL archive whose first entry is XML with one top element for the channel
    // and TIME elements under it.
    platform::TMemoryStream stream{dir_.Read("lst/" + name)};
    netdata::TArchiveReader reader(stream);
    ASSERT_TRUE(reader.Open() && reader.Next()) << name;
    const std::optional<std::string> text = reader.ExtractBytes();
    ASSERT_TRUE(text) << name;
    netdata::TXMLParser parser;
    parser.LoadFromString(*text);
    netdata::TXMLSymbol* channel = SingleTopElement(parser);
    ASSERT_NE(channel, nullptr) << name;
    for (netdata::TXMLSymbol* time = parser.Find(channel, "TIME", "", -1); time != nullptr;
         time = parser.FindNext(channel, time, "TIME", "", true)) {
      written.insert({channel->GetAttribute("ID"), time->GetAttribute("START")});
    }
  }
  EXPECT_FALSE(sent.empty());
  EXPECT_EQ(written, sent);
}

TEST_F(StandInTest, FaultsLeaveEveryStoredFileAsItWas) {
  for (const char* fault :
       {"error500", "two-tops", "unclosed", "zl-badcrc", "truncated", "close-early",
        "gzip-truncated", "redirect-loop", "stall-body", "reset"}) {
    SCOPED_TRACE(fault);
    dir_.Write("lst/CHANNELS.xml", "<S/>");
    dir_.Write("lst/CH001.lch", "old listing");
    const auto before = StoredHashes();
    platform::DeleteFileAt(dir_.path() + "journal");
    StartServer({"--scenario", std::string("listings:") + fault});
    EXPECT_ANY_THROW(TListingsUpdate(Context(), {}, {}).Run());  // a failure, or the abort
    EXPECT_EQ(StoredHashes(), before);
    server_.reset();
    // StartServer returns as soon as the port file ends in a newline, so a leftover file would
    // give the next fault the stopped server's port.
    platform::DeleteFileAt(dir_.path() + "port");
  }
}

// With hostile ids in the answer, lst/ may hold only the channels file and the three requested
// .lch files, and the temporary folder keeps exactly its seven known entries.
TEST_F(StandInTest, HostileIdsWriteNothingOutsideTheirPlace) {
  for (const char* fault : {"hostile-channel", "hostile-map", "unrequested"}) {
    SCOPED_TRACE(fault);
    dir_.Write("lst/CHANNELS.xml", "<S/>");
    const std::string settings = dir_.Read("ini/zelvix.ini");
    StartServer({"--scenario", std::string("listings:") + fault});
    TListingsUpdate(Context(), {}, {}).Run();
    for (const std::string& name : testing::FolderEntries(dir_.path() + "lst/")) {
      EXPECT_TRUE(name == "CHANNELS.xml" || name == "CH001.lch" || name == "ch002.lch" ||
                  name == "CH003.lch")
          << name;
    }
    EXPECT_EQ(testing::FolderEntries(dir_.path()),
              (std::vector<std::string>{"expect", "ini", "journal", "lst", "port", "program",
                                        "uploads"}));
    // In the hostile-map scenario the ini may change, so only the other scenarios check it against
    // the copy read beforehand.
    if (std::string(fault) != "hostile-map") {
      EXPECT_EQ(dir_.Read("ini/zelvix.ini"), settings);
    }
    server_.reset();
    platform::DeleteFileAt(dir_.path() + "port");
  }
}

}  // namespace
}  // namespace zelvix::client
