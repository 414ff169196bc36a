/*
 * Tests how LoadListings reads a channel's listing files from the folder named in its settings: a
 * .lch archive and an optional .xml overlay, both named by the channel id. It covers reloading
 * only when a file changes, logging odd or damaged files once per change, refusing ids that leave
 * the folder, writing out control bytes in logged text, and the size cap. It also tests how
 * ParseListingXml keeps or drops programs by date, orders a program cut at its start after the one
 * that cut it, and handles reverse time order at about the cost of time order. Document builds the
 * XML from Shows, ListingFolder writes, damages and re-dates the files, and Programs renders the
 * result for comparison.
 */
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
#include "support/CapturedLog.h"
#include "support/Elapsed.h"
#include "support/TempDir.h"

namespace zelvix::viewer {
namespace {

using platform::IniDocument;
using testing::CapturedLog;
using testing::TempDir;

// Offset of the CRC field of a listing archive's entry: after the magic and
// the first 28 bytes of its header.
constexpr size_t kEntryCrcOffset = 4 + 28;

// Local midnight today; the fraction of a TDateTime is the time of day, so truncating drops it.
TDateTime Today() {
  return std::trunc(platform::Now());
}

// A program of today, its times given in hours.
struct Show {
  // Hours counted from today's midnight; fractions are minutes, so 20.5 is 20:30, and negative
  // values fall on earlier days.
  std::string name;
  double from;
  double to;
};

// Time(20.5) is today's date at 20:30, and Time(-16) is yesterday at 08:00.
std::string Time(double hours) {
  return platform::FormatDateTime("yyyy/mm/dd hh:nn", Today() + hours / 24);
}

// Each show becomes one PROGRAM element with a TIME start and end. Extra attributes such as TM= or
// V= follow ID="X" in the channel's attributes.
std::string Document(const std::vector<Show>& shows, const std::string& attributes = "") {
  std::string programs;
  for (const Show& show : shows)
    programs += "<PROGRAM NAME=\"" + show.name + "\"><TIME START=\"" + Time(show.from) +
                "\" END=\"" + Time(show.to) + "\"/></PROGRAM>\r\n";
  return netdata::ListingDocument("ID=\"X\" " + attributes, programs);
}

// "name hh:nn-hh:nn" for every program, in list order.
std::vector<std::string> Programs(const TChannelData& channel) {
  // Unlike the database test's helper, this one renders only the name and times.
  std::vector<std::string> shown;
  for (const auto& program : channel.programs)
    shown.push_back(program->name + " " + platform::FormatDateTime("hh:nn", program->start) + "-" +
                    platform::FormatDateTime("hh:nn", program->end));
  return shown;
}

// Method defaults to 1, the file source. Path points at the listings folder inside dir, and the
// channel section sets Name=Two, which the tests use to see whether the section was read.
IniDocument Settings(const TempDir& dir, const std::string& id, int method = 1) {
  return IniDocument::Parse("[Database]\r\nMethod=" + std::to_string(method) +
                            "\r\nPath=" + dir.path() + "listings\r\n[Channels]\r\nCount=1\r\n" +
                            "[Channel1]\r\nChannel=2\r\nID=" + id + "\r\nName=Two\r\n");
}

class ListingFolder {
 public:
  // Creates the listings folder in the temporary folder; folder_ ends in a slash, so Path only
  // appends the file name.
  explicit ListingFolder(const TempDir& dir) : folder_(dir.Make("listings") + "/") {}
  std::string Path(const std::string& name) const { return folder_ + name; }
  void Write(const std::string& name, const std::string& document) const {
    netdata::WriteListingFile(Path(name), document);
  }
  // Reads the whole file, lets change edit the bytes and writes them back in one atomic write. The
  // file must exist, because the read's result is dereferenced without a check.
  void Damage(const std::string& name, const std::function<void(std::string&)>& change) const {
    std::string bytes = *platform::ReadWholeFile(Path(name));
    change(bytes);
    platform::AtomicWriteFile(Path(name), bytes);
  }
  // Sets both file times to the same nanosecond value. A failing ASSERT here returns only from
  // this helper, and gtest records the failure.
  void SetModified(const std::string& name, int64_t writeNs) const {
    ASSERT_TRUE(platform::SetFileTimes(Path(name), {writeNs, writeNs}));
  }

