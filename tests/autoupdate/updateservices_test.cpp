// The auto-updater on the system's HTTP client and archive reader, against
// the update-server stand-in over loopback: only a whole, sound download
// replaces the updater, and then in one step.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "autoupdate/AutoUpdate.h"
#include "autoupdate/UpdateServices.h"
#include "common/log/Debug.h"
#include "netdata/archive/ZL.h"
#include "platform/net/NetWait.h"
#include "platform/process/Process.h"
#include "platform/stream/Stream.h"
#include "support/DebugLogOn.h"
#include "support/Elapsed.h"
#include "support/LoopbackPeer.h"
#include "support/SilentNetwork.h"
#include "support/TempDir.h"
#include "support/UpdateServerRun.h"

namespace zelvix::autoupdate {
namespace {

using testing::FolderEntries;
using testing::ScopedEnv;
using testing::TempDir;
using testing::UpdateServerRun;

// Differs in content from kServedUpdater, so reading the file tells whether it was replaced. Its
// checksum is the wrong one in the checksum row.
const std::string kOldUpdater = "#!/bin/sh\n# the updater before the update\nexit 0\n";
// What the stand-in packs into every updater archive it serves.
const std::string kServedUpdater = "#!/bin/sh\nexit 0\n";
// Appended to every download address the test asks for.
const std::string kQuery = "?id=000000&curver=0.0.0.0";
// Bounds the polling on the server journal, so a request that never comes fails the test rather
// than hanging it.
constexpr auto kServerWait = std::chrono::seconds(10);
using Clock = std::chrono::steady_clock;

::testing::Environment* const kDebugLogOn =
    ::testing::AddGlobalTestEnvironment(new testing::TDebugLogOn("updateservices"));

// A snapshot of one file. The inode tells a rename into place from a rewrite of the same file.
struct FileState {
  std::string bytes;
  ino_t inode = 0;
  mode_t mode = 0;
};

// A failed stat gives empty bytes, inode 0 and mode 0. The mode is masked to the permission and
// special bits, dropping the file type.
FileState StateOf(const TempDir& dir, const std::string& name) {
  struct stat info {};
  if (stat((dir.path() + name).c_str(), &info) != 0) return {};
  return {dir.Read(name), info.st_ino, mode_t(info.st_mode & 07777)};
}

// The values of the journal's lines that start with prefix, in order.
std::vector<std::string> JournalValues(const std::string& journal, const std::string& prefix) {
  std::vector<std::string> values;
  std::istringstream lines(journal);
  // rfind at position 0 is a starts-with test. With the prefix "PATH ", the line "PATH
  // /updates/qrx_auto.zl" yields "/updates/qrx_auto.zl".
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(prefix, 0) == 0) values.push_back(line.substr(prefix.size()));
  return values;
}

// A folder holding the old updater, executable.
class OldUpdaterFolder {
 public:
  // The old updater has mode 0755, which every failed install must leave as it is.
  OldUpdaterFolder() {
    dir.Write(kUpdaterName, kOldUpdater);
    chmod(Path().c_str(), 0755);
  }
  // dir.path() ends in a separator, so the name is appended directly.
  std::string Path() const { return dir.path() + std::string(kUpdaterName); }
  FileState State() const { return StateOf(dir, std::string(kUpdaterName)); }

