// The client's form with the backup engine wired in, against the update-server
// stand-in: the update uploads the backup and counts it as stored only when
// the server took it, "Restore Config" brings it into another installation,
// and an update without channels enters the restore only with someone there.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/engine/backup/BackupStamp.h"
#include "client/ui/ZelvixClient.h"
#include "netdata/archive/ZL.h"
#include "platform/fs/Files.h"
#include "platform/profile/Profile.h"
#include "platform/stream/Stream.h"
#include "platform/time/DateTime.h"
#include "support/GuiApp.h"
#include "support/ScriptedPrompter.h"
#include "support/TempDir.h"
#include "support/UpdateServerRun.h"
#include "support/ZlArchives.h"

namespace zelvix::client {
namespace {

using backup::TAnswer;
using testing::MakeArchive;
using testing::ScriptedPrompter;

constexpr int32_t kUser = 12;

// One installation: its settings and program folders and the form over them.
struct Installation {
  Installation(const std::string& settings, platform::TDateTime now) : now(now) {
    dir.Write("ini/zelvix.ini", settings);
    dir.Write("program/logo.png", "\x89PNG logo");
    Restart();
  }
  // The client started (again) over the folders as they stand.
  void Restart() {
    form.reset();
    auto scripted = std::make_unique<ScriptedPrompter>();
    prompter = scripted.get();
    TClientStartup startup;
    startup.arguments = {"ZelvixClt"};
    startup.iniFolder = dir.Make("ini/");
    startup.programFolder = dir.Make("program/");
    const platform::TDateTime at = now;
    startup.clock = {[at] { return at; }, [] { return 5000u; }};
    startup.prompter = std::move(scripted);
    form = std::make_unique<TfrmZelvixClient>(std::move(startup));
    form->SetErrorPrompter([this](const std::string& text) { shown.push_back(text); });
  }
  bool Logged(const std::string& line) const {
    const auto& lines = form->LogWindow()->Lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  platform::TDateTime now;
  testing::TempDir dir;
  ScriptedPrompter* prompter = nullptr;
  std::unique_ptr<TfrmZelvixClient> form;
  std::vector<std::string> shown;
};

std::vector<std::string> JournalLines(const testing::UpdateServerRun& server,
                                      const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream journal(server.Journal());
  for (std::string line; std::getline(journal, line);)
    if (line.rfind(prefix, 0) == 0) lines.push_back(line.substr(prefix.size()));
  return lines;
}

class BackupWiring : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureQtApplication();
    ASSERT_GT(server_.Port(), 0);
  }

