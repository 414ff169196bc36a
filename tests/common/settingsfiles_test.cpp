#include "common/settings/SettingsFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <random>
#include <string>

#include "cellpaint/ColorText.h"
#include "platform/fs/Files.h"
#include "platform/profile/Profile.h"
#include "support/ProfileConformance.h"
#include "support/TempDir.h"

namespace zelvix::common {
namespace {

using ::testing::HasSubstr;
using testing::TempDir;

// The viewer leaves the foreground alone unless the text sets it.
constexpr int32_t kUntouched = 0x123456;

mode_t FileMode(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

TEST(ColorText, AppletAndViewerReadings) {
  struct Case {
    const char* text;
    ColorPair applet;
    int32_t viewerBackground;
    int32_t viewerForeground;
  };
  const Case cases[] = {
      {"255,0,0,0,0,255",
       {RGBColor(255, 0, 0), RGBColor(0, 0, 255)},
       RGBColor(255, 0, 0),
       RGBColor(0, 0, 255)},
      {"255,0,0", {RGBColor(255, 0, 0), kColorNotSet}, RGBColor(255, 0, 0), kUntouched},
      // Without a comma the applet sees no colour; the viewer one colour value.
      {"255", {kColorNotSet, kColorNotSet}, 255, kUntouched},
      {"16777215", {kColorNotSet, kColorNotSet}, 0xFFFFFF, kUntouched},
      {"abc", {kColorNotSet, kColorNotSet}, kColorNotSet, kUntouched},
      {"", {kColorNotSet, kColorNotSet}, kColorNotSet, kUntouched},
      // Missing parts: 192 and 0 in the applet, 0 and 255 in the viewer.
      {"10,20", {RGBColor(10, 20, 192), kColorNotSet}, RGBColor(10, 20, 0), kUntouched},
      {"0,0,128,255", {RGBColor(0, 0, 128), kColorNotSet}, RGBColor(0, 0, 128), kUntouched},
      {"0,0,128,255,255",
       {RGBColor(0, 0, 128), RGBColor(255, 255, 0)},
       RGBColor(0, 0, 128),
       RGBColor(255, 255, 255)},
      // Non-numeric parts take the default; numbers count with their low 8 bits.
      {"x,300,-1", {RGBColor(192, 44, 255), kColorNotSet}, RGBColor(0, 44, 255), kUntouched},
      {"1,2,3,,y,99999999999",
       {RGBColor(1, 2, 3), RGBColor(0, 0, 0)},
       RGBColor(1, 2, 3),
       RGBColor(255, 255, 255)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseColorText(c.text), c.applet);
    int32_t background = kUntouched;
    int32_t foreground = kUntouched;
    cellpaint::ParseColorPair(c.text, background, foreground);
    EXPECT_EQ(background, c.viewerBackground);
    EXPECT_EQ(foreground, c.viewerForeground);
  }
}

// Whatever the applet writes, both readers read the same colours back from the
// file, except a foreground without a background, which is not stored.
TEST(ColorText, WrittenValuesReadAlikeByBothReaders) {
  std::vector<ColorPair> written = {{kColorNotSet, kColorNotSet},
                                    {RGBColor(0, 0, 0), kColorNotSet},
                                    {RGBColor(255, 255, 255), RGBColor(0, 0, 0)},
                                    {kColorNotSet, RGBColor(1, 2, 3)}};
  std::mt19937 random(20240611);
  for (int i = 0; i < 40; ++i) {
    int32_t background = static_cast<int32_t>(random() & 0xFFFFFF);
    int32_t foreground = i % 2 ? static_cast<int32_t>(random() & 0xFFFFFF) : kColorNotSet;
    written.push_back({background, foreground});
  }

  TempDir folder;
  const std::string fileName = folder.path() + "zelvix.ini";
  TSettingsFile file(fileName);
  for (size_t i = 0; i < written.size(); ++i) {
    file.WriteColor(kSectionColors, "Entry" + std::to_string(i), written[i]);
  }
  file.Save();

  TSettingsFile reread(fileName);
  for (size_t i = 0; i < written.size(); ++i) {
    const std::string key = "Entry" + std::to_string(i);
    SCOPED_TRACE(key);
    ColorPair expected = written[i];
    if (expected.background == kColorNotSet) expected.foreground = kColorNotSet;
    EXPECT_EQ(reread.ReadColor(kSectionColors, key), expected);
    ColorPair viewerRead;
    cellpaint::ParseColorPair(platform::GetPrivateProfileStringA(kSectionColors, key, "", fileName),
                              viewerRead.background, viewerRead.foreground);
    EXPECT_EQ(viewerRead, expected);
  }
}

TEST(RectText, PartsAndDefaults) {
  const RectValue screen = DefaultDisplayRect(1920, 1080);
  struct Case {
    const char* text;
    RectValue expected;
  };
  const Case cases[] = {
      {"10,20,630,460", {10, 20, 630, 460}},
      {"100,100", {100, 100, 1920, 1080}},
      {"", screen},
      {"-5,x,,700", {-5, 0, 1920, 700}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseRectText(c.text, screen), c.expected);
  }
  EXPECT_EQ(FormatRectText({-5, 0, 800, 600}), "-5,0,800,600");
  EXPECT_EQ(ParseRectText(FormatRectText({-5, 0, 800, 600}), screen), (RectValue{-5, 0, 800, 600}));
}

// Each change is one load and one save, as the profile functions do it.
template <class Change>
bool ChangeAndSave(const std::string& fileName, Change change) {
  try {
    TSettingsFile file(fileName);
    if (change(file)) file.Save();
    return true;
  } catch (const ESettingsError&) {
    return false;
  }
}

TEST(SettingsFile, BehavesAsTheProfileFunctions) {
  testing::ExpectProfileConformance({
      [](std::string_view section, std::string_view key, std::string_view def,
         const std::string& file) { return TSettingsFile(file).ReadString(section, key, def); },
      [](std::string_view section, std::string_view key, int def, const std::string& file) {
        return TSettingsFile(file).ReadInteger(section, key, def);
      },
      [](std::string_view section, std::string_view key, std::string_view value,
         const std::string& file) {
        return ChangeAndSave(file, [&](TSettingsFile& settings) {
          settings.WriteString(section, key, value);
          return true;
        });
      },
      [](std::string_view section, std::string_view key, const std::string& file) {
        return ChangeAndSave(
            file, [&](TSettingsFile& settings) { return settings.DeleteKey(section, key); });
      },
      [](std::string_view section, const std::string& file) {
        return ChangeAndSave(
            file, [&](TSettingsFile& settings) { return settings.EraseSection(section); });
      },
  });
}

TEST(SettingsFile, RefusesLineBreaksAndKeepsTheFile) {
  TempDir folder;
  const std::string original = "[Display]\r\nBanner=Hello\r\n[ID]\r\nPassword=secret\r\n";
  const std::string fileName = folder.Write("zelvix.ini", original);
  for (const char* value : {"Hi\r\n[ID]\r\nPassword=stolen", "Hi\nArea=5", "Hi\rArea=5"}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(value)));
    TSettingsFile file(fileName);
    try {
      file.WriteString(kSectionDisplay, kKeyBanner, value);
      ADD_FAILURE() << "a value with a line break was accepted";
    } catch (const ESettingsError& error) {
      EXPECT_THAT(error.what(), HasSubstr("[Display] Banner"));
    }
    EXPECT_EQ(folder.Read("zelvix.ini"), original);

    file.Save();
    TSettingsFile reread(fileName);
    EXPECT_EQ(reread.ReadString(kSectionDisplay, kKeyBanner), "Hello");
    EXPECT_EQ(reread.ReadString(kSectionID, kKeyPassword), "secret");
    EXPECT_EQ(reread.ReadInteger(kSectionDisplay, kKeyArea, -1), -1);
  }
}

TEST(SettingsFile, PasswordFileIsReadableByItsOwnerOnly) {
  struct Case {
    const char* name;
    const char* existing;  // nullptr: no file yet
    mode_t existingMode;
    const char* file = "zelvix.ini";  // ANSI, below the test's folder
  };
  const Case cases[] = {
      {"new file", nullptr, 0},
      {"existing file open to others", "[Display]\r\nBanner=Keep\r\n", 0644},
      {"existing private file", "[Display]\r\nBanner=Keep\r\n", 0600},
      {"existing file in a folder with an accented name", "[Display]\r\nBanner=Keep\r\n", 0644,
       "Caf\xE9/zelvix.ini"},
  };
  // Every way the applet and the client write the password.
  struct Route {
    const char* name;
    void (*write)(const std::string& fileName);
  };
  const Route routes[] = {
      {"WriteIdSection", [](const std::string& f) { WriteIdSection(f, "login", "secret"); }},
      {"settings file",
       [](const std::string& f) {
         TSettingsFile file(f);
         file.WriteString(kSectionID, kKeyID, "login");
         file.WriteString(kSectionID, kKeyPassword, "secret");
         file.Save();
       }},
      {"profile functions",
       [](const std::string& f) {
         ASSERT_TRUE(platform::WritePrivateProfileStringA("ID", "ID", "login", f));
         ASSERT_TRUE(platform::WritePrivateProfileStringA("ID", "Password", "secret", f));
       }},
  };
  for (const Route& route : routes) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(route.name) + ": " + c.name);
      TempDir folder;
      const std::string fileName = folder.path() + c.file;
      const std::string osFileName = platform::ToOsPath(fileName);
      if (c.existing) {
        folder.Write(platform::ToOsPath(c.file), c.existing);
        ASSERT_EQ(::chmod(osFileName.c_str(), c.existingMode), 0);
      }

