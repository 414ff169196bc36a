/*
 * Exercises the configuration backup and restore engine against a temporary installation folder. A
 * backup reads the settings files and the pictures they name into an archive, uploads it only when
 * something changed, and records a stamp. A restore checks the whole archive before it writes any
 * file, and keeps copies of the files it replaces. The Installation fixture wires the engine to a
 * scripted prompter, an in-memory log, a settable clock and a reload counter, and Configured fills
 * it with settings and pictures of every kind. Most tests are tables of rows, each run in a fresh
 * installation, and many use probes that swap files for symbolic links at a chosen step to show
 * that nothing outside the installation is read or written.
 */
#include "client/engine/backup/ConfigBackup.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "netdata/archive/ZL.h"
#include "netdata/http/SimpleWeb.h"
#include "netdata/xml/XMLParser.h"
#include "platform/fs/Files.h"
#include "platform/stream/Stream.h"
#include "support/FileSizeLimit.h"
#include "support/ScriptedPrompter.h"
#include "support/TempDir.h"
#include "support/UpdateServerRun.h"
#include "support/ZlArchives.h"

namespace zelvix::client::backup {
namespace {

namespace fs = std::filesystem;

// The system ID the backups are made for; the stamp check treats a stamp written for kUser + 1 as
// another system's.
constexpr int32_t kUser = 12;
// The clock the engine reads until a test moves now; the stamp rows count in whole days from it,
// so kToday - 15 is a stamp 15 days old.
constexpr platform::TDateTime kToday = 46000.5;

using testing::MakeArchive;
using testing::ScriptedPrompter;

// Every file below a folder with its bytes: what a step left on disk.
std::map<std::string, std::string> Tree(const std::string& folder) {
  std::map<std::string, std::string> files;
  // Links to folders are listed but not descended into, as the iterator does not follow them by
  // default, so a snapshot never walks out through a link.
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string path = entry.path().string();
    // A regular file maps to its bytes, or to "?" when it cannot be read; anything else maps to
    // "<dir>". Two snapshots therefore differ when any file, folder or content was added, removed
    // or changed.
    files[path] = entry.is_regular_file() ? platform::ReadWholeFile(path).value_or("?") : "<dir>";
  }
  return files;
}

mode_t ModeOf(const std::string& path) {
  // Keeps only the permission bits, so a test can compare against 0600 or 0640; a path whose mode
  // cannot be read gives 0, which matches no expected mode.
  return platform::GetFileMode(path).value_or(0) & 0777;
}

// Entry names in archive order with duplicates kept, which Entries below would fold together; an
// archive that fails to open yields an empty list.
std::vector<std::string> EntryNames(const std::string& archiveBytes) {
  platform::TMemoryStream archive{archiveBytes};
  netdata::TArchiveReader reader(archive);
  std::vector<std::string> names;
  if (!reader.Open()) return names;
  while (reader.Next())
    names.push_back(reader.Header().FileName);
  return names;
}

// Where entry index's header starts.
size_t HeaderPosition(const std::string& archiveBytes, int index) {
  platform::TMemoryStream archive{archiveBytes};
  netdata::TArchiveReader reader(archive);
  reader.Open();
  // Open and Next are not checked, so the caller must pass an index the archive holds; Next runs
  // index + 1 times, so index 0 stops on the first entry.
  for (int i = 0; i <= index; ++i)
    reader.Next();
  return reader.Header().HeaderPos;
}

// Writes each byte as two upper-case hex digits and breaks the line after every 32 bytes, giving
// the line-broken digit pairs a pushed CONFIG element carries in these tests.
std::string Hex(std::string_view bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    // High nibble first, then the low one; the cast to unsigned char keeps bytes above 0x7F from
    // indexing with a negative value.
    out += digits[static_cast<unsigned char>(bytes[i]) >> 4];
    out += digits[static_cast<unsigned char>(bytes[i]) & 15];
    if (i % 32 == 31) out += "\r\n";
  }
  return out;
}

// A program folder (of the given name on the disk) with its settings folder
// below, and the engine over them.
struct Installation {
  // Makes the given folder below the temporary folder, with IniFiles inside it. The engine gets
  // the prompter, a sink appending to log, a clock reading now and a callback counting reloads.
  // All of these reach the fixture through this, so a test can move now or read the log after
  // construction.
  explicit Installation(const std::string& program = "prog/")
      : place{platform::FromOsPath(dir.Make(program)),
              platform::FromOsPath(dir.Make(program + "IniFiles/"))},
        engine(
            place, prompter, [this](std::string_view line) { log.emplace_back(line); },
            [this] { return now; }, [this] { ++reloads; }) {}

  // Matches a whole logged line exactly, not a substring.
  bool Logged(std::string_view line) const {
    return std::find(log.begin(), log.end(), line) != log.end();
  }
  // Makes the parent folders first, then writes the file in one step; it returns path so a call
  // can also serve as the written file's name.
  std::string Write(const std::string& path, std::string_view bytes) const {
    fs::create_directories(fs::path(platform::ToOsPath(path)).parent_path());
    platform::AtomicWriteFile(path, bytes);
    return path;
  }

  // Declared first, so the temporary folder exists before place is built from it; members are
  // built in declaration order.
  testing::TempDir dir;
  TBackupPlace place;
  // Tests queue answers, timedAnswers and password before a call; questions, warnings and errors
  // record what the engine showed.
  ScriptedPrompter prompter;
  std::vector<std::string> log;
  // Read through the clock callback at each call, so moving it ages the stamp between two checks.
  platform::TDateTime now = kToday;
  int reloads = 0;
  // Declared last, so the prompter, log, now and reloads it refers to are already built when it
  // is.
  TConfigBackup engine;
};

// The server's side of the upload: keeps what it was sent and answers status.
struct FakeUpload {
  // Records each archive and answers as a connected server would, with this object's status. Tests
  // pass it through std::ref so the record lands on this object and can be read afterwards.
  TUploadResult operator()(std::string_view archive) {
    received.emplace_back(archive);
    return {true, status};
  }
  std::vector<std::string> received;
  // Stays 200 in these tests; failing uploads are given by a lambda instead.
  int status = 200;
};

