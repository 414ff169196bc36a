/*
 * Checks the file helpers a Windows-style program relies on under POSIX: lookups that ignore case
 * and accept backslashes, Windows file-search masks, names kept inside one folder, and replacing a
 * file atomically through a temporary plus rename. Most tests build a fresh tree with TempDir,
 * call the helpers by path or by an open folder descriptor, and then compare the folder listing,
 * so no stray temporary goes unnoticed. Some tests change process-wide state (umask, the file-size
 * limit, a signal handler, the current folder), and each one restores it before the next test
 * runs.
 */
#include "platform/fs/Files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <future>
#include <thread>

#include "support/TempDir.h"

namespace zelvix::platform {
namespace {

using zelvix::testing::FolderEntries;
using zelvix::testing::ScopedEnv;
using zelvix::testing::TempDir;

// Keeps the permission bits together with the setuid, setgid and sticky bits and drops the
// file-type bits, so a result compares directly with 0600 or 0640.
mode_t ModeOf(const std::string& path) {
  struct stat info;
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info.st_mode & 07777;
}

TEST(Files, FindsExistingNamesWithoutRegardToCase) {
  TempDir dir;
  dir.Write("Settings/Zelvix.INI", "x");
  // The query row further down spells this name with different bytes in the other case and still
  // expects to find the file.
  dir.Write("Settings/caf\xC3\xA9.txt", "x");  // UTF-8 on disk
  dir.Write("Both/a.txt", "x");
  dir.Write("Both/A.txt", "x");
  struct Row {
    const char* name;
    std::string query;
    std::optional<std::string> expected;
  } rows[] = {
      {"exact", "Settings/Zelvix.INI", dir.path() + "Settings/Zelvix.INI"},
      {"every component differs in case", "settings/zelvix.ini",
       dir.path() + "Settings/Zelvix.INI"},
      {"backslashes", "SETTINGS\\ZELVIX.ini", dir.path() + "Settings/Zelvix.INI"},
      {"accented letter in the other case", "Settings/CAF\xC9.TXT",
       dir.path() + "Settings/caf\xE9.txt"},
      {"exact match wins", "Both/A.txt", dir.path() + "Both/A.txt"},
      {"missing file", "Settings/Other.ini", std::nullopt},
      {"missing folder", "Nowhere/Zelvix.INI", std::nullopt},
  };
  // SCOPED_TRACE attaches each row's name to any failure, because every row runs through the same
  // single EXPECT_EQ.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(FindExistingNoCase(dir.path() + row.query), row.expected);
  }
  EXPECT_TRUE(FileExists(dir.path() + "SETTINGS/zelvix.ini"));
  // FileExists is false for a folder even when the name matches, while DirectoryExists accepts
  // that same name.
  EXPECT_FALSE(FileExists(dir.path() + "settings"));
  EXPECT_TRUE(DirectoryExists(dir.path() + "settings"));
}

TEST(Files, FindFilesListsMatchingPlainFilesOnly) {
  TempDir dir;
  dir.Write("zelvix.ini", "");
  dir.Write("ZELVIXCLT.INI", "");
  dir.Write("zelvix.ini.bak", "");
  dir.Write("other.ini", "");
  dir.Write(".zelvixhidden.ini", "");
  dir.Make("zelvixfolder.ini");
  // The folder "zelvixfolder.ini" fits the mask but is left out, and so is "zelvix.ini.bak". The
  // vector comparison also fixes the order of the result.
  EXPECT_EQ(FindFiles(dir.path(), "zelvix*.ini"),
            (std::vector<std::string>{"zelvix.ini", "ZELVIXCLT.INI"}));
  // A missing folder gives an empty list, not an error.
  EXPECT_TRUE(FindFiles(dir.path() + "missing", "*").empty());
}

TEST(Files, WildcardMatchesAsTheWindowsFileSearch) {
  struct Row {
    const char* wildcard;
    const char* name;
    bool matches;
  } rows[] = {
      {"*", "", true},
      {"*.ini", "A.INI", true},
      {"*.ini", "a.ini.bak", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"*a*b*", "xxaYYbzz", true},
      {"a*b", "aXbXc", false},
      {"", "a", false},
      {"**x", "x", true},
      {"caf\xE9", "CAF\xC9", true},
      // As the Windows file search reads a mask.
      {"*.*", "README", true},
      {"*.*", "a.b.c", true},
      {"README.*", "README", true},
      {"READ*.*", "README", true},
      {"READ*.*", "READ.ME", true},
      {"*.", "README", true},
      {"*.", "a.txt", false},
      {"*.txt", "a.b.txt", true},
      {"*.txt", "a.txt.bak", false},
      {"a?", "a", true},
      {"a??.txt", "a.txt", true},
      {"a?.txt", "ab.txt", true},
      {"a?.txt", "abc.txt", false},
      {"x.tar.*", "x.tar", true},
      {"zelvix*.ini", "zelvix.ini", true},
      {"zelvix*.ini", "zelvixclt.ini.bak", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.wildcard) + " / " + row.name);
    EXPECT_EQ(WildcardMatch(row.wildcard, row.name), row.matches);
  }
}

