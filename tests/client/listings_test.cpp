// The listings update and the station list against answers replayed by a
// stand-in transport: what is written, what is refused, and that nothing
// stored is lost when an answer is bad.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "client/engine/Listings.h"
#include "client/engine/StationList.h"
#include "common/shm/FileMapping.h"
#include "netdata/archive/ZL.h"
#include "netdata/listings/ListingFile.h"
#include "platform/fs/Files.h"
#include "platform/net/NetWait.h"
#include "platform/profile/Profile.h"
#include "platform/stream/Stream.h"
#include "platform/time/DateTime.h"
#include "support/FileSizeLimit.h"
#include "support/TempDir.h"

namespace zelvix::client {
namespace {

using testing::TempDir;

class FakeTransport : public IUpdateTransport {
 public:
  // Replays the queued answers in order, one per call, and records every URL asked so tests can
  // check the request; once the queue is empty each further call gets a default-constructed
  // answer.
  THttpAnswer Get(const std::string& url) override {
    urls.push_back(url);
    if (answers.empty()) return {};
    THttpAnswer answer = answers.front();
    answers.pop_front();
    return answer;
  }
  // Keeps the fields and a copy of the archive bytes of each upload and always reports success, so
  // a step that uploads goes on as if the server took it.
  bool Upload(const TUploadRequest& request) override {
    uploads.push_back({request.fields, std::string(request.archive)});
    return true;
  }
  struct Sent {
    TUploadFields fields;
    std::string archive;
  };
  std::deque<THttpAnswer> answers;
  std::vector<std::string> urls;
  std::vector<Sent> uploads;
};

// Builds a received 200 answer around body, with no error text.
THttpAnswer Ok(const std::string& body) {
  return {true, "200", "HTTP/1.1 200 OK", body, ""};
}

// Reads only the first entry of an archive held in memory: "<not an archive>" when it cannot be
// opened or has no entry, "<damaged>" when that entry cannot be extracted. When entryName is given
// it receives the entry's stored file name.
std::string ArchivedText(const std::string& bytes, std::string* entryName = nullptr) {
  platform::TMemoryStream stream{bytes};
  netdata::TArchiveReader reader(stream);
  if (!reader.Open() || !reader.Next()) return "<not an archive>";
  if (entryName) *entryName = reader.Header().FileName;
  return reader.ExtractBytes().value_or("<damaged>");
}

// Every listing written begins with this declaration, so expected texts below are built on it.
constexpr const char* kDeclaration = "<?xml version=\"1.0\"?>\r\n";

class ListingsTest : public ::testing::Test {
 protected:
  // The scheduler logs into the same log_ as the update, so Logged sees both. The settings file
  // asks for three channels, K1, K2 and old, in that order.
  ListingsTest() : scheduler_(clock_, [this](const std::string& line) { log_.push_back(line); }) {
    dir_.Write(
        "ini/zelvix.ini",
        "[ID]\r\nID=12\r\n[Channels]\r\nCount=3\r\n[Channel1]\r\nID=K1\r\n[Channel2]\r\nID=K2\r\n"
        "[Channel3]\r\nID=old\r\n");
    dir_.Write("lst/CHANNELS.xml", "<CHANNELS/>");  // no station-list step before an update
  }

  // Built anew on each call, so a test that edits one context does not change the next. The server
  // address shows up in the URLs the update builds.
  TUpdateContext Context() {
    TUpdateContext context;
    context.iniFolder = dir_.Make("ini/");
    context.programFolder = dir_.Make("program/");
    context.settings.UserId = 12;
    context.settings.UserIdText = "12";
    context.settings.Password = "pw";
    context.settings.ListingPath = "lst\\";
    context.settings.ListingFolder = dir_.path() + "lst/";
    context.server = "127.0.0.1:1";
    context.transport = &transport_;
    context.scheduler = &scheduler_;
    context.log = [this](const std::string& line) { log_.push_back(line); };
    context.clock = clock_;
    return context;
  }

