// The one-shot update driver against the update-server stand-in: killed
// outright in the middle of writing 200 listings, and waiting on servers that
// stall, where it must cost next to no processor time.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "client/engine/ClientSettings.h"
#include "client/engine/Listings.h"
#include "client/engine/Protocol.h"
#include "netdata/listings/ListingFile.h"
#include "netdata/xml/XMLParser.h"
#include "platform/fs/Files.h"
#include "platform/registry/Registry.h"
#include "support/TempDir.h"
#include "support/UpdateOnceRun.h"
#include "support/UpdateServerRun.h"

namespace zelvix::testing {
namespace {

constexpr int kPatienceMs = 60000;
constexpr const char* kTempInfix = ".tmp-";

int ExitCode(std::optional<int> status) {
  return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

// A server clock days from now, so that every program it sends is current
// for the client whenever the test runs.
std::string StampInDays(int days) {
  const std::time_t when = std::time(nullptr) + std::time_t(days) * 86400;
  std::tm utc{};
  gmtime_r(&when, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y/%m/%d %H:%M", &utc);
  return text;
}

// The document of a listing file when the file is whole, read as the viewer
// reads it: an archive whose one entry extracts cleanly, holding a closed
// CHANNEL element of this id whose every program has its time.
std::optional<std::string> ValidListing(const std::string& path, const std::string& id) {
  std::optional<std::string> document = netdata::ReadListingFile(path);
  if (!document) return std::nullopt;
  netdata::TXMLParser parser;
  parser.LoadFromString(*document);
  netdata::TXMLSymbol* channel = client::SingleTopElement(parser);
  if (channel == nullptr || channel != netdata::FindListingChannel(parser) ||
      channel->GetAttribute("ID") != id || !netdata::ReadListingChannel(parser, *channel).TM)
    return std::nullopt;
  for (netdata::TXMLSymbol* program = netdata::NextListingProgram(parser, *channel, nullptr);
       program != nullptr; program = netdata::NextListingProgram(parser, *channel, program)) {
    if (!netdata::ReadListingProgram(parser, *program)) return std::nullopt;
  }
  return document;
}

// The documents of every channel's listing; a channel whose file is missing
// or not whole is absent.
std::map<std::string, std::string> Listings(const ClientRoot& root, int channels) {
  std::map<std::string, std::string> documents;
  for (int n = 1; n <= channels; ++n) {
    const std::string id = ClientRoot::ChannelId(n);
    if (auto text = ValidListing(root.ListingFolder() + id + ".lch", id)) documents[id] = *text;
  }
  return documents;
}

// The processes whose temporary files lie in folder.
std::vector<pid_t> TempOwners(const std::string& folder) {
  std::vector<pid_t> owners;
  for (const std::string& name : FolderEntries(folder)) {
    const size_t infix = name.rfind(kTempInfix);
    if (name.front() == '.' && infix != std::string::npos)
      owners.push_back(pid_t(std::stol(name.substr(infix + std::strlen(kTempInfix)))));
  }
  return owners;
}

class UpdateOnceTest : public ::testing::Test {
 protected:
  static int RunToEnd(const ClientRoot& root, const std::string& host) {
    UpdateOnceRun run(ZELVIX_UPDATE_ONCE, root, host, {"listings"});
    const int code = ExitCode(run.WaitExit(kPatienceMs));
    EXPECT_EQ(code, 0) << run.Output();
    return code;
  }
};

TEST_F(UpdateOnceTest, ExitStatusSaysWhetherTheUpdateWasUsed) {
  struct Case {
    const char* name;
    std::vector<std::string> server;  // empty: no server listens
    std::vector<std::string> arguments;
    std::function<void(ClientRoot&)> prepare;
    int code;
    std::vector<std::string> listingFolder;  // what it holds afterwards
  };
  const auto withStationList = [](ClientRoot& root) {
    root.dir.Write("Listings/CHANNELS.xml", "<CHANNELS/>");
  };
  const Case cases[] = {
      {"listings, the station list first",
       {},
       {"listings"},
       {},
       0,
       {"CH001.lch", "CH002.lch", "CHANNELS.xml"}},
      {"station list", {}, {"channels"}, {}, 0, {"CHANNELS.xml"}},
      {"listings answered 500",
       {"--scenario", "listings:error500"},
       {"listings"},
       withStationList,
       1,
       {"CHANNELS.xml"}},
      {"empty station list", {"--scenario", "chlist:empty-list"}, {"channels"}, {}, 1, {}},
      {"no user id",
       {},
       {"listings"},
       [](ClientRoot& root) { root.dir.Write("IniFiles/zelvix.ini", "[ID]\r\nID=-1\r\n"); },
       1,
       {}},
      {"listing folder missing",
       {},
       {"listings"},
       [](ClientRoot& root) { std::filesystem::remove_all(root.ListingFolder()); },
       1,
       {}},
      {"no server", {"none"}, {"listings"}, withStationList, 1, {"CHANNELS.xml"}},
      {"a damaged listing extended by an answer without COMPLETE",
       {"--scenario", "listings:partial"},
       {"listings"},
       [&](ClientRoot& root) {
         withStationList(root);
         root.dir.Write("Listings/CH001.lch", "cut");
       },
       0,
       {"CH001.lch", "CH001.lch.damaged", "CH002.lch", "CHANNELS.xml"}},
      {"unknown update", {}, {"everything"}, {}, 2, {}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    ClientRoot root(2);
    if (row.prepare) row.prepare(root);
    std::optional<UpdateServerRun> server;
    // Port 1 of the loopback address: nothing listens there.
    std::string host = "127.0.0.1:1";
    if (row.server != std::vector<std::string>{"none"}) {
      server.emplace(ZELVIX_UPDATE_SERVER, row.server);
      ASSERT_NE(server->Port(), 0);
      host = server->Host();
    }
    UpdateOnceRun run(ZELVIX_UPDATE_ONCE, root, host, row.arguments);
    EXPECT_EQ(ExitCode(run.WaitExit(kPatienceMs)), row.code) << run.Output();
    if (std::filesystem::exists(root.ListingFolder())) {
      EXPECT_EQ(FolderEntries(root.ListingFolder()), row.listingFolder);
    }
  }
}

TEST_F(UpdateOnceTest, KilledDuringTheWriteLeavesEveryListingOldOrNew) {
  constexpr int kChannels = 200;
  // Under the sanitizers each run is some ten times slower, and a quarter of
  // the kills still lands inside the writes many times over.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  constexpr int kKills = 25;
#else
  constexpr int kKills = 100;
#endif
  ClientRoot root(kChannels);
  ClientRoot reference(kChannels);

  // The old listings, from a server a day ahead; the new ones, which the
  // killed runs write, from a server two days ahead, first written whole into
  // a second root.
  std::map<std::string, std::string> oldBytes;
  {
    UpdateServerRun server(ZELVIX_UPDATE_SERVER, {"--now", StampInDays(1), "--days", "1"});
    ASSERT_NE(server.Port(), 0);
    ASSERT_EQ(RunToEnd(root, server.Host()), 0);
  }
  for (int n = 1; n <= kChannels; ++n) {
    const std::string id = ClientRoot::ChannelId(n);
    oldBytes[id] = root.dir.Read("Listings/" + id + ".lch");
  }
  const std::map<std::string, std::string> oldDocuments = Listings(root, kChannels);
  UpdateServerRun server(ZELVIX_UPDATE_SERVER, {"--now", StampInDays(2), "--days", "1",
                                                "--idle-seconds", "120", "--max-seconds", "1200"});
  ASSERT_NE(server.Port(), 0);
  ASSERT_EQ(RunToEnd(reference, server.Host()), 0);
  const std::map<std::string, std::string> newDocuments = Listings(reference, kChannels);
  ASSERT_EQ(oldDocuments.size(), size_t(kChannels));
  ASSERT_EQ(newDocuments.size(), size_t(kChannels));
  for (const auto& [id, document] : newDocuments)
    ASSERT_NE(document, oldDocuments.at(id)) << id;

  // Each run announces a temporary file and then its rename per channel; the
  // kill comes right after a random one of those events, so that it lands
  // between the two as often as between two files.
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, root.ListingFolder().c_str(), IN_CREATE | IN_MOVED_TO), 0);
  std::mt19937 random(20261212);
  std::uniform_int_distribution<int> killAfter(1, 2 * kChannels);
  std::vector<pid_t> killed;
  int leftTemporary = 0;
  int mixed = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    // Every run starts from the old listings, so that each kill can cut
    // between them and the new ones.
    for (const auto& [id, bytes] : oldBytes)
      root.dir.Write("Listings/" + id + ".lch", bytes);
    char drain[4096];
    while (read(watch, drain, sizeof drain) > 0) {
    }

    UpdateOnceRun run(ZELVIX_UPDATE_ONCE, root, server.Host(), {"listings"});
    ASSERT_TRUE(run.Started());
    const int wanted = killAfter(random);
    int seen = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
    while (seen < wanted && std::chrono::steady_clock::now() < deadline) {
      pollfd ready{watch, POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      alignas(inotify_event) char events[4096];
      const ssize_t got = read(watch, events, sizeof events);
      for (ssize_t at = 0; at < got && seen < wanted;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        ++seen;
        at += ssize_t(sizeof(inotify_event) + event->len);
      }
    }
    ASSERT_EQ(seen, wanted) << run.Output();
    run.Kill();
    killed.push_back(run.Pid());

    int fresh = 0;
    for (int n = 1; n <= kChannels; ++n) {
      const std::string id = ClientRoot::ChannelId(n);
      const std::optional<std::string> document =
          ValidListing(root.ListingFolder() + id + ".lch", id);
      ASSERT_TRUE(document) << id << " is not a whole listing";
      ASSERT_TRUE(*document == oldDocuments.at(id) || *document == newDocuments.at(id)) << id;
      fresh += *document == newDocuments.at(id);
    }
    mixed += fresh > 0 && fresh < kChannels;
    // The run found the temporary files of the runs killed before it and
    // removed them; only its own may be left.
    for (pid_t owner : TempOwners(root.ListingFolder())) {
      EXPECT_EQ(owner, run.Pid());
      ++leftTemporary;
    }
  }
  close(watch);
  // The kills did fall inside the writes, not only before or after them.
  EXPECT_GT(leftTemporary, 0);
  EXPECT_GT(mixed, 0);

  ASSERT_EQ(RunToEnd(root, server.Host()), 0);
  EXPECT_EQ(Listings(root, kChannels), newDocuments);
  EXPECT_TRUE(TempOwners(root.ListingFolder()).empty());
}

TEST_F(UpdateOnceTest, WaitingOnAStalledServerCostsUnderATenthOfACore) {
  constexpr int kMeasureMs = 2000;
  constexpr double kMostShare = 0.10;
  struct Case {
    const char* name;
    std::vector<std::string> server;
    std::vector<std::string> driver;
    const char* endLine;
  };
  const Case cases[] = {
      {"no answer",
       {"--scenario", "listings:stall"},
       {"--time-out", "4"},
       "Could not retrieve data"},
      {"stall in the body",
       {"--scenario", "listings:stall-body"},
       {"--time-out", "4"},
       "Could not retrieve data"},
      // Bytes keep coming, so no request time-out fires: the deadline ends it.
      {"a byte a second",
       {"--scenario", "listings:drip", "--drip-ms", "1000"},
       {"--time-out", "3", "--deadline", "5"},
       "ended at its deadline"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    ClientRoot root(3);
    root.dir.Write("Listings/CHANNELS.xml", "<CHANNELS/>");
    UpdateServerRun server(ZELVIX_UPDATE_SERVER, row.server);
    ASSERT_NE(server.Port(), 0);
    std::vector<std::string> arguments = {"listings"};
    arguments.insert(arguments.end(), row.driver.begin(), row.driver.end());
    UpdateOnceRun run(ZELVIX_UPDATE_ONCE, root, server.Host(), arguments);
    ASSERT_TRUE(run.WaitOutput("Connected", kPatienceMs)) << run.Output();

    // Measured over the stall only: the start-up is not waiting.
    const auto start = std::chrono::steady_clock::now();
    const double cpuBefore = run.CpuSeconds();
    ASSERT_FALSE(run.WaitExit(kMeasureMs)) << "ended before the measure: " << run.Output();
    const double cpu = run.CpuSeconds() - cpuBefore;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(cpu, kMostShare * wall) << cpu << " s of processor time in " << wall << " s";

    EXPECT_EQ(ExitCode(run.WaitExit(kPatienceMs)), 1) << run.Output();
    EXPECT_NE(run.Output().find(row.endLine), std::string::npos) << run.Output();
    EXPECT_EQ(FolderEntries(root.ListingFolder()), std::vector<std::string>{"CHANNELS.xml"});
  }
}

// The driver reads the registry's request deadline as the client does: a
// server that drips its answer is ended by that deadline, long before the
// driver's own.
TEST_F(UpdateOnceTest, TheRegistrysRequestDeadlineEndsADrippingRequest) {
  ClientRoot root(1);
  root.dir.Write("Listings/CHANNELS.xml", "<CHANNELS/>");
  {
    ScopedEnv registry("ZELVIX_REGISTRY", root.dir.path() + "registry");
    platform::TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(client::kClientRegKey, true));
    reg.WriteInteger("RequestDeadline", client::kMinRequestDeadlineSeconds);
  }
  UpdateServerRun server(ZELVIX_UPDATE_SERVER, {"--scenario", "listings:drip", "--drip-ms", "500"});
  ASSERT_NE(server.Port(), 0);
  UpdateOnceRun run(ZELVIX_UPDATE_ONCE, root, server.Host(),
                    {"listings", "--time-out", "3", "--deadline", "120"});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ExitCode(run.WaitExit(kPatienceMs)), 1) << run.Output();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_NE(run.Output().find("The request passed its deadline of " +
                              std::to_string(client::kMinRequestDeadlineSeconds) + " seconds"),
            std::string::npos)
      << run.Output();
}

}  // namespace
}  // namespace zelvix::testing