// Refused names include absolute forms in either slash, drive forms, any ".." component, and
// control bytes up to and including DEL. "./" is also refused because it names the base folder
// itself rather than a file inside it.
TEST(Files, ConfinedPathRefusesNamesThatLeaveTheFolder) {
  struct Row {
    const char* name;
    std::string fileName;
  } refused[] = {
      {"empty", ""},
      {"absolute", "/etc/passwd"},
      {"absolute with backslash", "\\etc\\passwd"},
      {"drive letter", "C:\\x.txt"},
      {"drive-relative", "c:x.txt"},
      {"parent", ".."},
      {"parent inside", "a/../../b"},
      {"parent with backslashes", "a\\..\\b"},
      {"control character", "a\x01.txt"},
      {"line feed", "a\nb"},
      {"delete character", "a\x7F"},
      {"the folder itself", "./"},
  };
  for (const Row& row : refused) {
    SCOPED_TRACE(row.name);
    EXPECT_THROW(ConfinedPath("/data/", row.fileName), EPathError);
  }
  // The refusal names the name, its control bytes written out.
  const struct {
    std::string fileName;
    std::string shown;
  } named[] = {{"../x", "\"../x\""}, {"a\x01\x1b[2J.txt", "\"a\\x01\\x1b[2J.txt\""}};
  for (const auto& row : named) {
    SCOPED_TRACE(row.shown);
    try {
      ConfinedPath("/data", row.fileName);
      ADD_FAILURE() << "not refused";
    } catch (const EPathError& error) {
      EXPECT_NE(std::string(error.what()).find(row.shown), std::string::npos) << error.what();
    }
  }
  // Backslashes become slashes, and exactly one separator joins the base to the name whether or
  // not the base ends in "/".
  EXPECT_EQ(ConfinedPath("/data", "Sub\\x.lch"), "/data/Sub/x.lch");
  // Only a whole ".." component counts as a parent, so dots inside a longer name are kept.
  EXPECT_EQ(ConfinedPath("/data/", "..x..y"), "/data/..x..y");
}

TEST(Files, ForceDirectoriesReusesFoldersOfAnotherCase) {
  TempDir dir;
  dir.Make("Pages");
  // The existing "Pages" folder is reused for "pages". The last assertion below confirms that no
  // second folder differing only in case was made.
  EXPECT_TRUE(ForceDirectories(dir.path() + "pages\\Sub\\Deep"));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() + "Pages/Sub/Deep"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "pages"));
  dir.Write("file", "");
  // A plain file where a folder is needed makes the call return false instead of throwing.
  EXPECT_FALSE(ForceDirectories(dir.path() + "file/sub"));
}

