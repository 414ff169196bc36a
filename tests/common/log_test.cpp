#include "common/log/Debug.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/fs/Files.h"
#include "platform/process/Process.h"
#include "platform/time/Clock.h"
#include "support/Elapsed.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"

namespace zelvix::common {
namespace {

using zelvix::testing::kCannotDropPrivileges;
using zelvix::testing::RunInChild;
using zelvix::testing::RunUnprivileged;
using zelvix::testing::ScopedEnv;
using zelvix::testing::TempDir;

// 2024-03-05 14:07:09.042 in New York (EST), the zone the tests run in.
constexpr int64_t kFixedMoment = 1709665629042;

TDebugStartup Program(std::vector<std::string> switches) {
  TDebugStartup startup;
  startup.arguments = {"/opt/zelvix/Zelvix"};
  startup.arguments.insert(startup.arguments.end(), switches.begin(), switches.end());
  return startup;
}

TDebugStartup Library(const std::string& hostCommandLine, const std::string& modulePath) {
  TDebugStartup startup;
  startup.arguments = platform::SplitCommandLine(hostCommandLine);
  startup.isLibrary = true;
  startup.modulePath = modulePath;
  return startup;
}

std::vector<std::string> SplitLines(const std::string& content) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(content.substr(start) + "<no CR LF>");
      break;
    }
    lines.push_back(content.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

TEST(DebugLog, WritesExactLineFormat) {
  struct Case {
    const char* name;
    uint8_t flags;
    bool threadIds;
    bool throughLogTo;
    const char* expected;
  } cases[] = {
      {"plain", 0, false, false, "2024/03/05 14:07:09 hello world\r\n"},
      {"milliseconds", kDebugFlagMilliseconds, false, false,
       "2024/03/05 14:07:09.042 hello world\r\n"},
      {"thread id", 0, true, false, "2024/03/05 14:07:09 $00ABC0EF hello world\r\n"},
      {"both", kDebugFlagMilliseconds, true, false,
       "2024/03/05 14:07:09.042 $00ABC0EF hello world\r\n"},
      {"LogTo keeps the prefix", 0, true, true, "2024/03/05 14:07:09 $00ABC0EF hello world\r\n"},
  };
  platform::ScopedClockOverride clock([] { return kFixedMoment; });
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    TDebug log(Program({"/DEBUG"}));
    log.SetThreadIdSource([] { return 0xABC0EFu; });
    log.SetThreadIds(row.threadIds);
    TDebugInfo* target = log.GetLogInfo(dir.path() + "x.log", row.flags);
    ASSERT_NE(target, nullptr);
    if (row.throughLogTo) {
      log.LogTo(target, "hello world");
    } else {
      log.SetLogInfo(target);
      log.Log("hello world");
    }
    EXPECT_EQ(dir.Read("x.log"), row.expected);
  }
}

TEST(DebugLog, ThreadPrefixIsEmptyUntilThreadIdsAreOn) {
  TDebug log(Program({}));
  log.SetThreadIdSource([] { return 0x1Fu; });
  EXPECT_EQ(log.ThreadPrefix(), "");
  log.SetThreadIds(true);
  EXPECT_EQ(log.ThreadPrefix(), "$0000001F ");
}

TEST(DebugLog, ProgramLevelFollowsSwitches) {
  struct Case {
    const char* name;
    std::vector<std::string> switches;
    int32_t level;
  } cases[] = {
      {"flag", {"/DEBUG"}, 1},
      {"value", {"/DEBUG=3"}, 3},
      {"colon and lower case", {"/debug:4"}, 4},
      {"no number", {"/DEBUG=x"}, 1},
      {"log flag", {"/DEBUGLOG"}, 1},
      {"log value", {"/DEBUGLOG=2"}, 2},
      {"zero is on", {"/DEBUG=0"}, 0},
      {"empty value", {"/DEBUG="}, -1},
      {"longer name", {"/DEBUGX"}, -1},
      {"none", {"/INI=a.ini"}, -1},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    TDebug log(Program(row.switches));
    EXPECT_EQ(log.Level(), row.level);
    EXPECT_EQ(log.Enabled(), row.level >= 0);
  }
}

TEST(DebugLog, LibraryLevelReadsHostSwitchesNotPathText) {
  struct Case {
    const char* name;
    const char* hostCommandLine;
    int32_t level;
  } cases[] = {
      {"flag", "cplhost /DEBUG", 1},
      {"first digit only", "cplhost /DEBUG=12", 1},
      {"single digit", "cplhost x.so /debug=3", 3},
      {"empty value at the end", "cplhost x.so /DEBUG=", 1},
      {"no number", "cplhost /DEBUG=x", 1},
      {"log switch with a value", "cplhost /DEBUGLOG=2", 1},
      {"none", "cplhost ZelvixCfg.so", -1},
      {"debug folder in a path", "/usr/bin/cplhost /usr/lib/debug/x.so", -1},
      {"upper-case debug folder", "cplhost /opt/DEBUG/ZelvixCfg.so", -1},
      {"longer name", "cplhost /DEBUGX", -1},
  };
  TempDir dir;
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    TDebug log(Library(row.hostCommandLine, dir.path() + "ZelvixCfg.so"));
    EXPECT_EQ(log.Level(), row.level);
  }
}

