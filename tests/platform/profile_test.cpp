#include "platform/profile/Profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/TempDir.h"

namespace zelvix::platform {
namespace {

using zelvix::testing::TempDir;

constexpr char kSettings[] =
    "; Zelvix settings\r\n"
    "[Display]\r\n"
    "Font = \"Times New Roman\" \r\n"
    "Size=14\r\n"
    "Banner=\r\n"
    "Quoted='single'\r\n"
    "Odd=\"x\r\n"
    "Width=12abc\r\n"
    "Neg=-42\r\n"
    "Bad=abc\r\n"
    "Dup=first\r\n"
    "Dup=second\r\n"
    "; colours follow\r\n"
    "\r\n"
    "[Colors]\r\n"
    "Clock=255,0,0\r\n";

constexpr char kLfOnly[] =
    "[A]\n"
    "x=1\n"
    "; note\n";

enum class Op { Read, ReadInt, Write, Delete, Erase };

struct ProfileCase {
  const char* name;
  const char* fixture;  // the file before; nullptr: there is none
  Op op;
  const char* section;
  const char* key;
  const char* value;     // the default of a read, the value of a write
  const char* expected;  // the read result, or "true"/"false"
  const char* file;      // the file after; nullptr: as before
  size_t bufferSize = kProfileBufferSize;
};

std::string Without(std::string text, const std::string& line) {
  return text.erase(text.find(line), line.size());
}

std::string Inserted(std::string text, const std::string& before, const std::string& line) {
  return text.insert(text.find(before), line);
}

TEST(Profile, BehavesAsTheSystemsProfileFunctions) {
  const std::string settings = kSettings;
  const std::string sizeChanged =
      Inserted(Without(settings, "Size=14\r\n"), "Banner=", "Size=16\r\n");
  const std::string dupChanged =
      Inserted(Without(settings, "Dup=first\r\n"), "Dup=second", "Dup=new\r\n");
  const std::string keyAppended = Inserted(settings, "; colours follow", "NewKey=1\r\n");
  const std::string sectionAppended = settings + "[Time]\r\nShift=-60\r\n";
  const std::string emptyValue = Without(settings, "255,0,0");
  const std::string sizeDeleted = Without(settings, "Size=14\r\n");
  const std::string dupDeleted = Without(Without(settings, "Dup=first\r\n"), "Dup=second\r\n");
  const std::string displayErased = "; Zelvix settings\r\n[Colors]\r\nClock=255,0,0\r\n";

  const ProfileCase cases[] = {
      {"section and key ignore case; value trimmed, quotes removed", kSettings, Op::Read, "display",
       "FONT", "def", "Times New Roman", nullptr},
      {"single quotes removed", kSettings, Op::Read, "Display", "Quoted", "", "single", nullptr},
      {"an unmatched quote stays", kSettings, Op::Read, "Display", "Odd", "", "\"x", nullptr},
      {"empty value is not the default", kSettings, Op::Read, "Display", "Banner", "dflt", "",
       nullptr},
      {"missing key: default without trailing blanks", kSettings, Op::Read, "Display", "Nope",
       "  dflt  ", "  dflt", nullptr},
      {"missing section: default", kSettings, Op::Read, "Nope", "Font", "dflt", "dflt", nullptr},
      {"missing file: default, no file made", nullptr, Op::Read, "Display", "Font", "dflt", "dflt",
       nullptr},
      {"value cut to buffer size - 1", kSettings, Op::Read, "Display", "Font", "", "Times", nullptr,
       6},
      {"default cut to buffer size - 1", kSettings, Op::Read, "Display", "Nope", "abcdef", "abc",
       nullptr, 4},
      {"duplicate key: the first is read", kSettings, Op::Read, "Display", "Dup", "", "first",
       nullptr},
      {"integer", kSettings, Op::ReadInt, "Display", "Size", "5", "14", nullptr},
      {"integer from leading digits", kSettings, Op::ReadInt, "Display", "Width", "5", "12",
       nullptr},
      {"negative integer", kSettings, Op::ReadInt, "Display", "Neg", "5", "-42", nullptr},
      {"no digits: default", kSettings, Op::ReadInt, "Display", "Bad", "5", "5", nullptr},
      {"empty integer: default", kSettings, Op::ReadInt, "Display", "Banner", "5", "5", nullptr},
      {"missing integer: default", kSettings, Op::ReadInt, "Display", "Nope", "5", "5", nullptr},
      {"write changes the key in place, the file's spelling stays", kSettings, Op::Write, "DISPLAY",
       "size", "16", "true", sizeChanged.c_str()},
      {"write changes the first of duplicate keys", kSettings, Op::Write, "Display", "DUP", "new",
       "true", dupChanged.c_str()},
      {"new key after the section's last key", kSettings, Op::Write, "Display", "NewKey", "1",
       "true", keyAppended.c_str()},
      {"new section at the end of the file", kSettings, Op::Write, "Time", "Shift", "-60", "true",
       sectionAppended.c_str()},
      {"empty value written as key=", kSettings, Op::Write, "Colors", "Clock", "", "true",
       emptyValue.c_str()},
      {"write to a missing file makes it", nullptr, Op::Write, "S", "K", "V", "true",
       "[S]\r\nK=V\r\n"},
      {"CR in a value refused", kSettings, Op::Write, "Display", "Size", "1\r[Evil]", "false",
       nullptr},
      {"LF in a key refused", kSettings, Op::Write, "Display", "A\nB", "1", "false", nullptr},
      {"LF in a section refused", kSettings, Op::Write, "New\nSection", "A", "1", "false", nullptr},
      {"CR/LF refused without making a missing file", nullptr, Op::Write, "S", "K", "a\r\nb",
       "false", nullptr},
      {"delete key", kSettings, Op::Delete, "display", "SIZE", "", "true", sizeDeleted.c_str()},
      {"delete removes every duplicate", kSettings, Op::Delete, "Display", "Dup", "", "true",
       dupDeleted.c_str()},
      {"delete of a missing key changes nothing", kSettings, Op::Delete, "Display", "Nope", "",
       "true", nullptr},
      {"delete in a missing file makes none", nullptr, Op::Delete, "Display", "Size", "", "true",
       nullptr},
      {"erase section with its comments and blank lines", kSettings, Op::Erase, "DISPLAY", "", "",
       "true", displayErased.c_str()},
      {"erase of a missing section changes nothing", kSettings, Op::Erase, "Nope", "", "", "true",
       nullptr},
      {"LF file read; rewritten with CRLF, comment kept", kLfOnly, Op::Write, "a", "y", "2", "true",
       "[A]\r\nx=1\r\ny=2\r\n; note\r\n"},
  };

  TempDir dir;
  int number = 0;
  for (const ProfileCase& row : cases) {
    SCOPED_TRACE(row.name);
    const std::string file = dir.path() + "case" + std::to_string(++number) + ".ini";
    if (row.fixture) dir.Write("case" + std::to_string(number) + ".ini", row.fixture);

    std::string result;
    switch (row.op) {
      case Op::Read:
        result = GetPrivateProfileStringA(row.section, row.key, row.value, file, row.bufferSize);
        break;
      case Op::ReadInt:
        result =
            std::to_string(GetPrivateProfileIntA(row.section, row.key, std::stoi(row.value), file));
        break;
      case Op::Write:
        result =
            WritePrivateProfileStringA(row.section, row.key, row.value, file) ? "true" : "false";
        break;
      case Op::Delete:
        result = DeletePrivateProfileKey(row.section, row.key, file) ? "true" : "false";
        break;
      case Op::Erase:
        result = ErasePrivateProfileSection(row.section, file) ? "true" : "false";
        break;
    }
    EXPECT_EQ(result, row.expected);

    const char* after = row.file ? row.file : row.fixture;
    if (after) {
      EXPECT_EQ(dir.Read("case" + std::to_string(number) + ".ini"), after);
    } else {
      EXPECT_FALSE(std::filesystem::exists(file));
    }
  }
}

TEST(Profile, BareNameMeansTheWindowsFolderAndNamesIgnoreCase) {
  // The test entry points the Windows folder at a private one.
  const std::string windows = std::getenv("ZELVIX_WINDIR");
  ASSERT_TRUE(WritePrivateProfileStringA("Display", "Size", "14", "Zelvix.INI"));
  EXPECT_EQ(ProfileFilePath("zelvix.ini"), windows + "/Zelvix.INI");
  EXPECT_EQ(GetPrivateProfileIntA("Display", "Size", 0, windows + "\\ZELVIX.ini"), 14);
  ASSERT_TRUE(WritePrivateProfileStringA("Display", "Size", "15", "ZELVIX.INI"));
  EXPECT_EQ(GetPrivateProfileIntA("Display", "Size", 0, "zelvix.ini"), 15);
  EXPECT_FALSE(std::filesystem::exists(windows + "/ZELVIX.INI"));
  std::filesystem::remove(windows + "/Zelvix.INI");
}

TEST(Profile, DocumentEditsManyKeysAndSavesOnce) {
  TempDir dir;
  const std::string file = dir.Write("zelvix1.ini", "[Display]\r\nWidth=800\r\n");
  IniDocument document = IniDocument::Load(file);
  for (int i = 1; i <= 300; ++i) {
    const std::string section = "Channel" + std::to_string(i);
    document.WriteString(section, "ID", "S" + std::to_string(i));
    document.WriteInteger(section, "Flags", i);
  }
  document.WriteInteger("Channels", "Count", 300);
  EXPECT_THROW(document.WriteString("Channel1", "Name", "two\nlines"), EProfileError);
  EXPECT_EQ(dir.Read("zelvix1.ini"), "[Display]\r\nWidth=800\r\n");  // nothing saved yet

  document.Save(file);
  IniDocument reloaded = IniDocument::Load(file);
  EXPECT_EQ(reloaded.Text(), document.Text());
  EXPECT_EQ(reloaded.SectionNames().size(), 302u);
  EXPECT_EQ(reloaded.KeyNames("channel300"), (std::vector<std::string>{"ID", "Flags"}));
  EXPECT_EQ(reloaded.ReadInteger("Channel150", "Flags", 0), 150);
  EXPECT_FALSE(reloaded.ValueExists("Channel1", "Name"));

  // A new file takes the mode asked for; a rewrite keeps the file's own.
  const std::string fresh = dir.path() + "fresh.ini";
  document.Save(fresh, 0600);
  struct stat info {};
  ASSERT_EQ(stat(fresh.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  document.Save(fresh, 0644);
  ASSERT_EQ(stat(fresh.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(Profile, UnreadableFileIsNotReplaced) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  TempDir dir;
  const std::string file = dir.Write("locked.ini", "[Keep]\r\nA=1\r\n");
  ASSERT_EQ(chmod(file.c_str(), 0), 0);
  EXPECT_FALSE(WritePrivateProfileStringA("Keep", "B", "2", file));
  EXPECT_EQ(GetPrivateProfileIntA("Keep", "A", 7, file), 7);
  ASSERT_EQ(chmod(file.c_str(), 0600), 0);
  EXPECT_EQ(dir.Read("locked.ini"), "[Keep]\r\nA=1\r\n");
}

}  // namespace
}  // namespace zelvix::platform