TEST(Files, AtomicWriteReplacesTheFileOfAnyCaseAndKeepsItsMode) {
  TempDir dir;
  const std::string existing = dir.Write("Config.INI", "old");
  ASSERT_EQ(::chmod(existing.c_str(), 0600), 0);
  // The lowercase name replaces "Config.INI" in place. The mode check and the listing that follow
  // show the old mode is kept and no new name or temporary is left.
  AtomicWriteFile(dir.path() + "config.ini", "new");
  EXPECT_EQ(dir.Read("Config.INI"), "new");
  EXPECT_EQ(ModeOf(existing), 0600u);
  EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"Config.INI"});

  // A new file gets the given mode less the umask. Its name is created under the UTF-8 bytes that
  // the read below expects.
  AtomicWriteFile(dir.path() + "caf\xE9.txt", "x", 0640);
  const std::string created = dir.path() + "caf\xC3\xA9.txt";
  EXPECT_EQ(dir.Read("caf\xC3\xA9.txt"), "x");
  // umask can only be read by setting it, so it is set to 0 and put straight back.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(ModeOf(created), 0640u & ~mask);
}

TEST(Files, FailedAtomicWriteKeepsTheOldFileAndLeavesNoTemporary) {
  TempDir dir;
  const std::string path = dir.Write("list.lch", "old content");
  // A file-size limit makes the write itself fail half way.
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  EXPECT_THROW(AtomicWriteFile(path, std::string(4096, 'x')), EPathError);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(dir.Read("list.lch"), "old content");
  EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"list.lch"});

  // A missing parent folder, or a folder standing at the target name, is refused, and neither
  // attempt leaves a temporary behind.
  EXPECT_THROW(AtomicWriteFile(dir.path() + "missing/list.lch", "x"), EPathError);
  dir.Make("folder");
  EXPECT_THROW(AtomicWriteFile(dir.path() + "folder", "x"), EPathError);
  EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"folder", "list.lch"}));
}

// A replace by path changes the file its links lead to, and keeps the links:
// a settings file kept elsewhere stays where it is kept.
TEST(Files, AtomicWriteReplacesWhatItsLinksLeadTo) {
  TempDir dir;
  dir.Make("kept/");
  dir.Make("real/");
  dir.Write("kept/zelvix.ini", "old");
  // The links cover a relative link into another folder, a link to a link, a folder reached
  // through a link, and a link whose target does not exist yet.
  std::filesystem::create_symlink("../kept/zelvix.ini", dir.path() + "real/one.ini");
  std::filesystem::create_symlink("one.ini", dir.path() + "real/chain.ini");
  std::filesystem::create_symlink(dir.path() + "real", dir.path() + "linked");
  std::filesystem::create_symlink("../kept/new.ini", dir.path() + "real/dangling.ini");
  const struct {
    const char* name;
    std::string path;
    std::string changed;
  } rows[] = {
      {"a relative link to another folder", "real/one.ini", "kept/zelvix.ini"},
      {"a link to a link", "real/chain.ini", "kept/zelvix.ini"},
      {"a relative link inside a linked folder", "linked/one.ini", "kept/zelvix.ini"},
      {"a link to a file not there yet", "real/dangling.ini", "kept/new.ini"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row writes its own name as content, so the read shows which target was changed and the
    // is_symlink check shows the link itself stayed.
    AtomicWriteFile(dir.path() + row.path, row.name);
    EXPECT_EQ(dir.Read(row.changed), row.name);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() + row.path));
  }
  EXPECT_EQ(FolderEntries(dir.path() + "real"),
            (std::vector<std::string>{"chain.ini", "dangling.ini", "one.ini"}));

  // Links that lead only to each other name no file: refused, both kept.
  std::filesystem::create_symlink("loop2", dir.path() + "real/loop1");
  std::filesystem::create_symlink("loop1", dir.path() + "real/loop2");
  EXPECT_THROW(AtomicWriteFile(dir.path() + "real/loop1", "x"), EPathError);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() + "real/loop1"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() + "real/loop2"));
}

