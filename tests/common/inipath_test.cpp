/*
 * Tests how the program picks, migrates and remembers the folder holding its ini files. It also
 * covers the viewer's start-up folders, text read from the branding library, the choice of update
 * host and registered window-message numbers. Each fixture test gets its own temporary program and
 * Windows folders through environment variables, with both remembered registry values, the program
 * arguments and the loaded branding library reset before and after. Cases write files into those
 * folders, call the lookups, then check the returned path, the stored registry value and what
 * ended up in IniFiles/.
 */
#include "common/settings/IniPath.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/fs/Files.h"
#include "platform/messages/WindowMessage.h"
#include "platform/process/Process.h"
#include "platform/profile/Profile.h"
#include "platform/registry/Registry.h"
#include "platform/text/Ansi.h"
#include "support/TempDir.h"

namespace zelvix::common {
namespace {

namespace fs = std::filesystem;
using platform::RegRoot;
using platform::TRegistry;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using testing::ScopedEnv;
using testing::TempDir;

// 2001-09-09 01:46:40 UTC: far from any time the test itself could produce.
constexpr int64_t kOldWriteNs = 1'000'000'000LL * 1'000'000'000LL;

// Returns nullopt when the key cannot be opened or holds no value, so a test can tell a folder
// that was never remembered from one that was.
std::optional<std::string> StoredIniPath(std::string_view key) {
  TRegistry registry(RegRoot::CurrentUser);
  if (!registry.OpenKeyReadOnly(key) || !registry.ValueExists(kIniPathValue)) return std::nullopt;
  return registry.ReadString(kIniPathValue);
}

// The key is created if needed; a failed open stops only this helper, not the calling test.
void StoreIniPath(std::string_view key, std::string_view value) {
  TRegistry registry(RegRoot::CurrentUser);
  ASSERT_TRUE(registry.OpenKey(key, true));
  registry.WriteString(kIniPathValue, value);
}

// Opens without creating, so clearing a key that was never made leaves the registry as it was.
void ForgetIniPath(std::string_view key) {
  TRegistry registry(RegRoot::CurrentUser);
  if (registry.OpenKey(key, false)) registry.DeleteValue(kIniPathValue);
}

// FindFiles gives no order the tests can rely on, so both sides are compared sorted; the expected
// lists are written in byte order, uppercase before lowercase.
std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// A program folder and a Windows folder of their own, no remembered folders,
// no switches and no branding library loaded yet.
class ProgramFolders : public ::testing::Test {
 protected:
  void SetUp() override { UseProgramFolder(root_.Make("program/")); }

  // Undoes the registry, argument and library state so nothing carries over into the next test.
  void TearDown() override {
    ForgetIniPath(kZelvixRegKey);
    ForgetIniPath(kBrandingRegKey);
    platform::SetProgramArgumentsForTesting({"zelvix"});
    ResetOEMLibraryForTesting();
  }

  void UseProgramFolder(const std::string& folder, std::vector<std::string> arguments = {}) {
    program_ = folder;
    // The old guard is dropped first: destroying it after the new one is built would restore the
    // previous value over the new one.
    home_.reset();
    home_ = std::make_unique<ScopedEnv>("ZELVIX_HOME", program_);
    // Argument zero is the program's own path, as on a real command line, with any switches after
    // it.
    arguments.insert(arguments.begin(), program_ + "zelvix");
    platform::SetProgramArgumentsForTesting(arguments);
    ForgetIniPath(kZelvixRegKey);
    ForgetIniPath(kBrandingRegKey);
    ResetOEMLibraryForTesting();
  }

  void InstallOEMLibrary() const {
    // The fixture library is copied under the name the lookup loads from the program folder;
    // overwriting lets a test install it more than once.
    fs::copy_file(ZELVIX_OEM_FIXTURE, program_ + "OEM.so", fs::copy_options::overwrite_existing);
  }

  std::string IniFiles() const { return program_ + "IniFiles/"; }

