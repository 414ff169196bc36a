/*
 * Exercises the profile (INI) functions and IniDocument: conformance through a shared suite,
 * cutting reads to a caller's buffer, bare file names resolved in the Windows folder, in-memory
 * edits saved once, file modes and permissions, and reads that must notice outside changes even
 * while something is kept between reads. WaitUntilSettled ages test files past the coarsest
 * time-stamp step before a test relies on kept reads. ExpectSameReadsAsReparsed checks after each
 * edit that the in-memory document reads exactly like a fresh parse of its own text.
 */
#include "platform/profile/Profile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/ProfileConformance.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"

namespace zelvix::platform {
namespace {

using zelvix::testing::kCannotDropPrivileges;
using zelvix::testing::RunUnprivileged;
using zelvix::testing::TempDir;

// Writes a fresh file in its own temporary folder on every call and reads one key with a buffer of
// bufferSize bytes, which, as with the Windows function, must also hold the terminating zero.
std::string ReadWithBuffer(const char* key, const char* def, size_t bufferSize) {
  TempDir dir;
  return GetPrivateProfileStringA("Display", key, def,
                                  dir.Write("zelvix.ini", "[Display]\r\nFont=Times New Roman\r\n"),
                                  bufferSize);
}

// Truncates and rewrites the same file in place, so the file keeps its inode, unlike a replace by
// rename.
void Overwrite(const std::string& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  ASSERT_TRUE(out.good()) << path;
}

// Waits until the files last changed further back than any file system
// rounds its time stamps (FAT: two seconds); reads from then on are kept.
void WaitUntilSettled(const std::vector<std::string>& paths) {
  constexpr int64_t kStampStepNs = 2'000'000'000;
  constexpr auto kTimeout = std::chrono::seconds(20);
  int64_t newest = 0;
  for (const std::string& path : paths) {
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0) << path;
    // Change time, not modification time, is used because utimensat cannot put it back, so files
    // whose stamps a test restores still count by when they really changed.
    newest = std::max(newest, int64_t{info.st_ctim.tv_sec} * 1'000'000'000 + info.st_ctim.tv_nsec);
  }
  const auto deadline = std::chrono::steady_clock::now() + kTimeout;
  for (;;) {
    timespec now{};
    // The coarse real-time clock is compared with the stamps; the steady clock only bounds the
    // wait.
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    // Settled once the clock is past the newest stamp plus two seconds: a newest change at 100.5 s
    // returns after 102.5 s.
    if (int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec > newest + kStampStepNs) return;
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the clock does not advance";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

TEST(Profile, BehavesAsTheSystemsProfileFunctions) {
  // Each lambda pins one overload of the functions under test, so it can be handed to the shared
  // conformance suite.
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
  // A buffer of 6 holds five characters and the zero, which gives "Times"; a buffer of 4 cuts the
  // default to "abc"; a buffer of 1 leaves room for the zero alone.
  EXPECT_EQ(ReadWithBuffer("Font", "", 6), "Times");
  EXPECT_EQ(ReadWithBuffer("Nope", "abcdef", 4), "abc");
  EXPECT_EQ(ReadWithBuffer("Font", "x", 1), "");
}

TEST(Profile, BareNameMeansTheWindowsFolderAndNamesIgnoreCase) {
  // The test entry points the Windows folder at a private one.
  const std::string windows = std::getenv("ZELVIX_WINDIR");
  // A name with no folder goes to the Windows folder set by the test entry point and keeps the
  // spelling it was first written with; other spellings and a backslash path reach that same file.
  ASSERT_TRUE(WritePrivateProfileStringA("Display", "Size", "14", "Zelvix.INI"));
  EXPECT_EQ(ProfileFilePath("zelvix.ini"), windows + "/Zelvix.INI");
  EXPECT_EQ(GetPrivateProfileIntA("Display", "Size", 0, windows + "\\ZELVIX.ini"), 14);
  ASSERT_TRUE(WritePrivateProfileStringA("Display", "Size", "15", "ZELVIX.INI"));
  EXPECT_EQ(GetPrivateProfileIntA("Display", "Size", 0, "zelvix.ini"), 15);
  // The upper-case write above updated the existing file rather than creating a second one.
  EXPECT_FALSE(std::filesystem::exists(windows + "/ZELVIX.INI"));
  // The Windows folder is shared by the whole run, unlike a TempDir, so the file is removed by
  // hand.
  std::filesystem::remove(windows + "/Zelvix.INI");
}

TEST(Profile, DocumentEditsManyKeysAndSavesOnce) {
  TempDir dir;
  const std::string file = dir.Write("zelvix1.ini", "[Display]\r\nWidth=800\r\n");
  IniDocument document = IniDocument::Load(file);
  // 300 sections with two keys each; with Display and Channels added, the saved file holds 302
  // sections.
  for (int i = 1; i <= 300; ++i) {
    const std::string section = "Channel" + std::to_string(i);
    document.WriteString(section, "ID", "S" + std::to_string(i));
    document.WriteInteger(section, "Flags", i);
  }
  document.WriteInteger("Channels", "Count", 300);
  // A value with a line break is refused, and the refused write leaves no Name key behind, as the
  // check after the reload shows.
  EXPECT_THROW(document.WriteString("Channel1", "Name", "two\nlines"), EProfileError);
  // Edits stay in memory until Save, so the file still holds its original text.
  EXPECT_EQ(dir.Read("zelvix1.ini"), "[Display]\r\nWidth=800\r\n");  // nothing saved yet

  document.Save(file);
  IniDocument reloaded = IniDocument::Load(file);
  EXPECT_EQ(reloaded.Text(), document.Text());
  EXPECT_EQ(reloaded.SectionNames().size(), 302u);
  // Section names match without regard to case, and keys list in the order they were written.
  EXPECT_EQ(reloaded.KeyNames("channel300"), (std::vector<std::string>{"ID", "Flags"}));
  EXPECT_EQ(reloaded.ReadInteger("Channel150", "Flags", 0), 150);
  EXPECT_FALSE(reloaded.ValueExists("Channel1", "Name"));

  // A new file takes the mode asked for; a rewrite keeps the file's own.
  const std::string fresh = dir.path() + "fresh.ini";
  // The mode applies only when Save creates the file; the second save, with 0644, keeps 0600.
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
  // With mode 0 the unprivileged run can neither read nor write the file, though it can still
  // create and rename files in the open folder.
  ASSERT_EQ(chmod(file.c_str(), 0), 0);
  constexpr int kWritten = 1;
  constexpr int kReadWithoutAccess = 2;
  const int result = RunUnprivileged([&] {
    // A true result would mean the write got round the file's own mode by putting a new file in
    // its place.
    if (WritePrivateProfileStringA("Keep", "B", "2", file)) return kWritten;
    // Any value other than the default 7 means the value was read without access to the file.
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
  // 50000 T sections plus S; every name is distinct, so each must list exactly once.
  EXPECT_EQ(document.SectionNames().size(), kNames + 1u);
  EXPECT_EQ(document.KeyNames("s").size(), size_t{kNames});
}

}  // namespace
}  // namespace zelvix::platform

namespace zelvix::platform {
namespace {

// Reads of every section and key of a document give what a parse of its text
// gives.
void ExpectSameReadsAsReparsed(const IniDocument& document) {
  // Parsing the document's own text rebuilds every lookup from scratch, so any lookup the edits
  // left stale shows up as a difference.
  const IniDocument reparsed = IniDocument::Parse(document.Text());
  ASSERT_EQ(document.SectionNames(), reparsed.SectionNames());
  for (const std::string& section : reparsed.SectionNames()) {
    SCOPED_TRACE(section);
    EXPECT_TRUE(document.SectionExists(section));
    ASSERT_EQ(document.KeyNames(section), reparsed.KeyNames(section));
    for (const std::string& key : reparsed.KeyNames(section))
      EXPECT_EQ(document.ReadString(section, key, "-"), reparsed.ReadString(section, key, "-"));
  }
}

TEST(Profile, EditsKeepEverySectionInReach) {
  // Two sections named A, so that the first one wins throughout; edits in
  // the first move the lines of all that follow.
  IniDocument document = IniDocument::Parse(
      "[A]\r\nx=1\r\n; b follows\r\n[B]\r\ny=2\r\n[a]\r\nx=dup\r\nz=3\r\n[C]\r\nw=4\r\n");
  struct Step {
    const char* name;
    std::function<void(IniDocument&)> edit;
    const char* section;
    const char* key;
    const char* expected;
  };
  // Steps run in order on one document. Writing the key "[D]" saves the line "[D]=6", which reads
  // back as the header of a new section D, so C now follows D. Erasing A removes both A sections
  // with every line in them, the comment included.
  const Step steps[] = {
      {"a new key in the first A", [](IniDocument& d) { d.WriteString("a", "n", "5"); }, "C", "w",
       "4"},
      {"keys of the second A stay hidden", [](IniDocument&) {}, "A", "z", "-"},
      {"a deleted key does not come back from the second A",
       [](IniDocument& d) { EXPECT_TRUE(d.DeleteKey("A", "X")); }, "A", "x", "-"},
      {"a key that reads as a header splits B",
       [](IniDocument& d) { d.WriteString("B", "[D]", "6"); }, "D", "", "-"},
      {"the sections after the split", [](IniDocument&) {}, "c", "W", "4"},
      {"both A erased", [](IniDocument& d) { EXPECT_TRUE(d.EraseSection("A")); }, "A", "n", "-"},
      {"a new section at the end", [](IniDocument& d) { d.WriteInteger("E", "k", 7); }, "e", "K",
       "7"},
      {"a key in B after the end was added", [](IniDocument& d) { d.WriteString("b", "y2", "8"); },
       "E", "k", "7"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.edit(document);
    EXPECT_EQ(document.ReadString(step.section, step.key, "-"), step.expected);
    ExpectSameReadsAsReparsed(document);
  }
  EXPECT_EQ(document.SectionNames(), (std::vector<std::string>{"B", "D", "C", "E"}));
  // B's new key y2 lands after y=2, ahead of the [D]=6 line that now ends B.
  EXPECT_EQ(document.Text(), "[B]\r\ny=2\r\ny2=8\r\n[D]=6\r\n[C]\r\nw=4\r\n[E]\r\nk=7\r\n");
}

TEST(Profile, ReadsSeeEveryOutsideChangeAtOnce) {
  constexpr char kOld[] = "[S]\r\nK=old\r\n";
  constexpr char kNew[] = "[S]\r\nK=new\r\n";  // the same size
  // Another process's change with the time stamps it would leave in the same
  // second: the old ones put back by hand.
  const auto keepStamps = [](const std::string& path, const std::function<void()>& change) {
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    change();
    // Puts back the access and modification times. The size is unchanged too, so only the change
    // time and the content differ from before.
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
  struct Row {
    const char* name;
    bool settled;  // read while the file is old, so that the read is kept
    std::function<void(const std::string&)> change;
    const char* expected;
  };
  const Row rows[] = {
      {"rewritten in place, stamps put back", true,
       [&](const std::string& path) { keepStamps(path, [&] { Overwrite(path, kNew); }); }, "new"},
      {"replaced by rename, stamps put back", true,
       [&](const std::string& path) {
         // The new text is written beside the file and given the old file's stamps before the
         // rename, so only the inode tells it apart in what stat shows.
         const std::string next = path + ".next";
         Overwrite(next, kNew);
         struct stat old {};
         ASSERT_EQ(stat(path.c_str(), &old), 0);
         const timespec times[2] = {old.st_atim, old.st_mtim};
         ASSERT_EQ(utimensat(AT_FDCWD, next.c_str(), times, 0), 0);
         ASSERT_EQ(std::rename(next.c_str(), path.c_str()), 0);
       },
       "new"},
      {"deleted", true, [](const std::string& path) { std::filesystem::remove(path); }, "gone"},
      {"written through the profile functions", true,
       [](const std::string& path) {
         ASSERT_TRUE(WritePrivateProfileStringA("S", "K", "new", path));
       },
       "new"},
      {"rewritten in place at once after a fresh read", false,
       [&](const std::string& path) { keepStamps(path, [&] { Overwrite(path, kNew); }); }, "new"},
  };
  TempDir dir;
  std::vector<std::string> settled;
  for (size_t i = 0; i < std::size(rows); ++i)
    if (rows[i].settled) settled.push_back(dir.Write("row" + std::to_string(i) + ".ini", kOld));
  WaitUntilSettled(settled);

  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.name);
    const std::string name = "row" + std::to_string(i) + ".ini";
    // The unsettled row's file is written just before its first read, so that read and the change
    // fall within the same two-second step.
    const std::string path = row.settled ? dir.path() + name : dir.Write(name, kOld);
    // The first read fills whatever is kept for the file, so the second read must notice the
    // change despite it.
    ASSERT_EQ(GetPrivateProfileStringA("S", "K", "gone", path), "old");
    row.change(path);
    EXPECT_EQ(GetPrivateProfileStringA("S", "K", "gone", path), row.expected);
  }
}

TEST(Profile, ConcurrentReadsAndWritesSeeWholeFiles) {
  // More files than are kept, so that readers drop and renew each other's
  // entries while a writer replaces one of the files.
  constexpr int kFiles = 6;
  constexpr int kReaders = 4;
  constexpr int kRounds = 200;
  TempDir dir;
  std::vector<std::string> paths;
  for (int i = 0; i < kFiles; ++i)
    paths.push_back(dir.Write("f" + std::to_string(i) + ".ini",
                              "[S]\r\nK=" + std::to_string(i) + "\r\nN=0\r\n"));
  WaitUntilSettled(paths);

  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&, r] {
      for (int round = 0; round < kRounds; ++round) {
        // Each reader walks all six files, starting at a different one: reader 2 in round 5 reads
        // file (5 + 2) % 6 = 1.
        const int file = (round + r) % kFiles;
        // K holds the file's own index, so a wrong number means one file's content was served for
        // another.
        if (GetPrivateProfileIntA("S", "K", -1, paths[file]) != file) ++wrong;
        // N is never negative in any whole file, so -1, the default, means the read did not find
        // N.
        if (GetPrivateProfileIntA("S", "N", -1, paths[file]) < 0) ++wrong;
      }
    });
  }
  // The main thread rewrites N in file 0 fifty times while the readers run; the last value written
  // is kRounds / 4 = 50.
  for (int n = 1; n <= kRounds / 4; ++n)
    EXPECT_TRUE(WritePrivateProfileStringA("S", "N", std::to_string(n), paths[0]));
  for (std::thread& reader : readers)
    reader.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(GetPrivateProfileIntA("S", "N", -1, paths[0]), kRounds / 4);
}

}  // namespace
}  // namespace zelvix::platform