  // Runs one update over answer; false when it failed.
  bool Update(const THttpAnswer& answer, TConfigHooks hooks = {},
              std::function<void(const std::string&)> written = {}) {
    // Each update gets exactly this one answer; a second GET in the same run would get the empty
    // default answer.
    transport_.answers = {answer};
    TUpdateContext context = Context();
    context.listingWritten = std::move(written);
    // The third argument is the channel-list step; here it only counts how often the update calls
    // it.
    TListingsUpdate update(std::move(context), std::move(hooks), [this](bool) { ++channelSteps_; });
    try {
      update.Run();
    } catch (const std::exception& e) {  // a failed exchange, or the abort after a failed GET
      log_.push_back(std::string("failed: ") + e.what());
      return false;
    }
    // Counters are kept only after a run that did not throw, so a failed run leaves counters_ as
    // the last good run set it.
    counters_ = update.Counters();
    return true;
  }
  // Matches a whole line exactly, unlike a prefix match.
  bool Logged(const std::string& line) const {
    return std::find(log_.begin(), log_.end(), line) != log_.end();
  }
  // Snapshots the contents of lst/ and ini/ by name, with ini/ names prefixed so the two folders
  // cannot collide; comparing two snapshots catches any file written, renamed or removed.
  std::map<std::string, std::string> Stored() const {
    std::map<std::string, std::string> files;
    for (const std::string& name : testing::FolderEntries(dir_.path() + "lst/")) {
      files[name] = dir_.Read("lst/" + name);
    }
    for (const std::string& name : testing::FolderEntries(dir_.path() + "ini/")) {
      files["ini/" + name] = dir_.Read("ini/" + name);
    }
    return files;
  }

  static std::string Program(const std::string& start, const std::string& title) {
    return "<PROGRAM><TIME START=\"" + start + "\"/><TITLE>" + title + "</TITLE></PROGRAM>";
  }

