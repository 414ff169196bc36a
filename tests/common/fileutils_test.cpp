/*
 * Exercises the file helpers against a throwaway program folder. ResolvePath maps relative,
 * absolute and drive-letter names, turning a drive letter into a mirrored _X_ folder below the
 * program folder or a given base, and ForceFolders builds whole folder chains. CopyFileKeepTime
 * copies content, times and mode, and ScheduleFileReplace and ReplaceFileOnReboot keep a [rename]
 * section of target=source lines in a list file. Each fixture test gets a fresh TempDir whose app/
 * subfolder is exported as ZELVIX_HOME, so GetAppDir and every relative name resolve there.
 * Version texts are checked against the build's version macros and a library loaded with dlopen,
 * and ReadRegInteger against each stored value type.
 */
#include "common/utils/FileUtils.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>

#include "common/utils/RegUtils.h"
#include "common/utils/VersionUtils.h"
#include "platform/fs/Files.h"
#include "platform/process/Process.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"

namespace zelvix::common {
namespace {

using zelvix::testing::FolderEntries;
using zelvix::testing::kCannotDropPrivileges;
using zelvix::testing::RunUnprivileged;
using zelvix::testing::ScopedEnv;
using zelvix::testing::TempDir;

const std::string kBuiltVersionText =
    std::to_string(ZELVIX_VERSION_MAJOR) + "." + std::to_string(ZELVIX_VERSION_MINOR) + "." +
    std::to_string(ZELVIX_VERSION_PATCH) + "." + std::to_string(ZELVIX_VERSION_TWEAK);

// The program folder points at a temporary folder for each test.
class FileUtilsTest : public ::testing::Test {
 protected:
  // Members initialise in declaration order, so dir must stay before app, which calls dir.Make,
  // and app before home, which exports it; reordering them would use an unmade TempDir or an empty
  // path.
  TempDir dir;
  // Ends in a slash, so expected paths below are app + name with no separator added, and
  // GetAppDir() must return this exact text.
  std::string app = dir.Make("app/");
  ScopedEnv home{"ZELVIX_HOME", app};
};

// Empty stays empty; ".\" and plain names join the base, or app when the base is empty;
// backslashes become slashes; a leading slash or any colon marks a name absolute, except after
// ".\"; a drive letter, upper-cased, becomes a folder below the base, so "d:\x.txt" gives app +
// "_D_/x.txt".
TEST_F(FileUtilsTest, ResolvePathMapsRelativeAndDriveNames) {
  struct Row {
    const char* name;
    std::string fileName;
    std::string baseDir;
    std::string expected;
  } rows[] = {
      {"empty", "", "", ""},
      {"dot folder", ".\\Pages\\", "", app + "Pages/"},
      {"plain name", "DEBUG.LOG", "", app + "DEBUG.LOG"},
      {"relative against a drive base", "Pages\\x.txt", "C:\\B\\", "C:/B/Pages/x.txt"},
      {"dot name against a base", ".\\x.txt", "/srv/", "/srv/x.txt"},
      {"absolute", "/var/x.txt", "", "/var/x.txt"},
      {"absolute with backslashes", "\\var\\x.txt", "", "/var/x.txt"},
      {"colon makes it absolute", "http://host/x", "", "http://host/x"},
      {"dot name with a colon stays relative", ".\\a:b", "", app + "a:b"},
      {"drive letter mirrored", "D:\\Data\\List.xml", "", app + "_D_/Data/List.xml"},
      {"lower-case drive letter", "d:\\x.txt", "", app + "_D_/x.txt"},
      {"drive letter below a base", "E:\\y\\z", dir.path() + "base/", dir.path() + "base/_E_/y/z"},
  };
  // Made before the loop because the last row's drive name is mirrored below dir/base/, where
  // ResolvePath creates the _E_/y folders.
  dir.Make("base");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ResolvePath(row.fileName, row.baseDir), row.expected);
  }
}