  TempDir dir;
};

TEST(UpdateServices, OnlyASoundDownloadReplacesTheUpdater) {
  // One byte above the updater cap, so only the row given 16 bytes meets the cap.
  constexpr size_t kCap = kMaxUpdaterBytes + 1;
  struct Row {
    const char* name;
    std::vector<std::string> serverOptions;
    const char* path;  // asked for on the stand-in
    size_t maxBytes;
    std::optional<std::string> sha256;  // as the updater's definition gives it
    // The HTTP status the download reports.
    int status;                         // of the download
    // Whether the whole body arrived.
    bool complete;
    bool installed;
  };
  const Row rows[] = {
      {"archive", {}, "/updates/qrx_auto.zl", kCap, std::nullopt, 200, true, true},
      {"archive with its checksum",
       {},
       "/updates/qrx_auto.zl",
       kCap,
       Sha256Hex(kServedUpdater),
       200,
       true,
       true},
      {"not found", {}, "/updates/qrx_auto.exe", kCap, std::nullopt, 404, true, false},
      {"server error",
       {"--scenario", "update:error500"},
       "/updates/qrx_auto.zl",
       kCap,
       std::nullopt,
       500,
       true,
       false},
      {"body cut short",
       {"--scenario", "update:close-early"},
       "/updates/qrx_auto.zl",
       kCap,
       std::nullopt,
       200,
       false,
       false},
      {"body above the cap", {}, "/updates/qrx_auto.zl", 16, std::nullopt, 200, false, false},
      {"wrong checksum",
       {},
       "/updates/qrx_auto.zl",
       kCap,
       Sha256Hex(kOldUpdater),
       200,
       true,
       false},
      {"damaged archive",
       {"--scenario", "update:truncated"},
       "/updates/qrx_auto.zl",
       kCap,
       std::nullopt,
       200,
       true,
       false},
  };
  const TAutoUpdateServices services = DefaultAutoUpdateServices();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts its own server with its scenario options, so one row's scenario never
    // reaches the next.
    UpdateServerRun server(ZELVIX_UPDATE_SERVER, row.serverOptions);
    ASSERT_NE(server.Port(), 0);
    OldUpdaterFolder folder;
    const FileState before = folder.State();
    std::vector<std::string> log;
    const TUpdaterDownload download =
        services.get("http://" + server.Host() + row.path + kQuery, row.maxBytes, -1);
    EXPECT_EQ(download.status, row.status);
    EXPECT_EQ(download.complete, row.complete);
    // Only a download that is complete, with status 200, a matching checksum when one is given,
    // and a sound archive should install. The messages are only collected.
    EXPECT_EQ(InstallUpdater(download, folder.Path(), row.sha256, services.extract,
                             [&](std::string_view text) { log.emplace_back(text); }),
              row.installed);
    const FileState after = folder.State();
    // Nothing is left beside the updater, whichever way it went.
    EXPECT_EQ(FolderEntries(folder.dir.path()), std::vector<std::string>{"qrx_auto"});
    if (row.installed) {
      EXPECT_EQ(after.bytes, kServedUpdater);
      EXPECT_NE(after.inode, before.inode) << "renamed into place, not rewritten";
      // All three execute bits are set on the new updater.
      EXPECT_EQ(after.mode & 0111, 0111);
    } else {
      // On failure, the contents, inode and mode are all unchanged: the old file was not even
      // touched.
      EXPECT_EQ(after.bytes, before.bytes);
      EXPECT_EQ(after.inode, before.inode);
      EXPECT_EQ(after.mode, before.mode);
    }
  }
}

TEST(UpdateServices, ArchiveGivesOnlyAPlainFirstEntry) {
  // Builds an archive holding one entry named "qrx_auto". Flags and key choose whether the entry
  // is scrambled.
  auto archiveOf = [](const std::string& bytes, uint32_t flags, std::string_view key) {
    platform::TMemoryStream archive;
    netdata::TArchiveWriter writer(archive);
    platform::TMemoryStream source(bytes);
    writer.Add(source, "qrx_auto", 2, nullptr, flags, key);
    writer.Finish();
    return archive.TakeBytes();
  };
  platform::TMemoryStream empty;
  // A finished archive with no entries.
  netdata::TArchiveWriter(empty).Finish();
  struct Row {
    const char* name;
    std::string archive;
    std::optional<std::string> expected;
  };
  // Only the first row yields its bytes. A scrambled entry, an empty archive, an entry one byte
  // over kMaxUpdaterBytes and bytes that are not an archive all give nullopt.
  const Row rows[] = {
      {"plain entry", archiveOf(kServedUpdater, 0, {}), kServedUpdater},
      {"entry with a key", archiveOf(kServedUpdater, netdata::kScrambleDiamond, "secret"),
       std::nullopt},
      {"no entry", empty.TakeBytes(), std::nullopt},
      {"entry above the updater cap", archiveOf(std::string(kMaxUpdaterBytes + 1, '\0'), 0, {}),
       std::nullopt},
      {"not an archive", kServedUpdater, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ExtractUpdaterArchive(row.archive), row.expected);
  }
}

