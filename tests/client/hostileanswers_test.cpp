// Answers and stored files that a sound update never meets: programs nested
// by unclosed tags, old listings that cannot be read, a station list that
// cannot be stored. The update refuses or reports them and loses nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "client/engine/Listings.h"
#include "client/engine/StationList.h"
#include "netdata/listings/ListingFile.h"
#include "platform/fs/Files.h"
#include "platform/time/DateTime.h"
#include "support/TempDir.h"

namespace zelvix::client {
namespace {

using testing::TempDir;

class ReplayTransport : public IUpdateTransport {
 public:
  THttpAnswer Get(const std::string&) override {
    if (answers.empty()) return {};
    THttpAnswer answer = answers.front();
    answers.pop_front();
    return answer;
  }
  bool Upload(const TUploadRequest&) override { return false; }
  std::deque<THttpAnswer> answers;
};

constexpr const char* kFuture = "2026/12/13 10:00";

std::string Program(const std::string& title) {
  return "<PROGRAM><TIME START=\"" + std::string(kFuture) + "\"/><TITLE>" + title +
         "</TITLE></PROGRAM>";
}

std::string OldListing() {
  return netdata::ListingDocument("ID=\"K1\"", Program("Kept"));
}

class HostileAnswersTest : public ::testing::Test {
 protected:
  HostileAnswersTest()
      : scheduler_(clock_, [this](const std::string& line) { log_.push_back(line); }) {
    dir_.Write("ini/zelvix.ini",
               "[Channels]\r\nCount=2\r\n[Channel1]\r\nID=K1\r\n[Channel2]\r\nID=K2\r\n");
    dir_.Write("lst/CHANNELS.xml", "<S><CHANNEL ID=\"K1\"/></S>");
  }

  TUpdateContext Context() {
    TUpdateContext context;
    context.iniFolder = dir_.Make("ini/");
    context.programFolder = dir_.Make("program/");
    context.settings.UserId = 12;
    context.settings.UserIdText = "12";
    context.settings.ListingPath = "lst\\";
    context.settings.ListingFolder = dir_.path() + "lst/";
    context.server = "127.0.0.1:1";
    context.transport = &transport_;
    context.scheduler = &scheduler_;
    context.log = [this](const std::string& line) { log_.push_back(line); };
    context.clock = clock_;
    return context;
  }

  TListingsCounters Update(const std::string& body) {
    transport_.answers = {{true, "200", "HTTP/1.1 200 OK", body, ""}};
    TListingsUpdate update(Context(), {}, {});
    update.Run();
    return update.Counters();
  }

  bool LoggedStart(const std::string& start) const {
    return std::any_of(log_.begin(), log_.end(),
                       [&](const std::string& line) { return line.starts_with(start); });
  }