// A mirrored drive name gets its folders made up to the last separator, but the file itself is not
// created.
TEST_F(FileUtilsTest, ResolvePathCreatesTheFoldersOfAMirroredName) {
  EXPECT_EQ(ResolvePath("D:\\Media\\Logos\\cbs.gif"), app + "_D_/Media/Logos/cbs.gif");
  EXPECT_TRUE(std::filesystem::is_directory(app + "_D_/Media/Logos"));
  EXPECT_FALSE(std::filesystem::exists(app + "_D_/Media/Logos/cbs.gif"));
  // Relative names create nothing.
  ResolvePath(".\\Pages\\x.txt");
  EXPECT_FALSE(std::filesystem::exists(app + "Pages"));
}

// Names that a settings file or a server could hand over: none of them may
// create or write anything outside the program folder.
TEST_F(FileUtilsTest, HostileNamesStayBelowTheBase) {
  // Dot-dots stop at the mirrored drive root, so "C:\..\..\..\x\f.txt" drops all three and lands
  // in _C_/x/f.txt; ForceFolders treats every part as a folder, so f.txt becomes a directory too.
  struct Row {
    const char* name;
    std::string fileName;
    std::string resolved;  // by ResolvePath
    std::string folder;    // what ForceFolders makes, below the program folder
  } rows[] = {
      {"dot-dots above the drive root", "C:\\..\\..\\..\\x\\f.txt", app + "_C_/x/f.txt",
       "_C_/x/f.txt"},
      {"forward slashes", "c:/../../etc/f", app + "_C_/etc/f", "_C_/etc/f"},
      {"dot-dots after a folder", "D:\\a\\..\\..\\..\\b\\f", app + "_D_/b/f", "_D_/b/f"},
      {"no separator after the colon", "E:..\\..\\y", app + "_E_/y", "_E_/y"},
      {"only dot-dots", "F:\\..\\..", app + "_F_/", "_F_"},
      {"a plain drive folder", "C:\\Temp\\x", app + "_C_/Temp/x", "_C_/Temp/x"},
  };
  const std::string saved = platform::GetCurrentDir();
  // The current folder moves to an empty work/, so that any name resolved against it instead of
  // the program folder would leave entries there; it is restored before the listings are checked.
  const std::string work = dir.Make("work/");
  ASSERT_TRUE(platform::SetCurrentDir(work));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ResolvePath(row.fileName), row.resolved);
    ForceFolders(row.fileName);
    EXPECT_TRUE(std::filesystem::is_directory(app + row.folder));
  }
  platform::SetCurrentDir(saved);
  // Nothing beside the program folder, nothing in the current folder.
  EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"app", "work"}));
  EXPECT_TRUE(FolderEntries(work).empty());
  // One mirror per drive letter; "E:..\..\y", with no separator after its colon, still lands in
  // _E_.
  EXPECT_EQ(FolderEntries(app), (std::vector<std::string>{"_C_", "_D_", "_E_", "_F_"}));
}

// Each list entry is one line under a [section] header, so a CR or LF inside a name, or a name
// that reads as a header even after leading blanks, would add lines of its own; every row must
// throw EPathError and leave the list byte for byte as it was.
TEST_F(FileUtilsTest, RenameListRefusesNamesThatBreakItsLines) {
  struct Row {
    const char* name;
    std::string source;
    std::string target;
  } rows[] = {
      {"line feed in the source", "/s\n[boot]\nshell=evil", "/t"},
      {"carriage return in the target", "/s", "/t\rNUL"},
      {"target read as a header", "/s", "[boot]"},
      {"header after blanks", "/s", "  [rename]"},
  };
  const std::string list = dir.Write("list.ini", "[rename]\r\n/x=/y\r\n");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_THROW(ScheduleFileReplace(row.source, row.target, list), platform::EPathError);
    EXPECT_EQ(dir.Read("list.ini"), "[rename]\r\n/x=/y\r\n");
  }
  // A name from a settings file goes through ResolvePath first and stays in
  // its mirror.
  ScheduleFileReplace(ResolvePath("C:\\..\\..\\new.bin"), ResolvePath("C:\\..\\old.bin"), list);
  EXPECT_EQ(dir.Read("list.ini"),
            "[rename]\r\n/x=/y\r\n" + app + "_C_/old.bin=" + app + "_C_/new.bin\r\n");
}

