// zelvix-launch MILLISECONDS PROGRAM [ARGUMENTS...]
//
// Starts PROGRAM with its arguments and "/EVENT=<n>", n being an inherited
// eventfd, as an outside launcher hands the viewer its termination event. After
// MILLISECONDS (or when the program ends by itself) it sets the event, waits
// for the program to end and reports whether the program set the event again
// on its way out. The exit status is the program's.
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/process/Handles.h"

extern char** environ;

namespace {

constexpr int kExitWaitMs = 10000;

uint64_t EventCount(int fd) {
  std::ifstream in("/proc/self/fdinfo/" + std::to_string(fd));
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("eventfd-count:", 0) == 0) return std::stoull(line.substr(14), nullptr, 16);
  }
  return 0;
}

bool WaitEnd(int processFd, int timeoutMs) {
  pollfd entry{processFd, POLLIN, 0};
  return poll(&entry, 1, timeoutMs) > 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zelvix::platform;
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s MILLISECONDS PROGRAM [ARGUMENTS...]\n", argv[0]);
    return 2;
  }
  const int runMs = std::atoi(argv[1]);
  UniqueFd event = CreateEventFd(true);
  std::vector<std::string> arguments(argv + 2, argv + argc);
  arguments.push_back("/EVENT=" + std::to_string(event.Get()));
  std::vector<char*> childArgv;
  for (auto& argument : arguments)
    childArgv.push_back(argument.data());
  childArgv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, childArgv[0], nullptr, nullptr, childArgv.data(), environ) != 0) {
    std::perror("cannot start the program");
    return 1;
  }
  UniqueFd process = OpenProcessFd(pid);
  // How long after the event the program set it again and ended, to the
  // millisecond: the launcher waits for both.
  long setAgainMs = -1;
  long endedMs = -1;
  if (!WaitEnd(process.Get(), runMs)) {
    SetEventFd(event.Get());
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    auto since = [&start] {
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      return (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    };
    while (since() < kExitWaitMs) {
      if (setAgainMs < 0 && EventCount(event.Get()) >= 2) setAgainMs = since();
      if (WaitEnd(process.Get(), 1)) {
        endedMs = since();
        break;
      }
    }
    if (endedMs < 0) {
      std::fprintf(stderr, "The program did not end when told to; stopping it.\n");
      kill(pid, SIGKILL);
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  std::string timing;
  if (setAgainMs >= 0) timing += ", " + std::to_string(setAgainMs) + " ms after it was set";
  if (endedMs >= 0) timing += "; it ended " + std::to_string(endedMs) + " ms after the event";
  std::printf("The program ended%s%s.\n",
              EventCount(event.Get()) >= 2 ? " and set the termination event again" : "",
              timing.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