      route.write(fileName);

      EXPECT_EQ(FileMode(osFileName), kPasswordFileMode);
      TSettingsFile reread(fileName);
      EXPECT_EQ(reread.ReadString(kSectionID, kKeyID), "login");
      EXPECT_EQ(reread.ReadString(kSectionID, kKeyPassword), "secret");
      if (c.existing) {
        EXPECT_EQ(reread.ReadString(kSectionDisplay, kKeyBanner), "Keep");
      }
    }
  }
}

// Every save writes [ID] Password, mostly empty: an empty password is no
// secret, and the file keeps the mode it had, so that a viewer run under
// another account still reads it.
TEST(SettingsFile, EmptyPasswordLeavesTheModeAsItWas) {
  struct Route {
    const char* name;
    void (*write)(const std::string& fileName);
  };
  const Route routes[] = {
      {"WriteIdSection", [](const std::string& f) { WriteIdSection(f, "login", ""); }},
      {"settings file",
       [](const std::string& f) {
         TSettingsFile file(f);
         file.WriteString(kSectionID, kKeyPassword, "");
         file.WriteString(kSectionDisplay, kKeyBanner, "New");
         file.Save();
       }},
      {"profile functions",
       [](const std::string& f) {
         ASSERT_TRUE(platform::WritePrivateProfileStringA("ID", "Password", "", f));
       }},
  };
  const mode_t umask = ::umask(0);
  ::umask(umask);
  struct Case {
    const char* name;
    std::optional<mode_t> existingMode;  // none: no file yet
    mode_t expected;
  };
  const Case cases[] = {
      {"new file", std::nullopt, kPlainFileMode & ~umask},
      {"file open to others", 0644, 0644},
      {"file open to the group", 0640, 0640},
      {"private file", 0600, 0600},
  };
  for (const Route& route : routes) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(route.name) + ": " + c.name);
      TempDir folder;
      const std::string fileName = folder.path() + "zelvix.ini";
      if (c.existingMode) {
        folder.Write("zelvix.ini", "[ID]\r\nPassword=\r\n");
        ASSERT_EQ(::chmod(fileName.c_str(), *c.existingMode), 0);
      }
      route.write(fileName);
      EXPECT_EQ(FileMode(fileName), c.expected);
    }
  }
}

