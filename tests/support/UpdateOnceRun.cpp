#include "support/UpdateOnceRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace zelvix::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kOutputPollMs = 10;
constexpr int kReapLimitMs = 10000;

std::string ReadText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

bool SameVariable(const char* entry, const std::string& assignment) {
  const size_t name = assignment.find('=') + 1;
  return std::strncmp(entry, assignment.c_str(), name) == 0;
}

double Seconds(const timeval& time) {
  return double(time.tv_sec) + double(time.tv_usec) / 1e6;
}

}  // namespace

ClientRoot::ClientRoot(int channels, const std::string& extraSettings) {
  std::string settings =
      "[ID]\r\nID=12\r\n[Channels]\r\nCount=" + std::to_string(channels) + "\r\n";
  for (int n = 1; n <= channels; ++n)
    settings += "[Channel" + std::to_string(n) + "]\r\nChannel=" + std::to_string(n) +
                "\r\nID=" + ChannelId(n) + "\r\n";
  settings += "[Database]\r\nPath=" + ListingFolder() + "\r\n" + extraSettings;
  dir.Write("IniFiles/zelvix.ini", settings);
  dir.Make("Listings");
  dir.Make("windows");
  dir.Make("registry");
}

std::string ClientRoot::ChannelId(int n) {
  char id[16];
  std::snprintf(id, sizeof id, "CH%03d", n);
  return id;
}

std::vector<std::string> ClientRoot::Environment(const std::string& host) const {
  return {"ZELVIX_HOME=" + dir.path(), "ZELVIX_WINDIR=" + dir.path() + "windows",
          "ZELVIX_REGISTRY=" + dir.path() + "registry", "ZELVIX_UPDATE_HOST=" + host};
}

UpdateOnceRun::UpdateOnceRun(const std::string& program, const ClientRoot& root,
                             const std::string& host, const std::vector<std::string>& arguments)
    : outputPath_(root.dir.path() + "update-once.out") {
  std::vector<std::string> argumentTexts = {program};
  argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : argumentTexts)
    argv.push_back(argument.data());
  argv.push_back(nullptr);

  std::vector<std::string> assignments = root.Environment(host);
  std::vector<char*> envp;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    bool replaced = false;
    for (const std::string& assignment : assignments)
      replaced = replaced || SameVariable(*entry, assignment);
    if (!replaced) envp.push_back(*entry);
  }
  for (std::string& assignment : assignments)
    envp.push_back(assignment.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath_.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  pidfd_ = pid_ > 0 ? int(syscall(SYS_pidfd_open, pid_, 0)) : -1;
}

UpdateOnceRun::~UpdateOnceRun() {
  if (!exitStatus_ && pid_ > 0) Kill();
  if (pidfd_ >= 0) close(pidfd_);
}

std::string UpdateOnceRun::Output() const {
  return ReadText(outputPath_);
}

bool UpdateOnceRun::WaitOutput(const std::string& text, int ms) const {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (Output().find(text) != std::string::npos) return true;
    if (Clock::now() >= deadline) return false;
    pollfd watch{pidfd_, POLLIN, 0};
    // An ended driver writes nothing more; one last look is enough.
    if (poll(&watch, 1, kOutputPollMs) > 0) return Output().find(text) != std::string::npos;
  }
}

std::optional<int> UpdateOnceRun::WaitExit(int ms) {
  if (exitStatus_) return exitStatus_;
  pollfd watch{pidfd_, POLLIN, 0};
  if (pidfd_ < 0 || poll(&watch, 1, ms) <= 0) return std::nullopt;
  int status = 0;
  if (wait4(pid_, &status, 0, &usage_) == pid_) exitStatus_ = status;
  return exitStatus_;
}

void UpdateOnceRun::Kill() {
  if (exitStatus_ || pid_ <= 0) return;
  kill(pid_, SIGKILL);
  WaitExit(kReapLimitMs);
}

double UpdateOnceRun::CpuSeconds() const {
  if (exitStatus_) return Seconds(usage_.ru_utime) + Seconds(usage_.ru_stime);
  // Fields 14 and 15 of the stat line, counted after the parenthesised name,
  // which may itself hold blanks.
  const std::string stat = ReadText("/proc/" + std::to_string(pid_) + "/stat");
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  unsigned long long user = 0, system = 0;
  for (int index = 3; index <= 15 && fields >> field; ++index) {
    if (index == 14) user = std::stoull(field);
    if (index == 15) system = std::stoull(field);
  }
  return double(user + system) / double(sysconf(_SC_CLK_TCK));
}

}  // namespace zelvix::testing
