#include "viewer/listings/ListingLoader.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "netdata/listings/ListingFile.h"
#include "netdata/xml/XMLParser.h"
#include "platform/fs/Files.h"
#include "platform/profile/Profile.h"
#include "platform/time/DateTime.h"
#include "support/Elapsed.h"
#include "support/TempDir.h"

namespace zelvix::viewer {
namespace {

using platform::IniDocument;
using testing::TempDir;

// Offset of the CRC field of a listing archive's entry: after the magic and
// the first 28 bytes of its header.
constexpr size_t kEntryCrcOffset = 4 + 28;

TDateTime Today() {
  return std::trunc(platform::Now());
}

// A program of today, its times given in hours.
struct Show {
  std::string name;
  double from;
  double to;
};

std::string Time(double hours) {
  return platform::FormatDateTime("yyyy/mm/dd hh:nn", Today() + hours / 24);
}

std::string Document(const std::vector<Show>& shows, const std::string& attributes = "") {
  std::string programs;
  for (const Show& show : shows)
    programs += "<PROGRAM NAME=\"" + show.name + "\"><TIME START=\"" + Time(show.from) +
                "\" END=\"" + Time(show.to) + "\"/></PROGRAM>\r\n";
  return netdata::ListingDocument("ID=\"X\" " + attributes, programs);
}

// "name hh:nn-hh:nn" for every program, in list order.
std::vector<std::string> Programs(const TChannelData& channel) {
  std::vector<std::string> shown;
  for (const auto& program : channel.programs)
    shown.push_back(program->name + " " + platform::FormatDateTime("hh:nn", program->start) + "-" +
                    platform::FormatDateTime("hh:nn", program->end));
  return shown;
}

IniDocument Settings(const TempDir& dir, const std::string& id, int method = 1) {
  return IniDocument::Parse("[Database]\r\nMethod=" + std::to_string(method) +
                            "\r\nPath=" + dir.path() + "listings\r\n[Channels]\r\nCount=1\r\n" +
                            "[Channel1]\r\nChannel=2\r\nID=" + id + "\r\nName=Two\r\n");
}

// A log of its own whose lines the test reads.
struct CapturedLog {
  explicit CapturedLog(const TempDir& dir) : log(Startup()) {
    common::TDebugInfo* target =
        log.GetLogInfo(dir.path() + "test.log", common::kDebugFlagUnresolved);
    target->SetOnLog([this](const std::string& text, bool) { lines += text + "\n"; });
    log.SetLogInfo(target);
  }
  static common::TDebugStartup Startup() {
    common::TDebugStartup startup;
    startup.arguments = {"/opt/zelvix/Zelvix", "/DEBUG"};
    return startup;
  }
  common::TDebug log;
  std::string lines;
};

class ListingFolder {
 public:
  explicit ListingFolder(const TempDir& dir) : folder_(dir.Make("listings") + "/") {}
  std::string Path(const std::string& name) const { return folder_ + name; }
  void Write(const std::string& name, const std::string& document) const {
    netdata::WriteListingFile(Path(name), document);
  }
  void Damage(const std::string& name, const std::function<void(std::string&)>& change) const {
    std::string bytes = *platform::ReadWholeFile(Path(name));
    change(bytes);
    platform::AtomicWriteFile(Path(name), bytes);
  }
  void SetModified(const std::string& name, int64_t writeNs) const {
    ASSERT_TRUE(platform::SetFileTimes(Path(name), {writeNs, writeNs}));
  }

