/*
 * Checks the process-level helpers built on Linux descriptors: eventfd termination events, pidfd
 * process watches, mapping Windows priority values onto nice values, finding Windows-named
 * programs and libraries beside a folder, and launching a detached program from a Windows-style
 * command line. The event tests stand in for a launcher by making a blocking eventfd and then
 * taking it the two ways a viewer can: by inheriting the number, or by duplicating it from a
 * process descriptor. Because a duplicate shares the launcher's open file, these tests check that
 * taking or setting the event leaves the launcher's view of it unchanged.
 */
#include "platform/process/Handles.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "platform/process/Library.h"
#include "platform/process/Priority.h"
#include "platform/process/Spawn.h"
#include "support/Elapsed.h"
#include "support/TempDir.h"

namespace zelvix::platform {
namespace {

using testing::TempDir;

// Gives true once poll reports the descriptor readable within timeoutMs, and false on a timeout or
// an error.
bool WaitSignalled(int fd, int timeoutMs) {
  pollfd entry{fd, POLLIN, 0};
  return poll(&entry, 1, timeoutMs) > 0;
}

TEST(TerminationEvent, StaysSetOnceSetAndTakesOnlyEventDescriptors) {
  UniqueFd event = CreateEventFd(true);
  ASSERT_TRUE(event.Valid());
  EXPECT_FALSE(IsSignalled(event.Get()));
  ASSERT_TRUE(SetEventFd(event.Get()));
  EXPECT_TRUE(IsSignalled(event.Get()));
  // Checking whether the event is set does not consume its counter, so it stays set.
  EXPECT_TRUE(IsSignalled(event.Get()));  // polling does not reset it

  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  UniqueFd readEnd(pipeFds[0]);
  UniqueFd writeEnd(pipeFds[1]);
  // The duplicate is closed at once, so the number it held no longer refers to any open file.
  const int closedNumber = dup(readEnd.Get());
  close(closedNumber);
  struct Row {
    const char* name;
    int number;
    bool taken;
  };
  const Row rows[] = {
      {"pipe", readEnd.Get(), false},
      {"closed number", closedNumber, false},
      {"negative", -1, false},
      {"standard error", 2, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    UniqueFd taken = TakeInheritedEvent(row.number);
    EXPECT_EQ(taken.Valid(), row.taken);
    // Release keeps a descriptor that was wrongly taken, such as standard error or the pipe end,
    // from being closed when the loop moves on.
    taken.Release();
  }
  const int number = event.Get();
  // The event keeps its number and is marked close-on-exec, so it is not passed on to any program
  // this process starts.
  UniqueFd inherited = TakeInheritedEvent(event.Release());
  ASSERT_EQ(inherited.Get(), number);
  EXPECT_TRUE(IsSignalled(inherited.Get()));
  EXPECT_NE(fcntl(inherited.Get(), F_GETFD) & FD_CLOEXEC, 0);  // not passed on to our children
}

TEST(TerminationEvent, DuplicatesTheEventFromTheNamedProcess) {
  UniqueFd event = CreateEventFd();
  UniqueFd self = OpenProcessFd(getpid());
  ASSERT_TRUE(self.Valid());
  // The copy is a new number for the same open file, so setting the copy sets the original.
  UniqueFd copy = DuplicateEventFromProcess(self.Get(), event.Get());
  if (!copy.Valid()) GTEST_SKIP() << "pidfd_getfd is refused here";
  EXPECT_NE(copy.Get(), event.Get());
  SetEventFd(copy.Get());
  EXPECT_TRUE(IsSignalled(event.Get()));
  EXPECT_FALSE(DuplicateEventFromProcess(self.Get(), 0).Valid());  // not an event
}

// The launcher's event is its own open file, shared with every duplicate:
// taking it changes none of its status flags (a launcher's blocking read
// stays blocking).
TEST(TerminationEvent, TakingTheLaunchersEventLeavesItsFlagsAsTheyWere) {
  UniqueFd self = OpenProcessFd(getpid());
  // Both ways of taking the event are checked. On the inherited path a dup is passed in, so
  // launchers keeps its own number.
  for (const bool duplicated : {true, false}) {
    SCOPED_TRACE(duplicated ? "duplicated from the launcher" : "inherited");
    UniqueFd launchers(eventfd(0, duplicated ? EFD_CLOEXEC : 0));  // blocking, as a launcher's
    ASSERT_TRUE(launchers.Valid());
    const int flags = fcntl(launchers.Get(), F_GETFL);
    UniqueFd ours = duplicated ? DuplicateEventFromProcess(self.Get(), launchers.Get())
                               : TakeInheritedEvent(dup(launchers.Get()));
    if (!ours.Valid()) GTEST_SKIP() << "pidfd_getfd is refused here";
    // The status flags are checked after taking and again after setting. They belong to the open
    // file that both numbers share, so a change made through ours would show here.
    EXPECT_EQ(fcntl(launchers.Get(), F_GETFL), flags);
    EXPECT_TRUE(SetEventFd(ours.Get()));
    EXPECT_TRUE(IsSignalled(launchers.Get()));
    EXPECT_EQ(fcntl(launchers.Get(), F_GETFL), flags);
  }
}

// A launcher's own event is blocking, and its counter may stand at its
// limit (a launcher that sets it with the largest value): such an event is
// set already, and setting it again must not wait until the launcher reads
// it, or the viewer's end would.
TEST(TerminationEvent, SettingAFullEventNeverWaits) {
  UniqueFd launchers(eventfd(0, EFD_CLOEXEC));  // blocking, as a launcher's
  ASSERT_TRUE(launchers.Valid());
  // This is the largest count an eventfd can hold. Once it is written, adding anything more to a
  // blocking eventfd would wait until the count is read.
  const uint64_t full = 0xfffffffffffffffe;
  ASSERT_EQ(write(launchers.Get(), &full, sizeof full), ssize_t(sizeof full));
  std::atomic<bool> done{false};
  bool set = false;
  std::thread setting([&] {
    set = SetEventFd(launchers.Get());
    done = true;
  });
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(testing::ScaledMs(5000));
  while (!done && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const bool returned = done;
  if (!returned) {
    uint64_t taken = 0;  // the launcher reads: the write goes through
    ASSERT_EQ(read(launchers.Get(), &taken, sizeof taken), ssize_t(sizeof taken));
  }
  setting.join();
  EXPECT_TRUE(returned) << "the set waited for the launcher";
  EXPECT_TRUE(set);
  EXPECT_TRUE(IsSignalled(launchers.Get()));
}

TEST(ProcessWatch, SignalsWhenTheProcessEnds) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[1]);
    char byte;
    // The child waits until the parent closes its write end. The read then returns 0 at end of
    // file and the child exits; only a failed read, such as one interrupted by a signal, is
    // retried.
    while (read(pipeFds[0], &byte, 1) < 0) {
    }
    _exit(0);
  }
  close(pipeFds[0]);
  UniqueFd watch = OpenProcessFd(child);
  ASSERT_TRUE(watch.Valid());
  EXPECT_FALSE(IsSignalled(watch.Get()));
  close(pipeFds[1]);
  // A process descriptor becomes readable once the process ends, before waitpid reaps it.
  EXPECT_TRUE(WaitSignalled(watch.Get(), 10000));
  EXPECT_TRUE(IsSignalled(watch.Get()));
  waitpid(child, nullptr, 0);
  EXPECT_FALSE(OpenProcessFd(0).Valid());
}

TEST(Priority, MapsClassesAndLevelsToNiceValues) {
  struct Row {
    const char* name;
    int value;
    std::optional<int> classNice;
    // The levels are applied over a normal class, whose nice value the rows show as 0.
    std::optional<int> levelNice;  // over a normal class
  };
  const Row rows[] = {
      {"idle", 0, 19, 19},
      {"normal class, lowest level", 1, 0, 10},
      {"high class, below normal level", 2, -10, 5},
      {"real-time class, normal level", 3, -15, 0},
      {"above normal", 4, std::nullopt, -5},
      {"highest", 5, std::nullopt, -10},
      {"time critical", 6, std::nullopt, -20},
      {"unchanged", -1, std::nullopt, std::nullopt},
      {"out of range", 7, std::nullopt, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(NiceForPriorityClass(row.value), row.classNice);
    EXPECT_EQ(NiceForThreadPriority(row.value, 0), row.levelNice);
  }
  // The sum of a level and a class is clamped to the nice range at both ends.
  EXPECT_EQ(NiceForThreadPriority(kThreadPriorityTimeCritical, -15), kNiceMin);
  EXPECT_EQ(NiceForThreadPriority(kThreadPriorityLowest, 15), kNiceMax);
}

TEST(Priority, StrongestSettingsNeverBecomeRealTimeScheduling) {
  // The test runs on its own thread, since the nice value it changes belongs to a single thread
  // and must not stay on the runner's main thread.
  std::thread worker([] {
    SetCurrentThreadNice(*NiceForThreadPriority(kThreadPriorityTimeCritical,
                                                *NiceForPriorityClass(kRealtimePriorityClass)));
    EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER);
    // Weakening always works, whatever our privileges.
    ASSERT_TRUE(SetCurrentThreadNice(kNiceMax));
    EXPECT_EQ(CurrentThreadNice(), kNiceMax);
  });
  worker.join();
}

// A Windows ".DLL" name finds a ".so" file or a file with no suffix. An ".EXE" name finds a file
// with no extension, which counts as a program only when it is executable, while the library
// lookup ignores the executable bit. A name that climbs out of the folder finds nothing.
TEST(ProgramFiles, FindsWindowsNamesBesideTheProgramIgnoringCase) {
  TempDir dir;
  dir.Write("bdeinst.so", "");
  dir.Write("ZelvixClt", "#!/bin/sh\n");
  chmod((dir.path() + "ZelvixClt").c_str(), 0755);
  dir.Write("OTHER", "");
  dir.Write("plain", "");
  chmod((dir.path() + "plain").c_str(), 0644);
  struct Row {
    const char* name;
    std::string windowsName;
    std::optional<std::string> library;
    std::optional<std::string> program;
  };
  const Row rows[] = {
      {"library with .so", "BDEINST.DLL", dir.path() + "bdeinst.so", std::nullopt},
      {"program without extension", "ZELVIXCLT.EXE", dir.path() + "ZelvixClt",
       dir.path() + "ZelvixClt"},
      {"library without any suffix", "other.dll", dir.path() + "OTHER", std::nullopt},
      {"not executable", "PLAIN.EXE", dir.path() + "plain", std::nullopt},
      {"missing", "NONE.DLL", std::nullopt, std::nullopt},
      {"path outside", "../ZelvixClt.exe", std::nullopt, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(FindLibraryBeside(dir.path(), row.windowsName), row.library);
    EXPECT_EQ(FindProgramBeside(dir.path(), row.windowsName), row.program);
  }
  // A bare name like this one is not looked up through the system search path.
  EXPECT_FALSE(TLibrary("bdeinst.so").Loaded());  // never through a search path
}

TEST(SpawnDetached, StartsTheProgramInItsFolderWithTheSplitArguments) {
  TempDir dir;
  // The script writes one argument per pair of angle brackets into args.tmp and then renames it.
  // The poll below therefore never sees a half-written args.txt, and since args.tmp is a relative
  // name, the file landing in folder proves the working folder was applied.
  const std::string program =
      dir.Write("record",
                "#!/bin/sh\nfor a in \"$@\"; do printf '<%s>' \"$a\"; done > args.tmp\n"
                "mv args.tmp args.txt\n");
  chmod(program.c_str(), 0755);
  const std::string folder = dir.Make("work dir");
  TSpawnOptions options;
  options.workingFolder = folder;
  // The quoted program name is the first argument and is not passed on, while the quoted "a b"
  // arrives as a single argument.
  SpawnDetached(program, "\"" + program + "\" /CONFIG \"a b\" /DEBUG", options);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::string recorded;
  while (recorded.empty() && std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(folder + "/args.txt");
    std::getline(in, recorded);
    if (recorded.empty()) std::this_thread::yield();
  }
  EXPECT_EQ(recorded, "</CONFIG><a b></DEBUG>");
  // A program that does not exist throws ESpawnError instead of failing silently in the detached
  // child.
  EXPECT_THROW(SpawnDetached(dir.path() + "missing", "missing /CONFIG", options), ESpawnError);
}

}  // namespace
}  // namespace zelvix::platform