  TempDir root_;
  // Relies on root_ being declared first, so the temporary root exists before these initializers
  // run.
  std::string windows_ = root_.Make("windows/");
  // The variable holds the folder without its final separator, yet the unmigrated case expects the
  // lookup to return it with one.
  ScopedEnv windowsEnv_{"ZELVIX_WINDIR", windows_.substr(0, windows_.size() - 1)};
  std::string program_;
  std::unique_ptr<ScopedEnv> home_;
};

TEST_F(ProgramFolders, SettingsFolderMigration) {
  struct Case {
    const char* name;
    std::vector<std::string> windowsFiles;
    std::vector<std::string> iniFilesBefore;
    bool programInsideWindows;
    bool migrated;  // IniFiles/ returned and remembered
    std::vector<std::string> iniFilesAfter;
  };
  // Only the zelvix*.ini files move, so other.ini stays behind. A settings file already in
  // IniFiles/ means nothing is copied but the folder is still chosen. A program inside the Windows
  // folder gets no IniFiles/ at all.
  const Case cases[] = {
      {"fresh installation",
       {"zelvix.ini", "ZELVIX1.INI", "other.ini"},
       {},
       false,
       true,
       {"ZELVIX1.INI", "zelvix.ini"}},
      {"nothing to migrate", {"other.ini"}, {}, false, false, {}},
      {"IniFiles already holds a settings file",
       {"zelvix.ini"},
       {"zelvix2.ini"},
       false,
       true,
       {"zelvix2.ini"}},
      {"program inside the Windows folder", {"zelvix.ini"}, {}, true, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir windows;
    // Overrides the fixture's Windows folder for this iteration only; the guard restores it when
    // the iteration ends.
    ScopedEnv windowsEnv("ZELVIX_WINDIR", windows.path().substr(0, windows.path().size() - 1));
    TempDir elsewhere;
    // A system32/ folder under the temporary Windows folder puts the program inside it.
    UseProgramFolder(c.programInsideWindows ? windows.Make("system32/") : elsewhere.path());
    for (const std::string& name : c.windowsFiles)
      windows.Write(name, "[Display]\r\n");
    for (const std::string& name : c.iniFilesBefore)
      elsewhere.Write("IniFiles/" + name, "");

    std::string folder = GetIniPath();

    if (c.migrated) {
      EXPECT_EQ(folder, IniFiles());
      EXPECT_EQ(StoredIniPath(kZelvixRegKey), IniFiles());
    } else {
      EXPECT_EQ(folder, windows.path());
      EXPECT_EQ(StoredIniPath(kZelvixRegKey), std::nullopt);
    }
    if (c.programInsideWindows) {
      EXPECT_FALSE(fs::exists(IniFiles()));
    } else {
      EXPECT_TRUE(fs::is_directory(IniFiles()));
      EXPECT_THAT(Sorted(platform::FindFiles(IniFiles(), "*")), ElementsAreArray(c.iniFilesAfter));
    }
  }
}

TEST_F(ProgramFolders, MigratedFilesKeepTheirTimesAndTheSecondCallTouchesNothing) {
  std::string source = root_.Write("windows/zelvix.ini", "[Display]\r\nBanner=Hello\r\n");
  // Backdating the source lets the check below tell a copy that keeps times from a fresh write.
  ASSERT_TRUE(platform::SetFileTimes(source, {kOldWriteNs, kOldWriteNs}));

  ASSERT_EQ(GetIniPath(), IniFiles());
  std::optional<platform::FileTimes> copied = platform::GetFileTimes(IniFiles() + "zelvix.ini");
  ASSERT_TRUE(copied);
  EXPECT_EQ(copied->writeNs, kOldWriteNs);
  EXPECT_EQ(root_.Read("program/IniFiles/zelvix.ini"), "[Display]\r\nBanner=Hello\r\n");

  // The remembered folder is taken as it is: neither the edited original nor
  // the removed copy brings a file back.
  root_.Write("windows/zelvix.ini", "[Display]\r\nBanner=Changed\r\n");
  root_.Write("windows/zelvix2.ini", "");
  fs::remove(IniFiles() + "zelvix.ini");
  // The second call trusts the remembered folder: it neither recopies the removed file nor picks
  // up the changed or new Windows files.
  EXPECT_EQ(GetIniPath(), IniFiles());
  EXPECT_THAT(platform::FindFiles(IniFiles(), "*"), IsEmpty());
}

TEST_F(ProgramFolders, RememberedFolderAlwaysEndsWithASeparator) {
  struct Case {
    const char* stored;
    const char* folder;
  };
  // Unix paths gain a trailing separator if missing. Drive paths, in either letter case and with
  // or without a trailing backslash, map to _C_/Zelvix/IniFiles/ under the program folder.
  const Case cases[] = {
      {"/srv/zelvix/settings", "/srv/zelvix/settings/"},
      {"/srv/zelvix/settings/", "/srv/zelvix/settings/"},
      // Written on Windows: mapped into the drive's mirror, never taken as a
      // relative name.
      {"C:\\Zelvix\\IniFiles\\", nullptr},
      {"c:\\Zelvix\\IniFiles", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    const std::string folder = c.folder ? c.folder : program_ + "_C_/Zelvix/IniFiles/";
    StoreIniPath(kZelvixRegKey, c.stored);
    // Both keys get the same value, so whichever one each lookup reads gives the same folder.
    StoreIniPath(kBrandingRegKey, c.stored);
    EXPECT_EQ(GetIniPath(), folder);
    EXPECT_EQ(LocateIniFile("qrx.ini"), folder + "qrx.ini");
  }
}

TEST_F(ProgramFolders, BrandingSettingsFile) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    bool library;
    std::vector<std::string> programFiles;
    std::vector<std::string> iniFilesBefore;
    std::string expected;  // relative to the program folder
    bool remembered;
  };
  // Without the library the name is qrx.ini, moved to IniFiles/ only when that folder holds
  // nothing yet. Old files already there keep it in the program folder, unremembered. The library
  // can name brand.ini instead, unless /NOOEM keeps it from being used.
  const Case cases[] = {
      {"no library, nothing to migrate", {}, false, {}, {}, "qrx.ini", false},
      {"no library, the ini files migrate",
       {},
       false,
       {"qrx.ini", "zelvix.ini"},
       {},
       "IniFiles/qrx.ini",
       true},
      {"IniFiles already holds other ini files",
       {},
       false,
       {"qrx.ini"},
       {"old.ini"},
       "qrx.ini",
       false},
      {"the library names the file", {}, true, {}, {}, "brand.ini", false},
      {"NOOEM leaves the library alone", {"/NOOEM"}, true, {}, {}, "qrx.ini", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir program;
    UseProgramFolder(program.path(), c.arguments);
    if (c.library) InstallOEMLibrary();
    for (const std::string& name : c.programFiles)
      program.Write(name, "[Paths]\r\n");
    for (const std::string& name : c.iniFilesBefore)
      program.Write("IniFiles/" + name, "");

    EXPECT_EQ(GetIniFileName(), program.path() + c.expected);
    EXPECT_EQ(StoredIniPath(kBrandingRegKey),
              c.remembered ? std::optional<std::string>(IniFiles()) : std::nullopt);
    if (c.remembered) {
      EXPECT_THAT(Sorted(platform::FindFiles(IniFiles(), "*")),
                  ElementsAreArray(Sorted(c.programFiles)));
    }
  }
}

// The client migrates the settings, the operator edits them, and the viewer's
// start-up then locates its branding file beside a stale program-folder copy.
TEST_F(ProgramFolders, LocatingTheBrandingFileKeepsTheMigratedSettings) {
  root_.Write("windows/zelvix.ini", "[Display]\r\nBanner=Original\r\n");
  root_.Write("program/zelvix.ini", "[Display]\r\nBanner=Stale\r\n");
  root_.Write("program/qrx.ini", "[Paths]\r\n");
  // The first lookup migrates the Windows copy and remembers IniFiles/; the program-folder
  // zelvix.ini is left out.
  ASSERT_EQ(GetIniPath(), IniFiles());
  ASSERT_TRUE(platform::WritePrivateProfileStringA("Display", "Banner", "Edited",
                                                   IniFiles() + "zelvix.ini"));

  // Locating the branding file moves qrx.ini and remembers the folder under the branding key, but
  // must not overwrite the edited zelvix.ini with the stale program-folder copy.
  EXPECT_EQ(LocateIniFile("qrx.ini"), IniFiles() + "qrx.ini");
  EXPECT_EQ(StoredIniPath(kBrandingRegKey), IniFiles());
  EXPECT_EQ(root_.Read("program/IniFiles/zelvix.ini"), "[Display]\r\nBanner=Edited\r\n");
  EXPECT_EQ(root_.Read("program/IniFiles/qrx.ini"), "[Paths]\r\n");
}

TEST_F(ProgramFolders, BrandingTextIsAlwaysTerminated) {
  InstallOEMLibrary();
  const std::string longDefault(3000, 'd');
  struct Case {
    const char* name;
    int32_t index;
    const char* exportName;
    std::string def;
    std::string expected;
  };
  // The buffer takes 2047 characters plus a terminator. An export that fills it yields 2047 'B's,
  // and a 3000-character preset is cut to its first 2047. An export that leaves the buffer alone,
  // or is not found, gives the preset back.
  const Case cases[] = {
      {"export fills the whole buffer", 0, "FillWholeBuffer", "x", std::string(2047, 'B')},
      {"export leaves the preset text", 7, "GetINIFile", "keep", "keep"},
      {"preset text is cut to the buffer", 7, "GetINIFile", longDefault,
       longDefault.substr(0, 2047)},
      {"missing export", 0, "NoSuchExport", "fallback", "fallback"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OEMString(c.index, c.exportName, c.def), c.expected);
  }
}

TEST_F(ProgramFolders, UpdateHostFollowsTheJTQSwitch) {
  // Read before the switch is set, while the fixture's arguments are just the program path.
  std::string maker = GetUpdateHost();
  platform::SetProgramArgumentsForTesting({"zelvix", "/jtq"});
  std::string sister = GetUpdateHost();
  EXPECT_EQ(maker, kMakerUpdateHost);
  EXPECT_EQ(sister, kSisterUpdateHost);
  EXPECT_NE(maker, sister);
}

TEST_F(ProgramFolders, UpdateHostsAreDeploymentSettings) {
  ScopedEnv maker(kMakerUpdateHostVariable, "127.0.0.1:8080");
  ScopedEnv sister(kSisterUpdateHostVariable, "127.0.0.2:9090");
  EXPECT_EQ(GetUpdateHost(), "127.0.0.1:8080");
  // The switch is matched in either case: /jtq above, /JTQ here.
  platform::SetProgramArgumentsForTesting({"zelvix", "/JTQ"});
  EXPECT_EQ(GetUpdateHost(), "127.0.0.2:9090");
  // An empty setting counts as none.
  ScopedEnv unset(kSisterUpdateHostVariable, "");
  // With the sister variable empty, the built-in sister host comes back even though the switch is
  // still set.
  EXPECT_EQ(GetUpdateHost(), kSisterUpdateHost);
}

TEST_F(ProgramFolders, ViewerStartUpMakesItsFoldersAndKeepsItsValues) {
  struct Case {
    const char* name;
    const char* brandingFile;   // empty: none
    const char* libraryFolder;  // empty: the program folder
  };
  // A DLLs value without a trailing separator gets one; with no branding file the library folder
  // is the program folder itself.
  const Case cases[] = {
      {"no branding file", "", ""},
      {"DLLs without a separator", "[Paths]\r\nDLLs=/opt/zelvix/lib\r\n", "/opt/zelvix/lib/"},
  };
  const std::string startFolder = platform::GetCurrentDir();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir program;
    UseProgramFolder(program.path());
    if (*c.brandingFile) program.Write("qrx.ini", c.brandingFile);

    InitProgramPaths();
    std::string current = platform::GetCurrentDir();
    // Start-up changes the current folder to Pages, so it is restored before any check, so a
    // failed check cannot leave the process inside a temporary folder that is about to be removed.
    platform::SetCurrentDir(startFolder);

    for (const char* folder : {"Pages", "Backup", "Log", "Graphics/Weather"}) {
      EXPECT_TRUE(platform::DirectoryExists(program.path() + folder)) << folder;
    }
    // Both sides are made canonical so links or differing spellings of the temporary path do not
    // cause a mismatch.
    EXPECT_EQ(fs::canonical(current), fs::canonical(program.path() + "Pages"));
    EXPECT_EQ(OptionalLibraryFolder(), *c.libraryFolder ? c.libraryFolder : program.path());
    EXPECT_EQ(SystemMessage(), platform::RegisterWindowMessage("qrxsystemmessage"));
  }
}

TEST_F(ProgramFolders, ViewerStartUpFailsWhenPagesCannotBeEntered) {
  // A file where the Pages folder belongs: the folder cannot be made or entered.
  root_.Write("program/Pages", "");
  // A failure to make or enter Pages comes out as EInOutError rather than a silent return.
  EXPECT_THROW(InitProgramPaths(), EInOutError);
}

TEST(RegisterWindowMessage, SameNameAnyCaseSameNumberInRange) {
  for (const char* name : {"QRXSystemMessage", "QRXWindowReActivate", "TaskbarCreated", "x"}) {
    SCOPED_TRACE(name);
    uint32_t id = platform::RegisterWindowMessage(name);
    EXPECT_GE(id, platform::kFirstRegisteredMessage);
    EXPECT_LE(id, platform::kLastRegisteredMessage);
    // Names are matched ASCII case-insensitively: the uppercased name yields the same number.
    EXPECT_EQ(platform::RegisterWindowMessage(platform::AsciiUpperCase(name)), id);
  }
  EXPECT_NE(platform::RegisterWindowMessage("QRXSystemMessage"),
            platform::RegisterWindowMessage("QRXWindowReActivate"));
  // An empty name is rejected with 0, which lies outside the registered range checked above.
  EXPECT_EQ(platform::RegisterWindowMessage(""), 0u);
}

}  // namespace
}  // namespace zelvix::common