TEST_F(FileUtilsTest, SmallPathRoutines) {
  // An empty name gets no delimiter, and a slash or backslash already at the end counts whichever
  // delimiter is asked for.
  EXPECT_EQ(IncludeTrailingDelimiter("", '/'), "");
  EXPECT_EQ(IncludeTrailingDelimiter("a", '/'), "a/");
  EXPECT_EQ(IncludeTrailingDelimiter("a\\", '/'), "a\\");
  EXPECT_EQ(IncludeTrailingDelimiter("a/", '\\'), "a/");
  EXPECT_EQ(GetAppDir(), app);

  // Both separators work in one name, and every missing level is made.
  ForceFolders(app + "One\\Two/Three");
  EXPECT_TRUE(std::filesystem::is_directory(app + "One/Two/Three"));

  dir.Write("Real.TXT", "");
  // The name is matched case-insensitively and returned as stored on disk; a missing file gives an
  // empty text.
  EXPECT_EQ(GetShortPath(dir.path() + "real.txt"), dir.path() + "Real.TXT");
  EXPECT_EQ(GetShortPath(dir.path() + "none.txt"), "");
}

TEST_F(FileUtilsTest, CopyFileKeepTimeCopiesContentAndTimes) {
  // Nine bytes with an embedded NUL, so a copy that stopped at the first zero would not match.
  const std::string source = dir.Write("src/listing.lch", std::string("data\0more", 9));
  // Access and write times in nanoseconds, with sub-second parts, compared exactly after the copy.
  const platform::FileTimes old{1'500'000'000'123'456'789, 1'400'000'000'987'654'321};
  ASSERT_TRUE(platform::SetFileTimes(source, old));
  // An existing, longer file: the copy, named LISTING.LCH, must replace this entry, cut its old
  // tail and leave only the lowercase name in the folder.
  dir.Write("dst/listing.lch", "previous, longer content");

  EXPECT_TRUE(CopyFileKeepTime(source, dir.path() + "dst/LISTING.LCH"));
  // Read the times first: reading the copy would move its access time.
  std::optional<platform::FileTimes> copied =
      platform::GetFileTimes(dir.path() + "dst/listing.lch");
  ASSERT_TRUE(copied);
  EXPECT_EQ(copied->accessNs, old.accessNs);
  EXPECT_EQ(copied->writeNs, old.writeNs);
  EXPECT_EQ(dir.Read("dst/listing.lch"), std::string("data\0more", 9));
  EXPECT_EQ(FolderEntries(dir.path() + "dst"), std::vector<std::string>{"listing.lch"});

  // A private original (a settings file with a password) gives a private copy.
  const std::string secret = dir.Write("src/zelvix.ini", "[ID]\r\nPassword=x\r\n");
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  EXPECT_TRUE(CopyFileKeepTime(secret, dir.path() + "dst/zelvix.ini"));
  EXPECT_EQ(platform::GetFileMode(dir.path() + "dst/zelvix.ini"), 0600u);

  // A missing source gives false and creates no target, while a missing target folder throws
  // EPathError instead.
  EXPECT_FALSE(CopyFileKeepTime(dir.path() + "src/missing", dir.path() + "dst/new"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "dst/new"));
  EXPECT_THROW(CopyFileKeepTime(source, dir.path() + "nofolder/x"), platform::EPathError);
}