TEST(UpdateServices, CheckRenewsTheUpdaterFromTheUpdateHost) {
  struct Row {
    const char* name;
    std::vector<std::string> serverOptions;
    std::vector<std::string> paths;  // asked for, in order
    bool renewed;
    TUpdateSignal signal;
  };
  // A full offer asks for the applet definition, the updater definition and then the archive, in
  // that order. A 500 on the first definition stops the check there with kNotAvailableSignal.
  const Row rows[] = {
      {"offer",
       {},
       {"/updates/zelvixcfg.txt", "/updates/qrx_auto.txt", "/updates/qrx_auto.zl"},
       true,
       kNoSignal},
      {"updater download cut short",
       // The two definitions are served whole, the download is cut.
       {"--scenario", "update:slow*2,update:close-early", "--slow-ms", "0"},
       {"/updates/zelvixcfg.txt", "/updates/qrx_auto.txt", "/updates/qrx_auto.zl"},
       false,
       kNoSignal},
      {"no definition",
       {"--scenario", "update:error500"},
       {"/updates/zelvixcfg.txt"},
       false,
       kNotAvailableSignal},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    UpdateServerRun server(ZELVIX_UPDATE_SERVER, row.serverOptions);
    ASSERT_NE(server.Port(), 0);
    // Points the check at this row's server, as the journal checks below require.
    ScopedEnv host("ZELVIX_UPDATE_HOST", server.Host());
    OldUpdaterFolder folder;
    const std::string program = folder.dir.Write("ZelvixCfg.so", "no version here");
    {
      // The inner scope destroys the update before the journal and the file are read.
      TAutoUpdate update(std::string(kAppletUpdateId), std::string(kUpdaterName),
                         DefaultAutoUpdateServices());
      update.SetSwitches({});
      update.Start(UpdateDefinitionUrl(kAppletDefinitionFile), program);
      // Wait lets the check finish, so Poll sees its final result.
      update.Wait();
      EXPECT_EQ(update.Poll(), row.signal);
    }
    const std::string journal = server.Journal();
    EXPECT_EQ(JournalValues(journal, "PATH "), row.paths) << journal;
    // Every query that begins with id= must hold the applet's id and nothing after it.
    for (const std::string& query : JournalValues(journal, "QUERY id="))
      EXPECT_EQ(query, kAppletUpdateId);
    EXPECT_EQ(folder.dir.Read(kUpdaterName), row.renewed ? kServedUpdater : kOldUpdater);
  }
}

