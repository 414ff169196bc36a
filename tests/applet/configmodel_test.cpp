/*
 * Exercises reading and saving the applet's settings file: ReadConfig turns a CRLF settings file
 * into TConfigValues, repairing or dropping bad entries, and TConfigModel wraps it with Load,
 * Values and Save. Tests write a fixture into a temporary folder, run Load, optionally edit
 * Values, call Save, and compare the bytes against golden fixtures or read them back. Other cases
 * cover Save's outcome when the file changes or vanishes between Load and Save, a failed save into
 * a read-only folder, channel numbering and natural sorting, and toggling add-field bits.
 */
#include "applet/model/ConfigModel.h"

#include "applet/controls/TimeShiftText.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "support/TempDir.h"
#include "support/Unprivileged.h"

namespace zelvix::applet {
namespace {

using testing::RunUnprivileged;
using testing::TempDir;

constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;

// Puts a CR before every LF, so "a\nb" becomes "a\r\nb"; text that already holds "\r\n" would gain
// a second CR.
std::string Crlf(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Reads in binary so CRLF endings survive the byte-for-byte comparisons; a fixture that cannot be
// opened yields an empty string, and the comparison fails instead of throwing.
std::string ReadFixture(const std::string& name) {
  std::ifstream in(std::string(ZELVIX_APPLET_FIXTURES) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Two messages and two channels around gaps and blanks, values to repair, keys
// of the client and of the schedule that the applet must not touch.
constexpr std::string_view kFixture = R"([Display]
Banner=Welcome
Area=5
Rect=10,20,300,200
Width=640
ShortTextOption=2
NotesLines=500
[ID]
ID=1234
Password=secret
Divide=4
[Client]
Path=/data/qrx
Channels=/data/CHANNELS.xml
[Messages]
Count=4
Max=2
[Message1]
Text=Hello
Color=255,0,0
[Message2]
Text=
[Message4]
Text=Bye
Flags=5
[Channels]
Count=2147483647
[Channel1]
ID=WXYZ
Name=Channel Nine
Channel=9
[Channel2]
ID=ABC
Name=Two
Channel=10
[Channel3]
ID=
[Colors]
Program1=10,20
[Program1]
Count=3
Assoc1=*News*
Assoc2=
Assoc3= Late Show 
)";

// Counts in the file are upper bounds: Messages says 4 but Message2 has empty text and Message3 is
// absent, leaving 2; Channels says 2147483647 but Channel3 has an empty ID and nothing follows,
// leaving 2.
TEST(ConfigModel, ReadsWhatTheFileHoldsAndVisitsOnlyExistingSections) {
  TempDir dir;
  common::TSettingsFile file{dir.Write("zelvix.ini", Crlf(kFixture))};
  const TConfigValues values = ReadConfig(file, kScreenWidth, kScreenHeight);
  EXPECT_EQ(values.banner, "Welcome");
  EXPECT_EQ(values.customRect, (common::RectValue{10, 20, 300, 200}));
  EXPECT_EQ(values.channelWidth, 80);  // Width div 8 of the width just read
  EXPECT_FALSE(values.fillBlockWithDots);
  // NotesLines=500 is expected to be clamped down to the maximum.
  EXPECT_EQ(values.notesLines, common::kMaxNotesLines);
  ASSERT_EQ(values.messages.size(), 2u);
  EXPECT_EQ(values.messages[0].background, common::RGBColor(255, 0, 0));
  EXPECT_EQ(values.messages[1].text, "Bye");
  ASSERT_EQ(values.channels.size(), 2u);
  EXPECT_EQ(values.channels[1].channel, "10");
  ASSERT_EQ(values.colors.size(), static_cast<size_t>(common::kColorEntryCount));
  // Program1 lands at colour index 5; its two given components appear as the first two, and the
  // third is expected to be 192.
  EXPECT_EQ(values.colors[5].background, common::RGBColor(10, 20, 192));
  // The empty Assoc2 is dropped and " Late Show " loses its surrounding spaces.
  EXPECT_EQ(values.colors[5].associations, (std::vector<std::string>{"*News*", "Late Show"}));
  EXPECT_EQ(values.colors[6].background, common::RGBColor(0, 128, 0));
  EXPECT_EQ(values.clientChannels, "/data/CHANNELS.xml");
}

// Nothing was edited, so Save reports Unchanged, yet the file is still rewritten with repaired
// values to match the golden copy.
TEST(ConfigModel, SaveWithoutEditsGivesTheGoldenFile) {
  TempDir dir;
  const std::string path = dir.Write("zelvix.ini", Crlf(kFixture));
  TConfigModel model(path, kScreenWidth, kScreenHeight);
  model.Load();
  EXPECT_EQ(model.Save(), TSaveOutcome::Unchanged);
  EXPECT_EQ(dir.Read("zelvix.ini"), ReadFixture("ok_golden.ini"));
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  // Existing comment aside, the mode is checked after Save, so Save must set or keep 0600 on the
  // rewritten file.
  EXPECT_EQ(status.st_mode & 0777, 0600u);  // it holds the password
}

// Load on an absent file must not fail, and Save then writes every key with its default.
TEST(ConfigModel, MissingFileIsCreatedWithEveryKey) {
  TempDir dir;
  TConfigModel model(dir.path() + "zelvix.ini", kScreenWidth, kScreenHeight);
  model.Load();
  model.Save();
  const std::string text = dir.Read("zelvix.ini");
  EXPECT_EQ(text, ReadFixture("new_file.ini"));
}

TEST(ConfigModel, ScriptedEditsGiveTheExpectedFile) {
  TempDir dir;
  const std::string path = dir.Write("zelvix.ini", Crlf(kFixture));
  TConfigModel model(path, kScreenWidth, kScreenHeight);
  model.Load();
  TConfigValues& v = model.Values();
  v.banner = "News at ten";
  v.timeShift = TimeShiftFromText("-1:30");
  v.customRect = {0, 0, 640, 480};
  TChnlData added;
  added.id = "KABC";
  added.name = "New Channel";
  // Called before the erase below while channels are 9 and 10, so the new one gets "11".
  added.channel = NextChannelNumber(v.channels);
  v.channels.push_back(added);
  v.channels.erase(v.channels.begin());  // WXYZ
  TChnlData two;
  two.id = "K2";
  two.channel = "2";
  v.channels.push_back(two);
  // The padded text checks how Save writes surrounding spaces, as captured in edited.ini.
  v.messages.push_back(TMsgData{});
  v.messages.back().text = "  Third  ";
  v.messages.front().foreground = common::RGBColor(0, 0, 255);
  v.colors[0].background = common::RGBColor(1, 2, 3);
  v.colors[0].fontName = "Courier New";
  v.colors[0].fontStyle = common::kFontStyleItalic;
  v.colors[4].associations = {"b", "", "a"};
  v.colors[5].associations.clear();
  model.Save();
  EXPECT_EQ(dir.Read("zelvix.ini"), ReadFixture("edited.ini"));
}

// Whatever became of the file while it was open, a save leaves it holding
// every value shown, and the keys of the other programs as they are now; a
// file removed meanwhile gets them back as they were read.
TEST(ConfigModel, SaveWritesEveryValueIntoTheFileAsItIsNow) {
  // One scenario: what happens to the file between Load and Save, the outcome Save must report,
  // and keys of other programs expected afterwards.
  struct Row {
    const char* name;
    std::function<void(const std::string& path)> meanwhile;
    TSaveOutcome outcome;
    const char* databasePath;    // [Database] Path after the save; empty: none
    const char* clientChannels;  // [Client] Channels after the save
    int others;                  // [Database] Method and [ID] Divide after the save, 0: none
  } rows[] = {
      {"left alone", [](const std::string&) {}, TSaveOutcome::Unchanged, "/srv/listings",
       "/data/CHANNELS.xml", 4},
      {"changed by the client",
       [](const std::string& path) {
         // It renames a channel, moves its station list and sets its folder.
         common::TSettingsFile client{path};
         client.WriteString("Channel2", common::kKeyID, "ABCD");
         client.WriteString(common::kSectionClient, common::kKeyChannels, "/other/CHANNELS.xml");
         client.WriteString(common::kSectionDatabase, common::kKeyPath, "/listings");
         client.Save();
       },
       TSaveOutcome::ChangedMeanwhile, "/listings", "/other/CHANNELS.xml", 4},
      {"removed", [](const std::string& path) { ASSERT_EQ(std::remove(path.c_str()), 0); },
       TSaveOutcome::RemovedMeanwhile, "/srv/listings", "/data/CHANNELS.xml", 4},
      {"replaced by another file",
       [](const std::string& path) {
         // Written under another name and renamed over the path, so the path names a different
         // file rather than an edited one.
         std::ofstream(path + ".new", std::ios::binary)
             << "[Display]\r\nBanner=Other\r\n[Database]\r\nPath=/elsewhere\r\n"
                "[Channels]\r\nCount=1\r\n[Channel1]\r\nID=ONLY\r\n";
         ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
       },
       TSaveOutcome::ChangedMeanwhile, "/elsewhere", "", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    // Adds a Database section so that keys the applet does not own can be checked as kept or
    // replaced.
    const std::string path = dir.Write(
        "zelvix.ini", Crlf(kFixture) + "[Database]\r\nMethod=4\r\nPath=/srv/listings\r\n");
    TConfigModel model(path, kScreenWidth, kScreenHeight);
    model.Load();
    // Edited before the interference so that Save has something of its own to write in every row.
    model.Values().banner = "Changed here";
    row.meanwhile(path);
    EXPECT_EQ(model.Save(), row.outcome);
    common::TSettingsFile after{path};
    // Reading the saved file back must reproduce the model's values exactly, apart from the client
    // folders copied in below.
    TConfigValues saved = ReadConfig(after, kScreenWidth, kScreenHeight);
    // The client's folders are read, never written.
    saved.clientPath = model.Values().clientPath;
    saved.clientChannels = model.Values().clientChannels;
    EXPECT_EQ(saved, model.Values());
    EXPECT_EQ(after.ReadString(common::kSectionDatabase, common::kKeyPath), row.databasePath);
    EXPECT_EQ(after.ReadString(common::kSectionClient, common::kKeyChannels), row.clientChannels);
    // In the replaced row neither Method nor Divide exists any more, so both read as the default
    // 0.
    EXPECT_EQ(after.ReadInteger(common::kSectionDatabase, "Method", 0), row.others);
    EXPECT_EQ(after.ReadInteger(common::kSectionID, "Divide", 0), row.others);
    // A second Save right after the first finds the file as it left it.
    EXPECT_EQ(model.Save(), TSaveOutcome::Unchanged);
  }
}

// Save must fail without touching the file or leaving stray files in the folder, and the in-memory
// edits must survive the exception.
TEST(ConfigModel, SaveIntoReadOnlyFolderFailsAndLeavesTheFile) {
  TempDir dir;
  const std::string folder = dir.Make("ro/");
  const std::string path = dir.Write("ro/zelvix.ini", Crlf(kFixture));
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  // A read-only folder stops any new file from being created beside the settings file.
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  constexpr int kSaved = 1;
  constexpr int kEditsLost = 2;
  constexpr int kListChanged = 3;
  // Runs without privileges because root ignores the permission bits and the save would succeed;
  // the result code names which check failed.
  const int result = RunUnprivileged([&] {
    TConfigModel model(path, kScreenWidth, kScreenHeight);
    model.Load();
    model.Values().banner = "Kept in the form";
    // Out of order with Auto Sort on: the form's list still shows this order
    // after the failure, and picks channels by their place in it.
    model.Values().sortChannels = 1;
    // Channel 11 ahead of 10 with sorting on: a save that sorted the list before failing would
    // show up as kListChanged.
    model.Values().channels[0].channel = "11";
    const std::vector<TChnlData> shown = model.Values().channels;
    try {
      model.Save();
      return kSaved;
    } catch (const common::ESettingsError&) {
    }
    if (model.Values().banner != "Kept in the form") return kEditsLost;
    return model.Values().channels == shown ? 0 : kListChanged;
  });
  ::chmod(folder.c_str(), 0755);
  EXPECT_EQ(result, 0) << kSaved << ": saved, " << kEditsLost << ": edits lost, " << kListChanged
                       << ": channels reordered, " << testing::kCannotDropPrivileges
                       << ": could not drop privileges";
  EXPECT_EQ(dir.Read("ro/zelvix.ini"), Crlf(kFixture));
  // Only the original file remains, so a failed save leaves no temporary file behind.
  EXPECT_EQ(testing::FolderEntries(folder), std::vector<std::string>{"zelvix.ini"});
}

TEST(ConfigModel, ChannelNumbersAndNaturalSort) {
  struct Case {
    const char* name;
    std::vector<std::string> numbers;
    std::string next;
    std::vector<std::string> sorted;
  };
  // Each row gives channel numbers in list order, the number NextChannelNumber should offer, and
  // the order after SortChannels; a number too large for an int saturates to 2147483647.
  const Case cases[] = {
      {"empty", {}, "1", {}},
      {"natural order", {"10", "9", "2"}, "11", {"2", "9", "10"}},
      {"non-numbers count 0", {"5", "abc"}, "6", {"5", "abc"}},
      {"equal numbers keep their order", {"2", "1", "2"}, "3", {"1", "2", "2"}},
      {"saturates", {"99999999999999"}, "2147483647", {"99999999999999"}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    std::vector<TChnlData> channels;
    for (size_t i = 0; i < row.numbers.size(); ++i) {
      channels.push_back(TChnlData{});
      channels.back().channel = row.numbers[i];
      // Distinct ids keep the channels apart, so equal numbers cannot be confused.
      channels.back().id = std::to_string(i);
    }
    EXPECT_EQ(NextChannelNumber(channels), row.next);
    SortChannels(channels);
    std::vector<std::string> sorted;
    for (const TChnlData& channel : channels)
      sorted.push_back(channel.channel);
    EXPECT_EQ(sorted, row.sorted);
  }
}

// Sorting must be stable: of the two "2" entries, the earlier one stays first behind "1".
TEST(ConfigModel, EqualChannelNumbersStayInListOrder) {
  std::vector<TChnlData> channels(3);
  channels[0].channel = "2";
  channels[0].id = "first";
  channels[1].channel = "1";
  channels[2].channel = "2";
  channels[2].id = "second";
  SortChannels(channels);
  EXPECT_EQ(channels[1].id, "first");
  EXPECT_EQ(channels[2].id, "second");
}

// Title and notes cancel each other, graphic is independent, and toggling a bit that is set clears
// it.
TEST(AddFields, TitleAndNotesExcludeEachOther) {
  struct Case {
    const char* name;
    int value;
    int bit;
    int expected;
  };
  const Case cases[] = {
      {"title set", 0, common::kAddFieldWithTitle, common::kAddFieldWithTitle},
      {"notes clears title", common::kAddFieldWithTitle | common::kAddFieldAsGraphic,
       common::kAddFieldWithNotes, common::kAddFieldWithNotes | common::kAddFieldAsGraphic},
      {"title clears notes", common::kAddFieldWithNotes, common::kAddFieldWithTitle,
       common::kAddFieldWithTitle},
      {"title cleared alone", common::kAddFieldWithTitle, common::kAddFieldWithTitle, 0},
      {"graphic beside title", common::kAddFieldWithTitle, common::kAddFieldAsGraphic,
       common::kAddFieldWithTitle | common::kAddFieldAsGraphic},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ToggleAddField(row.value, row.bit), row.expected);
  }
}

}  // namespace
}  // namespace zelvix::applet