TEST(DebugLog, ShowLeaksSwitchIsRecorded) {
  EXPECT_TRUE(TDebug(Program({"/SHOWLEAKS"})).ShowLeaks());
  EXPECT_FALSE(TDebug(Program({"/DEBUG"})).ShowLeaks());
  EXPECT_TRUE(TDebug(Library("cplhost /showleaks", "/opt/x.so")).ShowLeaks());
}

TEST(DebugLog, OffLogWritesOnlyForcedLinesToProgramFolderDefault) {
  TempDir home;
  ScopedEnv appRoot("ZELVIX_HOME", home.path());
  TDebug log(Program({}));
  const TDebugInfo* target = log.CurrentTarget();
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->Index(), 0);
  EXPECT_EQ(target->FileName(), home.path() + "DEBUG.LOG");

  log.Log("quiet");
  log.LogTo(nullptr, "quiet too");
  log.Log("forced", true);
  const auto lines = SplitLines(home.Read("DEBUG.LOG"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with(" forced")) << lines[0];
}

TEST(DebugLog, LibraryDefaultTargetSitsBesideTheModule) {
  TempDir dir;
  TDebug log(Library("cplhost /DEBUG", dir.path() + "lib.v2/ZelvixCfg.so"));
  ASSERT_NE(log.CurrentTarget(), nullptr);
  EXPECT_EQ(log.CurrentTarget()->FileName(), dir.path() + "lib.v2/ZelvixCfg.LOG");
}

TEST(DebugLog, GetLogInfoGivesOneTargetPerName) {
  TempDir home;
  ScopedEnv appRoot("ZELVIX_HOME", home.path());
  TDebug log(Program({}));
  TDebugInfo* relative = log.GetLogInfo(".\\Comm.log", kDebugFlagMilliseconds);
  ASSERT_NE(relative, nullptr);
  EXPECT_EQ(relative->FileName(), home.path() + "Comm.log");
  EXPECT_EQ(relative->Index(), 1);
  EXPECT_EQ(relative->Flags(), kDebugFlagMilliseconds);
  EXPECT_EQ(log.GetLogInfo("COMM.LOG"), relative);
  EXPECT_EQ(log.GetLogInfo(home.path() + "comm.LOG"), relative);
  EXPECT_EQ(log.GetLogInfo(".\\DEBUG.log"), log.CurrentTarget());

  TDebugInfo* other = log.GetLogInfo(".\\other.log");
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, relative);
  EXPECT_EQ(other->Index(), 2);

  TDebugInfo* unresolved = log.GetLogInfo("rel.log", kDebugFlagUnresolved);
  ASSERT_NE(unresolved, nullptr);
  EXPECT_EQ(unresolved->FileName(), "rel.log");
  EXPECT_EQ(unresolved->Flags(), kDebugFlagUnresolved);

  log.SetLogInfo(nullptr);
  EXPECT_EQ(log.CurrentTarget()->Index(), 0);
  log.SetLogInfo(other);
  EXPECT_EQ(log.CurrentTarget(), other);
}