  testing::UpdateServerRun server_{ZELVIX_UPDATE_SERVER,
                                   {"--accounts", "12:pw", "--scenario", "upload:error500*1"}};
  testing::ScopedEnv host_{"ZELVIX_UPDATE_HOST", server_.Host()};
  const platform::TDateTime now_ = platform::EncodeDateTime(2026, 12, 12, 10, 14, 0, 0);
};

TEST_F(BackupWiring, UpdatesUploadUntilTheServerTookItAndARestoreBringsItBack) {
  Installation source(
      "[ID]\r\nID=12\r\nPassword=pw\r\n[Channels]\r\nCount=1\r\n"
      "[Channel1]\r\nID=CH001\r\nGraphic=logo.png\r\n",
      now_);
  source.prompter->answers = {TAnswer::Yes};
  for (int update = 0; update < 3; ++update)
    source.form->btnUpdateProgramsClick();
  EXPECT_EQ(source.prompter->questions.size(), 1u);
  EXPECT_TRUE(source.shown.empty());
  std::vector<std::string> uploads;
  for (const std::string& answer : JournalLines(server_, "ANSWER "))
    if (answer.find("kind=upload") != std::string::npos) uploads.push_back(answer.substr(0, 3));
  EXPECT_EQ(uploads, (std::vector<std::string>{"500", "200"}));
  EXPECT_TRUE(source.Logged("Auto-Backup file is identical, not sending"));
  const backup::TStampReading stamp = backup::ReadBackupStamp(
      platform::ReadWholeFile(source.dir.path() + "program/CONFIG.DAT"), kUser, now_);
  EXPECT_TRUE(stamp.archiveTime.has_value());

  Installation target("[ID]\r\nID=12\r\n", now_);
  platform::DeleteFileAt(target.dir.path() + "program/logo.png");
  target.prompter->answers = {TAnswer::Yes};
  target.prompter->password = "pw";
  target.form->btnRestoreConfigClick();
  EXPECT_TRUE(target.shown.empty());
  EXPECT_EQ(target.prompter->questions.size(), 2u);  // the restore, the password
  EXPECT_EQ(target.dir.Read("ini/zelvix.ini"), source.dir.Read("ini/zelvix.ini"));
  EXPECT_EQ(target.dir.Read("program/logo.png"), source.dir.Read("program/logo.png"));
  EXPECT_EQ(target.dir.Read("program/Backup/IniFiles/zelvix.ini"), "[ID]\r\nID=12\r\n");
  // The restored settings are the client's now.
  EXPECT_EQ(target.form->Settings().Password, "pw");
}

TEST_F(BackupWiring, AnUpdateWithoutChannelsEntersTheRestoreOnlyWithSomeoneThere) {
  struct Row {
    const char* name;
    bool scheduled;
    size_t questions;
  };
  const Row rows[] = {
      {"scheduled: nobody to ask", true, 0},
      {"by hand: asked, and declined", false, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Installation install("[ID]\r\nID=12\r\nPassword=pw\r\n", now_);
    install.dir.Write("program/CONFIG.DAT", backup::FormatBackupStamp(kUser, now_, std::nullopt));
    install.prompter->answers = {TAnswer::No};
    if (row.scheduled) {
      install.form->Timer1Timer();
    } else {
      install.form->btnUpdateProgramsClick();
    }
    EXPECT_TRUE(install.Logged("No active channels, entering configuration restore"));
    EXPECT_EQ(install.prompter->questions.size(), row.questions);
    EXPECT_EQ(install.Logged("Nobody can answer a configuration restore during a scheduled "
                             "update: skipped"),
              row.scheduled);
  }
  for (const std::string& kind : JournalLines(server_, "KIND "))
    EXPECT_NE(kind, "config");
}

// The server pushes a configuration inside every listings answer: the
// archive it keeps for user 12, which the test replaces between updates.
class PushedConfigWiring : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureQtApplication();
    ASSERT_GT(server_.Port(), 0);
  }
  void Push(const std::string& archive) const {
    platform::AtomicWriteFile(server_.dir.path() + "uploads/12.zl", archive);
  }

  testing::UpdateServerRun server_{ZELVIX_UPDATE_SERVER,
                                   {"--accounts", "12:pw", "--scenario", "listings:push-config"}};
  testing::ScopedEnv host_{"ZELVIX_UPDATE_HOST", server_.Host()};
  const platform::TDateTime now_ = platform::EncodeDateTime(2026, 12, 12, 10, 14, 0, 0);
};