// A replace by path writes only where the system itself would open the
// path: a ".." after a folder that is missing or after a file leads
// nowhere, and the error says why, not that links loop.
TEST(Files, AtomicWriteRefusesAPathTheSystemCannotOpen) {
  TempDir dir;
  dir.Write("file.txt", "kept");
  const struct {
    const char* name;
    std::string path;
    std::string reason;
  } rows[] = {
      {"dot-dot after a missing folder", "missing/../written.ini", "No such file or directory"},
      {"dot-dot after a file", "file.txt/../written.ini", "Not a directory"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    try {
      AtomicWriteFile(dir.path() + row.path, "x");
      ADD_FAILURE() << "written";
    } catch (const EPathError& error) {
      EXPECT_NE(std::string(error.what()).find(row.reason), std::string::npos) << error.what();
    }
  }
  EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"file.txt"});

  // A relative name in a current folder that has been removed.
  const std::string gone = dir.Make("gone/");
  // The starting folder is saved so the process can return to it. Back restores it in its
  // destructor even if an ASSERT ends the test early, and it stores chdir's result only so the
  // return value is not silently discarded.
  char here[4096];
  ASSERT_NE(::getcwd(here, sizeof here), nullptr);
  // Back where the process was, however the test ends: the later tests of
  // this program name files relative to it.
  struct Back {
    const char* to;
    ~Back() { [[maybe_unused]] const int ignored = ::chdir(to); }
  } back{here};
  ASSERT_EQ(::chdir(gone.c_str()), 0);
  // After this rmdir the process's current folder no longer exists, so a relative name cannot be
  // opened. The check below expects the error to give a reason other than a link loop.
  ASSERT_EQ(::rmdir(gone.c_str()), 0);
  try {
    AtomicWriteFile("written.ini", "x");
    ADD_FAILURE() << "written";
  } catch (const EPathError& error) {
    EXPECT_EQ(std::string(error.what()).find("loop"), std::string::npos) << error.what();
  }
}

// Inside a folder held open nothing is followed: a link on the way or in a
// file's place is refused or replaced, never written or read through.
TEST(Files, WritesInsideAHeldFolderFollowNoLink) {
  TempDir dir;
  const std::string outside = dir.Make("outside/");
  dir.Write("outside/victim", "outside bytes");
  dir.Make("inside/real/");
  std::filesystem::create_symlink(outside, dir.path() + "inside/link");
  std::filesystem::create_symlink(outside + "victim", dir.path() + "inside/real/file");

  // A link is refused both as the folder being opened and as a step below a held folder, and ".."
  // is refused so the held folder cannot be left.
  EXPECT_THROW(OpenFolderNoLinks(dir.path() + "inside/link"), EPathError);
  UniqueFd inside = OpenFolderNoLinks(dir.path() + "inside");
  EXPECT_THROW(OpenFolderAt(inside.Get(), "link", true), EPathError);
  EXPECT_THROW(OpenFolderAt(inside.Get(), ".."), EPathError);
  bool made = false;
  // made is set only when OpenFolderAt created the folder; an existing folder opens with made set
  // to false.
  UniqueFd fresh = OpenFolderAt(inside.Get(), "new", true, 0700, &made);
  EXPECT_TRUE(made);
  UniqueFd real = OpenFolderAt(inside.Get(), "real", true, 0700, &made);
  EXPECT_FALSE(made);

  // Reading through a link throws, while a name that is simply absent gives nullopt.
  EXPECT_THROW(ReadFileAt(real.Get(), "file"), EPathError);
  EXPECT_EQ(ReadFileAt(real.Get(), "missing"), std::nullopt);
  // A throwing last check leaves the name as it was and no temporary.
  EXPECT_THROW(AtomicWriteFileAt(real.Get(), "file", "new", 0644, false, std::nullopt,
                                 [] { throw EPathError("swapped"); }),
               EPathError);
  EXPECT_EQ(FolderEntries(dir.path() + "inside/real"), std::vector<std::string>{"file"});
  const FileTimes times{1'000'000'000, 2'000'000'000};
  // The write replaces the link "file" with a regular file and leaves the outside file it pointed
  // to unchanged, as the end of the test confirms.
  AtomicWriteFileAt(real.Get(), "file", "new", 0640, false, times);
  EXPECT_EQ(dir.Read("inside/real/file"), "new");
  EXPECT_EQ(ReadFileAt(real.Get(), "file"), "new");
  // A cap holds to the byte; the status is that of the file read.
  struct stat opened {};
  // A cap equal to the size reads the file and fills opened with the file's status; a cap one byte
  // smaller throws.
  EXPECT_EQ(ReadFileAt(real.Get(), "file", 3, &opened), "new");
  EXPECT_EQ(opened.st_size, 3);
  EXPECT_THROW(ReadFileAt(real.Get(), "file", 2), EPathError);
  EXPECT_EQ(GetFileTimes(dir.path() + "inside/real/file")->writeNs, times.writeNs);

  // Modes and removals act on the name itself: a link loses nothing of
  // what it points to.
  std::filesystem::create_symlink(outside + "victim", dir.path() + "inside/real/link");
  ::chmod((outside + "victim").c_str(), 0644);
  // SetModeAt refuses to act on a link, and the mode of the file it points to stays 0644.
  EXPECT_THROW(SetModeAt(real.Get(), "link", 0600), EPathError);
  EXPECT_EQ(ModeOf(outside + "victim"), 0644u);
  SetModeAt(real.Get(), "file", 0600);
  EXPECT_EQ(ModeOf(dir.path() + "inside/real/file"), 0600u);
  // RemoveFileAt removes only the link itself. A name that is already absent also counts as
  // success.
  EXPECT_TRUE(RemoveFileAt(real.Get(), "link"));
  EXPECT_TRUE(RemoveFileAt(real.Get(), "missing"));
  EXPECT_EQ(FolderEntries(dir.path() + "inside/real"), std::vector<std::string>{"file"});
  // A folder that still holds a file cannot be removed, and neither can a link standing where a
  // folder is expected; only the empty folder "new" goes.
  EXPECT_FALSE(RemoveFolderAt(inside.Get(), "real"));
  EXPECT_FALSE(RemoveFolderAt(inside.Get(), "link"));
  EXPECT_TRUE(RemoveFolderAt(inside.Get(), "new"));
  EXPECT_EQ(FolderEntries(dir.path() + "inside"), (std::vector<std::string>{"link", "real"}));
  EXPECT_EQ(dir.Read("outside/victim"), "outside bytes");
  EXPECT_EQ(FolderEntries(outside), std::vector<std::string>{"victim"});
}

