/*
 * Runs the client's one-shot update driver as a child in a root of its own. ClientRoot writes a
 * settings file with CRLF line ends naming the channels and the listing folder, makes the other
 * folders, and gives the environment that points a program at this root and a host. UpdateOnceRun
 * starts the program with that environment and sends its output to a file in the root. WaitOutput
 * polls that file until the text appears. CpuSeconds reads the child's usage once it ended, or
 * /proc while it still runs.
 */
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

std::string ReadText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

double Seconds(const timeval& time) {
  return double(time.tv_sec) + double(time.tv_usec) / 1e6;
}

}  // namespace

ClientRoot::ClientRoot(int channels, const std::string& extraSettings) {
  std::string settings =
      "[ID]\r\nID=12\r\n[Channels]\r\nCount=" + std::to_string(channels) + "\r\n";
  // Two channels add [Channel1] Channel=1 ID=CH001 and [Channel2] Channel=2 ID=CH002.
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
  // Three digits with leading zeros: 7 gives "CH007"; 1000 gives "CH1000", which still fits in the
  // buffer.
  std::snprintf(id, sizeof id, "CH%03d", n);
  return id;
}

std::vector<std::string> ClientRoot::Environment(const std::string& host) const {
  return {"ZELVIX_HOME=" + dir.path(), "ZELVIX_WINDIR=" + dir.path() + "windows",
          "ZELVIX_REGISTRY=" + dir.path() + "registry", "ZELVIX_UPDATE_HOST=" + host};
}

// outputPath_ is declared before child_, so it is set before child_ is made from it.
UpdateOnceRun::UpdateOnceRun(const std::string& program, const ClientRoot& root,
                             const std::string& host, const std::vector<std::string>& arguments)
    : outputPath_(root.dir.path() + "update-once.out"),
      child_(program, arguments, {root.Environment(host), {}, outputPath_}) {}

std::string UpdateOnceRun::Output() const {
  return ReadText(outputPath_);
}

bool UpdateOnceRun::WaitOutput(const std::string& text, int ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (Output().find(text) != std::string::npos) return true;
    // The deadline is checked only after a look, so a zero ms still reads the output once.
    if (Clock::now() >= deadline) return false;
    // An ended driver writes nothing more; one last look is enough.
    if (child_.WaitExit(kOutputPollMs)) return Output().find(text) != std::string::npos;
  }
}

double UpdateOnceRun::CpuSeconds() {
  if (!child_.Running()) return Seconds(child_.Usage().ru_utime) + Seconds(child_.Usage().ru_stime);
  // Fields 14 and 15 of the stat line, counted after the parenthesised name,
  // which may itself hold blanks.
  const std::string stat = ReadText("/proc/" + std::to_string(child_.Pid()) + "/stat");
  // The last ')' ends the name even when the name holds ')' or blanks.
  const size_t close = stat.rfind(')');
  // An unreadable stat, as when the process just ended, gives 0.
  if (close == std::string::npos) return 0;
  // Skipping ") " starts at field 3, the state, which is where index begins.
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  unsigned long long user = 0, system = 0;
  for (int index = 3; index <= 15 && fields >> field; ++index) {
    if (index == 14) user = std::stoull(field);
    if (index == 15) system = std::stoull(field);
  }
  // The times are in clock ticks: 250 ticks at 100 per second give 2.5 seconds.
  return double(user + system) / double(sysconf(_SC_CLK_TCK));
}

}  // namespace zelvix::testing