// An operator who keeps the settings elsewhere links them in: a write updates
// the file behind the link, which stays a link.
TEST(SettingsFile, PasswordWriteFollowsASymbolicLink) {
  TempDir folder;
  const std::string real = folder.Write("elsewhere/zelvix.ini", "[Display]\r\nBanner=Keep\r\n");
  ASSERT_EQ(::chmod(real.c_str(), 0644), 0);
  folder.Make("IniFiles/");
  const std::string link = folder.path() + "IniFiles/zelvix.ini";
  ASSERT_EQ(::symlink("../elsewhere/zelvix.ini", link.c_str()), 0);

  ASSERT_TRUE(platform::WritePrivateProfileStringA("ID", "Password", "secret", link));
  WriteIdSection(link, "login", "secret2");

  struct stat status {};
  ASSERT_EQ(::lstat(link.c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
  EXPECT_EQ(FileMode(real), kPasswordFileMode);
  EXPECT_EQ(folder.Read("elsewhere/zelvix.ini"),
            "[Display]\r\nBanner=Keep\r\n[ID]\r\nPassword=secret2\r\nID=login\r\n");
}

TEST(SettingsFile, OverlongIntegersReadAsMissing) {
  TempDir folder;
  const std::string fileName = folder.Write("zelvix.ini",
                                            "[Display]\r\nWidth=99999999999\r\nHeight=-"
                                            "2147483648\r\nSpeed=2147483648\r\nBlocks=12abc\r\n");
  TSettingsFile file(fileName);
  EXPECT_EQ(file.ReadInteger(kSectionDisplay, kKeyWidth, 800), 800);
  EXPECT_EQ(file.ReadInteger(kSectionDisplay, kKeyHeight, 300), INT32_MIN);
  EXPECT_EQ(file.ReadInteger(kSectionDisplay, kKeySpeed, 50), 50);
  EXPECT_EQ(file.ReadInteger(kSectionDisplay, kKeyBlocks, 3), 12);
}

}  // namespace
}  // namespace zelvix::common