// Where a path really leads: links followed at every step, ".." taken in the
// folder a link led to, a missing tail kept as written.
TEST(Files, RealLocationFollowsEveryLinkOnTheWay) {
  TempDir dir;
  dir.Make("a/b/");
  dir.Make("c/");
  std::filesystem::create_symlink(dir.path() + "a/b", dir.path() + "c/to-b");
  std::filesystem::create_symlink("../a", dir.path() + "c/relative");
  std::filesystem::create_symlink("loop2", dir.path() + "loop1");
  std::filesystem::create_symlink("loop1", dir.path() + "loop2");
  // The temporary folder itself may stand behind a link.
  const std::string root = *RealLocation(dir.path());
  const struct {
    const char* name;
    std::string path;
    std::optional<std::string> real;
  } rows[] = {
      {"plain", dir.path() + "a/b", root + "/a/b"},
      {"link in the middle", dir.path() + "c/to-b/x", root + "/a/b/x"},
      {"dot-dot in the linked folder", dir.path() + "c/to-b/..", root + "/a"},
      {"relative link", dir.path() + "c/relative/b", root + "/a/b"},
      {"missing tail", dir.path() + "c/none/../more", root + "/c/more"},
      {"a link after a missing part undone", dir.path() + "c/none/../to-b/x", root + "/a/b/x"},
      {"loop", dir.path() + "loop1/x", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(RealLocation(row.path), row.real);
  }
}

// Spots any entry containing ".tmp-", which the tests below take to be the marker in
// AtomicWriteFile's temporary names.
bool HoldsTemporary(const std::string& folder) {
  for (const std::string& name : FolderEntries(folder))
    if (name.find(".tmp-") != std::string::npos) return true;
  return false;
}

// A writer killed between making its temporary file and the rename leaves
// that file behind; the next replace in the folder removes it, and leaves
// those of writers that still run.
TEST(Files, NextWriteRemovesTheTemporaryOfAKilledWriter) {
  TempDir dir;
  const std::string path = dir.Write("user.reg", "old");
  // A 16 MiB payload keeps each write running long enough for the loop below to catch a temporary
  // on disk.
  const std::string big(16 << 20, 'x');
  using Clock = std::chrono::steady_clock;
  // Each attempt forks a child that rewrites the file forever, waits up to 10 seconds for a
  // temporary to appear, then kills the child with SIGKILL. The loop stops as soon as a killed
  // writer has left a temporary, or after 50 attempts.
  for (int attempt = 0; attempt < 50 && !HoldsTemporary(dir.path()); ++attempt) {
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      for (;;)
        AtomicWriteFile(path, big);
    }
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!HoldsTemporary(dir.path()) && Clock::now() < deadline)
      std::this_thread::yield();
    ::kill(writer, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
  }
  ASSERT_TRUE(HoldsTemporary(dir.path())) << "no writer was caught in the middle of a replace";
  // The test expects the number after ".tmp-" to be read as a process id. This name uses our own
  // running pid and "other" uses pid 1, so both belong to live writers and must survive. The
  // killed child's pid is gone, so its temporary is the one removed.
  const std::string live =
      "." + std::to_string(::getpid()) + ".reg.tmp-" + std::to_string(::getpid()) + "-7";
  dir.Write(live, "a live writer's");
  const std::string other = ".other.reg.tmp-1-0";  // the init process never ends
  dir.Write(other, "another live writer's");

  // The write goes to a different file in the same folder, which shows the cleanup covers the
  // whole folder and not only the file being written.
  AtomicWriteFile(dir.path() + "system.reg", "new");

  EXPECT_EQ(FolderEntries(dir.path()),
            (std::vector<std::string>{live, other, "system.reg", "user.reg"}));
}

