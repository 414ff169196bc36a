/*
 * Tests the autostart desktop entries: writing one into the folder under XDG_CONFIG_HOME, reading
 * its program back, removing it, and refusing names and programs that an entry cannot hold.
 */
#include "platform/autostart/Autostart.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/fs/Files.h"
#include "support/TempDir.h"

namespace zelvix::platform {
namespace {

TEST(Autostart, WritesReadsBackAndRemovesTheEntry) {
  testing::TempDir dir;
  // Pointing XDG_CONFIG_HOME into the temporary folder keeps the user's real autostart folder out
  // of the test.
  testing::ScopedEnv config("XDG_CONFIG_HOME", dir.path() + "config");
  EXPECT_EQ(AutostartFolder(), dir.path() + "config/autostart/");
  EXPECT_EQ(AutostartEntryProgram("Zelvix"), std::nullopt);

  WriteAutostartEntry("Zelvix", "/opt/zelvix/ZelvixClt");
  EXPECT_EQ(dir.Read("config/autostart/Zelvix.desktop"),
            "[Desktop Entry]\nType=Application\nName=Zelvix\nExec=\"/opt/zelvix/ZelvixClt\"\n"
            "Terminal=false\nX-GNOME-Autostart-enabled=true\n");
  // Blanks, quotes, dollar signs, back-quotes, backslashes and percent signs must be quoted on
  // writing and unquoted on reading for each program to come back exactly.
  const char* programs[] = {"/opt/zelvix/ZelvixClt", "/home/a b/Zelvix Client",
                            "/tmp/q\"uote$`x\\y/100%"};
  for (const char* program : programs) {
    SCOPED_TRACE(program);
    WriteAutostartEntry("Zelvix", program);
    EXPECT_EQ(AutostartEntryProgram("Zelvix"), program);
  }
  EXPECT_TRUE(RemoveAutostartEntry("Zelvix"));
  EXPECT_FALSE(FileExists(dir.path() + "config/autostart/Zelvix.desktop"));
  // Removing an entry that is no longer there still reports success.
  EXPECT_TRUE(RemoveAutostartEntry("Zelvix")) << "nothing left to remove";
}

TEST(Autostart, RefusesWhatAnEntryCannotCarry) {
  testing::TempDir dir;
  testing::ScopedEnv config("XDG_CONFIG_HOME", dir.path());
  const std::pair<const char*, const char*> rows[] = {
      {"Zelvix", "ZelvixClt"},               // not a full path
      {"Zelvix", "/opt/Zelvix\nClt"},        // a line end would add keys
      {"../evil", "/opt/zelvix/ZelvixClt"},  // the entry leaves its folder
      {"", "/opt/zelvix/ZelvixClt"},
  };
  for (const auto& [name, program] : rows) {
    SCOPED_TRACE(std::string(name) + " " + program);
    EXPECT_THROW(WriteAutostartEntry(name, program), EPathError);
  }
  // A refused entry leaves nothing behind, not even the autostart folder.
  EXPECT_TRUE(testing::FolderEntries(dir.path()).empty());
}

}  // namespace
}  // namespace zelvix::platform
