#include "common/notify/Notifications.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/fs/Files.h"
#include "platform/time/DateTime.h"
#include "support/TempDir.h"

namespace zelvix::common {
namespace {

using testing::TempDir;

constexpr double kMinute = 1.0 / 1440;
constexpr int64_t kNowMs = 1'700'000'000'000;  // the injected clock's moment

// a.log 100 bytes 30 minutes old, b.log 2000 bytes 5 minutes old, c.txt 500
// bytes 60 minutes old; a hidden file and a folder that the masks also
// match, which the rules never see.
class FileRuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Put("a.log", 100, 30);
    Put("b.log", 2000, 5);
    Put("c.txt", 500, 60);
    Put(".hidden.log", 9000, 90);
    dir_.Make("folder.log/");
  }

  void Put(const std::string& name, size_t size, int minutesOld) {
    const std::string path = dir_.Write(name, std::string(size, 'x'));
    const int64_t written = (kNowMs - int64_t(minutesOld) * 60000) * 1'000'000;
    ASSERT_TRUE(platform::SetFileTimes(path, {written, written}));
  }

  std::string Masks(const std::string& names) const {
    std::string masks;
    size_t start = 0;
    while (start <= names.size()) {
      size_t end = names.find(';', start);
      if (end == std::string::npos) end = names.size();
      if (!masks.empty()) masks += " ; ";
      masks += dir_.path() + names.substr(start, end - start);
      start = end + 1;
    }
    return masks;
  }

  TFileNotification Rule(int32_t mode, const std::string& names, const std::string& to) const {
    TFileNotification rule;
    rule.Compare = mode;
    rule.CompareFrom = Masks(names);
    rule.CompareTo = to;
    rule.SetClock([] { return platform::UnixMillisecondsToDateTime(kNowMs); });
    return rule;
  }

  TempDir dir_;
};

TEST_F(FileRuleTest, EachModeDecidesOverTheFilesItsMasksFind) {
  struct Row {
    const char* name;
    int32_t mode;
    const char* masks;
    const char* to;
    bool expected;
  };
  const Row rows[] = {
      {"any exists", 0, "*.log", "", true},
      {"any exists, none", 0, "*.none", "", false},
      {"any exists, two masks", 0, "*.none;*.txt", "", true},
      {"all exist", 1, "*.log", "", true},
      {"all exist, none", 1, "*.none", "", false},
      {"all exist, one mask finds nothing", 1, "*.log;*.none", "", false},
      {"any absent", 2, "*.log", "", false},
      {"any absent, none", 2, "*.none", "", true},
      {"any absent, one mask finds nothing", 2, "*.log;*.none", "", true},
      {"all absent", 3, "*.log", "", false},
      {"all absent, none", 3, "*.none", "", true},
      {"all absent, two masks", 3, "*.none;*.txt", "", false},
      {"any larger", 4, "*.log", "1000", true},
      {"any larger, none", 4, "*.none", "1000", false},
      {"any larger, two masks", 4, "a.log;*.txt", "1000", false},
      {"any smaller", 5, "*.log", "1000", true},
      {"any smaller, none", 5, "*.none", "1000", false},
      {"any smaller, two masks", 5, "b.log;*.none", "1000", false},
      {"total larger", 6, "*.log", "2500", false},
      {"total larger, none", 6, "*.none", "0", false},
      {"total larger, two masks", 6, "*.log;*.txt", "2500", true},
      {"count larger, hidden file and folder not counted", 7, "*.log", "2", false},
      {"count larger, none", 7, "*.none", "-1", true},
      {"count larger, two masks", 7, "*.log;*.txt", "2", true},
      {"any older", 8, "*.log", "20", true},
      {"any older, none", 8, "*.none", "20", false},
      {"any older, two masks", 8, "b.log;*.none", "20", false},
      {"all older", 9, "*.log", "20", false},
      {"all older, none", 9, "*.none", "20", true},
      {"all older, two masks", 9, "*.txt;A.LOG", "20", true},
      {"mode beyond the table", 10, "*.none", "x", true},
      {"negative mode", -1, "*.none", "x", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Rule(row.mode, row.masks, row.to).Check(), row.expected);
  }
}