TEST(Files, ReadWholeFileReadsBytesExactly) {
  TempDir dir;
  // The content holds a NUL, a CR LF pair and a high byte, and its length is given explicitly so
  // the NUL does not end the string.
  const std::string content("a\0b\r\n\xFF", 6);
  dir.Write("Data.bin", content);
  EXPECT_EQ(ReadWholeFile(dir.path() + "data.BIN"), content);
  EXPECT_EQ(ReadWholeFile(dir.path() + "none"), std::nullopt);
  // Naming a folder gives nullopt, just as a missing name does.
  EXPECT_EQ(ReadWholeFile(dir.path()), std::nullopt);
}

// A listing file or logo that is a FIFO, with no writer behind it, must not
// hold the reader forever in open(); it cannot be read as a file.
TEST(Files, ReadWholeFileRefusesAFileOverItsCap) {
  TempDir dir;
  const std::string path = dir.Write("big", std::string(10, 'x'));
  EXPECT_EQ(ReadWholeFile(path, 10), std::string(10, 'x'));
  errno = 0;
  // When the file is longer than the cap, the read gives nullopt and leaves EFBIG in errno; errno
  // is cleared first so the check sees only this call.
  EXPECT_EQ(ReadWholeFile(path, 9), std::nullopt);
  EXPECT_EQ(errno, EFBIG);
}