// Each row sets up a stamp or none, queues at most one answer, then checks the question asked,
// what the check returned and whether the stamp on disk changed.
TEST(ConfigBackupCheck, AsksAsTheStampSaysAndActsOnTheAnswer) {
  // The common end of the questions that offer a restore instead; rows whose expected question
  // omits it are matched only by the prefix checked below.
  const std::string tail =
      "\r\nYou may want to restore your configuration instead.\r\n\r\n"
      "Do you want to backup your current configuration?";
  struct Row {
    const char* name;
    std::optional<std::string> stamp;
    // nullopt means no question is expected, so no answer is queued for the row.
    std::optional<TAnswer> answer;
    std::string question;
    // proceed, backupNow and the path are what CheckBackupStamp returns; aborted means it throws
    // EBackupAborted; stampWritten means the file on disk differs from what the row put there.
    bool proceed;
    bool backupNow;
    bool aborted;
    bool stampWritten;
  };
  // A stamp for this system, one day old, holding archive time 77: current enough to pass without
  // a question.
  const std::string current = FormatBackupStamp(kUser, kToday - 1, 77);
  // Eight bytes the check must report as a corrupt stamp.
  const std::string corrupt = std::string("\x2a\0\0\0\xf8\xff\xff\xff", 8);
  // Cancel aborts only when there is no stamp; for a corrupt or old stamp it acts as No. Every Yes
  // row proceeds with a backup now and writes a new stamp; every No or Cancel row leaves the stamp
  // as found.
  const Row rows[] = {
      {"no stamp, Yes", std::nullopt, TAnswer::Yes,
       "No auto-backup has been previously run from this directory." + tail, true, true, false,
       true},
      {"no stamp, No", std::nullopt, TAnswer::No, "No auto-backup", false, false, false, false},
      {"no stamp, Cancel aborts", std::nullopt, TAnswer::Cancel, "No auto-backup", false, false,
       true, false},
      {"corrupt, Yes", corrupt, TAnswer::Yes, "Auto-backup data file is corrupt." + tail, true,
       true, false, true},
      {"corrupt, Cancel acts as No", corrupt, TAnswer::Cancel, "Auto-backup data file is corrupt.",
       false, false, false, false},
      {"another system, No", FormatBackupStamp(kUser + 1, kToday, 77), TAnswer::No,
       "Auto-backup data file is for a different system." + tail, false, false, false, false},
      {"15 days old, Cancel", FormatBackupStamp(kUser, kToday - 15, 77), TAnswer::Cancel,
       "Auto-backup data file is over 2 weeks old." + tail, false, false, false, false},
      {"15 days old, Yes", FormatBackupStamp(kUser, kToday - 15, 77), TAnswer::Yes,
       "Auto-backup data file is over 2 weeks old.", true, true, false, true},
      {"current: no question", current, std::nullopt, "", true, false, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Installation install;
    const std::string stampPath = install.engine.StampPath();
    if (row.stamp) install.Write(stampPath, *row.stamp);
    if (row.answer) install.prompter.answers.push_back(*row.answer);
    TStampCheck check;
    // On a throw, check keeps its defaults, so the stampPath compared below is empty.
    if (row.aborted) {
      EXPECT_THROW(install.engine.CheckBackupStamp(kUser), EBackupAborted);
    } else {
      check = install.engine.CheckBackupStamp(kUser);
    }
    ASSERT_EQ(install.prompter.questions.size(), row.answer ? 1u : 0u);
    if (row.answer) {
      // rfind from position 0 returns 0 only when the question starts with the expected text.
      EXPECT_EQ(install.prompter.questions[0].rfind(row.question, 0), 0u);
    }
    EXPECT_EQ(check.proceed, row.proceed);
    EXPECT_EQ(check.backupNow, row.backupNow);
    EXPECT_EQ(check.stampPath, row.aborted ? "" : stampPath);
    const std::string stamp = platform::ReadWholeFile(stampPath).value_or("");
    // With no stamp the row compares against an empty string, so any stamp written counts; the
    // current row expects a rewrite although nothing was asked.
    EXPECT_EQ(stamp != row.stamp.value_or(""), row.stampWritten);
    if (row.stampWritten) {
      // A written stamp is readable and writable by its owner only.
      EXPECT_EQ(ModeOf(stampPath), 0600u);
      // A current stamp keeps the archive the server took; a backup asked
      // for records none until the server takes one.
      const TStampReading reading = ReadBackupStamp(stamp, kUser, kToday);
      EXPECT_TRUE(reading.passed);
      // A backup asked for leaves the archive time empty, while the current stamp carries 77 into
      // the one rewritten; the check returns the same value the file holds.
      EXPECT_EQ(reading.archiveTime, row.backupNow ? std::nullopt : std::optional<uint64_t>(77));
      EXPECT_EQ(check.archiveTime, reading.archiveTime);
    }
  }
}

// Settings files and pictures of every kind a backup meets, in installation.
struct Configured : Installation {
  // Channel3 and Message3 name the outside secret, by full path and by a relative path leading
  // out. Message2 has Flags=0 and plain words as its Text. zelvix1.ini names logos\a.png a second
  // time.
  Configured() {
    outside = dir.Make("outside/");
    Write(outside + "secret.png", "private");
    Write(place.settingsFolder + "zelvix.ini",
          "[ID]\r\nID=12\r\nPassword=secret\r\n[Channels]\r\nCount=3\r\n"
          "[Channel1]\r\nGraphic=logos\\a.png\r\n[Channel2]\r\nGraphic=C:\\QRX\\b.gif\r\n"
          "[Channel3]\r\nGraphic=" +
              outside +
              "secret.png\r\n[Messages]\r\nCount=3\r\n[Message1]\r\nFlags=1\r\nText=m.jpg\r\n"
              "[Message2]\r\nFlags=0\r\nText=Hello\r\n[Message3]\r\nFlags=1\r\n"
              "Text=..\\outside\\secret.png\r\n");
    Write(place.settingsFolder + "zelvix1.ini",
          "[Channels]\r\nCount=1\r\n[Channel1]\r\nGraphic=logos\\a.png\r\n");
    // On disk, the drive C: lives below the program folder as _C_, which is where C:\QRX\b.gif is
    // found.
    Write(place.programFolder + "logos/a.png", std::string("\x89PNG a", 6));
    Write(place.programFolder + "_C_/QRX/b.gif", "GIF89a b");
    Write(place.programFolder + "m.jpg", "\xff\xd8 m");
  }
  // The folder beside the installation that holds secret.png, which no backup may take.
  std::string outside;
};

TEST(ConfigBackup, TakesOnlyPicturesOfTheInstallation) {
  Configured install;
  const TBackupPlace& place = install.place;
  // The listing folder is not the installation's: a settings file names it.
  const std::string listings = install.Write(install.dir.Make("listings/") + "l.png", "l");
  install.Write(place.programFolder + "notes.txt", "not a picture");
  fs::create_directories(place.programFolder + "folder.png");
  // A link inside the settings folder, named as a picture, that leads to the outside secret.
  fs::create_symlink(install.outside + "secret.png", place.settingsFolder + "link.png");
  const std::string big = install.Write(place.programFolder + "big.png", "");
  // truncate makes the file one byte over kMaxPictureBytes without writing its bytes.
  ASSERT_EQ(::truncate(big.c_str(), kMaxPictureBytes + 1), 0);
  struct Row {
    const char* name;
    std::string picture;
    bool taken;
  };
  const Row rows[] = {
      {"relative to the program folder", "logos\\a.png", true},
      {"letters in another case", "LOGOS\\A.PNG", true},
      {"drive letter in the program folder's mirror", "C:\\QRX\\b.gif", true},
      {"full path in a listing folder beside", listings, false},
      {"full path outside", install.outside + "secret.png", false},
      {"relative name leading out", "..\\outside\\secret.png", false},
      {"link leading out", "IniFiles/link.png", false},
      {"not a picture", "notes.txt", false},
      {"a folder", "folder.png", false},
      {"too large", "big.png", false},
      {"missing", "none.png", false},
      {"missing on a drive", "D:\\deep\\er\\gone.png", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Only whether a path is returned is checked here; where it points is tested in
    // EveryPictureABackupTakesIsRestoredWhereItWasRead.
    EXPECT_EQ(IsBackupPicture(place, row.picture).has_value(), row.taken);
  }
  // Looking for a picture leaves the disk as it was.
  EXPECT_FALSE(fs::exists(place.programFolder + "_D_"));
}

// The sections present are what a backup walks, however large the Count:
// the largest one walked up to it and never ended.
TEST(ConfigBackup, ALargeCountWalksOnlyTheSectionsPresent) {
  Configured install;
  const TBackupPlace& place = install.place;
  // Count is the top of the walk, not the number of sections. Channel1 and Channel3 are found,
  // Channel03 names a missing picture and adds nothing, and Message7 is found although Messages 1
  // to 6 are absent.
  install.Write(place.settingsFolder + "zelvix.ini",
                "[Channels]\r\nCount=2147483647\r\n[Channel3]\r\nGraphic=m.jpg\r\n"
                "[Channel03]\r\nGraphic=none.png\r\n[Channel1]\r\nGraphic=logos\\a.png\r\n"
                "[Messages]\r\nCount=2147483647\r\n[Message7]\r\nFlags=1\r\n"
                "Text=C:\\QRX\\b.gif\r\n");
  // Count=1 here, so Channel2 lies past it and m.jpg is not taken again from this file.
  install.Write(place.settingsFolder + "zelvix1.ini",
                "[Channels]\r\nCount=1\r\n[Channel2]\r\n"
                "Graphic=m.jpg\r\n");
  std::vector<std::string> names;
  for (const TBackupSource& source : CollectBackupSources(place, [](std::string_view) {}))
    names.push_back(source.entryName);
  // Each settings file comes before the pictures it names, channels in ascending number and then
  // messages; picture entry names stay as the settings spell them.
  EXPECT_EQ(names,
            (std::vector<std::string>{place.settingsFolder + "zelvix.ini", "logos\\a.png", "m.jpg",
                                      "C:\\QRX\\b.gif", place.settingsFolder + "zelvix1.ini"}));
}

// Every entry's bytes, by name (a name twice keeps its last).
std::map<std::string, std::string> Entries(const std::string& archiveBytes) {
  platform::TMemoryStream archive{archiveBytes};
  netdata::TArchiveReader reader(archive);
  std::map<std::string, std::string> entries;
  if (!reader.Open()) return entries;
  while (reader.Next())
    entries[reader.Header().FileName] = reader.ExtractBytes().value_or("<damaged>");
  return entries;
}

// Replaces path, in one rename, by a link to target.
void SwapForLink(const std::string& path, const std::string& target) {
  // The link is made beside path first; the rename then replaces path in one step, so a reader
  // sees either the file or the link, never no file.
  const std::string temporary = path + ".swap";
  fs::create_symlink(target, temporary);
  fs::rename(temporary, path);
}

// The check finds each file inside the installation; a file or folder
// swapped for a link to the outside after the check and before the read
// puts nothing of the outside into the archive: the read goes through the
// folder the check found and follows no link.
TEST(ConfigBackup, AFileSwappedForALinkAfterItsCheckIsNotRead) {
  struct Row {
    const char* name;
    // What is swapped, relative to the program folder, and for what outside.
    const char* swapped;
    // When empty, the target is the outside folder itself, as in the folder row.
    const char* outsideTarget;
  };
  const Row rows[] = {
      {"a picture", "logos/a.png", "secret.png"},
      {"a picture's folder", "logos", ""},
      {"a settings file", "IniFiles/zelvix1.ini", "evil.ini"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Configured install;
    const TBackupPlace& place = install.place;
    // Through the folder row's link, a.png holds these private bytes under the very name the
    // backup will read.
    install.Write(install.outside + "a.png", "private picture");
    // What the settings row's link leads to: a password and a picture outside, either of which in
    // the archive would fail the checks below.
    install.Write(install.outside + "evil.ini",
                  "[ID]\r\nPassword=outside-secret\r\n[Channels]\r\nCount=1\r\n"
                  "[Channel1]\r\nGraphic=" +
                      install.outside + "secret.png\r\n");
    const std::string swapped = place.programFolder + row.swapped;
    const std::string target = install.outside + row.outsideTarget;
    bool swappedIt = false;
    // Runs once. The original is moved aside rather than removed, and a link to target takes its
    // name.
    const auto swap = [&] {
      if (swappedIt) return;
      swappedIt = true;
      fs::rename(swapped, swapped + ".moved");
      fs::create_symlink(target, swapped);
    };
    // Settings files are swapped from the probe during collection, right after their check;
    // pictures are swapped afterwards, before the build reads them.
    const bool settings = std::string_view(row.swapped).starts_with("IniFiles/");
    // The third argument is left at its default limits; the fourth is a probe called with each
    // path the collection checks.
    const std::vector<TBackupSource> sources = CollectBackupSources(
        place, [](std::string_view) {}, {},
        [&](const std::string& path) {
          if (settings && path == swapped) swap();
        });
    swap();  // a picture: between its check above and its read below
    std::vector<std::string> log;
    const TBackupArchive archive =
        BuildConfigArchive(sources, [&](std::string_view line) { log.emplace_back(line); });
    // Fails if the probe never saw the settings file's path, which would leave that row untested.
    ASSERT_TRUE(swappedIt);
    // A picture's read that met the link says why it took nothing (a
    // settings file is left out while sources are collected).
    if (!settings) {
      EXPECT_NE(std::find_if(log.begin(), log.end(),
                             [](const std::string& line) {
                               return line.find("is a symbolic link") != std::string::npos;
                             }),
                log.end())
          << ::testing::PrintToString(log);
    }
    const std::map<std::string, std::string> entries = Entries(archive.bytes);
    for (const auto& [name, bytes] : entries) {
      SCOPED_TRACE(name);
      // Neither the outside picture's bytes nor the outside settings file's password may appear in
      // any entry.
      EXPECT_EQ(bytes.find("private"), std::string::npos);
      EXPECT_EQ(bytes.find("outside-secret"), std::string::npos);
    }
    // What was not swapped is still there.
    EXPECT_EQ(entries.count(place.settingsFolder + "zelvix.ini"), 1u);
    EXPECT_EQ(entries.count("m.jpg"), 1u);
  }
}

// A settings file that links out of the installation is left out as a
// picture would be; one linking inside it is taken.
TEST(ConfigBackup, TakesSettingsFilesOnlyFromInsideTheInstallation) {
  Configured install;
  const TBackupPlace& place = install.place;
  install.Write(install.outside + "zelvix.ini", "[ID]\r\nPassword=outside-secret\r\n");
  // zelvix2.ini links out, to a settings file with a password, and must be left out.
  fs::create_symlink(install.outside + "zelvix.ini", place.settingsFolder + "zelvix2.ini");
  install.Write(place.programFolder + "kept.ini", "[ID]\r\nID=3\r\n");
  // zelvix3.ini links to a file inside the program folder and is taken with that file's bytes.
  fs::create_symlink(place.programFolder + "kept.ini", place.settingsFolder + "zelvix3.ini");
  // zelvix4.ini links to a file outside that is also over the size limit; the log line expected
  // below gives its place as the reason, not its size.
  const std::string large = install.Write(install.outside + "large.ini", "");
  ASSERT_EQ(::truncate(large.c_str(), kMaxPictureBytes + 1), 0);
  fs::create_symlink(large, place.settingsFolder + "zelvix4.ini");
  std::vector<std::string> log;
  const TBackupArchive archive = BuildConfigArchive(
      CollectBackupSources(place, [&](std::string_view line) { log.emplace_back(line); }),
      [](std::string_view) {});
  const std::map<std::string, std::string> entries = Entries(archive.bytes);
  EXPECT_EQ(entries.count(place.settingsFolder + "zelvix2.ini"), 0u);
  EXPECT_EQ(entries.at(place.settingsFolder + "zelvix3.ini"), "[ID]\r\nID=3\r\n");
  // zelvix2.ini is checked again, now with its log line; zelvix4.ini must be absent and logged the
  // same way.
  for (const char* name : {"zelvix2.ini", "zelvix4.ini"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(entries.count(place.settingsFolder + name), 0u);
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "Not backing up \"" + place.settingsFolder + name +
                            "\": outside the installation's folders"),
              log.end())
        << ::testing::PrintToString(log);
  }
}

// Automatic backups against a thread that keeps swapping a logo for a link
// to a private file: no backup ever holds the private file.
TEST(ConfigBackup, RacingSwapsOfALogoNeverPutAnOutsideFileInABackup) {
  // Enough backups for the swapper to catch reads at many stages; the counts below show that it
  // did.
  constexpr int kBackups = 300;
  Configured install;
  const TBackupPlace& place = install.place;
  const std::string logo = place.programFolder + "logos/a.png";
  const std::string keep = install.Write(place.programFolder + "logos/keep.png", "logo bytes");
  std::atomic<int> swaps{0};
  // Asked to stop and joined on every way out of the test, a failed
  // assertion's too.
  std::jthread swapper([&](std::stop_token stop) {
    while (!stop.stop_requested()) {
      SwapForLink(logo, install.outside + "secret.png");
      // A hard link gives a real file with keep.png's bytes without copying them; the rename then
      // replaces the link in one step.
      fs::create_hard_link(keep, logo + ".back");
      fs::rename(logo + ".back", logo);
      ++swaps;
    }
  });
  int outside = 0;
  int withLogo = 0;
  int withSettings = 0;
  TStampCheck check;
  // backupNow set by hand skips the stamp question; stampPath is left empty.
  check.backupNow = true;
  for (int i = 0; i < kBackups; ++i) {
    // Each call builds an archive file, and the test reads it back from built.path.
    const TBuiltArchive built = install.engine.GenerateAutoBackup(check);
    const std::map<std::string, std::string> entries =
        Entries(platform::ReadWholeFile(built.path).value_or(""));
    for (const auto& [name, bytes] : entries)
      if (bytes == "private") ++outside;
    // Uses the name as the settings spell it; its presence shows that this backup found the logo
    // as a real file.
    if (entries.count("logos\\a.png")) ++withLogo;
    if (entries.count(place.settingsFolder + "zelvix.ini")) ++withSettings;
  }
  // Stopped before the counts are compared, so no swap is in flight while they are checked.
  swapper.request_stop();
  swapper.join();
  EXPECT_EQ(outside, 0);
  // Each backup was made, the logo was swapped while they were, and some
  // found it there to take.
  EXPECT_EQ(withSettings, kBackups);
  EXPECT_GT(swaps, 0);
  EXPECT_GT(withLogo, 0);
}

// Pictures and settings files past what a restore takes are left out, with
// a log line each and one warning to the operator; the restore takes what
// was built. The limits are small here; the client's own are checked to keep
// a backup's file cap within a restore's entry cap.
TEST(ConfigBackup, EveryBackupBuiltIsOneTheRestoreTakes) {
  // Per-file and per-entry caps of 1000 bytes and 2500 bytes in all; the entry-count field keeps
  // its default.
  const TArchiveLimits limits{1000, 1000, 2500};
  Installation install;
  install.engine.SetArchiveLimits(limits);
  const TBackupPlace& place = install.place;
  std::string ini = "[Channels]\r\nCount=5\r\n";
  for (int n = 1; n <= 5; ++n) {
    const std::string name = "pic" + std::to_string(n) + ".jpg";
    install.Write(place.programFolder + name, std::string(600, char('0' + n)));
    ini += "[Channel" + std::to_string(n) + "]\r\nGraphic=" + name + "\r\n";
  }
  // The settings file is 171 bytes and each picture 600, so three pictures bring the data to 1971
  // bytes and a fourth would bring it to 2571, past 2500.
  install.Write(place.settingsFolder + "zelvix.ini", ini);
  // huge.ini lies inside the installation but is one byte over the 1000-byte cap for one file;
  // zelvix9.ini links to it, so it is left out for its size, not its place.
  install.Write(place.programFolder + "huge.ini", std::string(1001, ';'));
  fs::create_symlink(place.programFolder + "huge.ini", place.settingsFolder + "zelvix9.ini");

  TStampCheck check;
  check.backupNow = true;
  check.stampPath = install.engine.StampPath();
  // The stamp exists, so the backup takes it as its last entry, as the expected names show.
  install.Write(check.stampPath, "stamp");
  const TBuiltArchive built = install.engine.GenerateAutoBackup(check);
  const std::string archive = platform::ReadWholeFile(built.path).value_or("");
  const std::vector<std::string> names = EntryNames(archive);
  // The log check quotes pic4's line, and the warning lists pic4 and pic5. zelvix9.ini is logged
  // but not warned about, as the warning names only files a restore could not take with the rest.
  EXPECT_EQ(names, (std::vector<std::string>{place.settingsFolder + "zelvix.ini", "pic1.jpg",
                                             "pic2.jpg", "pic3.jpg", check.stampPath}));
  EXPECT_TRUE(install.Logged(
      "Not backing up \"pic4.jpg\": with it the backup would pass the 2500 bytes a restore "
      "takes"));
  EXPECT_TRUE(install.Logged("Not backing up \"" + place.settingsFolder +
                             "zelvix9.ini\": larger than the 1000 bytes a backup takes of one "
                             "file"));
  EXPECT_EQ(install.prompter.warnings,
            std::vector<std::string>{"The configuration backup left out these files, as a "
                                     "restore could not take them with the rest:\r\npic4.jpg\r\n"
                                     "pic5.jpg"});
  // The same files left out again are logged, but the operator is not asked
  // to click the same box before every update.
  install.engine.GenerateAutoBackup(check);
  EXPECT_EQ(install.prompter.warnings.size(), 1u);

  Installation target;
  target.engine.SetArchiveLimits(limits);
  // The target uses the same limits, so taking the archive shows the builder stayed within them.
  target.engine.RestoreConfigArchive(archive);
  EXPECT_EQ(platform::ReadWholeFile(target.place.programFolder + "pic3.jpg"),
            std::string(600, '3'));

  // Guards the default limits: a file the backup takes whole never exceeds what a restore accepts
  // as one entry.
  EXPECT_LE(uint64_t(TArchiveLimits{}.perFile), TArchiveLimits{}.perEntry);
}

// A picture whose name holds a control character (a file may be called so),
// or that lies in a folder named as a file the installation keeps, would
// make an entry the restore refuses, and with it every settings file of the
// archive: the backup leaves it out and says why.
TEST(ConfigBackup, APictureNameTheRestoreWouldRefuseIsLeftOut) {
  Installation install;
  const TBackupPlace& place = install.place;
  struct Refused {
    std::string name;
    std::string why;
  };
  // Each name becomes a real file under pics, and its reason is the one the log must give.
  const std::vector<Refused> refused = {
      {"pics\\lo\x1bgo.png", "its name holds a control character"},
      {"pics\\tab\tgo.png", "its name holds a control character"},
      {"pics\\old.png\\x.png",
       "it lies in the folder \"old.png\", which is named as a file of the installation"}};
  std::string ini = "[Channels]\r\nCount=4\r\n[Channel1]\r\nGraphic=pics\\logo.png\r\n";
  install.Write(place.programFolder + "pics/logo.png", "logo");
  for (size_t i = 0; i < refused.size(); ++i) {
    // substr(5) drops the leading "pics\", and the backslashes become folder separators, so the
    // third name makes a folder pics/old.png holding x.png.
    std::string file = refused[i].name.substr(5);
    std::replace(file.begin(), file.end(), '\\', '/');
    install.Write(place.programFolder + "pics/" + file, "odd " + std::to_string(i));
    // Channels are numbered from 2, as Channel1 names the plain logo; Count=4 covers all of them.
    ini += "[Channel" + std::to_string(i + 2) + "]\r\nGraphic=" + refused[i].name + "\r\n";
  }
  install.Write(place.settingsFolder + "zelvix.ini", ini);
  TStampCheck check;
  check.backupNow = true;
  const TBuiltArchive built = install.engine.GenerateAutoBackup(check);
  const std::string archive = platform::ReadWholeFile(built.path).value_or("");
  // Only the settings file and the plain logo are taken; no stamp is taken, as check names none.
  EXPECT_EQ(EntryNames(archive),
            (std::vector<std::string>{place.settingsFolder + "zelvix.ini", "pics\\logo.png"}));
  for (const Refused& row : refused) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(install.Logged("Not backing up \"" + row.name + "\": " + row.why));
  }

  Installation target;
  ASSERT_NO_THROW(target.engine.RestoreConfigArchive(archive));
  // The settings file still names the refused pictures and is restored unchanged along with the
  // logo.
  EXPECT_EQ(platform::ReadWholeFile(target.place.settingsFolder + "zelvix.ini"), ini);
  EXPECT_EQ(platform::ReadWholeFile(target.place.programFolder + "pics/logo.png"), "logo");
}

// The restore's refusal says what is over: one entry, all of them, or their
// number (each file a restore writes is flushed to the disk, and many
// thousands of small entries would hold the client for an hour).
TEST(ConfigRestore, NamesWhatIsOverItsLimits) {
  // Per-file and per-entry caps of 1000 bytes, 2500 bytes in all, and at most four entries.
  const TArchiveLimits limits{1000, 1000, 2500, 4};
  struct Row {
    const char* name;
    std::vector<std::pair<std::string, std::string>> entries;
    std::string refusal;
  };
  // The single big entry is one byte over 1000. In the total row, a.jpg and b.jpg reach 2000 bytes
  // and c.jpg would bring 3000. In the count row, d.jpg is the fifth entry, one past four.
  const std::vector<Row> rows = {
      {"one entry",
       {{"zelvix.ini", "x"}, {"big.jpg", std::string(1001, 'b')}},
       "The entry \"big.jpg\" holds 1001 bytes, more than the 1000 bytes a configuration entry "
       "may hold"},
      {"the total",
       {{"a.jpg", std::string(1000, 'a')},
        {"b.jpg", std::string(1000, 'b')},
        {"c.jpg", std::string(1000, 'c')}},
       "The configuration archive holds more than the 2500 bytes a restore takes in all (past it "
       "at \"c.jpg\")"},
      {"the number of entries",
       {{"zelvix.ini", ""}, {"a.jpg", ""}, {"b.jpg", ""}, {"c.jpg", ""}, {"d.jpg", ""}},
       "The configuration archive holds more than the 4 entries a restore takes (past it at "
       "\"d.jpg\")"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Installation install;
    install.engine.SetArchiveLimits(limits);
    std::string refusal;
    try {
      // MakeArchive builds the archive from the row's entries in the order given.
      install.engine.RestoreConfigArchive(MakeArchive(row.entries));
    } catch (const ERestoreError& error) {
      refusal = error.what();
    }
    EXPECT_EQ(refusal, row.refusal);
    // The refusal comes before any file is written, so the settings folder stays empty.
    EXPECT_EQ(testing::FolderEntries(install.place.settingsFolder), std::vector<std::string>{});
  }
}

// A backup holds no more entries than a restore takes: the files past that
// are left out, each logged, and the operator's warning names a few of them
// however many a settings file names (a pushed one may name thousands).
TEST(ConfigBackup, HoldsNoMoreEntriesThanARestoreTakes) {
  // Bytes are no constraint here; only three entries are allowed.
  const TArchiveLimits limits{1000, 1000, 100000, 3};
  Installation install;
  install.engine.SetArchiveLimits(limits);
  const TBackupPlace& place = install.place;
  std::string ini = "[Channels]\r\nCount=30\r\n";
  for (int n = 1; n <= 30; ++n) {
    const std::string name = "pic" + std::to_string(n) + ".jpg";
    // Each picture holds its own name, so a restored file shows which one it was.
    install.Write(place.programFolder + name, name);
    ini += "[Channel" + std::to_string(n) + "]\r\nGraphic=" + name + "\r\n";
  }
  install.Write(place.settingsFolder + "zelvix.ini", ini);
  TStampCheck check;
  check.backupNow = true;
  const TBuiltArchive built = install.engine.GenerateAutoBackup(check);
  const std::string archive = platform::ReadWholeFile(built.path).value_or("");
  // Three entries are allowed, yet only two pictures follow the settings file; pic3 to pic30, 28
  // files, are left out, and each is logged.
  EXPECT_EQ(EntryNames(archive), (std::vector<std::string>{place.settingsFolder + "zelvix.ini",
                                                           "pic1.jpg", "pic2.jpg"}));
  EXPECT_TRUE(install.Logged(
      "Not backing up \"pic30.jpg\": with it the backup would pass the 3 entries a restore takes"));
  std::string warning =
      "The configuration backup left out these files, as a restore could not take them with the "
      "rest:";
  // The warning names ten of the 28, pic3 to pic12, and counts the other 18.
  for (int n = 3; n <= 12; ++n)
    warning += "\r\npic" + std::to_string(n) + ".jpg";
  warning += "\r\nand 18 more, each named in the log";
  EXPECT_EQ(install.prompter.warnings, std::vector<std::string>{warning});

  Installation target;
  target.engine.SetArchiveLimits(limits);
  ASSERT_NO_THROW(target.engine.RestoreConfigArchive(archive));
  EXPECT_EQ(platform::ReadWholeFile(target.place.programFolder + "pic2.jpg"), "pic2.jpg");
}

// A settings file that names one picture for thousands of channels (a
// pushed one may) costs the backup no more reads than its archive takes:
// what the limits already leave out is left out unread (each read was up to
// 16 MiB: 10,000 channels held the client for 22 s at every backup).
TEST(ConfigBackup, WhatTheLimitsLeaveOutIsNotRead) {
  // Every channel names the same pic.jpg, so collection yields 5000 picture sources plus the
  // settings file.
  constexpr int kChannels = 5000;
  struct Row {
    const char* name;
    size_t pictureBytes;
    size_t entries;
    uint64_t pictureTotal;  // besides the settings file
    int readsAtMost;
  };
  // In row one, 50 entries leave room for the settings file and 49 pictures, while bytes are no
  // constraint. In row two, the total leaves 2500 bytes after the settings file; four 600-byte
  // pictures use 2400 and a fifth would pass, so at most 4 reads.
  const Row rows[] = {
      {"past the number of entries", 10, 50, 1 << 30, 49},
      {"past the bytes in all", 600, kMaxRestoreEntries, 4 * 600 + 100, 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Installation install;
    const TBackupPlace& place = install.place;
    install.Write(place.programFolder + "pic.jpg", std::string(row.pictureBytes, 'p'));
    std::string ini = "[Channels]\r\nCount=" + std::to_string(kChannels) + "\r\n";
    for (int n = 1; n <= kChannels; ++n)
      ini += "[Channel" + std::to_string(n) + "]\r\nGraphic=pic.jpg\r\n";
    install.Write(place.settingsFolder + "zelvix.ini", ini);
    // Caps of 1 MiB per file and per entry, a total of the settings file's size plus the row's
    // picture allowance, and the row's entry count.
    const TArchiveLimits limits{1 << 20, 1 << 20, ini.size() + row.pictureTotal, row.entries};
    const TLogSink log = [](std::string_view) {};
    const std::vector<TBackupSource> sources = CollectBackupSources(place, log, limits);
    ASSERT_EQ(sources.size(), size_t(kChannels) + 1);
    int reads = 0;
    // The fourth argument is called once for each file read, which is what the bound counts.
    const TBackupArchive archive =
        BuildConfigArchive(sources, log, limits, [&](const std::string&) { ++reads; });
    EXPECT_LE(reads, row.readsAtMost);
    // Every source is accounted for exactly once, either as an entry or as a left-out file,
    // whether or not it was read.
    EXPECT_EQ(archive.leftOut.size() + EntryNames(archive.bytes).size(), sources.size());
  }
}

TEST(ConfigBackup, BacksUpUploadsOnceAndRestoresIntoAnEmptyInstallation) {
  Configured source;
  FakeUpload server;
  // No stamp exists yet, so the check asks once, and this Yes makes the backup.
  source.prompter.answers = {TAnswer::Yes};
  EXPECT_TRUE(source.engine.BackupAndUpload(kUser, std::ref(server)));
  ASSERT_EQ(server.received.size(), 1u);
  const std::string& ini = source.place.settingsFolder;
  // logos\a.png appears twice, once for each settings file naming it. The outside paths and
  // Message2's plain text add nothing, and the stamp comes last.
  EXPECT_EQ(
      EntryNames(server.received[0]),
      (std::vector<std::string>{ini + "zelvix.ini", "logos\\a.png", "C:\\QRX\\b.gif", "m.jpg",
                                ini + "zelvix1.ini", "logos\\a.png", source.engine.StampPath()}));
  const std::string archive = source.engine.ArchivePath();
  EXPECT_EQ(ModeOf(archive), 0600u);
  EXPECT_EQ(ModeOf(source.engine.StampPath()), 0600u);
  // The archive carries the newest time of its sources.
  int64_t newest = 0;
  for (const char* file :
       {"IniFiles/zelvix.ini", "IniFiles/zelvix1.ini", "logos/a.png", "_C_/QRX/b.gif", "m.jpg"})
    newest = std::max(newest, platform::GetFileTimes(source.place.programFolder + file)->writeNs);
  // Write times are compared in 100 ns units, after the last two digits of the nanoseconds are
  // dropped.
  EXPECT_EQ(platform::GetFileTimes(archive)->writeNs / 100, newest / 100);

  // Nothing changed since the upload, so the archive is not sent and the call returns false.
  EXPECT_FALSE(source.engine.BackupAndUpload(kUser, std::ref(server)));
  EXPECT_EQ(server.received.size(), 1u);
  EXPECT_TRUE(source.Logged("Auto-Backup file is identical, not sending"));

  Installation target;
  target.engine.RestoreConfigArchive(server.received[0]);
  // One reload follows a successful restore.
  EXPECT_EQ(target.reloads, 1);
  for (const char* file :
       {"IniFiles/zelvix.ini", "IniFiles/zelvix1.ini", "logos/a.png", "_C_/QRX/b.gif", "m.jpg"}) {
    SCOPED_TRACE(file);
    const std::string from = source.place.programFolder + file;
    const std::string to = target.place.programFolder + file;
    EXPECT_EQ(platform::ReadWholeFile(to), platform::ReadWholeFile(from));
    // Restored files keep the write times of the files the backup read.
    EXPECT_EQ(platform::GetFileTimes(to)->writeNs / 100,
              platform::GetFileTimes(from)->writeNs / 100);
  }
  // The restored settings file gets mode 0600.
  EXPECT_EQ(ModeOf(target.place.settingsFolder + "zelvix.ini"), 0600u);
  EXPECT_TRUE(target.Logged("Testing archive integrity"));
  EXPECT_TRUE(target.Logged("Extracting file: " + target.place.settingsFolder + "zelvix.ini"));
}

TEST(ConfigBackup, SendsAgainAfterAFailedUpload) {
  struct Row {
    const char* name;
    TUploadResult failure;
  };
  const Row rows[] = {
      {"the server answered 500", {true, 500}},
      {"no connection", {false, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Configured install;
    FakeUpload server;
    install.prompter.answers = {TAnswer::Yes};
    ASSERT_TRUE(install.engine.BackupAndUpload(kUser, std::ref(server)));
    // The operator changes a setting; the next upload of it fails.
    const std::string ini = install.place.settingsFolder + "zelvix1.ini";
    // Ten seconds, in nanoseconds, past the file's own time, so the changed file is newer than the
    // archive last sent.
    const int64_t later = platform::GetFileTimes(ini)->writeNs + 10'000'000'000;
    install.Write(ini, "[Channels]\r\nCount=0\r\n");
    platform::SetFileTimes(ini, {later, later});
    // A 500 answer still counts as sent and the call returns true; no connection returns false.
    // Either way, the next call must send again.
    EXPECT_EQ(install.engine.BackupAndUpload(kUser, [&](std::string_view) { return row.failure; }),
              row.failure.sent);
    // The failed attempt did not count as an upload, so this call sends and the next finds nothing
    // new; the server holds two archives.
    EXPECT_TRUE(install.engine.BackupAndUpload(kUser, std::ref(server)));
    EXPECT_FALSE(install.engine.BackupAndUpload(kUser, std::ref(server)));
    EXPECT_EQ(server.received.size(), 2u);
  }
}

TEST(ConfigBackup, AYesIsRememberedThroughTheSecondCheck) {
  Configured install;
  FakeUpload server;
  install.prompter.answers = {TAnswer::Yes};
  ASSERT_TRUE(install.engine.BackupAndUpload(kUser, std::ref(server)));
  // Two weeks later nothing changed; the operator asks for a backup at the
  // update's first check, and the channel-list step checks again.
  install.now += 15;
  install.prompter.answers = {TAnswer::Yes};
  EXPECT_TRUE(install.engine.CheckBackupStamp(kUser).backupNow);
  // The Yes is remembered: this call asks nothing more, yet uploads although the files are
  // unchanged.
  EXPECT_TRUE(install.engine.BackupAndUpload(kUser, std::ref(server)));
  // One question from the first backup and one from the check above.
  EXPECT_EQ(install.prompter.questions.size(), 2u);
  EXPECT_EQ(server.received.size(), 2u);
  EXPECT_FALSE(install.engine.BackupAndUpload(kUser, std::ref(server)));
}

// A first entry that is sound, then the row's entry.
TEST(ConfigRestore, RefusesHostileArchivesAndWritesNothing) {
  // A sound two-entry archive, the source of the damaged rows.
  const std::string good = MakeArchive({{"zelvix.ini", "[ID]\r\nID=12\r\n"}, {"x.png", "picture"}});
  std::string badCrc = good;
  // Flips bits of one byte at a fixed distance into the second entry's header, which the row names
  // a bad CRC; the first entry is untouched.
  badCrc[HeaderPosition(good, 1) + 28] ^= 0x55;
  struct Row {
    const char* name;
    std::string archive;
  };
  // In each row the second entry must be refused. It may name a place out of the installation, a
  // bare drive, folder or mirror folder, or a kind a backup never holds. It may also put a folder
  // where the archive, stamp, a settings file, a picture or a listing lies. The last rows damage
  // the archive itself.
  const std::vector<Row> rows = {
      {"a name leading out", MakeArchive({{"zelvix.ini", "new"}, {"..\\..\\evil.png", "x"}})},
      {"a full path outside", MakeArchive({{"zelvix.ini", "new"}, {"/tmp/evil.png", "x"}})},
      {"a network path",
       MakeArchive({{"zelvix.ini", "new"}, {"\\\\server\\share\\evil.png", "x"}})},
      {"a control character", MakeArchive({{"zelvix.ini", "new"}, {"ev\nil.png", "x"}})},
      {"only a drive", MakeArchive({{"zelvix.ini", "new"}, {"C:", "x"}})},
      {"a drive's root", MakeArchive({{"zelvix.ini", "new"}, {"C:\\", "x"}})},
      {"a folder on a drive", MakeArchive({{"zelvix.ini", "new"}, {"D:\\pics\\", "x"}})},
      {"a folder", MakeArchive({{"zelvix.ini", "new"}, {"pics\\", "x"}})},
      {"back at a drive's root", MakeArchive({{"zelvix.ini", "new"}, {"C:\\x\\..", "x"}})},
      {"a folder by its dot", MakeArchive({{"zelvix.ini", "new"}, {"pics\\.", "x"}})},
      {"a folder by two dots", MakeArchive({{"zelvix.ini", "new"}, {"pics\\.\\.", "x"}})},
      {"a drive's folder by its dot", MakeArchive({{"zelvix.ini", "new"}, {"C:\\pics\\.", "x"}})},
      {"a drive's mirror", MakeArchive({{"zelvix.ini", "new"}, {"_C_", "x"}})},
      {"no kind a backup holds", MakeArchive({{"zelvix.ini", "new"}, {"ZelvixClt", "x"}})},
      {"an autostart entry",
       MakeArchive({{"zelvix.ini", "new"}, {"autostart\\evil.desktop", "x"}})},
      {"a folder in the archive's place",
       MakeArchive({{"zelvix.ini", "new"}, {"CONFIG.ZL\\logo.png", "x"}})},
      {"a folder in the stamp's place",
       MakeArchive({{"zelvix.ini", "new"}, {"config.dat\\logo.png", "x"}})},
      {"a folder in a settings file's place",
       MakeArchive({{"zelvix.ini", "new"}, {"IniFiles\\zelvix7.ini\\logo.png", "x"}})},
      {"a folder in a picture's place",
       MakeArchive({{"zelvix.ini", "new"}, {"pics\\logo.png\\x.png", "x"}})},
      {"a folder in a listing's place",
       MakeArchive({{"zelvix.ini", "new"}, {"lst\\K1.lch\\x.png", "x"}})},
      {"a drive's way to the archive's place",
       MakeArchive({{"zelvix.ini", "new"}, {"C:\\..\\CONFIG.ZL\\x.png", "x"}})},
      {"a bad CRC in the second entry", badCrc},
      {"cut inside the second entry", good.substr(0, HeaderPosition(good, 1) + 60)},
      {"without the end marker", good.substr(0, good.size() - 4)},
      {"a foreign signature", "PK\x03\x04 not ours"},
      {"nothing arrived", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Installation install;
    install.Write(install.place.settingsFolder + "zelvix.ini", "old");
    // A snapshot of the whole temporary folder, taken after the old settings file exists.
    const auto before = Tree(install.dir.path());
    EXPECT_ANY_THROW(install.engine.RestoreConfigArchive(row.archive));
    // The first entry is sound, yet nothing of it was written either: the restore checks the whole
    // archive before it writes.
    EXPECT_EQ(Tree(install.dir.path()), before);
    // The absolute path is checked on the real disk, where an entry naming it would have written.
    EXPECT_FALSE(fs::exists("/tmp/evil.png"));
    EXPECT_EQ(install.reloads, 0);
  }
}

TEST(ConfigRestore, PlacesEveryNameInsideTheInstallation) {
  Installation install;
  const TBackupPlace& place = install.place;
  // A settings file or the stamp is placed by its file name alone, keeping the name's case. A
  // picture keeps its folders, with a drive becoming _D_, and .. stops at the drive's root.
  install.engine.RestoreConfigArchive(MakeArchive({
      {"/other/machine/IniFiles/zelvix.ini", "settings"},
      {"C:\\Windows\\ZELVIX2.INI", "second"},
      {"C:\\QRX\\CONFIG.DAT", "stamp"},
      {"D:\\..\\..\\d.png", "mirrored"},
      {".\\logos\\a.png", "relative"},
      {"logos\\a.png", "named twice: the last wins"},
  }));
  const std::map<std::string, std::string> expected = {
      {place.settingsFolder + "zelvix.ini", "settings"},
      {place.settingsFolder + "ZELVIX2.INI", "second"},
      {place.programFolder + "CONFIG.DAT", "stamp"},
      {place.programFolder + "_D_/d.png", "mirrored"},
      {place.programFolder + "logos/a.png", "named twice: the last wins"},
  };
  for (const auto& [path, bytes] : expected) {
    SCOPED_TRACE(path);
    EXPECT_EQ(platform::ReadWholeFile(path), bytes);
  }
  EXPECT_EQ(ModeOf(place.programFolder + "CONFIG.DAT"), 0600u);
  EXPECT_EQ(ModeOf(place.settingsFolder + "ZELVIX2.INI"), 0600u);
  // No folder of the foreign full path was made.
  EXPECT_FALSE(fs::exists("/other/machine"));
}

// A link inside the installation must not carry a restored file, or the copy
// kept of one, out of it: through either route every row writes nothing,
// reads nothing outside and leaves no folder behind. The last two rows still
// restore.
TEST(ConfigRestore, FollowsNoLinkOutOfTheInstallation) {
  // Download goes through RestoreFromServer and Pushed through ApplyPushedConfig; both must refuse
  // the same rows.
  enum class Route { Download, Pushed };
  struct Row {
    const char* name;
    // Sets the link up in install, with outside the folder beyond it.
    std::function<void(Installation& install, const std::string& outside)> setUp;
    std::string entry;
    const char* written;  // below the program folder; null when refused
  };
  // Makes any missing parent folder, then the link at from leading to to.
  auto link = [](const std::string& to, const std::string& from) {
    fs::create_directories(fs::path(from).parent_path());
    fs::create_symlink(to, from);
  };
  // A dangling link must be refused too, since writing through it would create the file outside.
  // In the snapshot folder row, replacing logo.png would first keep a copy in Backup, which leads
  // out.
  const std::vector<Row> rows = {
      {"a file link",
       [&](Installation& i, const std::string& out) {
         link(out + "victim.png", i.place.programFolder + "logo.png");
       },
       "logo.png", nullptr},
      {"a dangling link",
       [&](Installation& i, const std::string& out) {
         link(out + "new.png", i.place.programFolder + "logo.png");
       },
       "logo.png", nullptr},
      {"a folder link",
       [&](Installation& i, const std::string& out) { link(out, i.place.programFolder + "pics"); },
       "pics\\new.png", nullptr},
      {"a folder link, named by its full path",
       [&](Installation& i, const std::string& out) { link(out, i.place.programFolder + "pics"); },
       "<prog>pics/new.png", nullptr},
      {"a link at a drive's mirror",
       [&](Installation& i, const std::string& out) { link(out, i.place.programFolder + "_C_"); },
       "C:\\logos\\new.png", nullptr},
      {"the settings file as a link",
       [&](Installation& i, const std::string& out) {
         link(out + "victim.png", i.place.settingsFolder + "zelvix.ini");
       },
       "zelvix.ini", nullptr},
      {"the stamp as a link",
       [&](Installation& i, const std::string& out) {
         link(out + "victim.png", i.place.programFolder + "CONFIG.DAT");
       },
       "CONFIG.DAT", nullptr},
      {"the snapshot folder as a link",
       [&](Installation& i, const std::string& out) {
         // logo.png exists, so the restore would keep a copy of it in Backup, which is now the
         // link.
         link(out, i.place.programFolder + "Backup");
         i.Write(i.place.programFolder + "logo.png", "old");
       },
       "logo.png", nullptr},
      {"a plain restore", [](Installation&, const std::string&) {}, "pics\\new.png",
       "pics/new.png"},
      {"a link that stays inside",
       [&](Installation& i, const std::string&) {
         fs::create_directories(i.place.programFolder + "pictures");
         link(i.place.programFolder + "pictures", i.place.programFolder + "pics");
       },
       "pics\\new.png", "pictures/new.png"},
  };
  for (Route route : {Route::Download, Route::Pushed}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) + (route == Route::Download ? ", download" : ", pushed"));
      Installation install;
      const std::string outside = install.dir.Make("outside/");
      install.Write(outside + "victim.png", "outside bytes");
      row.setUp(install, outside);
      std::string entry = row.entry;
      // "<prog>" is six characters; the rest of the entry is appended to the program folder's
      // path.
      if (entry.rfind("<prog>", 0) == 0) entry = install.place.programFolder + entry.substr(6);
      // A sound settings entry first, then the row's entry.
      const std::string archive = MakeArchive({{"zelvix2.ini", "[ID]\r\n"}, {entry, "restored"}});
      const auto before = Tree(install.dir.path());
      const bool restores = row.written != nullptr;
      std::string refusal;
      if (route == Route::Download) {
        // The confirmation is answered Yes and the settings password is not empty, so no password
        // is asked for.
        install.prompter.answers = {TAnswer::Yes};
        std::string password = "pw";
        try {
          // The fetch ignores the address and password and returns the archive directly.
          EXPECT_TRUE(
              install.engine.RestoreFromServer(TRestoreOrigin::Operator, "127.0.0.1:1", password,
                                               [&](const std::string&) { return archive; }));
        } catch (const ERestoreError& error) {
          refusal = error.what();
          // A refusal thrown to the caller is also the last line logged.
          EXPECT_EQ(install.log.back(), refusal) << "the refusal is logged";
        }
      } else {
        // A Yes given before the time-out, so the pushed restore goes on to its checks.
        install.prompter.timedAnswers = {{true, false}};
        netdata::TXMLParser parser;
        // The archive travels as lines of hex digits inside the CONFIG element of a server answer.
        parser.LoadFromString("<ANSWER><CONFIG>" + Hex(archive) + "</CONFIG></ANSWER>");
        EXPECT_EQ(install.engine.ApplyPushedConfig(parser), restores);
        // A pushed restore reports a refusal by returning false, so its reason is read from the
        // last log line.
        if (!install.log.empty()) refusal = install.log.back();
      }
      EXPECT_EQ(install.reloads, restores ? 1 : 0);
      EXPECT_EQ(platform::ReadWholeFile(outside + "victim.png"), "outside bytes");
      // Nothing new appeared outside, not even the target of the dangling link.
      EXPECT_EQ(testing::FolderEntries(outside), std::vector<std::string>{"victim.png"});
      if (restores) {
        EXPECT_EQ(platform::ReadWholeFile(install.place.programFolder + row.written), "restored");
      } else {
        // A refused row leaves every file, folder and link of the installation as it was.
        EXPECT_EQ(Tree(install.dir.path()), before);
        EXPECT_NE(refusal.find("leads outside the installation through a symbolic link"),
                  std::string::npos)
            << refusal;
      }
    }
  }
}

// A local process swaps a folder of the installation for a link to another
// folder while a restore writes, at each step of the writing. Whatever it
// swaps, nothing is written or left outside, and the restore either ends
// complete or fails with the reason, everything it wrote put back.
TEST(ConfigRestore, AFolderSwappedForALinkWhileWritingCarriesNothingOut) {
  // The steps at which the probe may swap: before the replaced file is copied to Backup, after
  // that copy but before the new bytes, and before the rename.
  const std::vector<std::pair<TRestoreStep, const char*>> steps = {
      {TRestoreStep::KeepCopy, "before the kept copy"},
      {TRestoreStep::WriteFile, "between the kept copy and the file"},
      {TRestoreStep::Rename, "before the rename"},
  };
  // Swapping pics or Backup/pics moves the logo's own folder or that of its copy, Backup moves
  // where copies go, and IniFiles moves the folder of another file in the same restore.
  for (const char* swapped : {"pics", "Backup", "Backup/pics", "IniFiles"}) {
    for (const auto& [step, stepName] : steps) {
      SCOPED_TRACE(std::string(swapped) + " swapped " + stepName);
      Installation install;
      const std::string prog = install.place.programFolder;
      const std::string outside = install.dir.Make("outside/");
      install.Write(outside + "victim.png", "outside bytes");
      install.Write(install.place.settingsFolder + "zelvix.ini", "old settings");
      install.Write(prog + "pics/logo.png", "old logo");
      install.Write(prog + "Backup/pics/logo.png", "a copy kept before");
      // ReadRestoreArchive checks the archive and maps each entry to its place; WriteRestoreFiles
      // below does the writing, so the probe can step in between.
      const std::vector<TRestoreFile> files =
          ReadRestoreArchive(MakeArchive({{"zelvix.ini", "new settings"},
                                          {"pics\\logo.png", "new logo"},
                                          {"pics\\deep\\new.png", "new picture"}}),
                             install.place);
      const auto before = Tree(install.dir.path());

      const std::string folder = prog + swapped;
      bool swappedIt = false;
      // Fires once, at the chosen step and only for the logo: the folder is moved aside and a link
      // to outside takes its name.
      const TRestoreProbe swapAtTheLogo = [&](TRestoreStep at, const std::string& path) {
        if (swappedIt || at != step || path != prog + "pics/logo.png") return;
        swappedIt = true;
        fs::rename(folder, folder + ".moved");
        fs::create_symlink(outside, folder);
      };
      std::string refusal;
      try {
        WriteRestoreFiles(
            files, install.place, [](std::string_view) {}, swapAtTheLogo);
      } catch (const ERestoreError& error) {
        refusal = error.what();
      }
      ASSERT_TRUE(swappedIt);
      EXPECT_EQ(testing::FolderEntries(outside), std::vector<std::string>{"victim.png"});
      EXPECT_EQ(platform::ReadWholeFile(outside + "victim.png"), "outside bytes");
      // The link is removed and the real folder moved back before comparing, so a complete restore
      // is checked in its real folders and a failed one against the snapshot.
      fs::remove(folder);
      fs::rename(folder + ".moved", folder);
      if (refusal.empty()) {
        EXPECT_EQ(platform::ReadWholeFile(install.place.settingsFolder + "zelvix.ini"),
                  "new settings");
        EXPECT_EQ(platform::ReadWholeFile(prog + "pics/logo.png"), "new logo");
        EXPECT_EQ(platform::ReadWholeFile(prog + "pics/deep/new.png"), "new picture");
        // The earlier copy in Backup is replaced by a copy of the logo this restore replaced.
        EXPECT_EQ(platform::ReadWholeFile(prog + "Backup/pics/logo.png"), "old logo");
      } else {
        // A failed restore put back everything it wrote, including the copies it kept.
        EXPECT_EQ(Tree(install.dir.path()), before);
        EXPECT_TRUE(refusal.find("swapped for another") != std::string::npos ||
                    refusal.find("is a symbolic link") != std::string::npos)
            << refusal;
      }
    }
  }
}

// A kept copy the disk cannot hold fails the restore before any file is
// replaced, and the folders the restore made for its copies go again.
TEST(ConfigRestore, AKeptCopyThatCannotBeSavedLeavesNoFolderBehind) {
  Installation install;
  install.Write(install.place.settingsFolder + "zelvix.ini", "old settings");
  // 8192 bytes, twice the size limit set below, so the copy of this file fails part way.
  install.Write(install.place.programFolder + "pics/big.png", std::string(8192, 'p'));
  const std::vector<TRestoreFile> files = ReadRestoreArchive(
      MakeArchive({{"zelvix.ini", "new settings"}, {"pics\\big.png", "small"}}), install.place);
  const auto before = Tree(install.dir.path());
  // A file-size limit stands in for a full disk: the copy of the big picture
  // fails half way, after the settings file's copy was saved.
  std::string refusal;
  try {
    // Lives only inside the try block, so the limit is gone before the snapshot is taken again;
    // the settings file's copy is small enough to succeed under it.
    const testing::ScopedFileSizeLimit fullDisk(4096);
    WriteRestoreFiles(files, install.place, [](std::string_view) {});
  } catch (const ERestoreError& error) {
    refusal = error.what();
  }
  // The system's message for a write past the size limit reaches the refusal.
  EXPECT_NE(refusal.find("File too large"), std::string::npos) << refusal;
  EXPECT_EQ(Tree(install.dir.path()), before);
}

TEST(ConfigRestore, KeepsReplacedFilesAndPutsThemBackWhenAWriteFails) {
  Installation install;
  const std::string ini = install.Write(install.place.settingsFolder + "zelvix.ini", "old");
  // A file named blocked makes the folder blocked/ impossible, so the third entry fails after the
  // first two could be written.
  install.Write(install.place.programFolder + "blocked", "a file where a folder must go");
  // A mode unlike the 0600 the restore writes, so the check below shows the original came back
  // with its own mode.
  fs::permissions(ini, fs::perms(0640));
  EXPECT_ANY_THROW(install.engine.RestoreConfigArchive(
      MakeArchive({{"zelvix.ini", "new"}, {"new\\deep\\a.png", "a"}, {"blocked\\x.png", "x"}})));
  EXPECT_EQ(platform::ReadWholeFile(ini), "old");
  EXPECT_EQ(ModeOf(ini), 0640u);  // put back as it was, not as the restore wrote it
  // The folders made for new\deep\a.png are removed again.
  EXPECT_FALSE(fs::exists(install.place.programFolder + "new"));
  EXPECT_EQ(install.reloads, 0);

  // A restore that succeeds leaves the replaced settings file in Backup/IniFiles, with mode 0600
  // rather than the original's 0640.
  install.engine.RestoreConfigArchive(MakeArchive({{"zelvix.ini", "new"}}));
  EXPECT_EQ(platform::ReadWholeFile(ini), "new");
  const std::string kept = install.place.programFolder + "Backup/IniFiles/zelvix.ini";
  EXPECT_EQ(platform::ReadWholeFile(kept), "old");
  EXPECT_EQ(ModeOf(kept), 0600u);
}

// The copies of the files a restore replaces keep their places below the
// installation, also where its folder's name holds a letter beyond ASCII:
// two pictures of one name in two folders are two copies.
TEST(ConfigRestore, KeepsEachReplacedFileApartInAFolderNamedBeyondAscii) {
  // Kept copies are placed by their path below this folder, so a name with a byte beyond ASCII
  // must still keep the two copies apart.
  Installation install("Jos\xc3\xa9/");  // "José" on the disk
  const std::string& prog = install.place.programFolder;
  install.Write(install.place.settingsFolder + "zelvix.ini", "old ini");
  install.Write(prog + "pics/a/logo.png", "old a");
  install.Write(prog + "pics/b/logo.png", "old b");
  install.engine.RestoreConfigArchive(
      MakeArchive({{"zelvix.ini", "new"}, {"pics\\a\\logo.png", "A"}, {"pics\\b\\logo.png", "B"}}));
  EXPECT_EQ(platform::ReadWholeFile(prog + "pics/a/logo.png"), "A");
  // Each copy keeps its subfolder below Backup, so the two logo.png files do not overwrite each
  // other.
  EXPECT_EQ(platform::ReadWholeFile(prog + "Backup/pics/a/logo.png"), "old a");
  EXPECT_EQ(platform::ReadWholeFile(prog + "Backup/pics/b/logo.png"), "old b");
  EXPECT_EQ(platform::ReadWholeFile(prog + "Backup/IniFiles/zelvix.ini"), "old ini");
}

// A restored stamp that holds no record the check can pass is corrupt, and
// asked about: taken silently it would stop every later backup, as no check
// would ever pass to write a new stamp.
TEST(ConfigRestore, ARestoredStampWithoutARecordIsCorrupt) {
  struct Row {
    const char* name;
    std::string stamp;
  };
  const Row rows[] = {
      {"a negative length", std::string("\x2a\0\0\0\xf8\xff\xff\xff", 8)},
      {"empty", ""},
      {"only the end record", std::string("\x2a\0\0\0\0\0\0\0", 8)},
      {"cut inside the first record's head", std::string("\x2a\0\0", 3)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Installation install;
    // The restore takes the stamp as it is; only the next check judges it.
    install.engine.RestoreConfigArchive(MakeArchive({{"CONFIG.DAT", row.stamp}}));
    install.prompter.answers = {TAnswer::Yes};
    // Yes after the corrupt question proceeds, so the next backup writes a fresh stamp.
    EXPECT_TRUE(install.engine.CheckBackupStamp(kUser).proceed);
    ASSERT_EQ(install.prompter.questions.size(), 1u);
    EXPECT_EQ(install.prompter.questions[0].rfind("Auto-backup data file is corrupt.", 0), 0u);
  }
}

TEST(ConfigRestore, APrivateFileNamedAsAPictureIsNotSentByTheNextBackup) {
  Configured install;
  // The restored settings point one channel at the outside secret and one at a system file, both
  // by full path.
  install.engine.RestoreConfigArchive(MakeArchive(
      {{"zelvix.ini", "[Channels]\r\nCount=2\r\n[Channel1]\r\nGraphic=" + install.outside +
                          "secret.png\r\n[Channel2]\r\nGraphic=/etc/passwd\r\n"}}));
  FakeUpload server;
  install.prompter.answers = {TAnswer::Yes};
  ASSERT_TRUE(install.engine.BackupAndUpload(kUser, std::ref(server)));
  // No entry of the next backup names either file.
  for (const std::string& name : EntryNames(server.received.at(0))) {
    EXPECT_EQ(name.find("secret"), std::string::npos);
    EXPECT_EQ(name.find("passwd"), std::string::npos);
  }
}

// A file the restore would replace that is larger than a restore takes of
// one file refuses the restore before anything is written: it is neither
// read whole nor copied into "Backup/".
TEST(ConfigRestore, AFileTooLargeToKeepRefusesTheRestore) {
  Installation install;
  // Per-file and per-entry caps of 1000 bytes, 2500 in all.
  install.engine.SetArchiveLimits({1000, 1000, 2500});
  install.Write(install.place.settingsFolder + "zelvix.ini", "old");
  const std::string logo = install.Write(install.place.programFolder + "logo.png", "");
  // The existing logo.png, which the restore would replace, is one byte over the 1000-byte cap for
  // one file.
  ASSERT_EQ(::truncate(logo.c_str(), 1001), 0);
  const auto before = Tree(install.dir.path());
  std::string refusal;
  try {
    install.engine.RestoreConfigArchive(
        MakeArchive({{"zelvix.ini", "new"}, {"logo.png", "a new logo"}}));
  } catch (const ERestoreError& error) {
    refusal = error.what();
  }
  EXPECT_NE(refusal.find("logo.png"), std::string::npos) << refusal;
  EXPECT_NE(refusal.find("more than the 1000 bytes"), std::string::npos) << refusal;
  // The refusal came before any copy was kept or any file written.
  EXPECT_EQ(Tree(install.dir.path()), before);
  EXPECT_EQ(install.reloads, 0);
}

// Every picture a backup takes, whatever shape its name has in the settings
// (".", "..", drive letters, letters in another case, "\\" or "/", links
// that stay inside the installation), is taken by the restore of that backup
// and put back where the backup read it, and nowhere else.
TEST(ConfigBackup, EveryPictureABackupTakesIsRestoredWhereItWasRead) {
  // A way into the installation, then a picture below it; "<prog>" stands
  // for the program folder's full path.
  const std::vector<std::string> ways = {
      "",           ".\\",          "<prog>",       "..\\prog\\", "IniFiles\\..\\",
      "pics\\..\\", "linked\\..\\", "pics\\.\\..\\"};
  // Plain names, a name through the linked folder link, and a picture that is itself a relative
  // link staying inside.
  const std::vector<std::string> pictures = {"pics\\logo.png", "logo.png", "linked\\real.png",
                                             "pics\\alias.png"};
  // The shapes that were refused whole, and a drive's mirror.
  const std::vector<std::string> mustBeTaken = {
      "pics\\..\\logo.png", "IniFiles\\..\\pics\\logo.png", "..\\prog\\logo.png",
      "<prog>pics/../logo.png", "D:\\art\\logo.png"};
  // Three more spellings of the drive picture: other letter case with a . step, a .. that returns
  // to the same folder, and a .. that stops at the drive's root.
  std::vector<std::string> names = mustBeTaken;
  for (const char* name :
       {"d:\\ART\\.\\logo.png", "D:\\art\\..\\art\\logo.png", "D:\\..\\art\\logo.png"})
    names.push_back(name);
  // Every way before every picture: 8 times 4 makes 32 names, 40 with the 8 above.
  for (const std::string& way : ways)
    for (const std::string& picture : pictures)
      names.push_back(way + picture);
  // count is fixed first, so only the 40 originals gain an upper-case and a slashed twin, 120
  // shapes in all; the twins are not expanded again.
  for (size_t i = 0, count = names.size(); i < count; ++i) {
    std::string upper = names[i];
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    names.push_back(upper);
    std::string slashed = names[i];
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    names.push_back(slashed);
  }

  int taken = 0;
  for (const std::string& shape : names) {
    Installation install;
    const std::string prog = install.place.programFolder;
    // "<prog>" and its upper-case twin "<PROG>" both stand for the program folder's path and are
    // six characters long.
    const std::string name = shape.rfind("<prog>", 0) == 0 || shape.rfind("<PROG>", 0) == 0
                                 ? prog + shape.substr(6)
                                 : shape;
    SCOPED_TRACE(name);
    install.Write(prog + "pics/logo.png", "pics/logo.png");
    install.Write(prog + "logo.png", "logo.png");
    install.Write(prog + "images/real.png", "images/real.png");
    install.Write(prog + "_D_/art/logo.png", "_D_/art/logo.png");
    // linked is a folder link to images, and pics/alias.png is a relative link to images/real.png;
    // both stay inside, so names through them may still be taken.
    fs::create_directory_symlink(prog + "images", prog + "linked");
    fs::create_symlink("../images/real.png", prog + "pics/alias.png");
    install.Write(install.place.settingsFolder + "zelvix.ini",
                  "[Channels]\r\nCount=1\r\n[Channel1]\r\nGraphic=" + name + "\r\n");
    const std::optional<std::string> read = IsBackupPicture(install.place, name);
    // A shape may be refused unless it is one of the five that must be taken; their twins may go
    // either way.
    EXPECT_TRUE(read ||
                std::find(mustBeTaken.begin(), mustBeTaken.end(), shape) == mustBeTaken.end());
    if (!read) continue;
    ++taken;
    TStampCheck check;
    check.backupNow = true;
    const TBuiltArchive built = install.engine.GenerateAutoBackup(check);
    const std::string archive = platform::ReadWholeFile(built.path).value_or("");
    // The settings file and the one picture; no stamp is set on check.
    ASSERT_EQ(EntryNames(archive).size(), 2u);

    // The picture changed since the backup; the restore puts back what was
    // read, and nothing else changes but the copies kept in "Backup/".
    const auto isOurs = [&](const std::string& path) {
      // Backup copies and the CONFIG. files change with every backup or restore, so they are left
      // out of the comparison.
      return path.rfind(prog + "Backup", 0) == 0 || path.rfind(prog + "CONFIG.", 0) == 0;
    };
    auto before = Tree(prog);
    std::erase_if(before, [&](const auto& file) { return isOurs(file.first); });
    // *read is the disk path the backup read; changing it shows whether the restore writes back to
    // exactly that file.
    install.Write(*read, "changed since the backup");
    try {
      install.engine.RestoreConfigArchive(archive);
    } catch (const std::exception& error) {
      ADD_FAILURE() << "the restore refused the backup: " << error.what();
      continue;
    }
    auto after = Tree(prog);
    std::erase_if(after, [&](const auto& file) { return isOurs(file.first); });
    // Equal trees mean the picture got its backed-up bytes at the same path, and no other file
    // under the program folder was added or changed.
    EXPECT_EQ(after, before);
  }
  // Most shapes lead to a picture that is there.
  EXPECT_GT(taken, int(names.size()) / 2);
}

TEST(PushedConfig, RestoresAfterTheTimedQuestion) {
  const std::string archive = MakeArchive({{"zelvix.ini", "pushed"}});
  // Line breaks around the hex digits, which the decoding must skip.
  const std::string answer = "<ANSWER><CONFIG>\r\n" + Hex(archive) + "\r\n</CONFIG></ANSWER>";
  const std::string timeOutLine =
      "Nobody answered the configuration restore issued by the server: the time-out answered Yes";
  struct Row {
    const char* name;
    TTimedAnswer answer;
    bool taken;
  };
  // A timed answer pairs the reply with whether the countdown gave it: declined, Yes from a
  // person, and Yes from the time-out.
  const Row rows[] = {
      {"declined", {false, false}, false},
      {"a person said Yes", {true, false}, true},
      {"nobody at the prompt", {true, true}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Installation install;
    const std::string ini = install.Write(install.place.settingsFolder + "zelvix.ini", "old");
    install.prompter.timedAnswers = {row.answer};
    netdata::TXMLParser parser;
    parser.LoadFromString(answer);
    EXPECT_EQ(install.engine.ApplyPushedConfig(parser), row.taken);
    EXPECT_EQ(install.prompter.questions.at(0),
              "QRX Configuration Restore|A system configuration restore has been issued from "
              "QRX.\r\nDo you want to apply this configuration update?");
    EXPECT_EQ(platform::ReadWholeFile(ini), row.taken ? "pushed" : "old");
    // A copy of the replaced settings file is kept only when the push was taken.
    EXPECT_EQ(fs::exists(install.place.programFolder + "Backup/IniFiles/zelvix.ini"), row.taken);
    EXPECT_EQ(install.Logged(timeOutLine), row.answer.timedOut);
  }
}

TEST(PushedConfig, ShowsTheErrorAndWritesNothingForABadConfiguration) {
  struct Row {
    const char* name;
    std::string answer;
    bool asked;
  };
  // The first two rows fail after the question, so the digits are decoded only once the operator
  // agreed; without a CONFIG element nothing is asked or shown.
  const Row rows[] = {
      {"not hexadecimal", "<A><CONFIG>5A4C1A1AZZ</CONFIG></A>", true},
      {"not an archive", "<A><CONFIG>00112233445566</CONFIG></A>", true},
      {"no CONFIG element", "<A><DEFER TIME=\"5\"/></A>", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Installation install;
    install.prompter.timedAnswers = {{true, true}};
    const auto before = Tree(install.dir.path());
    netdata::TXMLParser parser;
    parser.LoadFromString(row.answer);
    EXPECT_FALSE(install.engine.ApplyPushedConfig(parser));
    EXPECT_EQ(install.prompter.questions.size(), row.asked ? 1u : 0u);
    EXPECT_EQ(install.prompter.errors.size(), row.asked ? 1u : 0u);
    if (row.asked) {
      // Errors are shown under a fixed heading.
      EXPECT_EQ(install.prompter.errors[0].rfind("System Restore Exception\r\n", 0), 0u);
    }
    EXPECT_EQ(Tree(install.dir.path()), before);
  }
}

TEST(PushedConfig, DecodesLinesOfDigitPairs) {
  // Digits are read in pairs, in either case, with spaces and blank lines skipped; a digit that is
  // not hexadecimal throws.
  EXPECT_EQ(DecodePushedConfig("5A4c1A1\r\n  0aFF \r\n\r\n"),
            std::string("\x5A\x4C\x1A\x0A\xFF", 5));
  EXPECT_THROW(DecodePushedConfig("5G"), ERestoreError);
}

TEST(ConfigRestore, AsksBeforeFetchingTheConfiguration) {
  const std::string archive = MakeArchive({{"zelvix.ini", "fetched"}});
  struct Row {
    const char* name;
    TRestoreOrigin origin;
    std::optional<TAnswer> answer;
    std::string password;                // as the settings give it
    std::optional<std::string> entered;  // nullopt: the entry is cancelled
    std::string server;
    bool restored;
    std::string passwordSent;
  };
  // A scheduled update never asks and never fetches, and an operator's No fetches nothing. With no
  // password in the settings a second prompt asks for one, and cancelling it stops the fetch. An
  // empty server fetches nothing even after Yes.
  const Row rows[] = {
      {"scheduled update: nobody to ask",
       TRestoreOrigin::ScheduledUpdate,
       std::nullopt,
       "pw",
       {},
       "host",
       false,
       ""},
      {"No", TRestoreOrigin::Operator, TAnswer::No, "pw", {}, "host", false, ""},
      {"Yes with the password of the settings",
       TRestoreOrigin::Operator,
       TAnswer::Yes,
       "pw",
       {},
       "host",
       true,
       "pw"},
      {"Yes, password entered", TRestoreOrigin::Operator, TAnswer::Yes, "", "typed", "host", true,
       "typed"},
      {"Yes, password entry cancelled", TRestoreOrigin::Operator, TAnswer::Yes, "", std::nullopt,
       "host", false, ""},
      {"no server", TRestoreOrigin::Operator, TAnswer::Yes, "pw", {}, "", false, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Installation install;
    if (row.answer) install.prompter.answers = {*row.answer};
    // nullopt makes the password prompt cancel.
    install.prompter.password = row.entered;
    std::vector<std::string> downloads;
    std::string password = row.password;
    const bool restored = install.engine.RestoreFromServer(row.origin, row.server, password,
                                                           [&](const std::string& sent) {
                                                             downloads.push_back(sent);
                                                             return archive;
                                                           });
    EXPECT_EQ(restored, row.restored);
    EXPECT_EQ(downloads.size(), row.restored ? 1u : 0u);
    if (row.restored) {
      // The fetch is given the password from the settings or the one typed.
      EXPECT_EQ(downloads[0], row.passwordSent);
      EXPECT_EQ(platform::ReadWholeFile(install.place.settingsFolder + "zelvix.ini"), "fetched");
      EXPECT_TRUE(install.Logged("Retrieved a configuration of " + std::to_string(archive.size()) +
                                 " bytes"));
    }
    // One question for the confirmation when an answer is given, plus the password prompt when Yes
    // met an empty password.
    EXPECT_EQ(install.prompter.questions.size(),
              size_t(row.answer.has_value()) +
                  size_t(row.answer == TAnswer::Yes && row.password.empty()));
  }
}

// Bounds every wait on the server: each poll in PostArchive and, in seconds, each Get.
constexpr int kExchangeLimitMs = 5000;
constexpr const char* kIsapi = "/cgi-bin/ZelvixIsapi.dll";

// The configuration upload as the client sends it, over a plain socket: the
// backup engine's part ends where the archive is handed over.
TUploadResult PostArchive(int port, std::string_view archive) {
  const std::string boundary = "MultiPartTerminator";
  std::string parts;
  // Four form fields, each its own part: the account ID and password the test server accepts, and
  // two flags.
  for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"id", "12"}, {"pwd", "pw"}, {"logos", "1"}, {"chlist", "0"}})
    parts += "--" + boundary + "\r\ncontent-disposition: form-data; name=\"" + name + "\"\r\n\r\n" +
             value + "\r\n";
  // The archive part's head states the archive's length; the archive's bytes follow the blank
  // line.
  parts += "--" + boundary +
           "\r\ncontent-disposition: attachment; name=\"config\"; filename=\"config.zl\"\r\n"
           "Content-Type: application/octet-stream\r\nContent-Length: " +
           std::to_string(archive.size()) + "\r\n\r\n";
  // A single HTTP/1.1 POST: the headers, the parts, the archive, then the closing boundary.
  const std::string request =
      std::string("POST ") + kIsapi + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
      "Content-Type: multipart/form-data; boundary=" + boundary +
      "\r\nContent-Length: " + std::to_string(parts.size() + archive.size() + 6 + boundary.size()) +
      "\r\n\r\n" + parts + std::string(archive) + "\r\n--" + boundary + "--\r\n";
  TUploadResult result;
  // SOCK_CLOEXEC keeps the socket out of any child process started later.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(uint16_t(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // sent is set only when the connection is made and the whole request goes out in one send;
  // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
    result.sent = true;
    std::string answer;
    pollfd watch{fd, POLLIN, 0};
    char buffer[4096];
    ssize_t got = 0;
    // Reads until the server closes, an error, or 5 s with nothing to read.
    while (poll(&watch, 1, kExchangeLimitMs) > 0 && (got = recv(fd, buffer, sizeof buffer, 0)) > 0)
      answer.append(buffer, size_t(got));
    // The status is the number after "HTTP/1.1 ", nine characters in; an answer of any other shape
    // leaves status at its default.
    if (answer.rfind("HTTP/1.1 ", 0) == 0) result.status = std::atoi(answer.c_str() + 9);
  }
  // Closed on every path, whether or not the exchange succeeded.
  close(fd);
  return result;
}

// The journal lines of every request that start with prefix, without it.
std::vector<std::string> JournalLines(const testing::UpdateServerRun& server,
                                      const std::string& prefix) {
  std::vector<std::string> lines;
  // Journal returns the server's record of requests as text that is split here line by line.
  std::istringstream journal(server.Journal());
  for (std::string line; std::getline(journal, line);)
    if (line.rfind(prefix, 0) == 0) lines.push_back(line.substr(prefix.size()));
  return lines;
}

std::string Get(const std::string& url) {
  // The timeout is passed in seconds, 5 here; a failed request gives an empty string.
  netdata::TSimpleWeb web(true);
  return web.Get(url, kExchangeLimitMs / 1000) ? web.DataText() : std::string();
}

TEST(ConfigBackupStandIn, UploadsRetriesAndRestoresThroughTheServer) {
  // The server accepts account 12 with password pw, answers the first upload with 500, and pushes
  // the configuration inside a listings answer.
  testing::UpdateServerRun server(ZELVIX_UPDATE_SERVER, {"--accounts", "12:pw", "--scenario",
                                                         "upload:error500*1,"
                                                         "listings:push-config"});
  ASSERT_GT(server.Port(), 0);
  const std::string base = "http://" + server.Host() + kIsapi;
  // The engine hands the archive to this callback, which posts it as the client would.
  const TUploadArchive upload = [&](std::string_view archive) {
    return PostArchive(server.Port(), archive);
  };

  Configured source;
  source.prompter.answers = {TAnswer::Yes};
  EXPECT_TRUE(source.engine.BackupAndUpload(kUser, upload));  // answered 500
  // The 500 did not count as an upload, so the same archive is sent again.
  EXPECT_TRUE(source.engine.BackupAndUpload(kUser, upload));
  // Unchanged since a successful upload, so nothing is sent.
  EXPECT_FALSE(source.engine.BackupAndUpload(kUser, upload));
  const std::vector<std::string> answers = JournalLines(server, "ANSWER ");
  ASSERT_EQ(answers.size(), 2u);
  // Each answer line starts with the status and the request's kind.
  EXPECT_EQ(answers[0].rfind("500 kind=upload", 0), 0u);
  EXPECT_EQ(answers[1].rfind("200 kind=upload scenario=none sound=1", 0), 0u);
  const std::vector<std::string> archives = JournalLines(server, "ARCHIVE ");
  ASSERT_EQ(archives.size(), 2u);
  // The server read the second archive and found the seven entries the backup built.
  EXPECT_EQ(archives[1], "ok entries=7");

  // An operator restores into an empty installation, typing the password.
  Installation target;
  target.prompter.answers = {TAnswer::Yes};
  target.prompter.password = "pw";
  std::string password;
  // config=1 asks for the stored archive, using the password the operator typed into the prompt.
  ASSERT_TRUE(target.engine.RestoreFromServer(
      TRestoreOrigin::Operator, server.Host(), password,
      [&](const std::string& pwd) { return Get(base + "?id=12&pwd=" + pwd + "&config=1"); }));
  for (const char* file :
       {"IniFiles/zelvix.ini", "IniFiles/zelvix1.ini", "logos/a.png", "_C_/QRX/b.gif", "m.jpg"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(platform::ReadWholeFile(target.place.programFolder + file),
              platform::ReadWholeFile(source.place.programFolder + file));
  }

  // The server pushes it again inside a listings answer while nobody is at
  // the prompt: the countdown takes it, and the files it replaces are kept.
  target.Write(target.place.settingsFolder + "zelvix.ini", "changed since");
  // A Yes given by the time-out.
  target.prompter.timedAnswers = {{true, true}};
  netdata::TXMLParser parser;
  parser.LoadFromString(Get(base + "?id=12&pwd=pw&ch=CH001"));
  ASSERT_TRUE(target.engine.ApplyPushedConfig(parser));
  EXPECT_EQ(platform::ReadWholeFile(target.place.settingsFolder + "zelvix.ini"),
            platform::ReadWholeFile(source.place.settingsFolder + "zelvix.ini"));
  // The settings changed since the first restore were kept in Backup before the push replaced
  // them.
  EXPECT_EQ(platform::ReadWholeFile(target.place.programFolder + "Backup/IniFiles/zelvix.ini"),
            "changed since");
  EXPECT_TRUE(target.Logged(
      "Nobody answered the configuration restore issued by the server: the time-out answered "
      "Yes"));
}

}  // namespace
}  // namespace zelvix::client::backup