TEST(DebugLog, TargetsAddedFromManyThreadsStayUnique) {
  constexpr int kThreads = 8;
  constexpr int kNames = 40;
  TempDir dir;
  TDebug log(Program({"/DEBUG"}));
  std::vector<std::vector<TDebugInfo*>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int n = 0; n < kNames; ++n) {
        // Every thread asks for the same names, in its own order and case.
        const int pick = (n + t * 7) % kNames;
        std::string name = dir.path() + "t" + std::to_string(pick) + (t % 2 ? ".LOG" : ".log");
        seen[t].push_back(log.GetLogInfo(name));
        log.Log("busy");
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  std::set<TDebugInfo*> targets;
  std::set<int32_t> indexes;
  for (const auto& list : seen) {
    for (TDebugInfo* target : list) {
      ASSERT_NE(target, nullptr);
      targets.insert(target);
      indexes.insert(target->Index());
    }
  }
  EXPECT_EQ(targets.size(), static_cast<size_t>(kNames));
  EXPECT_EQ(indexes.size(), static_cast<size_t>(kNames));
  EXPECT_EQ(*indexes.begin(), 1);
  EXPECT_EQ(*indexes.rbegin(), kNames);
}

TEST(DebugLog, ThreadIdSourceChangesWhileOthersLog) {
  constexpr int kLines = 200;
  TempDir dir;
  TDebug log(Program({"/DEBUG"}));
  log.SetLogInfo(log.GetLogInfo(dir.path() + "ids.log"));
  log.SetThreadIds(true);
  // Every line, the first included, carries one of the two stand-in ids.
  log.SetThreadIdSource([] { return 0xA0u; });
  std::atomic<bool> done = false;
  std::thread logger([&] {
    for (int i = 0; i < kLines; ++i)
      log.Log("line");
    done = true;
  });
  for (uint32_t id = 0; !done; id = (id + 1) % 2)
    log.SetThreadIdSource([id] { return 0xA0u + id; });
  logger.join();
  const std::string content = dir.Read("ids.log");
  EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), kLines);
  auto occurrences = [&content](const std::string& prefix) {
    int found = 0;
    for (size_t at = content.find(prefix); at != std::string::npos;
         at = content.find(prefix, at + 1))
      ++found;
    return found;
  };
  EXPECT_EQ(occurrences("$000000A0 ") + occurrences("$000000A1 "), kLines);
}

