// The main road end to end: the update-server stand-in sends listings, the
// client's one-shot driver writes them, and the viewer on a private X server
// loads and shows them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/Handles.h"
#include "support/UpdateOnceRun.h"
#include "support/UpdateServerRun.h"
#include "support/XServer.h"

extern char** environ;

namespace zelvix::viewer {
namespace {

using Clock = std::chrono::steady_clock;
using testing::ClientRoot;

constexpr int kChannels = 4;
constexpr int kPatienceMs = 60000;
constexpr int kLookPauseMs = 20;
constexpr const char* kLoadedPrefix = "Loaded ";
constexpr const char* kGapPrefix = "No listings for channel ";

std::string ReadText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string StampNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y/%m/%d %H:%M", &utc);
  return text;
}

// Programs per channel in the stand-in's expectation file.
std::map<std::string, size_t> SentPrograms(const std::string& expectation) {
  std::map<std::string, size_t> counts;
  std::istringstream lines(expectation);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    ++counts[line.substr(0, line.find('\t'))];
  }
  return counts;
}

// The last count of "Loaded <n> programs of channel <id> from ..." per
// channel in the viewer's log.
std::map<std::string, size_t> LoadedPrograms(const std::string& log) {
  std::map<std::string, size_t> counts;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find(kLoadedPrefix);
    if (at == std::string::npos) continue;
    std::istringstream words(line.substr(at + std::strlen(kLoadedPrefix)));
    size_t count = 0;
    std::string programs, of, channel, id;
    if (words >> count >> programs >> of >> channel >> id && programs == "programs")
      counts[id] = count;
  }
  return counts;
}

// The viewer in the root, on the display, logging, ended by its event.
class ViewerRun {
 public:
  ViewerRun(const ClientRoot& root, const std::string& display) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry)
      env.emplace_back(*entry);
    std::vector<std::string> assignments = root.Environment("");
    assignments.push_back("DISPLAY=" + display);
    assignments.push_back("QT_QPA_PLATFORM=xcb");
    assignments.push_back("XDG_CONFIG_HOME=" + root.dir.Make("config"));
    assignments.push_back("XDG_RUNTIME_DIR=" + root.dir.Make("run"));
    // A bus address that leads nowhere: without one the bus library forks a
    // helper from its own thread, which a sanitized allocator cannot survive.
    assignments.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + root.dir.path() + "run/bus");
    // Qt's X11 plugin keeps caches to the end; the checks here are ours.
    assignments.push_back("ASAN_OPTIONS=detect_leaks=0");
    chmod((root.dir.path() + "run").c_str(), 0700);
    for (const std::string& assignment : assignments) {
      const std::string name = assignment.substr(0, assignment.find('=') + 1);
      std::erase_if(env, [&](const std::string& entry) { return entry.starts_with(name); });
      env.push_back(assignment);
    }
    // The loads and gaps are lines of detail.
    std::vector<std::string> arguments = {ZELVIX_VIEWER_PROGRAM, "/DEBUG=2",
                                          "/EVENT=" + std::to_string(event_.Get())};
    std::vector<char*> argv, envp;
    for (std::string& argument : arguments)
      argv.push_back(argument.data());
    argv.push_back(nullptr);
    for (std::string& entry : env)
      envp.push_back(entry.data());
    envp.push_back(nullptr);
    const std::string errors = root.dir.path() + "viewer.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~ViewerRun() { Stop(); }

  bool Started() const { return pid_ > 0; }
  // Sets the termination event; kills the viewer when it does not end.
  bool Stop() {
    if (pid_ <= 0) return true;
    platform::SetEventFd(event_.Get());
    const platform::UniqueFd watch = platform::OpenProcessFd(pid_);
    pollfd entry{watch.Get(), POLLIN, 0};
    const bool ended = poll(&entry, 1, kPatienceMs) > 0;
    if (!ended) kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return ended;
  }

 private:
  platform::UniqueFd event_ = platform::CreateEventFd(true);
  pid_t pid_ = -1;
};

TEST(UpdateChain, TheViewerShowsEveryProgramTheStandInSent) {
  const std::unique_ptr<testing::XServer> display = testing::XServer::Start();
  if (!display) GTEST_SKIP() << "Xvfb is not available";
  // The server's clock is now, so that the viewer's guide window falls inside
  // the days it sends.
  testing::UpdateServerRun server(ZELVIX_UPDATE_SERVER, {"--now", StampNow()});
  ASSERT_NE(server.Port(), 0);
  ClientRoot root(kChannels);
  {
    testing::UpdateOnceRun update(ZELVIX_UPDATE_ONCE, root, server.Host(), {"listings"});
    const std::optional<int> status = update.WaitExit(kPatienceMs);
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << update.Output();
  }
  const std::map<std::string, size_t> sent = SentPrograms(server.Expectation());
  ASSERT_EQ(sent.size(), size_t(kChannels)) << server.Expectation();

  ViewerRun viewer(root, display->Display());
  ASSERT_TRUE(viewer.Started());
  // Every channel's row is painted on the first page, its listing loaded first.
  const std::string logPath = root.dir.path() + "ZELVIXAPP.LOG";
  std::string log;
  const auto deadline = Clock::now() + std::chrono::milliseconds(kPatienceMs);
  while (LoadedPrograms(log = ReadText(logPath)).size() < sent.size() && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(kLookPauseMs));
  EXPECT_TRUE(viewer.Stop());
  log = ReadText(logPath);

  EXPECT_EQ(LoadedPrograms(log), sent) << log << ReadText(root.dir.path() + "viewer.err");
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);)
    EXPECT_EQ(line.find(kGapPrefix), std::string::npos) << line;
}

}  // namespace
}  // namespace zelvix::viewer