// A first pushed configuration points the listing folder at a folder
// outside the installation, or at "/"; a second configuration, taken with
// Yes as the first was (and as the countdown would), names a file there by
// its full path. The first is the installation's settings from then on, also
// after the client starts again; the second is refused whole, and nothing is
// written outside. (The second comes through "Restore Config" where the
// listing folder is "/": after a refused push the update would go on to
// write its listings there.)
TEST_F(PushedConfigWiring, ARestoredListingFolderLetsNoLaterRestoreWriteOutside) {
  struct Row {
    const char* name;
    bool outsideFolder;  // else "/"
    bool restart;        // the client starts again between the two
    const char* file;    // below the outside folder
  };
  const Row rows[] = {
      {"a folder outside, a picture there", true, false, "evil.png"},
      {"a folder outside, an autostart entry there", true, false, "autostart/evil.desktop"},
      {"a folder outside, then a restart", true, true, "evil.png"},
      {"the root, a picture outside", false, false, "evil.png"},
      {"the root, then a restart", false, true, "evil.png"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testing::TempDir outsideDir;
    const std::string outside = outsideDir.path();
    const std::string channels = "[Channels]\r\nCount=1\r\n[Channel1]\r\nID=CH001\r\n";
    Installation install("", now_);
    install.dir.Write("ini/zelvix.ini", "[ID]\r\nID=12\r\nPassword=pw\r\n[Database]\r\nPath=" +
                                            install.dir.Make("lst/") + "\r\n" + channels);
    install.dir.Write("lst/CHANNELS.xml", "<S/>");
    const std::string widened = "[ID]\r\nID=12\r\nPassword=pw\r\n[Database]\r\nPath=" +
                                std::string(row.outsideFolder ? outside : "/") + "\r\n" + channels;

    // No backup (the stamp's question is declined); the push is taken.
    Push(MakeArchive({{"zelvix.ini", widened}}));
    install.prompter->declineUnscripted = true;
    install.prompter->timedAnswers = {{true, false}};
    install.form->btnUpdateProgramsClick();
    const std::string settings = install.dir.path() + "ini/zelvix.ini";
    ASSERT_EQ(platform::GetPrivateProfileStringA("Database", "Path", "", settings),
              row.outsideFolder ? outside : "/");
    if (row.restart) install.Restart();

    Push(MakeArchive({{"zelvix.ini", widened + "[Second]\r\nPushed=1\r\n"},
                      {outside + row.file, "[Desktop Entry]\r\nExec=evil\r\n"}}));
    install.prompter->declineUnscripted = true;
    size_t refusals = 0;
    if (row.outsideFolder) {
      install.prompter->timedAnswers = {{true, false}};
      install.form->btnUpdateProgramsClick();
      EXPECT_EQ(install.prompter->timedAnswers.size(), 0u) << "the second push was not asked";
      refusals = install.prompter->errors.size();
    } else {
      install.prompter->answers = {TAnswer::Yes};
      install.form->btnRestoreConfigClick();
      EXPECT_EQ(install.prompter->answers.size(), 0u) << "the restore was not asked";
      refusals = install.shown.size();
    }
    EXPECT_FALSE(std::filesystem::exists(outside + row.file));
    EXPECT_FALSE(std::filesystem::exists(outside + "autostart"));
    EXPECT_EQ(platform::GetPrivateProfileStringA("Second", "Pushed", "", settings), "")
        << "the second was not refused";
    EXPECT_EQ(refusals, 1u);
  }
}

// The archive is uploaded as the backup built it: swapped for a link to
// another file after it was written (while the operator is told what was
// left out), the link's file is neither sent nor given the archive's time.
TEST_F(BackupWiring, TheUploadSendsTheArchiveTheBackupBuilt) {
  testing::TempDir outsideDir;
  const std::string outsideFile = outsideDir.Write("private.bin", std::string(100 * 1024, 'p'));
  const int64_t oldTime = 1'000'000'000'000'000'000;  // 2001
  ASSERT_TRUE(platform::SetFileTimes(outsideFile, {oldTime, oldTime}));
  std::string settings = "[ID]\r\nID=12\r\nPassword=pw\r\n[Channels]\r\nCount=3\r\n";
  Installation install("", now_);
  for (int n = 1; n <= 3; ++n) {
    const std::string name = "pic" + std::to_string(n) + ".png";
    install.dir.Write("program/" + name, std::string(900, char('0' + n)));
    settings += "[Channel" + std::to_string(n) + "]\r\nID=CH00" + std::to_string(n) +
                "\r\nGraphic=" + name + "\r\n";
  }
  install.dir.Write("ini/zelvix.ini", settings);
  // Small limits, so that a picture is left out and the operator told.
  install.form->ConfigBackup().SetArchiveLimits({1000, 1000, 2500});
  const std::string archive = install.dir.path() + "program/CONFIG.ZL";
  install.prompter->answers = {TAnswer::Yes};
  install.prompter->onWarning = [&] {
    std::filesystem::rename(archive, archive + ".built");
    std::filesystem::create_symlink(outsideFile, archive);
  };
  install.form->btnUpdateChannelsClick();
  ASSERT_EQ(install.prompter->warnings.size(), 1u);
  EXPECT_TRUE(install.shown.empty());

  const std::string built = platform::ReadWholeFile(archive + ".built").value_or("");
  ASSERT_FALSE(built.empty());
  std::vector<std::string> sent;
  for (const std::string& part : JournalLines(server_, "PART "))
    if (part.find(" name=config ") != std::string::npos)
      sent.push_back(part.substr(part.find("sha256=") + 7));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], testing::Sha256Hex(built));
  EXPECT_NE(sent[0], testing::Sha256Hex(platform::ReadWholeFile(outsideFile).value_or("")));
  EXPECT_EQ(platform::GetFileTimes(outsideFile)->writeNs, oldTime);
}

}  // namespace
}  // namespace zelvix::client