TEST(UpdateServices, AnEndingProgramDoesNotWaitForAStalledServer) {
  // The definitions come whole, the updater download never does.
  UpdateServerRun server(ZELVIX_UPDATE_SERVER,
                         {"--scenario", "update:slow*2,update:stall", "--slow-ms", "0"});
  ASSERT_NE(server.Port(), 0);
  ScopedEnv host("ZELVIX_UPDATE_HOST", server.Host());
  OldUpdaterFolder folder;
  const std::string program = folder.dir.Write("ZelvixCfg.so", "no version here");
  // Declared outside the scope so it is still there after the destructor has run.
  Clock::time_point ending;
  {
    TAutoUpdate update(std::string(kAppletUpdateId), std::string(kUpdaterName),
                       DefaultAutoUpdateServices());
    update.SetSwitches({});
    update.Start(UpdateDefinitionUrl(kAppletDefinitionFile), program);
    const auto deadline = Clock::now() + kServerWait;
    // Waits until the archive has been asked for, so the check is surely stalled on the download
    // when the update is destroyed.
    while (server.Journal().find("PATH /updates/qrx_auto.zl") == std::string::npos &&
           Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_NE(server.Journal().find("PATH /updates/qrx_auto.zl"), std::string::npos);
    // Taken just before the scope closes, so the time measured afterwards is the destructor's.
    ending = Clock::now();
  }
  // The end must not wait for the request time-out: it has to come within a quarter of it.
  EXPECT_LT(Clock::now() - ending, std::chrono::seconds(kUpdateRequestTimeOutSeconds) / 4);
  EXPECT_EQ(folder.dir.Read(kUpdaterName), kOldUpdater);
}

// Wherever the check waits (a name lookup through name servers that never
// answer, a connect that is never answered, an answer that never comes), the
// end of the program ends it within a quarter of a second.
TEST(UpdateServices, AStopEndsTheCheckWithin250MsWhereverItWaits) {
  enum class Waits { Lookup, Connect, Answer };
  struct Row {
    const char* name;
    Waits waits;
  };
  const Row rows[] = {
      {"name lookup", Waits::Lookup}, {"connect", Waits::Connect}, {"answer", Waits::Answer}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Only the peer for this row is constructed. All of them are declared before the update, so
    // each outlives it.
    std::optional<testing::THangingResolver> resolver;
    std::optional<testing::TFullBacklog> backlog;
    std::optional<testing::TLoopbackPeer> server;
    std::string definitionUrl;
    // Reports once the check has reached the wait this row is about.
    std::function<bool()> waiting;
    switch (row.waits) {
      case Waits::Lookup:
        resolver.emplace();
        definitionUrl = "http://update.test/updates/zelvixcfg.txt";
        waiting = [&] { return resolver->WaitLookups(1, 0); };
        break;
      case Waits::Connect:
        backlog.emplace();
        definitionUrl =
            "http://127.0.0.1:" + std::to_string(backlog->Port()) + "/updates/zelvixcfg.txt";
        waiting = [&] { return backlog->ConnectWaiting(); };
        break;
      case Waits::Answer:
        server.emplace([](testing::TPeerConnection& c) {
          c.ReadRequest();
          // Holds the connection open without an answer for up to 20 s, far beyond the 250 ms
          // budget.
          c.WaitClosed(20000);
        });
        definitionUrl = server->Url("/updates/zelvixcfg.txt");
        // A non-empty journal shows that the request arrived and the check is now waiting for the
        // answer.
        waiting = [&] { return !server->JournalText().empty(); };
        break;
    }
    OldUpdaterFolder folder;
    const std::string program = folder.dir.Write("ZelvixCfg.so", "no version here");
    auto update = std::make_unique<TAutoUpdate>(
        std::string(kAppletUpdateId), std::string(kUpdaterName), DefaultAutoUpdateServices());
    update->SetSwitches({});
    update->Start(definitionUrl, program);
    const auto deadline = Clock::now() + kServerWait;
    while (!waiting() && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Without this, a check that never got as far as waiting would pass trivially.
    ASSERT_TRUE(waiting()) << "the check never began to wait";
    const auto ending = Clock::now();
    // Destroying the update is the stop being timed.
    update.reset();
    EXPECT_LT(testing::ElapsedMs(ending), testing::ScaledMs(250));
  }
}

// A server that drips its answer one byte every 300 ms, each byte well within
// the time-out between arrivals, so only a deadline ends the transfer.
testing::TLoopbackPeer::THandler Dripping(bool head) {
  return [head](testing::TPeerConnection& c) {
    c.ReadRequest();
    // The cookie is here so that the logging test can check it is masked.
    const std::string start = "HTTP/1.1 200 OK\r\nSet-Cookie: session=s3cr3t\r\n";
    if (head) {
      // Every byte of the head and its 10-byte body is sent one per 300 ms.
      c.SendChunks(start + "Content-Length: 10\r\n\r\n0123456789", 1, 300);
    } else {
      // The head goes at once; the 100 body bytes then take 30 s.
      c.Send(start + "Content-Length: 100\r\n\r\n");
      c.SendChunks(std::string(100, 'x'), 1, 300);
    }
  };
}

// A head or a body dripping within the time-out ends at the deadline, cut
// off and incomplete, long before the server would have finished.
TEST(UpdateServices, ATransferEndsAtItsDeadlineHoweverSlowlyTheServerSends) {
  for (const bool head : {true, false}) {
    SCOPED_TRACE(head ? "head" : "body");
    testing::TLoopbackPeer server(Dripping(head));
    const auto start = Clock::now();
    // The last argument is an absolute deadline, 1500 ms after now on the monotonic clock.
    const TUpdaterDownload download = FetchUpdateUrl(server.Url("/updates/zelvixcfg.txt"), 1000, 3,
                                                     nullptr, platform::MonotonicMs() + 1500);
    const int64_t elapsed = testing::ElapsedMs(start);
    // The transfer is not cut before the deadline, allowing 100 ms of slack.
    EXPECT_GE(elapsed, 1400);
    // The server would drip for 15 s (head) or 30 s (body).
    EXPECT_LT(elapsed, 8000);
    EXPECT_TRUE(download.pastDeadline);
    EXPECT_FALSE(download.complete);
  }
}

// A check against a dripping server ends at the check's deadline and says
// so; every header of its transfers is logged, a cookie masked.
TEST(UpdateServices, CheckLogsEveryHeaderAndEndsAtItsDeadline) {
  // The global TDebugLogOn environment must have turned the debug log on, or no header would be
  // written.
  ASSERT_TRUE(common::Debug().Enabled());
  // Opened on the auto-update log file before the check runs.
  const testing::TLogTail logTail(common::Debug().GetLogInfo(kAutoUpdateLog)->FileName());
  testing::TLoopbackPeer server(Dripping(false));
  OldUpdaterFolder folder;
  const std::string program = folder.dir.Write("ZelvixCfg.so", "no version here");
  const auto start = Clock::now();
  {
    TAutoUpdate update(std::string(kAppletUpdateId), std::string(kUpdaterName),
                       DefaultAutoUpdateServices());
    update.SetSwitches({});
    // A deadline of two seconds, matching the log line checked below.
    update.SetCheckDeadline(2);
    update.Run(server.Url("/updates/zelvixcfg.txt"), program);
    // A check cut at its deadline ends as "no update available".
    EXPECT_EQ(update.Poll(), kNotAvailableSignal);
  }
  // Well short of the 30 s the server would take to send the body.
  EXPECT_LT(testing::ElapsedMs(start), 10000);
  const std::string log = logTail.Text();
  EXPECT_NE(log.find("Header: Content-Length: 100"), std::string::npos) << log;
  EXPECT_NE(log.find("Header: Set-Cookie: "), std::string::npos) << log;
  // The cookie's value must never reach the log.
  EXPECT_EQ(log.find("s3cr3t"), std::string::npos) << log;
  EXPECT_NE(log.find("The update check passed its deadline of 2 seconds"), std::string::npos)
      << log;
}

}  // namespace
}  // namespace zelvix::autoupdate
