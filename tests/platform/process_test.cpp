#include "platform/process/Process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/Handles.h"
#include "platform/process/Signals.h"
#include "platform/process/Spawn.h"

namespace zelvix::platform {
namespace {

using Args = std::vector<std::string>;

std::string BaseName(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

TEST(SplitCommandLine, FollowsTheWindowsRules) {
  struct Row {
    const char* name;
    std::string line;
    Args expected;
  };
  const Row rows[] = {
      {"empty", "", {}},
      {"blanks only", " \t ", {}},
      {"blanks and tabs separate", " a  b\tc ", {"a", "b", "c"}},
      {"newline does not separate", "a\nb", {"a\nb"}},
      {"quotes group", R"("a b" c)", {"a b", "c"}},
      {"quotes inside an argument",
       R"(/INI="C:\My Files\z.ini" /X)",
       {R"(/INI=C:\My Files\z.ini)", "/X"}},
      {"empty quotes", R"(a "" b)", {"a", "", "b"}},
      {"unclosed quote runs to the end", R"(a "b c)", {"a", "b c"}},
      {"backslashes without quote are literal", R"(C:\dir\\x\)", {R"(C:\dir\\x\)"}},
      {"escaped quote", R"(a\"b)", {R"(a"b)"}},
      {"even backslashes then grouping quote", R"(a\\"b c")", {R"(a\b c)"}},
      {"odd backslashes then literal quote", R"(a\\\"b c)", {R"(a\"b)", "c"}},
      {"trailing backslash before closing quote", R"("a\\" b)", {R"(a\)", "b"}},
      {"doubled quote inside quotes", R"("a""b c")", {R"(a"b c)"}},
      {"doubled quote outside quotes", R"(a""b)", {"ab"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(SplitCommandLine(row.line), row.expected);
  }
}

TEST(JoinCommandLine, QuotesOnlyWhatNeedsIt) {
  EXPECT_EQ(JoinCommandLine({"prog", "/DEBUG=3", R"(C:\x\)"}), R"(prog /DEBUG=3 C:\x\)");
  EXPECT_EQ(JoinCommandLine({"a b", "", R"(q"q)", R"(t\ )"}), R"("a b" "" "q\"q" "t\ ")");
  EXPECT_EQ(JoinCommandLine({R"(dir\)", "a b\\"}), R"(dir\ "a b\\")");
}

TEST(JoinCommandLine, SplitGivesTheArgumentsBack) {
  const std::string alphabet = std::string("ab \t\"\\\n/:=\xE9\x01", 13);
  std::mt19937 random(20240611);
  for (int round = 0; round < 2000; ++round) {
    Args arguments(1 + random() % 4);
    for (auto& argument : arguments) {
      const size_t length = random() % 8;
      for (size_t i = 0; i < length; ++i)
        argument += alphabet[random() % alphabet.size()];
    }
    const std::string line = JoinCommandLine(arguments);
    ASSERT_EQ(SplitCommandLine(line), arguments) << line;
  }
}

TEST(ProgramArguments, ReadsTheRealArgumentsAndTakesAnOverride) {
  SetProgramArgumentsForTesting({});
  ASSERT_GE(ProgramArguments().size(), 1u);
  EXPECT_EQ(BaseName(ProgramArguments()[0]), BaseName(ProgramPath()));

  SetProgramArgumentsForTesting({"prog", "/INI=a b.ini", "/DEBUG"});
  EXPECT_EQ(ParamCount(), 2);
  EXPECT_EQ(ParamStr(0), "prog");
  EXPECT_EQ(ParamStr(1), "/INI=a b.ini");
  EXPECT_EQ(ParamStr(3), "");
  EXPECT_EQ(ParamStr(-1), "");
  EXPECT_EQ(HostCommandLine(), R"(prog "/INI=a b.ini" /DEBUG)");
  SetProgramArgumentsForTesting({});
}

TEST(ProcessPaths, NameTheProgramAndTheLibraries) {
  const std::string program = ProgramPath();
  ASSERT_FALSE(program.empty());
  EXPECT_EQ(program[0], '/');
  EXPECT_EQ(BaseName(program), "test_platform_process");
  // This code is linked into the program itself.
  EXPECT_EQ(ModulePath(reinterpret_cast<const void*>(&BaseName)), program);
  // The C++ runtime is a shared library (the sanitizers replace C functions).
  const std::string runtime = ModulePath(reinterpret_cast<const void*>(&std::set_terminate));
  EXPECT_NE(runtime.find("libstdc++"), std::string::npos) << runtime;
  EXPECT_EQ(runtime[0], '/');
}

TEST(CurrentThreadId, IsTheKernelThreadId) {
  const uint32_t mainId = CurrentThreadId();
  EXPECT_EQ(mainId, static_cast<uint32_t>(getpid()));
  uint32_t otherId = 0;
  std::thread([&] { otherId = CurrentThreadId(); }).join();
  EXPECT_NE(otherId, 0u);
  EXPECT_NE(otherId, mainId);
}

// The descriptors of a process, in order.
std::vector<int> OpenDescriptors(pid_t pid) {
  std::vector<int> numbers;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
    numbers.push_back(std::stoi(entry.path().filename().string()));
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

// Whatever the caller holds open and inheritable (a launcher's pipe, an
// event handed down to it), a started program gets only 0, 1 and 2: ours, or
// with detached streams /dev/null, so that a launcher reading our output to
// its end does not wait for that program too.
TEST(SpawnDetached, TheChildHoldsOnlyItsStandardDescriptors) {
  int ends[2] = {-1, -1};
  ASSERT_EQ(::pipe(ends), 0);  // inheritable, as a launcher's pipe is
  const UniqueFd readEnd(ends[0]), writeEnd(ends[1]);
  const UniqueFd event = CreateEventFd(true);
  const auto target = [](const std::string& process, int fd) {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/" + process + "/fd/" + std::to_string(fd), error)
        .string();
  };
  for (const bool detach : {false, true}) {
    SCOPED_TRACE(detach ? "detached streams" : "our streams");
    TSpawnOptions options;
    options.detachStreams = detach;
    SpawnDetached("/bin/sleep", "sleep 30", options);
    // The child of this thread.
    std::ifstream children("/proc/self/task/" + std::to_string(::gettid()) + "/children");
    pid_t child = -1;
    ASSERT_TRUE(children >> child);
    const std::unique_ptr<pid_t, void (*)(pid_t*)> endChild(&child, [](pid_t* pid) {
      ::kill(*pid, SIGKILL);
      ::waitpid(*pid, nullptr, 0);
    });
    // The program opens its libraries for a moment as it starts, a moment a
    // busy machine stretches; a descriptor handed down stays for good.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (OpenDescriptors(child) != std::vector<int>{0, 1, 2} &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(OpenDescriptors(child), (std::vector<int>{0, 1, 2}));
    for (int fd = 0; fd <= 2; ++fd)
      EXPECT_EQ(target(std::to_string(child), fd), detach ? "/dev/null" : target("self", fd))
          << "descriptor " << fd;
  }
}

// A termination signal no longer ends the program where it stands: it makes
// a descriptor readable and is noted. One this run was started with ignored
// (the tests run under nohup) stays ignored.
TEST(TerminationSignals, EachBecomesAReadableDescriptor) {
  const int fd = WatchTerminationSignals();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(WatchTerminationSignals(), fd);
  for (const int number : {SIGHUP, SIGINT, SIGTERM}) {
    SCOPED_TRACE(number);
    struct sigaction current {};
    ASSERT_EQ(::sigaction(number, nullptr, &current), 0);
    ASSERT_EQ(::raise(number), 0);
    pollfd entry{fd, POLLIN, 0};
    if (current.sa_handler == SIG_IGN) {
      EXPECT_EQ(::poll(&entry, 1, 0), 0);
      continue;
    }
    EXPECT_EQ(::poll(&entry, 1, 5000), 1);
    EXPECT_EQ(TerminationSignal(), number);
    char drained[16];
    while (::read(fd, drained, sizeof drained) > 0) {
    }
  }
}

// One that a launcher held back (blocked when it started us) arrives once
// the signals are watched, instead of waiting for ever.
TEST(TerminationSignals, OneHeldBackByTheLauncherArrivesOnceWatched) {
  std::thread starting([] {
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &term, nullptr), 0);
    ASSERT_EQ(::raise(SIGTERM), 0);  // pending on this thread
    const int fd = WatchTerminationSignals();
    ASSERT_GE(fd, 0);
    pollfd entry{fd, POLLIN, 0};
    EXPECT_EQ(::poll(&entry, 1, 5000), 1);
    EXPECT_EQ(TerminationSignal(), SIGTERM);
    char drained[16];
    while (::read(fd, drained, sizeof drained) > 0) {
    }
  });
  starting.join();
}

}  // namespace
}  // namespace zelvix::platform