// Line ends become CRLF and empty lines go; the section name matches in any case; the new line
// goes at the end of the rename section, before the next header, and the section is appended when
// absent; an earlier entry for the same target, matched without case and around spaces as in "/T =
// /old", is removed.
TEST_F(FileUtilsTest, ScheduleFileReplaceAddsToTheRenameSection) {
  struct Row {
    const char* name;
    std::optional<std::string> before;
    std::string after;
  } rows[] = {
      {"no list yet", std::nullopt, "[rename]\r\n/t=/s\r\n"},
      {"before the next section", "[Other]\r\na=1\r\n[Rename]\r\nC:\\x=C:\\y\r\n[Last]\r\nb=2\r\n",
       "[Other]\r\na=1\r\n[Rename]\r\nC:\\x=C:\\y\r\n/t=/s\r\n[Last]\r\nb=2\r\n"},
      {"section last, lone LF lines and empty lines", "[rename]\n\nNUL=/a\n\n/b=/c\n",
       "[rename]\r\nNUL=/a\r\n/b=/c\r\n/t=/s\r\n"},
      {"no rename section", "[Other]\r\na=1\r\n", "[Other]\r\na=1\r\n[rename]\r\n/t=/s\r\n"},
      {"lone CR line ends", "[rename]\r/a=/b\r[Last]\r",
       "[rename]\r\n/a=/b\r\n/t=/s\r\n[Last]\r\n"},
      {"earlier entry for the same target", "[rename]\r\n/T = /old\r\n/u=/v\r\n",
       "[rename]\r\n/u=/v\r\n/t=/s\r\n"},
  };
  const std::string list = dir.path() + "list.ini";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts from its own content; a nullopt row starts with no file at all.
    std::filesystem::remove(list);
    if (row.before) dir.Write("list.ini", *row.before);
    ScheduleFileReplace("/s", "/t", list);
    EXPECT_EQ(dir.Read("list.ini"), row.after);
  }
}

TEST_F(FileUtilsTest, ScheduleFileReplaceKeepsEveryDeleteEntry) {
  const std::string list = dir.path() + "list.ini";
  // NUL targets keep one line per source, unlike other targets, but repeating the same pair adds
  // nothing.
  ScheduleFileReplace("/a", "NUL", list);
  ScheduleFileReplace("/b", "NUL", list);
  ScheduleFileReplace("/b", "NUL", list);
  EXPECT_EQ(dir.Read("list.ini"), "[rename]\r\nNUL=/a\r\nNUL=/b\r\n");
}

TEST_F(FileUtilsTest, ScheduleFileReplaceFindsItsListFile) {
  // An empty source writes nothing; an empty list name means WININIT.INI in GetWindowsDir(); a
  // relative list name resolves into the program folder.
  ScheduleFileReplace("", "/t", "");
  EXPECT_FALSE(platform::FileExists(GetWindowsDir() + "/WININIT.INI"));

  ScheduleFileReplace("/s", "/t", "");
  EXPECT_EQ(platform::ReadWholeFile(GetWindowsDir() + "/WININIT.INI"), "[rename]\r\n/t=/s\r\n");

  ScheduleFileReplace("/s", "/t", ".\\Update.ini");
  EXPECT_EQ(platform::ReadWholeFile(app + "Update.ini"), "[rename]\r\n/t=/s\r\n");

  EXPECT_THROW(ScheduleFileReplace("/s", "/t", dir.path() + "missing/list.ini"),
               platform::EPathError);
}

TEST_F(FileUtilsTest, ScheduleFileReplaceLeavesAnUnreadableListAlone) {
  // Open to the unprivileged writer, so that only the list's own mode can stop
  // a replace.
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  const std::string list = dir.Write("list.ini", "[rename]\r\n/x=/y\r\n");
  ASSERT_EQ(chmod(list.c_str(), 0), 0);
  // Result codes from the child: 0 means EPathError, the expected outcome; kCannotDropPrivileges
  // comes from RunUnprivileged itself.
  constexpr int kReplaced = 1;
  constexpr int kOtherError = 2;
  const int result = RunUnprivileged([&] {
    try {
      ScheduleFileReplace("/s", "/t", list);
      return kReplaced;
    } catch (const platform::EPathError&) {
      return 0;
    } catch (...) {
      return kOtherError;
    }
  });
  EXPECT_EQ(result, 0) << kReplaced << ": the list was replaced, " << kOtherError
                       << ": another error, " << kCannotDropPrivileges
                       << ": could not drop privileges";
  // Made readable again so that the content check can read it.
  ASSERT_EQ(chmod(list.c_str(), 0600), 0);
  EXPECT_EQ(dir.Read("list.ini"), "[rename]\r\n/x=/y\r\n");
}

