#include "support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern char** environ;

namespace zelvix::testing {
namespace {

constexpr int kReapLimitMs = 30000;

bool Named(const char* entry, const std::string& name) {
  return std::strncmp(entry, name.c_str(), name.size()) == 0 && entry[name.size()] == '=';
}

std::string NameOf(const std::string& assignment) {
  return assignment.substr(0, assignment.find('='));
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const Options& options) {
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
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  }
  const int error =
      program.find('/') == std::string::npos
          ? posix_spawnp(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data())
          : posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) pid_ = -1;
  pidfd_ = pid_ > 0 ? int(syscall(SYS_pidfd_open, pid_, 0)) : -1;
}

ChildProcess::~ChildProcess() {
  Kill(SIGKILL);
  if (pidfd_ >= 0) close(pidfd_);
}

std::optional<int> ChildProcess::WaitExit(int ms) {
  if (exitStatus_ || pidfd_ < 0) return exitStatus_;
  pollfd watch{pidfd_, POLLIN, 0};
  if (poll(&watch, 1, ms) <= 0) return std::nullopt;
  int status = 0;
  if (wait4(pid_, &status, 0, &usage_) == pid_) exitStatus_ = status;
  return exitStatus_;
}

std::optional<int> ChildProcess::WaitExitCode(int ms) {
  const std::optional<int> status = WaitExit(ms);
  if (!status || !WIFEXITED(*status)) return std::nullopt;
  return WEXITSTATUS(*status);
}

void ChildProcess::Kill(int signal) {
  if (exitStatus_ || pid_ <= 0) return;
  kill(pid_, signal);
  if (signal == SIGKILL) WaitExit(kReapLimitMs);
}

std::string WithOption(const char* name, const std::string& addition) {
  const char* value = std::getenv(name);
  std::string options = value != nullptr ? value : "";
  return std::string(name) + "=" + options + (options.empty() ? "" : ":") + addition;
}

}  // namespace zelvix::testing