 private:
  std::string folder_;
};

// Every program that a load keeps from before shows with a "~" in front, so
// that the second load shows whether the files were read again.
void MarkKept(TChannelData& channel) {
  // Prefixes each kept program's name with "~", so a program read again from the files shows
  // without it.
  for (auto& program : channel.programs)
    program->name = "~" + program->name;
}

TEST(LoadListings, FixtureFoldersBeforeAndAfterAReload) {
  // With overlay X at 20:30-21:30 on top, A is expected cut to 20:00-20:30 and B to start at
  // 21:30.
  const std::vector<Show> ab = {{"A", 20, 21}, {"B", 21, 22}};
  const std::vector<Show> overlay = {{"X", 20.5, 21.5}};
  // An even second, so that a second later is still the same two-second file
  // time.
  const int64_t evenSecondNs = 1'796'000'000'000'000'000 + 100'000'000;
  // A case loads before and after the change. idAfter is the id the second load's settings carry.
  // logged is text the log must contain, and since find("") always succeeds, the default "" asks
  // for nothing; nullptr demands an empty log.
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
         // A new document of its own: the expected programs lack the "~", so the file was read
         // again.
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
         // Names A and C are one byte each, so both files have the same size. The second write
         // time is only a second later, inside the same two-second file time, yet the expected C
         // shows a reload.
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
         // Overlay programs win where they overlap: A ends where X starts, and B starts where X
         // ends.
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
         // Only the xml changes, yet A and B also lose their "~", so both files are read again; Y
         // at 21:00-21:30 now cuts only B.
         f.Write("WXYZ.xml", Document({{"Y", 21, 21.5}}));
       },
       {"A 20:00-20:30", "X 20:30-21:30", "B 21:30-22:00"},
       {"A 20:00-21:00", "Y 21:00-21:30", "B 21:30-22:00"}},
      {"overlay covering the first program",
       [&](const ListingFolder& f) {
         f.Write("WXYZ.lch", Document(ab));
         // X at 19:30-21:00 covers all of A, so A is expected to be dropped, while Y still cuts B
         // to 21:30.
         f.Write("WXYZ.xml", Document({{"X", 19.5, 21}, {"Y", 21, 21.5}}));
       },
       [](const ListingFolder&) {},
       {"X 19:30-21:00", "Y 21:00-21:30", "B 21:30-22:00"},
       {"~X 19:30-21:00", "~Y 21:00-21:30", "~B 21:30-22:00"}},
      {"lch deleted: the xml becomes the listing",
       [&](const ListingFolder& f) {
         // After the change the lch is deleted, so only the overlay's X remains.
         f.Write("WXYZ.lch", Document(ab));
         f.Write("WXYZ.xml", Document(overlay));
       },
       [&](const ListingFolder& f) { platform::DeleteFileAt(f.Path("WXYZ.lch")); },
       {"A 20:00-20:30", "X 20:30-21:30", "B 21:30-22:00"},
       {"X 20:30-21:30"}},
      {"id changed",
       [&](const ListingFolder& f) {
         // KABC.lch exists from the start; only the second load's settings name it, and its
         // program replaces the old ones.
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
         // One bit flipped at the entry's CRC: the old programs stay, each with its "~", and the
         // log names a CRC error.
         f.Damage("WXYZ.lch", [](std::string& b) { b[kEntryCrcOffset] ^= 1; });
       },
       {"A 20:00-21:00", "B 21:00-22:00"},
       {"~A 20:00-21:00", "~B 21:00-22:00"},
       "WXYZ",
       "CRC error"},
      {"truncated",
       [&](const ListingFolder& f) { f.Write("WXYZ.lch", Document(ab)); },
       [&](const ListingFolder& f) {
         // Cutting the last 20 bytes leaves the entry short; the old programs stay and the log
         // says truncated.
         f.Damage("WXYZ.lch", [](std::string& b) { b.resize(b.size() - 20); });
       },
       {"A 20:00-21:00", "B 21:00-22:00"},
       {"~A 20:00-21:00", "~B 21:00-22:00"},
       "WXYZ",
       "truncated"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    // Each case gets a fresh folder and log, so no file or logged line carries into the next case.
    TempDir dir;
    CapturedLog captured(dir);
    ListingFolder folder(dir);
    common::TDSTInfo zone;
    row.setup(folder);
    TChannelData channel(1, "2");
    channel.id = "WXYZ";

    const IniDocument ini = Settings(dir, "WXYZ");
    // No database is passed, because Method=1 reads files.
    LoadListings(channel, {ini, 0, zone, nullptr, captured.log});
    EXPECT_EQ(Programs(channel), row.before);
    EXPECT_EQ(channel.name, "Two") << "the channel's section is read with its listing";

    // Marked before the change, so any program still starting with "~" after the second load was
    // kept, not read again.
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

// A name that is no plain file is not read, and a file that gives no
// programs is read as nothing: each says so in the log, once while the file
// stays as it is (every cycle build reads or refuses it again), and again
// once it changes.
TEST(LoadListings, ANameThatIsNoPlainFileOrGivesNoProgramsSaysSoOncePerChangeOfTheFile) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> make;
    std::vector<std::string> logged;  // after "Listing <path> "
  } cases[] = {
      {"FIFO",
       [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
       {"is a FIFO: not read"}},
      {"folder",
       [](const std::string& path) { std::filesystem::create_directory(path); },
       {"is a folder: not read"}},
      {"link to a device",
       [](const std::string& path) { std::filesystem::create_symlink("/dev/null", path); },
       {"is a device: not read"}},
      {"damaged archive",
       [](const std::string& path) {
         // Four fixed bytes and then text that is no archive entry; the load is expected to give
         // no programs.
         platform::AtomicWriteFile(path, std::string("\x5A\x4C\x1A\x1A") + "not an entry");
       },
       {"gives no programs"}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    CapturedLog captured(dir);
    ListingFolder folder(dir);
    // The odd object takes the place where the channel's lch file would be.
    row.make(folder.Path("WXYZ.lch"));
    common::TDSTInfo zone;
    TChannelData channel(1, "2");
    const IniDocument ini = Settings(dir, "WXYZ");
    LoadListings(channel, {ini, 0, zone, nullptr, captured.log});
    EXPECT_TRUE(channel.programs.empty());
    // Each expected diagnostic appears exactly once after the first load.
    for (const std::string& line : row.logged)
      EXPECT_EQ(captured.Count("Listing " + folder.Path("WXYZ.lch") + " " + line + "\n"), 1u)
          << captured.lines;
    // Two more loads of the unchanged object must add nothing to the log.
    const std::string first = captured.lines;
    for (int build = 0; build < 2; ++build)
      LoadListings(channel, {ini, 0, zone, nullptr, captured.log});
    EXPECT_EQ(captured.lines, first) << "the same file again";
    // The device behind the link is not the test's to change.
    if (std::string(row.name) == "link to a device") continue;
    // A new write time counts as a change, so the next two loads log the same lines once more:
    // first + first.
    folder.SetModified("WXYZ.lch", 1'600'000'000'000'000'000);
    for (int build = 0; build < 2; ++build)
      LoadListings(channel, {ini, 0, zone, nullptr, captured.log});
    EXPECT_EQ(captured.lines, first + first) << "the file changed";
  }
}

TEST(LoadListings, MissingListingLeavesTheChannelAsItWas) {
  TempDir dir;
  CapturedLog captured(dir);
  common::TDSTInfo zone;
  TChannelData channel(1, "2");
  channel.id = "WXYZ";
  // A placeholder program that the missing listing must leave alone.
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
  // A valid archive one folder above the listings folder, where "../WXYZ" would lead; the refusal
  // is the only thing that keeps it out.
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
  // The same kind of damaged file as the odd-file test's archive case, written straight into the
  // listings folder.
  dir.Write("listings/WXYZ.lch", std::string("\x5A\x4C\x1A\x1A") + "not an archive entry");
  common::TDSTInfo zone;
  TChannelData channel(1, "2");
  LoadListings(channel, {Settings(dir, "WXYZ"), 0, zone, nullptr, captured.log});
  EXPECT_TRUE(channel.programs.empty());
  const size_t exception = captured.lines.find("XML Load Exception: ");
  const size_t diagnostic = captured.lines.find("gives no programs");
  ASSERT_NE(exception, std::string::npos) << "log: " << captured.lines;
  // The load exception must come before the "gives no programs" diagnostic.
  EXPECT_LT(exception, diagnostic) << captured.lines;
}

// What a listing file and the settings say reaches the log with its control
// bytes written out: a damaged archive's entry name would otherwise write
// lines of its own into the log.
TEST(LoadListings, TheFilesTextsAreLoggedWithTheirControlBytesWrittenOut) {
  TempDir dir;
  CapturedLog captured(dir);
  ListingFolder folder(dir);
  const std::string forged = "2026/01/01 00:00:00 Forged line";
  // An entry name holding CR LF and then text shaped like a log line; the flipped CRC bit makes
  // the error message quote that name.
  std::string bytes = netdata::ListingArchiveBytes("WXYZ\r\n" + forged, Document({{"A", 20, 21}}));
  bytes[kEntryCrcOffset] ^= 1;
  dir.Write("listings/WXYZ.lch", bytes);
  common::TDSTInfo zone;
  TChannelData channel(1, "2");
  LoadListings(channel, {Settings(dir, "WXYZ"), 0, zone, nullptr, captured.log});
  // CR and LF appear as \x0d and \x0a, so the name stays on one log line.
  EXPECT_NE(captured.lines.find("XML Load Exception: CRC error in entry WXYZ\\x0d\\x0a" + forged),
            std::string::npos)
      << captured.lines;
  // The forged text never starts a line of its own.
  EXPECT_EQ(captured.lines.find("\n" + forged), std::string::npos) << captured.lines;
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
  // A write time unlike the first load's, so the loader sees a changed file and tries to read it.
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
  // The TM stamps are taken from UTC now, twenty and thirteen days back: the older listing is
  // expected to be dropped whole, the newer one kept.
  const TDateTime nowUtc = platform::NowUtc();
  const std::string staleStamp = platform::FormatDateTime("yyyy/mm/dd hh:nn:ss", nowUtc - 20);
  const std::string freshStamp = platform::FormatDateTime("yyyy/mm/dd hh:nn:ss", nowUtc - 13);
  // V is today at 21:00: A starts at 20:00 and B at 21:00, both kept, while C starts at 21:30 and
  // is dropped.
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
    // FindListingChannel's result is dereferenced, so each document must hold a channel element.
    ParseListingXml(channel, parser, *netdata::FindListingChannel(parser), false, 0, zone);
    EXPECT_EQ(Programs(channel), row.kept);
  }
}

// A program of a file that starts with the one before it but ends first cuts
// that one's beginning: the one cut then starts later, and goes after it, so
// that the row, which lays the programs out in list order, shows both.
TEST(ParseListingXml, AProgramCutAtItsStartGoesAfterTheOneThatCutIt) {
  struct Case {
    const char* name;
    std::vector<Show> shows;
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {"a later program of the same start that ends first",
       {{"Long", 20, 21}, {"Short", 20, 20.5}},
       {"Short 20:00-20:30", "Long 20:30-21:00"}},
      {"an empty program at that start stays first",
       {{"Long", 20, 21}, {"Empty", 20, 20}, {"Short", 20, 20.5}},
       {"Empty 20:00-20:00", "Short 20:00-20:30", "Long 20:30-21:00"}},
      {"between the programs before and after them",
       {{"Before", 19, 20},
        {"Long", 20, 22},
        {"Empty", 20, 20},
        {"Short", 20, 21},
        {"After", 22, 23}},
       {"Before 19:00-20:00", "Empty 20:00-20:00", "Short 20:00-21:00", "Long 21:00-22:00",
        "After 22:00-23:00"}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    netdata::TXMLParser parser;
    parser.LoadFromString(Document(row.shows));
    TChannelData channel(1, "2");
    common::TDSTInfo zone;
    ParseListingXml(channel, parser, *netdata::FindListingChannel(parser), false, 0, zone);
    EXPECT_EQ(Programs(channel), row.kept);
  }
}

// A listing that a file writer put in reverse time order is taken in about
// the time of the same listing in time order (each measured at its best of
// three, in this run): each program finds its place and what it overlaps
// without a search through the programs already taken.
TEST(ParseListingXml, AListingInReverseOrderCostsAboutWhatTimeOrderCosts) {
  // One-minute programs: i / 1440 of a day is i minutes, so 50,000 of them cover about 34.7 days
  // from today's midnight.
  constexpr int kPrograms = 50'000;
  auto document = [&](bool reverse) {
    std::string programs;
    for (int n = 0; n < kPrograms; ++n) {
      // In reverse, the last program of time order is written first.
      const int i = reverse ? kPrograms - 1 - n : n;
      programs += "<PROGRAM NAME=\"P\"><TIME START=\"" +
                  platform::FormatDateTime("yyyy/mm/dd hh:nn", Today() + i / 1440.0) + "\" END=\"" +
                  platform::FormatDateTime("yyyy/mm/dd hh:nn", Today() + (i + 1) / 1440.0) +
                  "\"/></PROGRAM>\r\n";
    }
    return netdata::ListingDocument("ID=\"X\"", programs);
  };
  // The text is parsed once; each of three runs builds a fresh channel, and the lowest process CPU
  // time in milliseconds counts.
  auto cost = [&](const std::string& text) {
    netdata::TXMLParser parser;
    parser.LoadFromString(text);
    int64_t best = INT64_MAX;
    for (int run = 0; run < 3; ++run) {
      TChannelData channel(1, "2");
      common::TDSTInfo zone;
      const int64_t before = testing::ProcessCpuMs();
      ParseListingXml(channel, parser, *netdata::FindListingChannel(parser), false, 0, zone);
      best = std::min(best, testing::ProcessCpuMs() - before);
      EXPECT_EQ(channel.programs.size(), size_t(kPrograms));
    }
    return best;
  };
  const int64_t timeOrder = cost(document(false));
  const int64_t reverse = cost(document(true));
  // Reverse order may cost up to twice time order; the floor of 1 ms lets a time order measured as
  // 0 ms still allow 2 ms.
  EXPECT_LE(reverse, 2 * std::max<int64_t>(timeOrder, 1))
      << "time order took " << timeOrder << " ms";
}

}  // namespace
}  // namespace zelvix::viewer