// Source and target resolve against the current folder, dir, with "new\..\" and "./" collapsed,
// while the bare list name resolves into the program folder; NUL is kept as written.
TEST_F(FileUtilsTest, ReplaceFileOnRebootUsesFullPaths) {
  const std::string saved = platform::GetCurrentDir();
  ASSERT_TRUE(platform::SetCurrentDir(dir.path()));
  ReplaceFileOnReboot("new\\..\\Updater.$$$", "./Updater", "list.ini");
  ReplaceFileOnReboot("old.bin", "NUL", "list.ini");
  platform::SetCurrentDir(saved);
  EXPECT_EQ(platform::ReadWholeFile(app + "list.ini"),
            "[rename]\r\n" + dir.path() + "Updater=" + dir.path() +
                "Updater.$$$\r\nNUL=" + dir.path() + "old.bin\r\n");
}

// Code of the configuration applet runs inside its host program: the version
// it reports is the library's own.
TEST(OwnVersion, InsideALibraryIsTheLibrarysVersion) {
  void* library = ::dlopen(ZELVIX_OWN_VERSION_FIXTURE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  auto ownVersion = reinterpret_cast<bool (*)(uint16_t*)>(::dlsym(library, "OwnVersion"));
  ASSERT_NE(ownVersion, nullptr);
  uint16_t parts[4] = {};
  EXPECT_TRUE(ownVersion(parts));
  EXPECT_EQ(std::vector<uint16_t>(parts, parts + 4), (std::vector<uint16_t>{7, 8, 9, 10}));
  ::dlclose(library);
}

TEST_F(FileUtilsTest, VersionTexts) {
  uint16_t major = 0, minor = 0, release = 0, build = 0;
  ASSERT_TRUE(GetOwnVersion(major, minor, release, build));
  EXPECT_EQ(GetOwnVersionText(), kBuiltVersionText);
  EXPECT_EQ(GetFileVersionText(platform::ProgramPath()), kBuiltVersionText);

  const std::string plain = dir.Write("plain.txt", "no version");
  EXPECT_EQ(GetFileVersionText(plain, false), "0.0.0.0");
  // 2021-03-04 10:06:07 UTC is 05:06:07 in New York (standard time).
  const int64_t writeNs = 1'614'852'367'000'000'000;
  ASSERT_TRUE(platform::SetFileTimes(plain, {writeNs, writeNs}));
  {
    // TZ only takes effect for local time after tzset(); the second tzset(), once the scope has
    // ended, brings the earlier zone back for later tests.
    ScopedEnv zone("TZ", "America/New_York");
    tzset();
    EXPECT_EQ(GetFileVersionText(plain, true), "0.0.0.0 2021/03/04 05:06:07");
  }
  tzset();
  // A missing file gets no date appended, even when one is asked for.
  EXPECT_EQ(GetFileVersionText(dir.path() + "missing", true), "0.0.0.0");
}

// Text parses as decimal or as $-hex ("$1F" is 31) and gives the default when invalid; binary data
// is read little-endian from its first four bytes, so {0x34,0x12} gives 0x1234 = 4660; empty
// binary data, expand strings and missing values give the default.
TEST(RegUtils, ReadRegIntegerReadsEveryStoredType) {
  platform::TRegistry reg(platform::RegRoot::CurrentUser);
  ASSERT_TRUE(reg.OpenKey("\\Software\\ZelvixTest", true));
  reg.WriteString("Text", "42");
  reg.WriteString("HexText", "$1F");
  reg.WriteString("BadText", "4x");
  reg.WriteInteger("Number", -5);
  reg.WriteBinaryData("Short", {0x34, 0x12});
  reg.WriteBinaryData("Long", {1, 2, 3, 4, 5, 6, 7, 8});
  reg.WriteBinaryData("Empty", {});
  reg.WriteExpandString("Expand", "7");
  struct Row {
    const char* name;
    int32_t expected;
  } rows[] = {
      {"Text", 42},         {"HexText", 31}, {"BadText", -1}, {"Number", -5},  {"Short", 4660},
      {"Long", 0x04030201}, {"Empty", -1},   {"Expand", -1},  {"Missing", -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ReadRegInteger(reg, row.name, -1), row.expected);
  }
}

}  // namespace
}  // namespace zelvix::common
