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
  if (!WaitEnd(process.Get(), runMs)) {
    SetEventFd(event.Get());
    if (!WaitEnd(process.Get(), kExitWaitMs)) {
      std::fprintf(stderr, "The program did not end when told to; stopping it.\n");
      kill(pid, SIGKILL);
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  std::printf("The program ended%s.\n",
              EventCount(event.Get()) >= 2 ? " and set the termination event again" : "");
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