 private:
  std::string folder_;
};

// Every program that a load keeps from before shows with a "~" in front, so
// that the second load shows whether the files were read again.
void MarkKept(TChannelData& channel) {
  for (auto& program : channel.programs)
    program->name = "~" + program->name;
}

TEST(LoadListings, FixtureFoldersBeforeAndAfterAReload) {
  const std::vector<Show> ab = {{"A", 20, 21}, {"B", 21, 22}};
  const std::vector<Show> overlay = {{"X", 20.5, 21.5}};
  // An even second, so that a second later is still the same two-second file
  // time.
  const int64_t evenSecondNs = 1'796'000'000'000'000'000 + 100'000'000;
  struct Case {
    const char* name;
    std::function<void(const ListingFolder&)> setup;
    std::function<void(const ListingFolder&)> change;
    std::vector<std::string> before;
    std::vector<std::string> after;
    const char* idAfter = "WXYZ";
    const char* logged = "";  // null: nothing at all
  };
  const Case cases[] = {
      {"lch alone, replaced",
       [&](const ListingFolder& f) { f.Write("WXYZ.lch", Document(ab)); },
       [&](const ListingFolder& f) {
         f.Write("WXYZ.lch", Document({{"C", 20, 22}}));
       },
       {"A 20:00-21:00", "B 21:00-22:00"},
       {"C 20:00-22:00"}},
      {"lch alone, unchanged",
       [&](const ListingFolder& f) { f.Write("WXYZ.lch", Document(ab)); },
       [](const ListingFolder&) {},
       {"A 20:00-21:00", "B 21:00-22:00"},
       {"~A 20:00-21:00", "~B 21:00-22:00"}},
      {"lch replaced by one of the same size a second later",
       [&](const ListingFolder& f) {
         f.Write("WXYZ.lch", Document({{"A", 20, 21}}));
         f.SetModified("WXYZ.lch", evenSecondNs);
       },
       [&](const ListingFolder& f) {
         f.Write("WXYZ.lch", Document({{"C", 20, 21}}));
         f.SetModified("WXYZ.lch", evenSecondNs + 1'000'000'000);
       },
       {"A 20:00-21:00"},
       {"C 20:00-21:00"}},
      {"lch with an xml overlay",
       [&](const ListingFolder& f) {
         f.Write("WXYZ.lch", Document(ab));
         f.Write("WXYZ.xml", Document(overlay));
       },
       [](const ListingFolder&) {},
       {"A 20:00-20:30", "X 20:30-21:30", "B 21:30-22:00"},
       {"~A 20:00-20:30", "~X 20:30-21:30", "~B 21:30-22:00"}},
      {"only the xml touched reloads both",
       [&](const ListingFolder& f) {
         f.Write("WXYZ.lch", Document(ab));
         f.Write("WXYZ.xml", Document(overlay));
       },
       [&](const ListingFolder& f) {
         f.Write("WXYZ.xml", Document({{"Y", 21, 21.5}}));
       },
       {"A 20:00-20:30", "X 20:30-21:30", "B 21:30-22:00"},
       {"A 20:00-21:00", "Y 21:00-21:30", "B 21:30-22:00"}},
      {"overlay covering the first program",
       [&](const ListingFolder& f) {
         f.Write("WXYZ.lch", Document(ab));
         f.Write("WXYZ.xml", Document({{"X", 19.5, 21}, {"Y", 21, 21.5}}));
       },
       [](const ListingFolder&) {},
       {"X 19:30-21:00", "Y 21:00-21:30", "B 21:30-22:00"},
       {"~X 19:30-21:00", "~Y 21:00-21:30", "~B 21:30-22:00"}},
      {"lch deleted: the xml becomes the listing",
       [&](const ListingFolder& f) {
         f.Write("WXYZ.lch", Document(ab));
         f.Write("WXYZ.xml", Document(overlay));
       },
       [&](const ListingFolder& f) { platform::DeleteFileAt(f.Path("WXYZ.lch")); },
       {"A 20:00-20:30", "X 20:30-21:30", "B 21:30-22:00"},
       {"X 20:30-21:30"}},
      {"id changed",
       [&](const ListingFolder& f) {
         f.Write("WXYZ.lch", Document(ab));
         f.Write("KABC.lch", Document({{"K", 18, 19}}));
       },
       [](const ListingFolder&) {},
       {"A 20:00-21:00", "B 21:00-22:00"},
       {"K 18:00-19:00"},
       "KABC"},
      {"bad magic",
       [&](const ListingFolder& f) { f.Write("WXYZ.lch", Document(ab)); },
       [&](const ListingFolder& f) { f.Damage("WXYZ.lch", [](std::string& b) { b[0] ^= 1; }); },
       {"A 20:00-21:00", "B 21:00-22:00"},
       {"~A 20:00-21:00", "~B 21:00-22:00"},
       "WXYZ",
       nullptr},
      {"bad CRC",
       [&](const ListingFolder& f) { f.Write("WXYZ.lch", Document(ab)); },
       [&](const ListingFolder& f) {
         f.Damage("WXYZ.lch", [](std::string& b) { b[kEntryCrcOffset] ^= 1; });
       },
       {"A 20:00-21:00", "B 21:00-22:00"},
       {"~A 20:00-21:00", "~B 21:00-22:00"},
       "WXYZ",
       "CRC error"},
      {"truncated",
       [&](const ListingFolder& f) { f.Write("WXYZ.lch", Document(ab)); },
       [&](const ListingFolder& f) {
         f.Damage("WXYZ.lch", [](std::string& b) { b.resize(b.size() - 20); });
       },
       {"A 20:00-21:00", "B 21:00-22:00"},
       {"~A 20:00-21:00", "~B 21:00-22:00"},
       "WXYZ",
       "truncated"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    CapturedLog captured(dir);
    ListingFolder folder(dir);
    common::TDSTInfo zone;
    row.setup(folder);
    TChannelData channel(1, "2");
    channel.id = "WXYZ";

    const IniDocument ini = Settings(dir, "WXYZ");
    LoadListings(channel, {ini, 0, zone, nullptr, captured.log});
    EXPECT_EQ(Programs(channel), row.before);
    EXPECT_EQ(channel.name, "Two") << "the channel's section is read with its listing";

    MarkKept(channel);
    row.change(folder);
    const IniDocument changed = Settings(dir, row.idAfter);
    LoadListings(channel, {changed, 0, zone, nullptr, captured.log});
    EXPECT_EQ(Programs(channel), row.after);
    EXPECT_EQ(channel.id, row.idAfter);
    if (row.logged == nullptr)
      EXPECT_EQ(captured.lines, "");
    else
      EXPECT_NE(captured.lines.find(row.logged), std::string::npos) << captured.lines;
  }
}

TEST(LoadListings, ANameThatIsNoPlainFileIsNotReadAndSaysWhy) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> make;
    const char* logged;
  } cases[] = {
      {"FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
       "is a FIFO: not read"},
      {"folder", [](const std::string& path) { std::filesystem::create_directory(path); },
       "is a folder: not read"},
      {"link to a device",
       [](const std::string& path) { std::filesystem::create_symlink("/dev/null", path); },
       "is a device: not read"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    CapturedLog captured(dir);
    ListingFolder folder(dir);
    row.make(folder.Path("WXYZ.lch"));
    common::TDSTInfo zone;
    TChannelData channel(1, "2");
    LoadListings(channel, {Settings(dir, "WXYZ"), 0, zone, nullptr, captured.log});
    EXPECT_TRUE(channel.programs.empty());
    EXPECT_EQ(captured.lines, "Listing " + folder.Path("WXYZ.lch") + " " + row.logged + "\n");
  }
}

TEST(LoadListings, MissingListingLeavesTheChannelAsItWas) {
  TempDir dir;
  CapturedLog captured(dir);
  common::TDSTInfo zone;
  TChannelData channel(1, "2");
  channel.id = "WXYZ";
  channel.programs.push_back(std::make_unique<TProgramData>());
  const IniDocument ini = Settings(dir, "WXYZ");
  LoadListings(channel, {ini, 0, zone, nullptr, captured.log});
  EXPECT_EQ(channel.programs.size(), 1u);
  EXPECT_EQ(channel.name, "") << "the section is read only with a listing";
}

TEST(LoadListings, IdLeadingOutOfTheListingFolderIsRefusedAndLogged) {
  TempDir dir;
  CapturedLog captured(dir);
  ListingFolder folder(dir);
  dir.Write("WXYZ.lch", netdata::ListingArchiveBytes("WXYZ.xml", Document({{"A", 20, 21}})));
  common::TDSTInfo zone;
  TChannelData channel(1, "2");
  const IniDocument ini = Settings(dir, "../WXYZ");
  LoadListings(channel, {ini, 0, zone, nullptr, captured.log});
  EXPECT_TRUE(channel.programs.empty());
  EXPECT_NE(captured.lines.find("XML Load Exception: Refused the file name"), std::string::npos)
      << captured.lines;
}

TEST(LoadListings, DamagedArchiveLogsTheLoadExceptionFirst) {
  TempDir dir;
  CapturedLog captured(dir);
  ListingFolder folder(dir);
  dir.Write("listings/WXYZ.lch", std::string("\x5A\x4C\x1A\x1A") + "not an archive entry");
  common::TDSTInfo zone;
  TChannelData channel(1, "2");
  LoadListings(channel, {Settings(dir, "WXYZ"), 0, zone, nullptr, captured.log});
  EXPECT_TRUE(channel.programs.empty());
  const size_t exception = captured.lines.find("XML Load Exception: ");
  const size_t diagnostic = captured.lines.find("gives no programs");
  ASSERT_NE(exception, std::string::npos) << "log: " << captured.lines;
  EXPECT_LT(exception, diagnostic) << captured.lines;
}

// A listing file over the size cap replaces nothing: the channel keeps the
// programs it had, and the log says why.
TEST(LoadListings, ListingOverTheSizeCapKeepsTheOldProgramsAndSaysWhy) {
  TempDir dir;
  CapturedLog captured(dir);
  ListingFolder folder(dir);
  folder.Write("WXYZ.lch", Document({{"A", 20, 21}}));
  common::TDSTInfo zone;
  TChannelData channel(1, "2");
  const IniDocument ini = Settings(dir, "WXYZ");
  LoadListings(channel, {ini, 0, zone, nullptr, captured.log});
  ASSERT_EQ(Programs(channel).size(), 1u);
  // One byte over the cap; sparse, so the test writes almost nothing.
  ASSERT_EQ(::truncate(folder.Path("WXYZ.lch").c_str(), netdata::kMaxListingBytes + 1), 0);
  folder.SetModified("WXYZ.lch", 1'600'000'000'000'000'000);
  LoadListings(channel, {ini, 0, zone, nullptr, captured.log});
  EXPECT_EQ(Programs(channel).size(), 1u);
  EXPECT_NE(captured.lines.find("XML Load Exception: The file is larger than the 16777216 bytes "
                                "a listing may have"),
            std::string::npos)
      << captured.lines;
}

TEST(ParseListingXml, KeepsAndDropsProgramsByTheirDates) {
  const TDateTime today = Today();
  const TDateTime nowUtc = platform::NowUtc();
  const std::string staleStamp = platform::FormatDateTime("yyyy/mm/dd hh:nn:ss", nowUtc - 20);
  const std::string freshStamp = platform::FormatDateTime("yyyy/mm/dd hh:nn:ss", nowUtc - 13);
  const std::string limit = platform::FormatDateTime("yyyy/mm/dd hh:nn:ss", today + 21.0 / 24);
  struct Case {
    const char* name;
    std::string document;
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {"listing twenty days old", Document({{"A", 20, 21}}, "TM=\"" + staleStamp + "\""), {}},
      {"listing thirteen days old",
       Document({{"A", 20, 21}}, "TM=\"" + freshStamp + "\""),
       {"A 20:00-21:00"}},
      {"validity limit: a start at it is kept, one after it dropped",
       Document({{"A", 20, 21}, {"B", 21, 22}, {"C", 21.5, 22}}, "V=\"" + limit + "\""),
       {"A 20:00-21:00", "B 21:00-22:00"}},
      {"the day before yesterday is over, yesterday morning is not",
       Document({{"Old", -47, -46}, {"Morning", -16, -15}}),
       {"Morning 08:00-09:00"}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    netdata::TXMLParser parser;
    parser.LoadFromString(row.document);
    TChannelData channel(1, "2");
    common::TDSTInfo zone;
    ParseListingXml(channel, parser, *netdata::FindListingChannel(parser), false, 0, zone);
    EXPECT_EQ(Programs(channel), row.kept);
  }
}

TEST(InsertProgram, NewProgramTrimsOrRemovesWhatItOverlaps) {
  struct Case {
    const char* name;
    std::vector<Show> existing;
    Show added;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"old one starts before: keeps its beginning",
       {{"O", 19.5, 20.5}},
       {"N", 20, 21},
       {"O 19:30-20:00", "N 20:00-21:00"}},
      {"old one inside: removed", {{"O", 20.25, 20.75}}, {"N", 20, 21}, {"N 20:00-21:00"}},
      {"old one ends after: keeps its end",
       {{"O", 20.5, 22}},
       {"N", 20, 21},
       {"N 20:00-21:00", "O 21:00-22:00"}},
      {"same start, ending at or after the old one: removes it",
       {{"O", 20, 21}},
       {"N", 20, 21},
       {"N 20:00-21:00"}},
      {"same start, ending before the old one: the old one starts where it ends",
       {{"O", 20, 21}},
       {"N", 20, 20.5},
       {"N 20:00-20:30", "O 20:30-21:00"}},
      {"no overlap: sorted in",
       {{"O", 18, 19}, {"P", 21, 22}},
       {"N", 19, 20},
       {"O 18:00-19:00", "N 19:00-20:00", "P 21:00-22:00"}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    TChannelData channel(1, "2");
    for (const Show& show : row.existing) {
      auto program = std::make_unique<TProgramData>();
      program->name = show.name;
      program->start = Today() + show.from / 24;
      program->end = Today() + show.to / 24;
      channel.programs.push_back(std::move(program));
    }
    auto added = std::make_unique<TProgramData>();
    added->name = row.added.name;
    added->start = Today() + row.added.from / 24;
    added->end = Today() + row.added.to / 24;
    TProgramInsert place(channel.programs);
    InsertProgram(channel.programs, std::move(added), place);
    EXPECT_EQ(Programs(channel), row.expected);
  }
}

// A listing of many short programs in time order (a 16 MiB file holds some
// 200,000) takes its programs in a time that grows with their number, not its
// square: the file is read on a row's thread, the GUI thread's among them.
TEST(InsertProgram, AListingInTimeOrderIsTakenWithoutSearchingItsProgramsEachTime) {
  constexpr int kPrograms = 100'000;
  constexpr double kMinute = 1.0 / 1440;
  std::vector<std::unique_ptr<TProgramData>> programs;
  TProgramInsert place(programs);
  auto insert = [&](double start, double end) {
    auto program = std::make_unique<TProgramData>();
    program->start = Today() + start;
    program->end = Today() + end;
    InsertProgram(programs, std::move(program), place);
  };
  const int64_t before = testing::ProcessCpuMs();
  for (int i = 0; i < kPrograms; ++i)
    insert(i * kMinute, (i + 1) * kMinute);
  EXPECT_LT(testing::ProcessCpuMs() - before, testing::ScaledMs(1000));
  ASSERT_EQ(programs.size(), size_t(kPrograms));
  // One that overlaps the last ones still trims and removes them.
  insert((kPrograms - 2.5) * kMinute, (kPrograms + 1) * kMinute);
  ASSERT_EQ(programs.size(), size_t(kPrograms - 1));
  EXPECT_DOUBLE_EQ(programs[size_t(kPrograms) - 3]->end, Today() + (kPrograms - 2.5) * kMinute);
  EXPECT_DOUBLE_EQ(programs.back()->start, Today() + (kPrograms - 2.5) * kMinute);
}

}  // namespace
}  // namespace zelvix::viewer