  TempDir dir_;
  // The clock is fixed at 2026/12/12 10:00, so what counts as past or future in the answers below
  // does not depend on the day the tests run.
  TClientClock clock_{[] { return platform::EncodeDateTime(2026, 12, 12, 10, 0, 0, 0); },
                      [] { return 7000u; }};
  std::vector<std::string> log_;
  TScheduler scheduler_;
  FakeTransport transport_;
  TListingsCounters counters_;
  // Counts calls to the channel-list step made by Update.
  int channelSteps_ = 0;
};

TEST_F(ListingsTest, WritesAFreshListingWithTheCurrentPrograms) {
  // COMPLETE is consumed and not written; the unknown attribute X and the GMT element are kept as
  // they came. Of K1's four programs, "Old" (two days back) and the one without a TIME are left
  // out, while "Recent" (the day before) and the bare time "20:30" stay.
  const std::string answer =
      "<LISTINGS><CHANNEL ID=\"K1\" UPD=\"1\" X=\"y\"><COMPLETE/><GMT>-5</GMT>" +
      Program("2026/12/10 09:00", "Old") + Program("2026/12/11 11:00", "Recent") +
      Program("20:30", "Daily") + "<PROGRAM><TITLE>No time</TITLE></PROGRAM>" +
      "</CHANNEL><CHANNEL ID=\"K2\" UPD=\"1\"></CHANNEL><CHANNEL ID=\"KABC\"/></LISTINGS>";
  // KABC was not asked for; K2 brings the envelope only.
  ASSERT_TRUE(Update(Ok(answer)));
  std::string entry;
  const std::string k1 = ArchivedText(dir_.Read("lst/K1.lch"), &entry);
  // The archive's entry is named after the channel with an .xml extension.
  EXPECT_EQ(entry, "K1.xml");
  EXPECT_EQ(
      k1,
      std::string(kDeclaration) +
          "<CHANNEL ID=\"K1\" UPD=\"1\" X=\"y\">\r\n<GMT>-5</GMT>\r\n"
          "<PROGRAM><TIME START=\"2026/12/11 11:00\"/>\r\n<TITLE>Recent</TITLE>\r\n</PROGRAM>\r\n"
          "<PROGRAM><TIME START=\"20:30\"/>\r\n<TITLE>Daily</TITLE>\r\n</PROGRAM>\r\n"
          "</CHANNEL>\r\n");
  // A channel with no programs still gets a file holding only its envelope.
  EXPECT_EQ(ArchivedText(dir_.Read("lst/K2.lch")),
            std::string(kDeclaration) + "<CHANNEL ID=\"K2\" UPD=\"1\">\r\n</CHANNEL>\r\n");
  EXPECT_FALSE(platform::FileExists(dir_.path() + "lst/KABC.lch"));
  EXPECT_TRUE(Logged("Channel not requested: KABC"));
  EXPECT_EQ(counters_.updated, 2);
  // Four is every PROGRAM K1 brought, including the two that were not written, so this counter
  // counts programs received rather than programs stored.
  EXPECT_EQ(counters_.programs, 4);
  EXPECT_TRUE(Logged("Channels Updated = 2"));
  EXPECT_EQ(scheduler_.State().LastUpdate, clock_.now());
  EXPECT_EQ(transport_.urls.size(), 1u);
  // The channel list sent is the settings file's ids in order, joined by commas.
  EXPECT_TRUE(transport_.urls[0].ends_with("&automap=1&ch=K1,K2,old")) << transport_.urls[0];
}

TEST_F(ListingsTest, ExtendsAnExistingPlainListingAndLeavesTheArchive) {
  // With both a plain listing and an archive present, the plain one is extended: "Gone" (eleven
  // days back) is pruned, "Kept" stays ahead of the new program, and the archive bytes are left as
  // they were.
  dir_.Write("lst/K1.xml", std::string(kDeclaration) + "<CHANNEL ID=\"K1\">" +
                               Program("2026/12/12 08:00", "Kept") +
                               Program("2026/12/01 08:00", "Gone") + "</CHANNEL>");
  dir_.Write("lst/K1.lch", "archive bytes");
  ASSERT_TRUE(Update(Ok("<L><CHANNEL ID=\"K1\" UPD=\"1\">" + Program("2026/12/12 12:00", "New") +
                        "</CHANNEL></L>")));
  const std::string text = dir_.Read("lst/K1.xml");
  EXPECT_NE(text.find("Kept"), std::string::npos);
  EXPECT_EQ(text.find("Gone"), std::string::npos);
  EXPECT_LT(text.find("Kept"), text.find("New"));
  EXPECT_EQ(dir_.Read("lst/K1.lch"), "archive bytes");
}

// A channel that an answer brings again and again is what the elements
// make of it one after the other (each extends what the one before left,
// a COMPLETE one starts anew), and its file is written once: written for
// each, a few thousand copies of one channel held the update for seconds
// of disk flushes, a 64 MiB answer of them for hours.
TEST_F(ListingsTest, AChannelBroughtManyTimesIsWrittenOnce) {
  constexpr int kCopies = 40;
  // The stored archive holds "Kept"; the rows decide whether the copies keep it.
  netdata::WriteListingFile(dir_.path() + "lst/K1.lch",
                            std::string(kDeclaration) + "<CHANNEL ID=\"K1\">" +
                                Program("2026/12/12 08:00", "Kept") + "</CHANNEL>");
  struct Row {
    const char* name;
    int completeAt;  // the copy that carries COMPLETE; 0 for none
    int firstKept;   // the first copy whose program the file holds
    bool keepsOld;
  };
  // With COMPLETE on copy 25, copies 1 to 24 and "Kept" are discarded when it starts anew, so the
  // file holds P25x to P40x; with no COMPLETE every copy extends the one before, and all 40 plus
  // "Kept" survive.
  const Row rows[] = {{"each extends", 0, 1, true}, {"one is complete", 25, 25, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string answer = "<L>";
    for (int n = 1; n <= kCopies; ++n)
      answer += "<CHANNEL ID=\"K1\" UPD=\"1\" N=\"" + std::to_string(n) + "\">" +
                (n == row.completeAt ? "<COMPLETE/>" : "") +
                Program("2026/12/12 12:00", "P" + std::to_string(n) + "x") + "</CHANNEL>";
    answer += "</L>";
    std::vector<std::string> written;
    ASSERT_TRUE(Update(Ok(answer), {}, [&](const std::string& path) { written.push_back(path); }));
    // Exactly one write, of K1.lch, however many copies the answer carries.
    EXPECT_EQ(written, std::vector<std::string>{dir_.path() + "lst/K1.lch"});
    const std::string text = ArchivedText(dir_.Read("lst/K1.lch"));
    EXPECT_EQ(text.find("Kept") != std::string::npos, row.keepsOld) << text;
    for (int n = 1; n <= kCopies; ++n)
      EXPECT_EQ(text.find(">P" + std::to_string(n) + "x<") != std::string::npos, n >= row.firstKept)
          << n;
    // The envelope written is that of the last copy.
    EXPECT_NE(text.find("<CHANNEL ID=\"K1\" UPD=\"1\" N=\"40\">"), std::string::npos);
    // Each copy counts as an updated channel and each brings one program, although the file is
    // written only once.
    EXPECT_EQ(counters_.updated, kCopies);
    EXPECT_EQ(counters_.programs, kCopies);
  }
}

// Channel ids are one whatever their case, as the files' names are: a
// channel new to the folder that the answer brings as "K1" and again as
// "k1" is one file, the second element going on from the first.
TEST_F(ListingsTest, AChannelBroughtUnderTwoCasesIsOneFile) {
  std::vector<std::string> written;
  // Both elements land in the single file reported as written, the second extending the first.
  ASSERT_TRUE(Update(Ok("<L><CHANNEL ID=\"K1\" UPD=\"1\">" + Program("2026/12/12 12:00", "First") +
                        "</CHANNEL><CHANNEL ID=\"k1\" UPD=\"1\">" +
                        Program("2026/12/12 13:00", "Second") + "</CHANNEL></L>"),
                     {}, [&](const std::string& path) { written.push_back(path); }));
  ASSERT_EQ(written.size(), 1u);
  const std::string text = ArchivedText(platform::ReadWholeFile(written[0]).value_or(""));
  EXPECT_NE(text.find(">First<"), std::string::npos) << text;
  EXPECT_NE(text.find(">Second<"), std::string::npos) << text;
}

TEST_F(ListingsTest, ReplacesAListingUnderTheNameItHas) {
  // An existing listing under another case is reused as it is named; no K1.lch is added beside it.
  dir_.Write("lst/k1.LCH", "old");
  ASSERT_TRUE(Update(Ok("<L><CHANNEL ID=\"K1\" UPD=\"1\"><COMPLETE/></CHANNEL></L>")));
  EXPECT_EQ(testing::FolderEntries(dir_.path() + "lst/"),
            (std::vector<std::string>{"CHANNELS.xml", "k1.LCH"}));
  std::string entry;
  ArchivedText(dir_.Read("lst/k1.LCH"), &entry);
  // The entry inside the archive follows the stored name's case, not the id's.
  EXPECT_EQ(entry, "k1.xml");
}

TEST_F(ListingsTest, MapRenamesTheChannelEverywhereWithTheIdEscaped) {
  // MAP on "old" changes the id in the settings file to N"1, which the XML carries escaped as
  // &quot;. K1's map to k1 differs only in case, so its id and file stay as they were.
  ASSERT_TRUE(Update(
      Ok("<L><CHANNEL ID=\"old\" UPD=\"1\" NAME=\"A &amp; B\"><MAP ID=\"N&quot;1\"/><COMPLETE/>"
         "</CHANNEL><CHANNEL ID=\"K1\" UPD=\"1\"><MAP ID=\"k1\"/><COMPLETE/></CHANNEL></L>")));
  EXPECT_EQ(
      platform::GetPrivateProfileStringA("Channel3", "ID", "", dir_.path() + "ini/zelvix.ini"),
      "N\"1");
  EXPECT_TRUE(Logged("Changed channel ID \"old\" into \"N\"1\""));
  // The renamed channel's file is named after the unescaped new id, and its envelope carries the
  // new id escaped while keeping the other attributes.
  const std::string text = ArchivedText(dir_.Read("lst/N\"1.lch"));
  EXPECT_NE(text.find("<CHANNEL ID=\"N&quot;1\" UPD=\"1\" NAME=\"A &amp; B\">"), std::string::npos)
      << text;
  // Another case of the same id changes nothing.
  EXPECT_EQ(
      platform::GetPrivateProfileStringA("Channel1", "ID", "", dir_.path() + "ini/zelvix.ini"),
      "K1");
  EXPECT_TRUE(platform::FileExists(dir_.path() + "lst/K1.lch"));
}

TEST_F(ListingsTest, HostileIdsAreRefusedAndTheOthersWritten) {
  // A second settings file requests the hostile ids, so the refusals are tested on ids the update
  // actually asked for.
  dir_.Write("ini/zelvix2.ini",
             "[Channels]\r\nCount=5\r\n[Channel1]\r\nID=..\r\n[Channel2]\r\nID=a/"
             "b\r\n[Channel3]\r\nID=c:d\r\n"
             "[Channel4]\r\nID=K9\r\n[Channel5]\r\nID=K3\r\n");
  const auto before = Stored();
  // Ids "..", "a/b" and "c:d" are refused as they come; K9, K2 and K3 are valid but map to refused
  // ids. The comparison below shows that none of these six leaves a file, so a refused map drops
  // its channel as well.
  ASSERT_TRUE(Update(Ok(
      "<L><CHANNEL ID=\"..\" UPD=\"1\"/><CHANNEL ID=\"a/b\" UPD=\"1\"/>"
      "<CHANNEL ID=\"c:d\" UPD=\"1\"/><CHANNEL ID=\"K9\" UPD=\"1\"><MAP ID=\"../../x\"/></CHANNEL>"
      "<CHANNEL ID=\"K2\" UPD=\"1\"><MAP ID=\"a,b\"/></CHANNEL>"
      "<CHANNEL ID=\"K3\" UPD=\"1\"><MAP ID=\"ctl\x01"
      "id\"/></CHANNEL>"
      "<CHANNEL ID=\"K1\" UPD=\"1\"/></L>")));
  auto after = Stored();
  EXPECT_TRUE(after.count("K1.lch"));
  // Only K1.lch may appear, and CHANNELS.xml is left out of the comparison on both sides.
  after.erase("K1.lch");
  after.erase("CHANNELS.xml");
  auto expected = before;
  expected.erase("CHANNELS.xml");
  EXPECT_EQ(after, expected) << "a refused id wrote or renamed something";
  for (const char* id : {"..", "a/b", "c:d", "../../x", "a,b"}) {
    EXPECT_TRUE(Logged("Channel id refused: \"" + std::string(id) + "\"")) << id;
  }
  // A control byte is shown escaped, never written into the log as it came.
  EXPECT_TRUE(Logged("Channel id refused: \"ctl\\x01id\""));
}

TEST_F(ListingsTest, BadAnswersFailAndTouchNothing) {
  // Each row must leave this file, the settings files and the last-update time as they were.
  dir_.Write("lst/K1.lch", "old listing");
  struct Row {
    const char* name;
    THttpAnswer answer;
  } rows[] = {
      {"500 with an HTML page",
       {true, "500", "HTTP/1.1 500 Internal Server Error", "<html><body>x</body></html>", ""}},
      {"nothing received", {false, "", "", "", "connection refused"}},
      {"two top elements", Ok("<L><CHANNEL ID=\"K1\" UPD=\"1\"/></L><L/>")},
      {"unclosed top element", Ok("<L><CHANNEL ID=\"K1\" UPD=\"1\"/>")},
      {"no markup", Ok("Service unavailable")},
      {"archive with a bad CRC", Ok(std::string("ZL\x1A\x1A", 4) + "garbage-garbage-garbage")},
      {"DEFER TIME not a number", Ok("<L><DEFER TIME=\"soon\"/></L>")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto before = Stored();
    // Reset per row so a time set by an earlier row cannot pass for this row's.
    scheduler_.State() = {};
    EXPECT_FALSE(Update(row.answer));
    EXPECT_EQ(Stored(), before);
    EXPECT_EQ(scheduler_.State().LastUpdate, 0);
  }
  // log_ is not cleared between rows, so these two lines may come from any row: the 500 status
  // line and the message for an answer never received.
  EXPECT_TRUE(Logged("HTTP/1.1 500 Internal Server Error"));
  EXPECT_TRUE(Logged("Could not retrieve data"));
}

// The channel-list step may restore a configuration: the request after it
// carries the settings read then, and the listings go to their folder.
TEST_F(ListingsTest, TheRequestCarriesTheSettingsReadAfterTheChannelStep) {
  // The hook stands for the settings read after the channel step; the update must use what it
  // returns for the URL and the folder.
  TConfigHooks hooks;
  int reads = 0;
  hooks.loadSettings = [&]() -> std::optional<TClientSettings> {
    ++reads;
    TClientSettings settings = Context().settings;
    settings.Password = "NEWPW";
    settings.ListingFolder = dir_.Make("restored/");
    return settings;
  };
  ASSERT_TRUE(Update(Ok("<L><CHANNEL ID=\"K1\" UPD=\"1\"/></L>"), hooks));
  EXPECT_EQ(reads, 1);
  ASSERT_EQ(transport_.urls.size(), 1u);
  EXPECT_NE(transport_.urls[0].find("&pwd=NEWPW&"), std::string::npos) << transport_.urls[0];
  EXPECT_TRUE(platform::FileExists(dir_.path() + "restored/K1.lch"));
  EXPECT_FALSE(platform::FileExists(dir_.path() + "lst/K1.lch"));

  // No valid id after the step: nothing is asked.
  hooks.loadSettings = [] { return std::optional<TClientSettings>(); };
  transport_.urls.clear();
  ASSERT_TRUE(Update(Ok("<L/>"), hooks));
  EXPECT_TRUE(transport_.urls.empty());
}

TEST_F(ListingsTest, DeferAndErrorOpenWindows) {
  // windowMs is the expected RetryInterval; line, when set, must appear in the log.
  struct Row {
    const char* name;
    std::string body;
    uint32_t windowMs;
    const char* line;
  } rows[] = {
      {"defer", "<L><DEFER TIME=\"30\" LOAD=\"5\" MAXLOAD=\"9\"/></L>", 1800000,
       "Defering update until 2026/12/12 10:30 Load=5 of 9"},
      {"defer in hexadecimal", "<L><DEFER TIME=\"$1E\"/></L>", 1800000, nullptr},
      {"defer of 0 opens none", "<L><DEFER TIME=\"0\"/></L>", 0, nullptr},
      {"negative defer opens none", "<L><DEFER TIME=\"-20\"/></L>", 0, nullptr},
      {"defer beyond a day is a day", "<L><DEFER TIME=\"99999999\"/></L>", kErrorWindowMs, nullptr},
      {"error without an updated channel", "<L><ERROR>Account expired</ERROR></L>", kErrorWindowMs,
       "Account expired"},
      {"error with an updated channel is ignored",
       "<L><ERROR>Ignored</ERROR><CHANNEL ID=\"K1\" UPD=\"1\"/></L>", 0, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    scheduler_.State() = {};
    log_.clear();
    ASSERT_TRUE(Update(Ok(row.body)));
    EXPECT_EQ(scheduler_.State().RetryInterval, row.windowMs);
    if (row.line) {
      EXPECT_TRUE(Logged(row.line));
    }
  }
  EXPECT_FALSE(Logged("Ignored"));
}

TEST_F(ListingsTest, WithoutActiveChannelsEntersTheRestore) {
  // Without a Channels section there is no active channel; the restore hook runs and no request is
  // sent.
  dir_.Write("ini/zelvix.ini", "[ID]\r\nID=12\r\n");
  bool restored = false;
  TConfigHooks hooks;
  hooks.restoreConfig = [&] { restored = true; };
  ASSERT_TRUE(Update(Ok("<L/>"), hooks));
  EXPECT_TRUE(restored);
  EXPECT_TRUE(transport_.urls.empty());
  EXPECT_TRUE(Logged("No active channels, entering configuration restore"));
}

TEST_F(ListingsTest, MissingStationListRunsTheChannelStepFirst) {
  // The fixture wrote CHANNELS.xml so that other tests skip this step; removing it makes the
  // update call the channel step first and ask for the list.
  platform::DeleteFileAt(dir_.path() + "lst/CHANNELS.xml");
  transport_.answers = {Ok("<L/>")};
  TListingsUpdate update(Context(), {}, [this](bool askList) {
    ++channelSteps_;
    EXPECT_TRUE(askList);
  });
  update.Run();
  EXPECT_EQ(channelSteps_, 1);
}

// The answer is parsed while the caller's window goes on: the parse is held
// until the window has been served meanwhile (its pump hook ran).
TEST_F(ListingsTest, TheWindowGoesOnWhileTheAnswerIsParsed) {
  std::atomic<bool> parsing{false};
  std::atomic<int> pumpsDuringParse{0};
  // Counts pump calls made while the probe runs and reports the program as still going on.
  platform::SetPumpHook([&] {
    if (parsing) ++pumpsDuringParse;
    return true;
  });
  TUpdateContext context = Context();
  // The probe runs during the parse and waits until a pump call has come in; if none ever does, it
  // gives up after ten seconds and the check at the end fails instead of the test hanging.
  context.answerProbe = [&] {
    parsing = true;
    const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (pumpsDuringParse == 0 && std::chrono::steady_clock::now() < patience)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    parsing = false;
  };
  transport_.answers = {Ok("<L><CHANNEL ID=\"K1\" UPD=\"1\">" +
                           Program("2026/12/12 12:00", "News") + "</CHANNEL></L>")};
  TListingsUpdate update(std::move(context), {}, {});
  EXPECT_NO_THROW(update.Run());
  // Cleared so later tests run without this hook.
  platform::SetPumpHook({});
  EXPECT_GT(pumpsDuringParse, 0) << "the window waited for the parse";
  EXPECT_NE(ArchivedText(dir_.Read("lst/K1.lch")).find("News"), std::string::npos);
}

// An exit asked while the answer is parsed ends the update at once, with the
// parse still held, and writes nothing.
TEST_F(ListingsTest, AnExitDuringTheParseEndsTheUpdateAtOnce) {
  std::atomic<bool> parsing{false};
  std::atomic<bool> released{false};
  std::atomic<bool> probeDone{false};
  // The window's pump says the program ends once the parse has begun.
  platform::SetPumpHook([&] { return !parsing; });
  TUpdateContext context = Context();
  // The probe blocks until released, so the update can only return early if it stops waiting for
  // the parse.
  context.answerProbe = [&] {
    parsing = true;
    const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!released && std::chrono::steady_clock::now() < patience)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    probeDone = true;
  };
  transport_.answers = {Ok("<L><CHANNEL ID=\"K1\" UPD=\"1\">" +
                           Program("2026/12/12 12:00", "News") + "</CHANNEL></L>")};
  const auto before = Stored();
  TListingsUpdate update(std::move(context), {}, {});
  // The run ends by throwing the abort while the probe is still blocked.
  EXPECT_THROW(update.Run(), common::EAbort);
  EXPECT_FALSE(probeDone) << "the update waited for the parse to end";
  // The probe still refers to these locals; it is released and awaited before they go out of
  // scope.
  released = true;
  while (!probeDone)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  platform::SetPumpHook({});
  // An aborted update leaves the settings and listing folders unchanged.
  EXPECT_EQ(Stored(), before);
}

class StationListTest : public ListingsTest {
 protected:
  // Runs one channel-list step on a fresh context and reports whether an upload went out; backup
  // provides what gets uploaded.
  bool RunStep(bool askList, TBackupProvider backup = {}) {
    TChannelListUpdate step(Context(), {}, std::move(backup));
    step.Run(askList);
    return step.UploadSent();
  }
};

TEST_F(StationListTest, StoresTheListAndNamesItInEverySettingsFile) {
  // This settings file already names the list, so the step must leave it byte for byte.
  dir_.Write("ini/zelvix7.ini", "[Client]\r\nChannels=lst\\CHANNELS.xml\r\n");
  const std::string unchanged = dir_.Read("ini/zelvix7.ini");
  transport_.answers = {
      Ok("<STATIONS><CHANNEL ID=\"K1\" NAME=\"One\"/><G><CHANNEL ID=\"K2\"/></G></STATIONS>")};
  // No backup provider is given, so nothing is uploaded.
  EXPECT_FALSE(RunStep(true));
  ASSERT_EQ(transport_.urls.size(), 1u);
  EXPECT_EQ(transport_.urls[0],
            "http://127.0.0.1:1/cgi-bin/ZelvixIsapi.dll?id=12&pwd=pw&logos=1&chlist=1&zl=1");
  // The count takes in K2, nested inside G, as well as K1.
  EXPECT_TRUE(Logged("Generating database of 2 channel(s)"));
  EXPECT_NE(dir_.Read("lst/CHANNELS.xml").find("<CHANNEL ID=\"K1\" NAME=\"One\""),
            std::string::npos);
  EXPECT_EQ(
      platform::GetPrivateProfileStringA("Client", "Channels", "", dir_.path() + "ini/zelvix.ini"),
      "lst\\CHANNELS.xml");
  EXPECT_EQ(dir_.Read("ini/zelvix7.ini"), unchanged);
}

TEST_F(StationListTest, BadAnswersKeepTheStationList) {
  struct Row {
    const char* name;
    THttpAnswer answer;
    const char* line;
  } rows[] = {
      {"nothing", {false, "", "", "", "refused"}, "Could not retrieve channels"},
      {"500", {true, "500", "HTTP/1.1 500 Oops", "<html/>", ""}, "Could not retrieve channels"},
      {"empty list", Ok("<STATIONS/>"), "No channels available"},
      {"truncated list", Ok("<STATIONS><CHANNEL ID=\"K1\"/>"), "No channels available"},
      {"two top elements", Ok("<A><CHANNEL ID=\"K1\"/></A><B/>"), "No channels available"},
  };
  // The list is kept under another case, channels.XML, which every row rewrites before its
  // snapshot.
  platform::DeleteFileAt(dir_.path() + "lst/CHANNELS.xml");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    dir_.Write("lst/channels.XML", "<STATIONS><CHANNEL ID=\"kept\"/></STATIONS>");
    const auto before = Stored();
    transport_.answers = {row.answer};
    log_.clear();
    RunStep(true);
    // A bad answer changes no file and logs why, by row.
    EXPECT_EQ(Stored(), before);
    EXPECT_TRUE(Logged(row.line));
  }
  transport_.answers = {Ok("<S><CHANNEL ID=\"K7\"/></S>")};
  RunStep(true);
  // A good answer replaces the list under the name it already had; no CHANNELS.xml is added.
  EXPECT_EQ(testing::FolderEntries(dir_.path() + "lst/"), std::vector<std::string>{"channels.XML"});
  EXPECT_NE(dir_.Read("lst/channels.XML").find("K7"), std::string::npos);
}

// The station list cannot be written (the disk is full for a file of its
// size): the channel step ends there and the listings update still fetches
// and writes the listings.
TEST_F(StationListTest, AListThatCannotBeWrittenLetsTheListingsUpdateGoOn) {
  platform::DeleteFileAt(dir_.path() + "lst/CHANNELS.xml");
  // The station list's 8192-byte name alone exceeds the 4096-byte file size limit set below; the
  // second answer is the one for the listings request.
  transport_.answers = {
      Ok("<STATIONS><CHANNEL ID=\"K1\" NAME=\"" + std::string(8192, 'n') + "\"/></STATIONS>"),
      Ok("<L><CHANNEL ID=\"K1\" UPD=\"1\">" + Program("2026/12/12 12:00", "News") +
         "</CHANNEL></L>")};
  const testing::ScopedFileSizeLimit fullDisk(4096);
  // The channel step runs inside the update, taking the first answer, so the listings request gets
  // the second.
  TListingsUpdate update(Context(), {}, [this](bool askList) { RunStep(askList); });
  ASSERT_NO_THROW(update.Run());
  ASSERT_EQ(transport_.urls.size(), 2u);
  // The channel list still comes from the settings file, unchanged by the failed step.
  EXPECT_NE(transport_.urls[1].find("&ch=K1,K2,old"), std::string::npos) << transport_.urls[1];
  EXPECT_TRUE(Logged("Generating database of 1 channel(s)"));
  EXPECT_NE(ArchivedText(dir_.Read("lst/K1.lch")).find("News"), std::string::npos);
  EXPECT_EQ(update.Counters().updated, 1);
  // The list that could not be stored leaves no file behind.
  EXPECT_FALSE(platform::FileExists(dir_.path() + "lst/CHANNELS.xml"));
}

TEST_F(StationListTest, UploadAloneWhenTheListIsNotAsked) {
  // The upload carries the bytes the provider returns, not a file read from disk.
  const TArchiveToSend backup{dir_.path() + "program/CONFIG.ZL", "zl"};
  // Not asking for the list sends the upload alone, and no GET follows.
  EXPECT_TRUE(RunStep(false, [&] { return backup; }));
  ASSERT_EQ(transport_.uploads.size(), 1u);
  EXPECT_FALSE(transport_.uploads[0].fields.askList);
  EXPECT_EQ(transport_.uploads[0].archive, "zl");
  EXPECT_TRUE(transport_.urls.empty());

  // Asking for the list still uploads first, flagged as asking for the list, and then fetches the
  // list with a GET.
  EXPECT_TRUE(RunStep(true, [&] { return backup; }));
  EXPECT_TRUE(transport_.uploads[1].fields.askList);
  EXPECT_EQ(transport_.urls.size(), 1u) << "the upload's answer is dropped, so the list is fetched";
}

}  // namespace
}  // namespace zelvix::client