TEST(DebugLog, RedactsSecrets) {
  struct Case {
    const char* name;
    const char* text;
    const char* expected;
  } cases[] = {
      {"nothing secret", "GET /list?id=5 HTTP/1.1", "GET /list?id=5 HTTP/1.1"},
      {"url query", "GET /x?user=a&pwd=s3cret&id=5", "GET /x?user=a&pwd=***&id=5"},
      {"any case, to blank", "PassWord=hunter2 next", "PassWord=*** next"},
      {"connection string", "DSN=guide;UID=u;PWD=top;secret", "DSN=guide;UID=u;PWD=***;secret"},
      {"braced value keeps its separators", "UID=u;PWD={a;b c};X=1", "UID=u;PWD={***};X=1"},
      {"quoted value", "password=\"a b\" rest", "password=\"***\" rest"},
      {"doubled quotes inside", "password=\"a \"\"b\"\" c\" rest", "password=\"***\" rest"},
      {"parameter text codes", "Pwd=\"a\"#9\"b c\" next", "Pwd=\"***\" next"},
      {"unclosed quote", "pwd=\"abc", "pwd=\"***"},
      {"doubled closing brace", "PWD={a}}b};X=1", "PWD={***};X=1"},
      {"empty value", "pwd=&x=1", "pwd=&x=1"},
      {"header line", "Authorization: Basic dXNlcjpwYXNz\r\nHost: a",
       "Authorization: ***\r\nHost: a"},
      {"proxy header", "proxy-authorization:Basic abc", "proxy-authorization:***"},
      {"two secrets", "pwd=a password=b", "pwd=*** password=***"},
      {"query value with separators of other texts", "GET /x?id=1&pwd=a;b'c\"d{e}&n=2#top",
       "GET /x?id=1&pwd=***&n=2#top"},
      {"query value to the fragment", "/x?Password=a;b#frag", "/x?Password=***#frag"},
      {"query value to the line end", "/x?pwd=a;b\r\nnext", "/x?pwd=***\r\nnext"},
      {"url with user and password", "GET http://user:s3cret@host:8080/p?q=1",
       "GET http://user:***@host:8080/p?q=1"},
      {"password holding @", "ftp://me:p@ss@ftp.host/dir", "ftp://me:***@ftp.host/dir"},
      {"url with a user only", "http://user@host/x", "http://user@host/x"},
      {"url without user", "http://host:80/x@y", "http://host:80/x@y"},
      {"proxy switch without a scheme", "Proxy switch ignored: alice:pw123@gw.example:3128",
       "Proxy switch ignored: alice:***@gw.example:3128"},
      {"each proxy entry on its own",
       "Proxy Server Line: http=alice:pw1@gw:3128;ftp=dave:pw000@f:21",
       "Proxy Server Line: http=alice:***@gw:3128;ftp=dave:***@f:21"},
      {"blank-separated entries", "http=a:x@g ftp=b:y@h", "http=a:***@g ftp=b:***@h"},
      {"mail address and clock time stay", "at 12:30 mail me@host", "at 12:30 mail me@host"},
      {"url password with a semicolon", "ftp://me:a;b@h/x", "ftp://me:***@h/x"},
      {"url password with a slash", "http://me:a/b@h:81/x", "http://me:***@h:81/x"},
      {"url password with a hash", "ftp://me:a#b@h/x", "ftp://me:***@h/x"},
      {"url password with a question mark", "ftp://me:a?b@h/x", "ftp://me:***@h/x"},
      {"url password with a blank", "Creating URL read stream for ftp://me:a b@h/x",
       "Creating URL read stream for ftp://me:***@h/x"},
      {"url port and a later address", "http://h:80/x?to=a@b", "http://h:80/x?to=a@b"},
      {"proxy entry password with a slash", "alice:p/w?x#y@gw:3128", "alice:***@gw:3128"},
      {"cookie header", "Cookie: session=abc; id=7\r\nHost: h", "Cookie: ***\r\nHost: h"},
      {"set-cookie header", "Set-Cookie: s=1; Path=/", "Set-Cookie: ***"},
      {"a word of many tokens", "x=a=b:c@h=d:e@g", "x=a=b:***@g"},
      {"a url password over blanks past another url", "ftp://a:b c ftp://d:e f@g", "ftp://a:***@g"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(RedactSecrets(row.text), row.expected);
  }
}

// A line is masked in time that grows with it, whatever it holds: words
// that start a token at every other character made each token's scan run to
// the word's end again, seconds for a line of 150 KB that a server's text
// can fill.
TEST(DebugLog, RedactsLongLinesInTimeThatGrowsWithThem) {
  constexpr size_t kLineBytes = 150 * 1000;
  for (const char* piece : {"=a", "(a:b", "\"a:b", "a://b:c d"}) {
    SCOPED_TRACE(piece);
    std::string line;
    while (line.size() < kLineBytes)
      line += piece;
    // Processor time, which a busy machine does not stretch.
    const int64_t start = zelvix::testing::ProcessCpuMs();
    EXPECT_EQ(RedactSecrets(line), line);
    EXPECT_LT(zelvix::testing::ProcessCpuMs() - start, zelvix::testing::ScaledMs(300));
  }
}

TEST(DebugLog, EveryOutputIsRedacted) {
  TempDir dir;
  TDebug log(Program({"/DEBUG"}));
  TDebugInfo* file = log.GetLogInfo(dir.path() + "a.log");
  std::vector<std::string> observed;
  file->SetOnLog([&](const std::string& text, bool) { observed.push_back(text); });
  log.SetLogInfo(file);
  log.Log("login pwd=abc");
  log.LogTo(file, "Authorization: Bearer xyz");
  const std::string content = dir.Read("a.log");
  EXPECT_EQ(content.find("abc"), std::string::npos) << content;
  EXPECT_EQ(content.find("xyz"), std::string::npos) << content;
  EXPECT_EQ(observed, std::vector<std::string>{"login pwd=***"});
  struct stat info {};
  ASSERT_EQ(stat((dir.path() + "a.log").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "a log file is readable by its owner only";
}

TEST(DebugLog, NotificationTargetsUseTheHookAndObserver) {
  TempDir dir;
  TDebug log(Program({}));
  TDebugInfo* target = log.GetLogInfo(dir.path() + "n.log");
  target->SetNotification(kDebugKindNotifyName, "Guide", 0);
  std::vector<std::string> notified;
  std::vector<std::pair<std::string, bool>> observed;
  SetDebugNotifyHook([&](const TDebugInfo& info, const std::string& text) {
    notified.push_back(info.NotificationName() + ":" + text);
  });
  target->SetOnLog(
      [&](const std::string& text, bool force) { observed.emplace_back(text, force); });

  target->Write("dropped while off", false);
  target->Write("pwd=x", true);
  SetDebugNotifyHook({});
  target->Write("no hook", true);

  EXPECT_EQ(notified, std::vector<std::string>{"Guide:pwd=***"});
  const std::vector<std::pair<std::string, bool>> expected{{"pwd=***", true}, {"no hook", true}};
  EXPECT_EQ(observed, expected);
  EXPECT_FALSE(platform::FileExists(dir.path() + "n.log"));
}

TEST(DebugLog, ReadOnlyFileIsDroppedAfterBoundedRetry) {
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const std::string path = dir.Write("ro.log", "kept\r\n");
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  TDebug log(Program({"/DEBUG"}));
  log.SetLogInfo(log.GetLogInfo(path));

  constexpr int kGaveUpEarly = 1;
  const int result = RunUnprivileged([&] {
    const auto start = std::chrono::steady_clock::now();
    log.Log("lost");
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return elapsed >= std::chrono::milliseconds(50) ? 0 : kGaveUpEarly;
  });
  EXPECT_EQ(result, 0) << kGaveUpEarly << ": gave up before 50 ms, " << kCannotDropPrivileges
                       << ": could not drop privileges, -1: the retry never ended";
  EXPECT_EQ(dir.Read("ro.log"), "kept\r\n");
}

// A log name that is not a regular file is never written through, whichever
// program's log it is and whichever way the line comes: a FIFO does not hold
// the program at its first line and a reader of it gets nothing; a link is
// not followed, so the file it names stays as it was, or is not made. The
// first line refused says why on stderr, and only the first.
TEST(DebugLog, WritesOnlyARegularFileOfTheLogsName) {
  enum Kind { kFifo, kFifoWithReader, kLinkToFile, kLinkToMissingFile };
  enum Route { kDefaultTarget, kCurrentTarget, kLogTo };
  const struct {
    const char* name;
    const char* logName;
    Kind kind;
    Route route;
    const char* said;
  } rows[] = {
      {"a program's log a FIFO", "DEBUG.LOG", kFifo, kDefaultTarget, "a FIFO"},
      {"the viewer's log a FIFO with a reader", "ZELVIXAPP.LOG", kFifoWithReader, kCurrentTarget,
       "a FIFO"},
      {"the client's log a link", "ZELVIXCLT.LOG", kLinkToFile, kCurrentTarget, "a symbolic link"},
      {"the updater's log a link to a missing file", "AUTOUPD.LOG", kLinkToMissingFile, kLogTo,
       "a symbolic link"},
      {"the sockets' log a FIFO", "COMM.LOG", kFifo, kLogTo, "a FIFO"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir home;
    ScopedEnv appRoot("ZELVIX_HOME", home.path());
    const std::string path = home.path() + row.logName;
    const std::string elsewhere = home.path() + "elsewhere.txt";
    int reader = -1;
    if (row.kind == kFifo || row.kind == kFifoWithReader) {
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
      if (row.kind == kFifoWithReader) reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    } else {
      if (row.kind == kLinkToFile) home.Write("elsewhere.txt", "kept\r\n");
      ASSERT_EQ(symlink(elsewhere.c_str(), path.c_str()), 0);
    }
    const std::string said = home.path() + "stderr.txt";
    const int result = RunInChild([&] {
      const int err = open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (err < 0 || dup2(err, STDERR_FILENO) < 0) return 2;
      TDebug log(Program({"/DEBUG"}));
      TDebugInfo* target =
          row.route == kDefaultTarget ? log.CurrentTarget() : log.GetLogInfo(row.logName);
      for (int line = 0; line < 2; ++line) {
        if (row.route == kLogTo) {
          log.LogTo(target, "a line");
        } else {
          log.SetLogInfo(target);
          log.Log("a line");
        }
      }
      return 0;
    });
    EXPECT_EQ(result, 0) << "-1: the first line held the program";
    EXPECT_EQ(home.Read("stderr.txt"),
              "Log file \"" + path + "\" is " + row.said + ": not written\n");
    if (reader >= 0) {
      char byte;
      EXPECT_LE(read(reader, &byte, 1), 0) << "a line went into the FIFO";
      close(reader);
    }
    if (row.kind == kLinkToFile) {
      EXPECT_EQ(home.Read("elsewhere.txt"), "kept\r\n");
    }
    if (row.kind == kLinkToMissingFile) {
      EXPECT_FALSE(platform::FileExists(elsewhere));
    }
  }
}

// Processes are forked before any thread starts, so each child is a clean
// copy with only one thread.
TEST(DebugLog, ProcessesAndThreadsSharingAFileKeepWholeLines) {
  constexpr int kProcesses = 2;
  constexpr int kThreads = 8;
  constexpr int kLines = 300;
  TempDir dir;
  TDebug log(Program({"/DEBUG"}));
  log.SetThreadIds(true);
  log.SetLogInfo(log.GetLogInfo(dir.path() + "shared.log", kDebugFlagMilliseconds));

  auto writeLines = [&](int process) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kLines; ++i) {
          // Lines of varying length, some longer than a typical pipe buffer
          // chunk, so that a split write would show.
          const std::string filler(static_cast<size_t>(1 + (i * 37 + t * 11) % 900), 'x');
          log.Log("P" + std::to_string(process) + " T" + std::to_string(t) + " L" +
                  std::to_string(i) + " " + filler);
        }
      });
    }
    for (auto& thread : threads)
      thread.join();
  };

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(60);
    writeLines(1);
    _exit(0);
  }
  writeLines(0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

  const std::regex headPattern(
      R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\.\d{3} \$[0-9A-F]{8} P(\d) T(\d) L(\d+) )");
  std::map<std::string, int> counts;
  const auto lines = SplitLines(dir.Read("shared.log"));
  for (const std::string& line : lines) {
    const size_t fillerStart = line.find_last_of(' ') + 1;
    const std::string head = line.substr(0, fillerStart);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(head, match, headPattern)) << line.substr(0, 120);
    const int t = std::stoi(match[2]);
    const int i = std::stoi(match[3]);
    const std::string filler = line.substr(fillerStart);
    ASSERT_EQ(filler, std::string(static_cast<size_t>(1 + (i * 37 + t * 11) % 900), 'x'))
        << line.substr(0, 120);
    ++counts[match[1].str() + "/" + match[2].str() + "/" + match[3].str()];
  }
  EXPECT_EQ(lines.size(), static_cast<size_t>(kProcesses * kThreads * kLines));
  EXPECT_EQ(counts.size(), static_cast<size_t>(kProcesses * kThreads * kLines));
}

TEST(DebugLog, GlobalLogIsOneProgramLog) {
  const TDebugStartup startup = CurrentDebugStartup();
  EXPECT_FALSE(startup.isLibrary);
  TDebug& log = Debug();
  EXPECT_EQ(&log, &Debug());
  ASSERT_NE(log.CurrentTarget(), nullptr);
  EXPECT_EQ(log.CurrentTarget()->Index(), 0);
  EXPECT_TRUE(log.CurrentTarget()->FileName().ends_with("/DEBUG.LOG"));
}

}  // namespace
}  // namespace zelvix::common