TEST_F(FileRuleTest, EmptyMasksAreSkippedAndATextThatIsNoNumberRaises) {
  TFileNotification rule = Rule(1, "*.log", "");
  rule.CompareFrom = " ;; " + rule.CompareFrom + " ; ";
  EXPECT_TRUE(rule.Check());
  for (int32_t mode = 0; mode < 10; ++mode) {
    SCOPED_TRACE(mode);
    TFileNotification bad = Rule(mode, "*.log", "ten");
    if (mode < 4) {
      EXPECT_NO_THROW(bad.Check());
    } else {
      EXPECT_THROW(bad.Check(), EConvertError);
    }
  }
}

TEST_F(FileRuleTest, AFileExactlyToMinutesOldIsNotOlderAtAnyTo) {
  // Every TO of a day at one clock value, the file exactly TO minutes old.
  const std::string path = dir_.Write("edge.dat", "x");
  for (int64_t to = 0; to < 1440; ++to) {
    const int64_t written = (kNowMs - to * 60000) * 1'000'000;
    ASSERT_TRUE(platform::SetFileTimes(path, {written, written}));
    TFileNotification rule = Rule(8, "edge.dat", std::to_string(to));
    ASSERT_FALSE(rule.Check()) << "TO " << to;
    const int64_t older = written - 1'000'000;  // one millisecond more
    ASSERT_TRUE(platform::SetFileTimes(path, {older, older}));
    ASSERT_TRUE(rule.Check()) << "TO " << to;
  }
}

TEST_F(FileRuleTest, MasksMatchNamesAsTheWindowsFileSearchDoes) {
  Put("README", 10, 1);
  Put("readme.md", 10, 1);
  Put("x.tar.gz", 10, 1);
  struct Row {
    const char* mask;
    int64_t count;
  };
  // a.log b.log c.txt README readme.md x.tar.gz, hidden file and folder aside.
  const Row rows[] = {
      {"*.*", 6}, {"*", 6},       {"README.*", 2}, {"READ*.*", 2}, {"*.", 1},      {"*.gz", 1},
      {"x.*", 1}, {"x.tar.*", 1}, {"?.log", 2},    {"README?", 1}, {"a??.log", 1}, {"*.log.*", 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.mask);
    EXPECT_TRUE(Rule(7, row.mask, std::to_string(row.count - 1)).Check());
    EXPECT_FALSE(Rule(7, row.mask, std::to_string(row.count)).Check());
  }
}

// Drive letters name mirrors below the program folder ("Q:\x" is
// "_Q_/x" there); a mirror that does not exist is a missing drive.
class DriveLetterRuleTest : public ::testing::Test {
 protected:
  bool Exists(const std::string& relative) const {
    return platform::FindExistingNoCase(home_.path() + relative).has_value();
  }

  TempDir home_;
  testing::ScopedEnv env_{"ZELVIX_HOME", home_.path()};
};