TEST(Files, FileTimeConvertsWithinWhatNanosecondsHold) {
  // The values are 100 ns ticks counted from 1601, so a tick before kEpoch maps to -100 ns.
  // kEarliest maps to -9223372036854775800, the most negative multiple of 100 that int64 holds,
  // and kLatest maps to 9223372036854775800, the largest such multiple.
  constexpr uint64_t kEpoch = 116444736000000000ULL;    // 1970-01-01
  constexpr uint64_t kEarliest = 24211015631452242ULL;  // 1677-09-21
  constexpr uint64_t kLatest = 208678456368547758ULL;   // 2262-04-11
  const struct Row {
    const char* name;
    uint64_t fileTime;
    std::optional<int64_t> unixNs;
  } rows[] = {
      {"no time", 0, std::nullopt},
      {"1601", 1, std::nullopt},
      {"a tick before the earliest", kEarliest - 1, std::nullopt},
      {"the earliest", kEarliest, -9223372036854775800LL},
      {"a tick before 1970", kEpoch - 1, -100},
      {"1970", kEpoch, 0},
      {"2000-01-01", 125911584000000000ULL, 946684800000000000LL},
      {"the latest", kLatest, 9223372036854775800LL},
      {"a tick after the latest", kLatest + 1, std::nullopt},
      {"high word all ones", 0xFFFFFFFF00000001ULL, std::nullopt},
      {"all ones", ~0ULL, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(FileTimeToUnixNs(row.fileTime), row.unixNs);
    if (row.unixNs) {
      // Each time that converts forward also converts back to the same tick count.
      EXPECT_EQ(UnixNsToFileTime(*row.unixNs), row.fileTime);
    }
  }
  // Nanoseconds between ticks go to the earlier tick, before 1970 as after.
  EXPECT_EQ(UnixNsToFileTime(-1), kEpoch - 1);
  EXPECT_EQ(UnixNsToFileTime(199), kEpoch + 1);
  EXPECT_EQ(UnixNsToFileTime(INT64_MAX), kLatest);
}

TEST(Files, ReadWholeFileRefusesAFifoWithoutWaitingForAWriter) {
  TempDir dir;
  const std::string fifo = dir.path() + "CH001.xml";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // The read runs on another thread so a read that blocks in open() shows up as a timeout instead
  // of hanging the test.
  auto read = std::async(std::launch::async, [&] { return ReadWholeFile(fifo); });
  if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // Opening the FIFO read-write gives the blocked open a writer and lets it return. Without
    // this, the future's wait would never end.
    const int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);  // lets the reader go
    if (writer >= 0) ::close(writer);
    read.wait();
    FAIL() << "the read waited for a writer";
  }
  EXPECT_EQ(read.get(), std::nullopt);
}

// The start of a file and its status, found without regard to case; a FIFO
// gives no start and does not hold the reader.
TEST(Files, ReadFileStartAndStatPathFindTheFileOfAnyCase) {
  TempDir dir;
  // The file is 8 bytes long and holds a NUL, so the length is given explicitly; each case asks
  // for at most 4 bytes.
  dir.Write("Head.BIN", std::string("\x5A\x4C\0\x01rest", 8));
  dir.Write("short", "ab");
  ASSERT_EQ(::mkfifo((dir.path() + "pipe").c_str(), 0644), 0);
  struct Case {
    std::string name;
    std::optional<std::string> start;
  } cases[] = {{"head.bin", std::string("\x5A\x4C\0\x01", 4)},
               {"SHORT", std::string("ab")},
               {"none", std::nullopt},
               {"", std::nullopt},  // the folder itself
               {"pipe", std::nullopt}};
  for (const Case& c : cases) {
    // Each read runs on its own thread with a 10-second limit, so the FIFO case would fail rather
    // than hang.
    auto read =
        std::async(std::launch::async, [&] { return ReadFileStart(dir.path() + c.name, 4); });
    ASSERT_EQ(read.wait_for(std::chrono::seconds(10)), std::future_status::ready) << c.name;
    EXPECT_EQ(read.get(), c.start) << c.name;
  }
  const std::optional<struct stat> info = StatPath(dir.path() + "HEAD.bin");
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->st_size, 8);
  EXPECT_TRUE(S_ISREG(info->st_mode));
  EXPECT_FALSE(StatPath(dir.path() + "none").has_value());
}

TEST(Files, RootFoldersComeFromTheEnvironment) {
  TempDir dir;
  {
    // A trailing slash is added to the home folder and removed from the Windows folder.
    ScopedEnv home("ZELVIX_HOME", dir.path() + "app");
    ScopedEnv windows("ZELVIX_WINDIR", dir.path() + "win/");
    EXPECT_EQ(AppRoot(), dir.path() + "app/");
    EXPECT_EQ(WindowsDir(), dir.path() + "win");
  }
  // With ZELVIX_HOME empty, AppRoot still gives an existing folder that ends in '/'.
  ScopedEnv home("ZELVIX_HOME", "");
  const std::string root = AppRoot();
  ASSERT_FALSE(root.empty());
  EXPECT_EQ(root.back(), '/');
  EXPECT_TRUE(DirectoryExists(root));
}

}  // namespace
}  // namespace zelvix::platform
