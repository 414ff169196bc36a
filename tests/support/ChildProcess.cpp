/*
 * Starts a program with posix_spawn. The child's environment is the test's own with the names in
 * options.unset and those set by options.environment removed, and the new assignments appended.
 * The child gets a process group of its own and, where the kernel offers one, a process
 * descriptor. WaitExit reaps the child with wait4 into exitStatus_ and usage_ and caches the
 * status, so later waits and Kill return at once. The destructor's Kill(SIGKILL) ends the whole
 * group and reaps the child.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace zelvix::testing {
namespace {

constexpr int kReapLimitMs = 30000;
constexpr int kPollMs = 10;

bool Named(const char* entry, const std::string& name) {
  // Matches only the whole name followed by '=': "PATH" does not match "PATHEXT=x".
  return std::strncmp(entry, name.c_str(), name.size()) == 0 && entry[name.size()] == '=';
}

std::string NameOf(const std::string& assignment) {
  // An assignment without '=' yields the whole string as its name.
  return assignment.substr(0, assignment.find('='));
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const Options& options) {
  // argv points into texts, so texts must outlive the spawn call.
  std::vector<std::string> texts = {program};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& text : texts)
    argv.push_back(text.data());
  argv.push_back(nullptr);

  std::vector<std::string> assignments = options.environment;
  std::vector<std::string> dropped = options.unset;
  for (const std::string& assignment : assignments)
    dropped.push_back(NameOf(assignment));
  std::vector<char*> envp;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    bool drop = false;
    for (const std::string& name : dropped)
      drop = drop || Named(*entry, name);
    if (!drop) envp.push_back(*entry);
  }
  for (std::string& assignment : assignments)
    envp.push_back(assignment.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!options.outputPath.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options.outputPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Standard error goes to the same file as the output.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  }
  // A process group of its own, which a kill ends whole: what the child
  // starts in turn (the server xvfb-run starts) goes with it.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  // The PATH lookup is used only for a bare name, so "./x" or "/bin/x" are taken as given.
  const int error =
      program.find('/') == std::string::npos
          ? posix_spawnp(&pid_, program.c_str(), &actions, &attributes, argv.data(), envp.data())
          : posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // A failed spawn leaves pid_ at −1, so Started is false and the waits return nothing.
  if (error != 0) pid_ = -1;
  // Without a process descriptor, pidfd_ is −1 and WaitExit falls back to the polling loop.
  pidfd_ = pid_ > 0 ? int(syscall(SYS_pidfd_open, pid_, 0)) : -1;
}

ChildProcess::~ChildProcess() {
  Kill(SIGKILL);
  if (pidfd_ >= 0) close(pidfd_);
}

std::optional<int> ChildProcess::WaitExit(int ms) {
  if (exitStatus_ || pid_ <= 0) return exitStatus_;
  int status = 0;
  if (pidfd_ >= 0) {
    pollfd watch{pidfd_, POLLIN, 0};
    // A timeout returns without reaping, so a later call can still wait.
    if (poll(&watch, 1, ms) <= 0) return std::nullopt;
    // The descriptor is readable, so this wait4 returns at once with the status and resource use.
    if (wait4(pid_, &status, 0, &usage_) == pid_) exitStatus_ = status;
    return exitStatus_;
  }
  // A kernel without process descriptors: look now and then.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const pid_t reaped = wait4(pid_, &status, WNOHANG, &usage_);
    if (reaped == pid_) {
      exitStatus_ = status;
      return exitStatus_;
    }
    // A failing wait4, for example when the child was already reaped elsewhere, gives no status.
    if (reaped < 0 || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
}

std::optional<int> ChildProcess::WaitExitCode(int ms) {
  const std::optional<int> status = WaitExit(ms);
  // A child ended by a signal has no exit code.
  if (!status || !WIFEXITED(*status)) return std::nullopt;
  return WEXITSTATUS(*status);
}

void ChildProcess::Kill(int signal) {
  if (exitStatus_ || pid_ <= 0) return;
  if (signal != SIGKILL) {
    kill(pid_, signal);
    return;
  }
  // The child is not reaped yet, so its process id still names its group.
  kill(-pid_, SIGKILL);
  // Waits up to 30 s for the group's leader to be reaped, so its status and usage get recorded.
  WaitExit(kReapLimitMs);
}

std::string WithOption(const char* name, const std::string& addition) {
  const char* value = std::getenv(name);
  std::string options = value != nullptr ? value : "";
  // With ASAN_OPTIONS set to "a=1" and an addition of "b=2", this gives "ASAN_OPTIONS=a=1:b=2";
  // with the variable unset, it gives "ASAN_OPTIONS=b=2".
  return std::string(name) + "=" + options + (options.empty() ? "" : ":") + addition;
}

}  // namespace zelvix::testing