TEST_F(DriveLetterRuleTest, FileRulesReadMirrorsAndCreateNothing) {
  home_.Write("_R_/logs/a.log", "abc");
  struct Row {
    const char* name;
    int32_t mode;
    const char* from;
    bool expected;
  };
  const Row rows[] = {
      {"missing drive, any exists", 0, "Q:\\nowhere\\deep\\*.log", false},
      {"missing drive, any absent", 2, "Q:\\nowhere\\deep\\*.log", true},
      {"missing drive, all absent", 3, "q:\\*.*", true},
      {"mirrored drive, any exists", 0, "R:\\logs\\*.log", true},
      {"mirrored drive, lower-case letter", 0, "r:\\LOGS\\A.LOG", true},
      {"mirrored drive, missing folder", 0, "R:\\other\\*.log", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TFileNotification rule;
    rule.Compare = row.mode;
    rule.CompareFrom = row.from;
    EXPECT_EQ(rule.Check(), row.expected);
  }
  EXPECT_FALSE(Exists("_Q_"));
  EXPECT_FALSE(Exists("_R_/other"));
}

TEST_F(DriveLetterRuleTest, DiskRulesCountAMissingMirrorAsAMissingDrive) {
  home_.Make("_R_/");
  struct Row {
    const char* name;
    int32_t mode;
    const char* from;
    const char* to;
    std::optional<bool> expected;  // nullopt: the TO text raises
  };
  const Row rows[] = {
      {"missing drive, TO 0", 0, "Q:\\", "0", true},
      {"missing drive, TO no number", 1, "Q:\\", "x", true},
      {"missing drive without backslash", 1, "Q:", "0", true},
      {"missing folder on a mirrored drive", 1, "R:\\deep\\", "0", true},
      {"mirrored drive, TO 0", 0, "R:\\", "0", false},
      {"mirrored drive, bytes TO 0", 1, "r:\\", "0", false},
      {"mirrored drive, all of it", 0, "R:\\", "101", true},
      {"mirrored drive, TO no number", 0, "R:\\", "x", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TDiskNotification rule;
    rule.Compare = row.mode;
    rule.CompareFrom = row.from;
    rule.CompareTo = row.to;
    if (row.expected) {
      EXPECT_EQ(rule.Check(), *row.expected);
    } else {
      EXPECT_THROW(rule.Check(), EConvertError);
    }
  }
  EXPECT_FALSE(Exists("_Q_"));
  EXPECT_FALSE(Exists("_R_/deep"));
}

TEST(DiskRule, ComparesFreeSpaceWithoutOverflow) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  struct Row {
    const char* name;
    int32_t mode;
    std::optional<TDiskSpace> space;
    const char* to;
    bool expected;
  };
  const Row rows[] = {
      {"below the percentage", 0, TDiskSpace{9, 1000, 50}, "1", true},
      {"at the percentage", 0, TDiskSpace{10, 1000, 50}, "1", false},
      {"percentage of total div 100", 0, TDiskSpace{9, 1099, 50}, "1", true},
      {"below the bytes", 1, TDiskSpace{99, 1000, 99}, "100", true},
      {"at the bytes", 1, TDiskSpace{100, 1000, 100}, "100", false},
      {"huge total times a huge TO", 0, TDiskSpace{kMax / 2, kMax, kMax}, "9223372036854775807",
       true},
      {"negative TO", 0, TDiskSpace{0, 1000, 0}, "-5", false},
      {"free beyond signed 64 bits", 1, TDiskSpace{kMax, kMax, kMax}, "9223372036854775807", false},
      {"failing query", 0, std::nullopt, "not even a number", true},
      {"mode beyond the table", 2, TDiskSpace{0, 0, 0}, "1", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TDiskNotification rule;
    rule.Compare = row.mode;
    rule.CompareFrom = "C:\\";
    rule.CompareTo = row.to;
    std::string asked;
    rule.SetFreeSpaceQuery([&](std::string_view path) {
      asked = path;
      return row.space;
    });
    EXPECT_EQ(rule.Check(), row.expected);
    EXPECT_EQ(asked, "C:\\");
  }
  TDiskNotification bad;
  bad.CompareTo = "1 GB";
  bad.SetFreeSpaceQuery([](std::string_view) { return TDiskSpace{1, 2, 3}; });
  EXPECT_THROW(bad.Check(), EConvertError);
}

TEST(DiskRule, QueriesTheFileSystemOfAPath) {
  TempDir dir;
  const auto space = QueryFreeSpace(dir.path());
  ASSERT_TRUE(space.has_value());
  EXPECT_GT(space->total, 0u);
  EXPECT_LE(space->freeToCaller, space->total);
  EXPECT_FALSE(QueryFreeSpace(dir.path() + "missing/folder").has_value());

  TDiskNotification rule;  // a missing drive counts as the condition holding
  rule.CompareFrom = dir.path() + "missing";
  rule.CompareTo = "x";
  EXPECT_TRUE(rule.Check());
}

TEST(NotificationRule, DescribesItselfAndItsModes) {
  TFileNotification file;
  file.Compare = 4;
  file.CompareFrom = "C:\\logs\\*.log";
  file.CompareTo = "1000";
  EXPECT_EQ(file.GetDescription(), u"4 FROM:C:\\logs\\*.log TO:1000");
  file.Compare = 0;
  EXPECT_EQ(file.GetDescription(), u"0 FROM:C:\\logs\\*.log");
  file.Name = u"Logs \u00e9t\u00e9";
  EXPECT_EQ(file.GetDescription(), u"Logs \u00e9t\u00e9");

  TDiskNotification disk;
  EXPECT_EQ(file.CompareCount(), 10);
  EXPECT_EQ(disk.CompareCount(), 2);
  EXPECT_EQ(file.FromKind(), 2);
  EXPECT_EQ(disk.FromKind(), 4);
  EXPECT_EQ(file.CompareName(9), "If ALL FILE(S) in FROM greater than TO(time) old");
  EXPECT_EQ(disk.CompareName(0), "If Free Disk Space on Drive FROM is Less than TO(%)");
  const int32_t fileKinds[] = {0, 0, 0, 0, 102, 102, 102, 100, 203, 203, 0};
  for (int32_t mode = 0; mode <= 10; ++mode)
    EXPECT_EQ(file.ToKind(mode), fileKinds[mode]) << mode;
  EXPECT_EQ(disk.ToKind(0), 101);
  EXPECT_EQ(disk.ToKind(1), 102);
  EXPECT_EQ(disk.ToKind(2), 0);
  EXPECT_EQ(file.CompareName(10), "");
  EXPECT_EQ(disk.CompareName(-1), "");
}

TEST(NotificationRule, TextRoundTripsToTheMillisecond) {
  TFileNotification rule;
  rule.Name = u"Caf\u00e9 \"logs\"";
  rule.Compare = 8;
  rule.CompareFrom = "C:\\a b\\*.log;D:\\x.txt";
  rule.CompareTo = "15";
  rule.Flags = -3;
  rule.LastCheck = platform::EncodeDateTime(2026, 12, 12, 20, 15, 1, 234);
  rule.LastFailure = platform::EncodeDateTime(2026, 1, 2, 3, 4, 5, 6);
  const std::string text = rule.GetAsString();
  EXPECT_EQ(text,
            "CLASS=TFileNotification NAME=\"Caf\xC3\xA9 \"\"logs\"\"\" "
            "BASIC=(FROM=\"C:\\a b\\*.log;D:\\x.txt\" TO=15 COMPARE=8 "
            "CHECK=\"2026/12/12 20:15:01.234\" FAIL=\"2026/01/02 03:04:05.006\" "
            "SUCCESS=\"1899/12/30 00:00:00.000\" FLAGS=-3)");

  TFileNotification read;
  read.SetAsString(text);
  EXPECT_EQ(read.GetAsString(), text);
  EXPECT_EQ(read.Name, rule.Name);

  // Without BASIC only the name changes.
  read.SetAsString("NAME=Other");
  EXPECT_EQ(read.Name, u"Other");
  EXPECT_EQ(read.Compare, 8);
  EXPECT_EQ(read.CompareFrom, rule.CompareFrom);
  EXPECT_EQ(read.Flags, -3);
  EXPECT_EQ(read.LastCheck, rule.LastCheck);
}

TEST(NotificationRule, ClassesAreKnownByDisplayNameAndByClassName) {
  const auto& classes = NotificationClasses();
  ASSERT_EQ(classes.size(), 2u);
  EXPECT_EQ(classes.begin()->first, u"Disk Space Notification");
  EXPECT_EQ(classes.begin()->second, "TDiskNotification");
  EXPECT_EQ(classes.rbegin()->first, u"File Notification");

  TDiskNotification disk;
  disk.CompareFrom = "/";
  disk.CompareTo = "5";
  std::vector<std::unique_ptr<TBasicNotification>> list;
  list.push_back(std::make_unique<TFileNotification>());
  list.push_back(std::make_unique<TDiskNotification>(disk));
  const std::string text = ObjectListToParams(&list);
  std::vector<std::unique_ptr<TBasicNotification>> read;
  ParamsToObjectListByClass(read, text);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0]->ClassName(), "TFileNotification");
  EXPECT_EQ(read[1]->ClassName(), "TDiskNotification");
  EXPECT_EQ(read[1]->CompareTo, "5");
  EXPECT_EQ(ObjectListToParams(&read), text);
}

TEST(StrToInt64, ReadsNumbersAsTheClassLibraryDoes) {
  struct Row {
    const char* text;
    std::optional<int64_t> expected;
  };
  const Row rows[] = {
      {"12", 12},
      {"  -5", -5},
      {"+7", 7},
      {"$FF", 255},
      {"$ffffffffffffffff", -1},
      {"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
      {"9223372036854775808", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"1 ", std::nullopt},
      {"1.5", std::nullopt},
      {"$", std::nullopt},
      {"$1FFFFFFFFFFFFFFFF", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    if (row.expected) {
      EXPECT_EQ(StrToInt64(row.text), *row.expected);
    } else {
      EXPECT_THROW(StrToInt64(row.text), EConvertError);
    }
  }
}

}  // namespace
}  // namespace zelvix::common
