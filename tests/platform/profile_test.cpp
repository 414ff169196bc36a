#include "platform/profile/Profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/ProfileConformance.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"

namespace zelvix::platform {
namespace {

using zelvix::testing::kCannotDropPrivileges;
using zelvix::testing::RunUnprivileged;
using zelvix::testing::TempDir;

std::string ReadWithBuffer(const char* key, const char* def, size_t bufferSize) {
  TempDir dir;
  return GetPrivateProfileStringA("Display", key, def,
                                  dir.Write("zelvix.ini", "[Display]\r\nFont=Times New Roman\r\n"),
                                  bufferSize);
}

TEST(Profile, BehavesAsTheSystemsProfileFunctions) {
  zelvix::testing::ExpectProfileConformance({
      [](std::string_view section, std::string_view key, std::string_view def,
         const std::string& file) { return GetPrivateProfileStringA(section, key, def, file); },
      [](std::string_view section, std::string_view key, int def, const std::string& file) {
        return GetPrivateProfileIntA(section, key, def, file);
      },
      [](std::string_view section, std::string_view key, std::string_view value,
         const std::string& file) { return WritePrivateProfileStringA(section, key, value, file); },
      [](std::string_view section, std::string_view key, const std::string& file) {
        return DeletePrivateProfileKey(section, key, file);
      },
      [](std::string_view section, const std::string& file) {
        return ErasePrivateProfileSection(section, file);
      },
  });
}

TEST(Profile, ReadsAreCutToTheCallersBuffer) {
  EXPECT_EQ(ReadWithBuffer("Font", "", 6), "Times");
  EXPECT_EQ(ReadWithBuffer("Nope", "abcdef", 4), "abc");
  EXPECT_EQ(ReadWithBuffer("Font", "x", 1), "");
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
  TempDir dir;
  // Open to the unprivileged writer, so that only the file's own mode can
  // stop a replace.
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  const std::string file = dir.Write("locked.ini", "[Keep]\r\nA=1\r\n");
  ASSERT_EQ(chmod(file.c_str(), 0), 0);
  constexpr int kWritten = 1;
  constexpr int kReadWithoutAccess = 2;
  const int result = RunUnprivileged([&] {
    if (WritePrivateProfileStringA("Keep", "B", "2", file)) return kWritten;
    if (GetPrivateProfileIntA("Keep", "A", 7, file) != 7) return kReadWithoutAccess;
    return 0;
  });
  EXPECT_EQ(result, 0) << kWritten << ": the write replaced the file, " << kReadWithoutAccess
                       << ": the read saw the value, " << kCannotDropPrivileges
                       << ": could not drop privileges";
  ASSERT_EQ(chmod(file.c_str(), 0600), 0);
  EXPECT_EQ(dir.Read("locked.ini"), "[Keep]\r\nA=1\r\n");
}

TEST(Profile, ManyNamesListOncePerName) {
  // Listing compares names without regard to case; a file of 50000 keys and
  // as many sections lists each of them once.
  constexpr int kNames = 50000;
  std::string text = "[S]\r\n";
  for (int i = 0; i < kNames; ++i)
    text += "k" + std::to_string(i) + "=v\r\n";
  for (int i = 0; i < kNames; ++i)
    text += "[T" + std::to_string(i) + "]\r\n";
  const IniDocument document = IniDocument::Parse(text);
  EXPECT_EQ(document.SectionNames().size(), kNames + 1u);
  EXPECT_EQ(document.KeyNames("s").size(), size_t{kNames});
}

}  // namespace
}  // namespace zelvix::platform