  TempDir dir_;
  TClientClock clock_{[] { return platform::EncodeDateTime(2026, 12, 12, 10, 0, 0, 0); },
                      [] { return 7000u; }};
  std::vector<std::string> log_;
  TScheduler scheduler_;
  ReplayTransport transport_;
};

// Unclosed programs nest every later one inside the one before; written out,
// each would carry all that follow it. The channel is refused as a whole and
// its stored listing stays; a sound channel beside it is written.
TEST_F(HostileAnswersTest, NestedProgramsRefuseTheChannelAndKeepItsListing) {
  for (const int programs : {2, 100000}) {
    SCOPED_TRACE(programs);
    log_.clear();
    const std::string old = dir_.Write("lst/K1.xml", OldListing());
    std::string body = "<L><CHANNEL ID=\"K1\" UPD=\"1\"><COMPLETE/>";
    for (int i = 0; i < programs; ++i)
      body += "<PROGRAM><TIME START=\"" + std::string(kFuture) + "\"/>";
    body += "</CHANNEL><CHANNEL ID=\"K2\" UPD=\"1\">" + Program("Sound") + "</CHANNEL></L>";
    const auto started = std::chrono::steady_clock::now();
    Update(body);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_TRUE(LoggedStart("Channel Exception: ")) << (log_.empty() ? "" : log_.back());
    EXPECT_EQ(dir_.Read("lst/K1.xml"), OldListing());
    EXPECT_FALSE(platform::FileExists(dir_.path() + "lst/K1.lch"));
    EXPECT_NE(netdata::ReadListingFile(dir_.path() + "lst/K2.lch").value_or("").find("Sound"),
              std::string::npos);
  }
}

// An update that only extends a listing needs the old one. When that
// cannot be read (the viewer cannot read it either), the channel would never
// get listings again until the server sent a complete one: instead the
// listing is written anew from the programs that came, and the file that
// could not be read is kept beside it. The update is a sound one, also when
// that channel is the only one it brought.
TEST_F(HostileAnswersTest, AnOldListingThatCannotBeReadIsSetAsideAndWrittenAnew) {
  std::string archive;
  // Programs nested by an unclosed tag: the document reads, but no program
  // of it can be carried on.
  const std::string nested = netdata::ListingDocument(
      "ID=\"K1\"", "<PROGRAM><TIME START=\"" + std::string(kFuture) + "\"/>" + Program("Kept"));
  std::string nestedArchive;
  {
    TempDir scratch;
    netdata::WriteListingFile(scratch.path() + "K1.lch", OldListing());
    archive = scratch.Read("K1.lch");
    netdata::WriteListingFile(scratch.path() + "N.lch", nested);
    nestedArchive = scratch.Read("N.lch");
  }
  struct Row {
    const char* name;
    const char* file;
    std::string stored;
  };
  const Row rows[] = {
      {"an empty archive", "K1.lch", ""},
      {"text in an archive's place", "K1.lch", "not an archive"},
      {"an archive cut short", "K1.lch", archive.substr(0, archive.size() / 2)},
      {"a plain listing larger than a listing may be", "K1.xml", "<large>"},
      {"a plain listing whose programs nest", "K1.xml", nested},
      {"an archive whose programs nest", "K1.lch", nestedArchive},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    log_.clear();
    const std::string path = dir_.path() + "lst/" + row.file;
    for (const char* file : {"K1.lch", "K1.xml", "K1.lch.damaged", "K1.xml.damaged"})
      std::filesystem::remove_all(dir_.path() + "lst/" + file);
    dir_.Write(std::string("lst/") + row.file, row.stored == "<large>" ? "" : row.stored);
    if (row.stored == "<large>")
      std::filesystem::resize_file(path, uintmax_t(netdata::kMaxListingBytes) + 1);
    TListingsCounters counters;
    ASSERT_NO_THROW(
        counters = Update("<L><CHANNEL ID=\"K1\" UPD=\"1\">" + Program("New") + "</CHANNEL></L>"))
        << (log_.empty() ? "" : log_.back());
    const std::string document = netdata::ReadListingFile(path).value_or("");
    EXPECT_NE(document.find("New"), std::string::npos) << document;
    EXPECT_EQ(document.find("Kept"), std::string::npos) << document;
    if (row.stored == "<large>") {
      EXPECT_EQ(std::filesystem::file_size(path + ".damaged"),
                uintmax_t(netdata::kMaxListingBytes) + 1);
    } else {
      EXPECT_EQ(dir_.Read(std::string("lst/") + row.file + ".damaged"), row.stored);
    }
    EXPECT_TRUE(LoggedStart("The listing " + path + " cannot be read")) << log_.front();
    EXPECT_EQ(counters.updated, 1);
    EXPECT_EQ(counters.notUpdated, 0);
    EXPECT_EQ(counters.programs, 1);
    EXPECT_GT(scheduler_.State().LastUpdate, 0);
  }
}

// Listings due and not one written (the listing folder is gone): the update
// fails and says why, counts no channel as updated and leaves the time of the
// last update as it was, so that it is tried again.
TEST_F(HostileAnswersTest, AnUpdateThatWritesNoListingFails) {
  std::filesystem::remove_all(dir_.path() + "lst/");
  transport_.answers = {{true, "200", "HTTP/1.1 200 OK",
                         "<L><CHANNEL ID=\"K1\" UPD=\"1\">" + Program("One") +
                             "</CHANNEL><CHANNEL ID=\"K2\" UPD=\"1\">" + Program("Two") +
                             "</CHANNEL></L>",
                         ""}};
  TListingsUpdate update(Context(), {}, {});
  try {
    update.Run();
    ADD_FAILURE() << "the update did not fail";
  } catch (const EUpdateError& e) {
    EXPECT_TRUE(std::string_view(e.what()).starts_with("No listing file could be written: "))
        << e.what();
  }
  EXPECT_EQ(update.Counters().updated, 0);
  EXPECT_EQ(update.Counters().notUpdated, 2);
  EXPECT_EQ(update.Counters().programs, 0);
  EXPECT_TRUE(LoggedStart("Channels Updated = 0"));
  EXPECT_TRUE(LoggedStart("Channels Not Updated = 2"));
  EXPECT_EQ(scheduler_.State().LastUpdate, 0);
}

// A station list that cannot be stored ends the step quietly, so that the
// update that runs it goes on; what stands in the list's place stays.
TEST_F(HostileAnswersTest, StationListThatCannotBeStoredEndsOnlyTheStep) {
  platform::DeleteFileAt(dir_.path() + "lst/CHANNELS.xml");
  dir_.Make("lst/CHANNELS.xml/");
  transport_.answers = {{true, "200", "HTTP/1.1 200 OK", "<S><CHANNEL ID=\"K7\"/></S>", ""}};
  TChannelListUpdate step(Context(), {});
  EXPECT_NO_THROW(step.Run(true));
  EXPECT_TRUE(platform::DirectoryExists(dir_.path() + "lst/CHANNELS.xml"));
}

}  // namespace
}  // namespace zelvix::client
