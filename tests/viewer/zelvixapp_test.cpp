// The viewer program on a private X server: where its window goes, how it
// ends, what a right click starts and what it tells other programs.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sched.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "netdata/ui/VideoWall.h"
#include "platform/messages/WindowMessage.h"
#include "platform/process/Handles.h"
#include "platform/process/Process.h"
#include "support/ClosedPort.h"
#include "support/Elapsed.h"
#include "support/GuiApp.h"
#include "support/TempDir.h"
#include "support/UpdateServerRun.h"
#include "support/XServer.h"

// After the project's headers: Xlib defines macros (Bool, Status) they use.
#include <X11/Xlib.h>

extern char** environ;

namespace zelvix::viewer {
namespace {

namespace fs = std::filesystem;
using platform::UniqueFd;
using testing::ScopedEnv;
using testing::TempDir;
using Clock = std::chrono::steady_clock;

constexpr int kStartTimeoutMs = 30000;
// The viewer watches its event and the parent every 250 ms and then ends
// at once; the bound on a stop allows a few of those periods, for a busy
// machine, and still fails a stop that waits for rows or listings.
constexpr int kStopBoundMs = int(testing::ScaledMs(1000));
constexpr int kExitTimeoutMs = 15000;

// Waits until condition holds, checking again every few milliseconds.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// inherit: whether the program gets our inheritable descriptors beyond the
// standard three; streams: what its standard output and error are (-1:
// closed; none: ours, stderr into errorFile when given). Its termination
// signals take their default action, as a launcher that wants them to end
// it gives them, however this test runs.
pid_t Spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& env,
            const std::string& errorFile = {}, bool inherit = true,
            std::optional<int> streams = std::nullopt) {
  std::vector<char*> argv;
  for (const auto& a : arguments)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env)
    envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!errorFile.empty())
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (!inherit) posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  for (const int stream : {STDOUT_FILENO, STDERR_FILENO}) {
    if (streams && *streams < 0) posix_spawn_file_actions_addclose(&actions, stream);
    if (streams && *streams >= 0) posix_spawn_file_actions_adddup2(&actions, *streams, stream);
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int number : {SIGTERM, SIGINT, SIGHUP})
    sigaddset(&defaults, number);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int error = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

std::vector<std::string> CurrentEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e)
    env.emplace_back(*e);
  return env;
}

void SetVariable(std::vector<std::string>& env, const std::string& name, const std::string& value) {
  std::erase_if(env, [&](const std::string& e) { return e.starts_with(name + "="); });
  env.push_back(name + "=" + value);
}

bool WaitExit(pid_t pid, int timeoutMs) {
  UniqueFd watch = platform::OpenProcessFd(pid);
  pollfd entry{watch.Get(), POLLIN, 0};
  const bool ended = poll(&entry, 1, timeoutMs) > 0;
  if (!ended) kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return ended;
}

// The eventfd's counter, as the kernel shows it: how often it has been set.
uint64_t EventCount(int fd) {
  std::ifstream in("/proc/self/fdinfo/" + std::to_string(fd));
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("eventfd-count:")) return std::stoull(line.substr(14), nullptr, 16);
  }
  return 0;
}

std::string Capture(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr)
      output += buffer;
    pclose(pipe);
  }
  return output;
}

struct Geometry {
  int x = -1, y = -1, width = -1, height = -1;
  bool operator==(const Geometry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Geometry& g) {
  return out << g.x << "," << g.y << " " << g.width << "x" << g.height;
}

int Field(const std::string& text, const std::string& label) {
  const size_t at = text.find(label);
  return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + label.size());
}

std::string PrivateFolder(const std::string& folder) {
  fs::permissions(folder, fs::perms::owner_all);
  return folder;
}

class ZelvixProgram : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (Capture("command -v Xvfb").empty()) return;
    server_ = testing::XServer::Start();
  }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
    if (!server_) GTEST_SKIP() << "Xvfb is not available";
  }

  void TearDown() override {
    if (pid_ > 0) WaitExit(pid_, 0);
    EndParent();
  }

  // Starts the viewer on settings with the termination event; the copy of the
  // program (with the stand-in client when asked) makes a folder of its own.
  // Starts the viewer on settings with the termination event; a copy of the
  // program in a folder of its own has the files beside (source, name) there.
  void Launch(const std::string& settings, std::vector<std::string> switches,
              bool ownFolder = false,
              const std::vector<std::pair<std::string, std::string>>& beside = {},
              bool inherit = true, bool throughShell = false) {
    std::string program = ZELVIX_VIEWER_PROGRAM;
    if (ownFolder) {
      fs::remove_all(dir_.path() + "bin");
      program = dir_.Make("bin") + "/Zelvix";
      fs::copy_file(ZELVIX_VIEWER_PROGRAM, program);
      for (const auto& [source, name] : beside)
        fs::copy_file(source, dir_.path() + "bin/" + name);
    }
    const std::string ini = dir_.Write("zelvix.ini", settings);
    std::vector<std::string> arguments = {program, "/INI=" + ini};
    arguments.insert(arguments.end(), switches.begin(), switches.end());
    // The shell's "$$" in a switch becomes the process id it hands on.
    if (throughShell) {
      std::string command = shellSetUp_ + "exec";
      for (const std::string& argument : arguments)
        command += " '" + argument + "'";
      for (size_t at = command.find("$$"); at != std::string::npos; at = command.find("$$", at))
        command.replace(at, 2, "'$$'"), at += 4;
      arguments = {"/bin/sh", "-c", command};
    }
    std::vector<std::string> env = CurrentEnvironment();
    SetVariable(env, "DISPLAY", display_.value_or(server_->Display()));
    SetVariable(env, "QT_QPA_PLATFORM", "xcb");
    SetVariable(env, "ZELVIX_HOME", dir_.Make("home"));
    SetVariable(env, "ZELVIX_WINDIR", dir_.Make("windows"));
    SetVariable(env, "ZELVIX_REGISTRY", dir_.Make("registry"));
    SetVariable(env, "XDG_CONFIG_HOME", dir_.Make("config"));
    SetVariable(env, "XDG_RUNTIME_DIR", runtime_);
    // Without a session bus address, Qt's accessibility bridge has libdbus
    // autolaunch one: it forks the viewer and allocates in the child before
    // exec. An allocator lock that the update check's thread holds at that
    // moment stays locked in the child for good (the sanitizer's allocator
    // has no fork handling), the child never ends, and the viewer waits for
    // it before mapping its window. A desktop session has its bus; this one,
    // private and absent, fails at once without a child.
    SetVariable(env, "DBUS_SESSION_BUS_ADDRESS", "unix:path=" + runtime_ + "/bus");
    // Qt's X11 plugin keeps caches to the end; the checks here are ours.
    SetVariable(env, "ASAN_OPTIONS", "detect_leaks=0");
    pid_ = Spawn(arguments, env, streams_ ? "" : dir_.path() + "viewer.err", inherit, streams_);
    ASSERT_GT(pid_, 0);
  }

  std::string EventSwitch() const { return "/EVENT=" + std::to_string(event_.Get()); }

  // The window once it shows, as the X server has it.
  std::optional<Geometry> WaitForWindow() {
    std::string info;
    const std::string command = "xwininfo -display " + server_->Display() + " -name Zelvix 2>&1";
    if (!WaitUntil(
            [&] {
              info = Capture(command);
              return info.find("IsViewable") != std::string::npos;
            },
            kStartTimeoutMs)) {
      ADD_FAILURE() << info << "\nThe viewer said: " << ReadFile(dir_.path() + "viewer.err");
      return std::nullopt;
    }
    return Geometry{Field(info, "Absolute upper-left X:"), Field(info, "Absolute upper-left Y:"),
                    Field(info, "Width:"), Field(info, "Height:")};
  }

  // Sets the termination event and expects it set again by the ending viewer
  // within the stop bound (unless untimed), and the process gone.
  enum class TStopTimed { Yes, No };
  void StopAndExpectEventSetAgain(TStopTimed timed = TStopTimed::Yes) {
    ASSERT_TRUE(platform::SetEventFd(event_.Get()));
    const auto start = Clock::now();
    EXPECT_TRUE(WaitUntil([&] { return EventCount(event_.Get()) >= 2; }, kExitTimeoutMs));
    if (timed == TStopTimed::Yes) {
      EXPECT_LE(Clock::now() - start, std::chrono::milliseconds(kStopBoundMs));
    }
    EXPECT_TRUE(WaitExit(pid_, kExitTimeoutMs));
    pid_ = -1;
  }

  // How the viewer ended by itself (its wait status), within the exit time:
  // one still running then fails the test and is killed.
  int EndStatus() {
    UniqueFd process = platform::OpenProcessFd(pid_);
    pollfd entry{process.Get(), POLLIN, 0};
    EXPECT_EQ(poll(&entry, 1, kExitTimeoutMs), 1) << "still running";
    kill(pid_, SIGKILL);
    int status = -1;
    EXPECT_EQ(waitpid(pid_, &status, 0), pid_);
    pid_ = -1;
    return status;
  }

  // Another program's window (xmessage) for /PARENT, once it shows: its id.
  // The program ends with the test, or when the test ends it (EndParent).
  std::optional<unsigned long> StartParentWindow() {
    const std::string display = server_->Display();
    parent_ = Spawn({"xmessage", "-display", display, "-geometry", "640x360+0+0", "parent"},
                    CurrentEnvironment());
    std::string info;
    if (parent_ <= 0 || !WaitUntil(
                            [&] {
                              info =
                                  Capture("xwininfo -display " + display + " -name xmessage 2>&1");
                              return info.find("IsViewable") != std::string::npos;
                            },
                            kStartTimeoutMs))
      return std::nullopt;
    const size_t at = info.find("Window id: ");
    if (at == std::string::npos) return std::nullopt;
    return std::stoul(info.substr(at + 11), nullptr, 16);
  }
  void EndParent() {
    if (parent_ <= 0) return;
    kill(parent_, SIGKILL);
    waitpid(parent_, nullptr, 0);
    parent_ = -1;
  }

  void RightClick(int x, int y) {
    Capture("DISPLAY=" + server_->Display() + " xdotool mousemove " + std::to_string(x) + " " +
            std::to_string(y) + " click 3 2>&1");
  }

  std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  static inline std::unique_ptr<testing::XServer> server_;
  TempDir dir_;
  std::string runtime_ = PrivateFolder(dir_.Make("run"));
  ScopedEnv runtimeEnv_{"XDG_RUNTIME_DIR", runtime_};
  UniqueFd event_ = platform::CreateEventFd(true);
  pid_t pid_ = -1;
  pid_t parent_ = -1;
  // What the shell does before it becomes the viewer (Launch throughShell).
  std::string shellSetUp_;
  // The viewer's standard output and error (Spawn's streams).
  std::optional<int> streams_;
  // The viewer's DISPLAY, when not the suite's server.
  std::optional<std::string> display_;
};

TEST_F(ZelvixProgram, PlacesABorderlessTopMostWindowOnTheDisplayRectangle) {
  struct Row {
    const char* name;
    std::string settings;
    std::vector<std::string> switches;
    Geometry expected;
    bool broadcast;
  };
  const Row rows[] = {
      {"bottom half without settings", "", {}, {0, 360, 1280, 360}, true},
      {"top half", "[Display]\r\nArea=1\r\n", {}, {0, 0, 1280, 360}, true},
      {"right half", "[Display]\r\nArea=3\r\n", {}, {640, 0, 640, 720}, true},
      {"own rectangle over the screen",
       "[Display]\r\nArea=5\r\nRect=100,100\r\n",
       {},
       {100, 100, 1180, 620},
       true},
      {"switch over the bottom half", "", {"/RECT=10,20"}, {10, 20, 1270, 700}, true},
      {"switch wins over the area, no broadcast in a region",
       "[Display]\r\nArea=4\r\n",
       {"/RECT=0,0,640,360", "/REGION"},
       {0, 0, 640, 360},
       false},
  };
  const uint32_t reActivate = platform::RegisterWindowMessage("QRXWindowReActivate");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    event_ = platform::CreateEventFd(true);
    platform::TMessageListener listener;  // another program of the user
    ASSERT_TRUE(listener.Listening());
    std::vector<std::string> switches = row.switches;
    switches.push_back(EventSwitch());
    Launch(row.settings, switches);
    if (row.broadcast) {
      const auto message = listener.Receive(kStartTimeoutMs);
      ASSERT_TRUE(message.has_value());
      EXPECT_EQ(message->message, reActivate);
    }
    const std::optional<Geometry> geometry = WaitForWindow();
    ASSERT_TRUE(geometry.has_value());
    EXPECT_EQ(*geometry, row.expected);
    if (!row.broadcast) {
      EXPECT_EQ(listener.Receive(0), std::nullopt);
    }
    if (&row == &rows[0]) {
      const std::string props = Capture("xprop -display " + server_->Display() +
                                        " -name Zelvix _NET_WM_STATE _MOTIF_WM_HINTS");
      EXPECT_NE(props.find("_NET_WM_STATE_ABOVE"), std::string::npos) << props;
      // Flags 2 (decorations given), decorations 0: no border, no title.
      EXPECT_NE(props.find("0x2, 0x1, 0x0"), std::string::npos) << props;
    }
    StopAndExpectEventSetAgain();
  }
}

// The event is the launcher's own open file: the viewer's copy changes none
// of its flags, so the launcher's blocking read of it still waits.
TEST_F(ZelvixProgram, TakesTheEventFromTheLauncherProcessAndLeavesItsFlags) {
  // Not inheritable: only the launcher's own descriptor table has it.
  event_ = UniqueFd(eventfd(0, EFD_CLOEXEC));
  const int flags = fcntl(event_.Get(), F_GETFL);
  Launch("", {EventSwitch(), "/PROCESS=" + std::to_string(getpid())});
  ASSERT_TRUE(WaitForWindow().has_value());
  EXPECT_EQ(fcntl(event_.Get(), F_GETFL), flags);
  StopAndExpectEventSetAgain();
  EXPECT_EQ(fcntl(event_.Get(), F_GETFL), flags);
}

TEST_F(ZelvixProgram, AnEventNumberNotHandedDownLeavesTheGuideRunning) {
  // The numbers of the viewer's own descriptors, once it runs.
  std::string settings = "[Display]\r\nArea=4\r\nSpeed=5\r\n[Channels]\r\nCount=20\r\n";
  for (int n = 1; n <= 20; ++n)
    settings += "[Channel" + std::to_string(n) + "]\r\nChannel=" + std::to_string(n) + "\r\nID=C" +
                std::to_string(n) + "\r\n";
  Launch(settings, {EventSwitch()});
  ASSERT_TRUE(WaitForWindow().has_value());
  std::vector<int> own;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid_) + "/fd"))
    own.push_back(std::stoi(entry.path().filename().string()));
  StopAndExpectEventSetAgain();
  ASSERT_GT(own.size(), 3u);

  const std::string log = dir_.path() + "home/ZELVIXAPP.LOG";
  for (const int number : own) {
    SCOPED_TRACE("/EVENT=" + std::to_string(number));
    // A launcher that has no such descriptor; the viewer inherits none either.
    pid_t launcher = Spawn({"sleep", "600"}, CurrentEnvironment(), {}, false);
    ASSERT_GT(launcher, 0);
    fs::remove(log);
    Launch(settings,
           {"/EVENT=" + std::to_string(number), "/PROCESS=" + std::to_string(launcher), "/DEBUG"},
           false, {}, false);
    // It scrolls, tick after tick, and nothing has stopped it.
    EXPECT_TRUE(WaitUntil(
        [&] {
          const std::string text = ReadFile(log);
          size_t moves = 0;
          for (size_t at = text.find("Scrolling by "); at != std::string::npos;
               at = text.find("Scrolling by ", at + 1))
            moves += text.compare(at, 15, "Scrolling by 0 ") != 0;
          return moves >= 20;
        },
        kStartTimeoutMs))
        << ReadFile(log).substr(0, 3000);
    EXPECT_EQ(ReadFile(log).find("Termination"), std::string::npos);
    // Its own stop still comes: the launcher ends.
    kill(launcher, SIGKILL);
    waitpid(launcher, nullptr, 0);
    EXPECT_TRUE(WaitExit(pid_, kExitTimeoutMs));
    pid_ = -1;
    EXPECT_NE(ReadFile(log).find("Got Process Termination"), std::string::npos);
  }
}

// Twenty channels at Speed 5: a tick every few milliseconds.
std::string TwentyChannels() {
  std::string settings = "[Display]\r\nArea=4\r\nSpeed=5\r\n[Channels]\r\nCount=20\r\n";
  for (int n = 1; n <= 20; ++n)
    settings += "[Channel" + std::to_string(n) + "]\r\nChannel=" + std::to_string(n) + "\r\nID=C" +
                std::to_string(n) + "\r\n";
  return settings;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++count;
  return count;
}

// The eventfds among a process's descriptors.
std::vector<int> EventDescriptors(pid_t pid) {
  std::vector<int> events;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    const std::string number = entry.path().filename().string();
    std::ifstream in("/proc/" + std::to_string(pid) + "/fdinfo/" + number);
    std::string line;
    while (std::getline(in, line))
      if (line.starts_with("eventfd-count:")) events.push_back(std::stoi(number));
  }
  return events;
}

// A termination event set and taken back soon (as a launcher that reads its
// own event does), or a launcher process that is the viewer itself with an
// event number of one of the viewer's own wake-ups: the guide either ends
// at once or keeps scrolling, never stands frozen.
TEST_F(ZelvixProgram, APulsedEventOrItselfAsLauncherNeverFreezesTheGuide) {
  const std::string log = dir_.path() + "home/ZELVIXAPP.LOG";
  Launch(TwentyChannels(), {}, false, {}, false);
  ASSERT_TRUE(WaitForWindow().has_value());
  const std::vector<int> ownEvents = EventDescriptors(pid_);
  ASSERT_FALSE(ownEvents.empty());
  kill(pid_, SIGKILL);
  WaitExit(pid_, kExitTimeoutMs);
  pid_ = -1;

  struct Run {
    std::string name;
    int heldMs;     // the pulse: set this long, then taken back
    int ownNumber;  // with the viewer as its own launcher: its descriptor
  };
  std::vector<Run> runs;
  for (const int held : {0, 1, 2, 5, 10, 20})
    runs.push_back({"pulse of " + std::to_string(held) + " ms", held, -1});
  for (const int number : ownEvents)
    runs.push_back({"itself as launcher, /EVENT=" + std::to_string(number), 0, number});
  for (const Run& run : runs) {
    SCOPED_TRACE(run.name);
    const bool itself = run.ownNumber >= 0;
    event_ = platform::CreateEventFd(true);
    fs::remove(log);
    // A shell that becomes the viewer names the viewer's own process id.
    std::vector<std::string> switches = {EventSwitch(), "/DEBUG"};
    if (itself) switches = {"/EVENT=" + std::to_string(run.ownNumber), "/DEBUG", "/PROCESS=$$"};
    Launch(TwentyChannels(), switches, false, {}, !itself, itself);
    ASSERT_TRUE(WaitForWindow().has_value());
    ASSERT_TRUE(
        WaitUntil([&] { return Count(ReadFile(log), "FastUpdate:End") > 5; }, kStartTimeoutMs));
    if (!itself) {
      ASSERT_TRUE(platform::SetEventFd(event_.Get()));
      std::this_thread::sleep_for(std::chrono::milliseconds(run.heldMs));
      uint64_t taken = 0;
      ASSERT_EQ(read(event_.Get(), &taken, sizeof taken), ssize_t(sizeof taken));
    }
    // Whether it saw a pulse is told by its log, not by how soon it is gone,
    // which on a busy machine may take a while: it logs the pulse, or it
    // ticks on past it.
    const size_t ticksThen = Count(ReadFile(log), "FastUpdate:End");
    bool sawPulse = false;
    EXPECT_TRUE(WaitUntil(
        [&] {
          const std::string text = ReadFile(log);
          sawPulse = text.find("Got Termination Event") != std::string::npos;
          return sawPulse || Count(text, "FastUpdate:End") > ticksThen + 3;
        },
        kStartTimeoutMs))
        << "frozen";
    if (sawPulse) {
      EXPECT_FALSE(itself) << "it ended by itself";
      EXPECT_TRUE(WaitExit(pid_, kExitTimeoutMs));
      pid_ = -1;
      // Set on its way out (the pulse's own read may have taken that back).
      EXPECT_NE(ReadFile(log).find("Setting Termination Event"), std::string::npos);
      continue;
    }
    // Still there: it scrolls on, and its event (or a signal) still ends it.
    const size_t ticks = Count(ReadFile(log), "FastUpdate:End");
    EXPECT_TRUE(WaitUntil([&] { return Count(ReadFile(log), "FastUpdate:End") > ticks + 3; },
                          kStartTimeoutMs))
        << "frozen";
    EXPECT_EQ(ReadFile(log).find("Termination"), std::string::npos);
    if (itself) {
      kill(pid_, SIGTERM);
      EXPECT_TRUE(WaitExit(pid_, kExitTimeoutMs));
      pid_ = -1;
    } else {
      StopAndExpectEventSetAgain();
    }
  }
}

// A service manager's, a terminal's or a session's stop ends the viewer as
// its event does: logged once, the event set once, the process ending by
// itself. So does one at the first moment, before the viewer has made
// anything (here held back by its launcher until the viewer takes signals).
TEST_F(ZelvixProgram, ATerminationSignalEndsItAsItsEventDoes) {
  const std::string log = dir_.path() + "home/ZELVIXAPP.LOG";
  struct Row {
    const char* name;
    int number;
    bool first;   // sent at once, before anything is made
    int ignored;  // a signal its launcher started it with ignored, sent first
  };
  const Row rows[] = {{"SIGTERM", SIGTERM, false, 0},
                      {"SIGINT", SIGINT, false, 0},
                      {"SIGHUP", SIGHUP, false, 0},
                      {"SIGTERM at the first moment", SIGTERM, true, 0},
                      {"SIGTERM after a SIGHUP its launcher ignores", SIGTERM, false, SIGHUP}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    event_ = platform::CreateEventFd(true);
    fs::remove(log);
    sigset_t held, before;
    sigemptyset(&held);
    sigaddset(&held, row.number);
    if (row.first) {
      ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &held, &before), 0);
    }
    // As nohup starts a program: the shell ignores it and becomes the viewer.
    shellSetUp_ = row.ignored != 0 ? "trap '' " + std::to_string(row.ignored) + "; " : "";
    Launch(TwentyChannels(), {EventSwitch(), "/DEBUG"}, false, {}, true, row.ignored != 0);
    if (row.first) pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (!row.first) {
      ASSERT_TRUE(WaitForWindow().has_value());
    }
    if (row.ignored != 0) {
      // It scrolls on after the signal it was told to ignore.
      ASSERT_EQ(kill(pid_, row.ignored), 0);
      const size_t ticks = Count(ReadFile(log), "FastUpdate:End");
      EXPECT_TRUE(WaitUntil([&] { return Count(ReadFile(log), "FastUpdate:End") > ticks + 20; },
                            kStartTimeoutMs))
          << "it stopped";
      EXPECT_EQ(EventCount(event_.Get()), 0u);
    }
    const auto start = Clock::now();
    ASSERT_EQ(kill(pid_, row.number), 0);
    EXPECT_TRUE(WaitUntil([&] { return EventCount(event_.Get()) >= 1; }, kExitTimeoutMs));
    if (!row.first) {
      EXPECT_LE(Clock::now() - start, std::chrono::milliseconds(kStopBoundMs));
    }
    const int status = EndStatus();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "status " << status << "\nThe viewer said: " << ReadFile(dir_.path() + "viewer.err");
    const std::string text = ReadFile(log);
    EXPECT_EQ(Count(text, "Got Termination Signal " + std::to_string(row.number)), 1u)
        << text.substr(text.size() > 2000 ? text.size() - 2000 : 0);
    EXPECT_EQ(Count(text, "Got Termination Signal"), 1u);
    EXPECT_EQ(Count(text, "Setting Termination Event"), 1u);
  }
}

// What a launcher did with the viewer's standard output and error: closed
// them (as a service or a detached start does), or read them through a pipe
// and went away. A line written there (here the log's own note that its
// file is a FIFO) lands nowhere: not in a descriptor of the viewer's that
// took their numbers, which stopped it as a termination signal, and without
// the SIGPIPE that killed it where it stood.
TEST_F(ZelvixProgram, RunsOnWhateverItsLauncherDidWithItsStandardStreams) {
  ASSERT_EQ(mkfifo((dir_.Make("home") + "/ZELVIXAPP.LOG").c_str(), 0600), 0);
  for (const bool closed : {true, false}) {
    SCOPED_TRACE(closed ? "closed" : "a pipe nobody reads any more");
    event_ = platform::CreateEventFd(true);
    int ends[2] = {-1, -1};
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    UniqueFd readEnd(ends[0]), writeEnd(ends[1]);
    readEnd = UniqueFd();
    streams_ = closed ? -1 : writeEnd.Get();
    Launch(TwentyChannels(), {EventSwitch(), "/DEBUG"});
    writeEnd = UniqueFd();
    ASSERT_TRUE(WaitForWindow().has_value());
    EXPECT_EQ(EventCount(event_.Get()), 0u) << "it ended by itself";
    StopAndExpectEventSetAgain();
  }
}

// A start that fails (the program folder holds a file where its working
// folder must be) ends the viewer with the reason logged, and the launcher
// still learns of that end through its event.
TEST_F(ZelvixProgram, SetsItsEventWhenItCannotStart) {
  dir_.Write("home/Pages", "a file, not a folder");
  Launch("", {EventSwitch()});
  EXPECT_TRUE(WaitExit(pid_, kExitTimeoutMs));
  pid_ = -1;
  EXPECT_EQ(EventCount(event_.Get()), 1u);
  const std::string text = ReadFile(dir_.path() + "home/ZELVIXAPP.LOG");
  EXPECT_NE(text.find("Exception: Cannot make "), std::string::npos) << text;
}

// No X server to start on (a launcher that runs before the session, with no
// DISPLAY): the toolkit cannot start and gives up, and the viewer ends with
// status 1, says why and sets its event, where the toolkit aborted it.
TEST_F(ZelvixProgram, SetsItsEventWhenThereIsNoWindowSystemToStartOn) {
  display_ = "";
  Launch("", {EventSwitch()});
  const int status = EndStatus();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
  EXPECT_EQ(EventCount(event_.Get()), 1u);
  const std::string text = ReadFile(dir_.path() + "home/ZELVIXAPP.LOG");
  EXPECT_NE(text.find("Toolkit failure: "), std::string::npos)
      << text << "\nThe viewer said: " << ReadFile(dir_.path() + "viewer.err");
}

// Its window destroyed by another client, or (with /PARENT) the window it
// lives in gone with the program that made it: the viewer ends as it does on
// its event, with no window left to show.
TEST_F(ZelvixProgram, EndsWhenItsWindowOrTheWindowItLivesInIsDestroyed) {
  struct Row {
    const char* name;
    bool parent;
    const char* line;
  };
  const Row rows[] = {{"its own window destroyed", false, "Lost the Window"},
                      {"the parent window's program ended", true, "Lost the Parent Window"}};
  const std::string log = dir_.path() + "home/ZELVIXAPP.LOG";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    event_ = platform::CreateEventFd(true);
    fs::remove(log);
    std::vector<std::string> switches = {EventSwitch(), "/DEBUG"};
    if (row.parent) {
      const std::optional<unsigned long> parent = StartParentWindow();
      ASSERT_TRUE(parent.has_value());
      switches.push_back("/PARENT=" + std::to_string(*parent));
    }
    Launch("", switches);
    ASSERT_TRUE(WaitForWindow().has_value());
    if (row.parent) {
      EndParent();  // the server destroys its windows, the guide's with them
    } else {
      const std::string info = Capture("xwininfo -display " + server_->Display() + " -name Zelvix");
      const size_t at = info.find("Window id: ");
      ASSERT_NE(at, std::string::npos);
      Display* display = XOpenDisplay(server_->Display().c_str());
      ASSERT_NE(display, nullptr);
      XDestroyWindow(display, std::stoul(info.substr(at + 11), nullptr, 16));
      XSync(display, False);
      XCloseDisplay(display);
    }
    EXPECT_TRUE(WaitUntil([&] { return EventCount(event_.Get()) >= 1; }, kExitTimeoutMs));
    EXPECT_TRUE(WaitExit(pid_, kExitTimeoutMs));
    pid_ = -1;
    EXPECT_NE(ReadFile(log).find(row.line), std::string::npos) << ReadFile(log);
  }
}

TEST_F(ZelvixProgram, EndsWhenTheLauncherEnds) {
  pid_t launcher = Spawn({"sleep", "600"}, CurrentEnvironment());
  ASSERT_GT(launcher, 0);
  const std::unique_ptr<pid_t, void (*)(pid_t*)> stopLauncher(&launcher, [](pid_t* pid) {
    if (*pid <= 0) return;
    kill(*pid, SIGKILL);
    waitpid(*pid, nullptr, 0);
    *pid = -1;
  });
  Launch("", {EventSwitch(), "/PROCESS=" + std::to_string(launcher)});
  ASSERT_TRUE(WaitForWindow().has_value());
  kill(launcher, SIGKILL);
  EXPECT_TRUE(WaitExit(pid_, kExitTimeoutMs));
  pid_ = -1;
  EXPECT_GE(EventCount(event_.Get()), 1u);  // set on the way out
}

// The event and the launcher's end seen in the same tick: both are logged.
TEST_F(ZelvixProgram, LogsBothStopsSeenInOneTick) {
  const std::string log = dir_.path() + "home/ZELVIXAPP.LOG";
  pid_t launcher = Spawn({"sleep", "600"}, CurrentEnvironment(), {}, false);
  ASSERT_GT(launcher, 0);
  Launch("", {EventSwitch(), "/PROCESS=" + std::to_string(launcher), "/DEBUG"});
  ASSERT_TRUE(WaitForWindow().has_value());
  // Both come while the viewer stands still, so that it sees them together.
  ASSERT_EQ(kill(pid_, SIGSTOP), 0);
  kill(launcher, SIGKILL);
  waitpid(launcher, nullptr, 0);
  ASSERT_TRUE(platform::SetEventFd(event_.Get()));
  ASSERT_EQ(kill(pid_, SIGCONT), 0);
  EXPECT_TRUE(WaitExit(pid_, kExitTimeoutMs));
  pid_ = -1;
  const std::string text = ReadFile(log);
  EXPECT_EQ(Count(text, "Got Termination Event"), 1u) << text;
  EXPECT_EQ(Count(text, "Got Process Termination"), 1u) << text;
}

// The X server gone: the viewer ends at once with the toolkit's status 1,
// and the log says why; the launcher still learns of the end. Also while the
// rows of two thousand channels are still painted on the workers, whose
// fonts the process's clean-ups at exit() took away under them (a crash, the
// event not set), so that runs go three times.
TEST_F(ZelvixProgram, SaysSoWhenTheWindowSystemIsLost) {
  std::string twoThousand = "[Display]\r\nArea=4\r\n[Channels]\r\nCount=2000\r\n";
  for (int n = 1; n <= 2000; ++n)
    twoThousand += "[Channel" + std::to_string(n) + "]\r\nChannel=" + std::to_string(n) +
                   "\r\nID=C" + std::to_string(n) + "\r\n";
  struct Row {
    const char* name;
    const std::string& settings;
    int runs;
  };
  const std::string none;
  const Row rows[] = {{"shown, nothing painted", none, 1},
                      {"while rows are painted", twoThousand, 3}};
  const std::string log = dir_.path() + "home/ZELVIXAPP.LOG";
  for (const Row& row : rows) {
    for (int run = 1; run <= row.runs; ++run) {
      SCOPED_TRACE(std::string(row.name) + ", run " + std::to_string(run));
      event_ = platform::CreateEventFd(true);
      fs::remove(log);
      std::unique_ptr<testing::XServer> own = testing::XServer::Start();
      ASSERT_NE(own, nullptr);
      std::swap(own, server_);
      Launch(row.settings, {EventSwitch(), "/DEBUG=2"});
      bool ready = false;
      if (&row.settings == &none) {
        ready = WaitForWindow().has_value();
      } else {
        // The workers have painted some of the rows, and paint on.
        ready = WaitUntil([&] { return Count(ReadFile(log), "No listings for channel") >= 50; },
                          kStartTimeoutMs);
      }
      std::swap(own, server_);
      ASSERT_TRUE(ready);
      own.reset();
      EXPECT_TRUE(WaitUntil([&] { return EventCount(event_.Get()) >= 1; }, kExitTimeoutMs));
      const int status = EndStatus();
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
      const std::string text = ReadFile(log);
      EXPECT_NE(text.find("Lost the connection to the window system"), std::string::npos)
          << text.substr(text.size() > 2000 ? text.size() - 2000 : 0)
          << "\nThe viewer said: " << ReadFile(dir_.path() + "viewer.err");
    }
  }
}

TEST_F(ZelvixProgram, StaysAboveAWindowMappedOverItWithoutAWindowManager) {
  Launch("[Display]\r\nArea=4\r\n", {EventSwitch()});
  ASSERT_TRUE(WaitForWindow().has_value());
  const std::string display = server_->Display();
  pid_t other = Spawn({"xmessage", "-display", display, "-geometry", "1280x720+0+0", "over it"},
                      CurrentEnvironment());
  ASSERT_GT(other, 0);
  EXPECT_TRUE(WaitUntil(
      [&] {
        return Capture("xwininfo -display " + display + " -name xmessage 2>&1")
                   .find("IsViewable") != std::string::npos;
      },
      kStartTimeoutMs));
  // The root's children, the top one first: the first named window is ours.
  std::string tree;
  EXPECT_TRUE(WaitUntil(
      [&] {
        tree = Capture("xwininfo -display " + display + " -root -children 2>&1");
        const size_t named = tree.find("\": (\"");
        return named != std::string::npos && tree.rfind("\"Zelvix\"", named) != std::string::npos &&
               tree.rfind("\"xmessage\"", named) == std::string::npos;
      },
      kStartTimeoutMs))
      << tree;
  kill(other, SIGKILL);
  waitpid(other, nullptr, 0);
  StopAndExpectEventSetAgain();
}

// Inside another program's window, that window gets the keyboard focus.
TEST_F(ZelvixProgram, AParentWindowGetsTheKeyboardFocus) {
  const std::string display = server_->Display();
  const std::optional<unsigned long> parent = StartParentWindow();
  ASSERT_TRUE(parent.has_value());
  const unsigned long id = *parent;
  Launch("", {EventSwitch(), "/PARENT=" + std::to_string(id)});
  ASSERT_TRUE(WaitForWindow().has_value());
  EXPECT_TRUE(WaitUntil(
      [&] {
        return std::strtoul(Capture("DISPLAY=" + display + " xdotool getwindowfocus 2>&1").c_str(),
                            nullptr, 10) == id;
      },
      kStartTimeoutMs))
      << Capture("DISPLAY=" + display + " xdotool getwindowfocus 2>&1");
  StopAndExpectEventSetAgain();
}

TEST_F(ZelvixProgram, RightClickStartsTheClientBesideIt) {
  struct Row {
    const char* name;
    std::vector<std::string> switches;
    std::string expected;
  };
  const Row rows[] = {
      {"quiet", {}, "/CONFIG\n"},
      {"logging", {"/DEBUG"}, "/CONFIG /DEBUG\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    event_ = platform::CreateEventFd(true);
    std::vector<std::string> switches = row.switches;
    switches.push_back(EventSwitch());
    Launch("", switches, true, {{ZELVIX_CLIENT_STANDIN, "ZelvixClt"}});
    const auto geometry = WaitForWindow();
    ASSERT_TRUE(geometry.has_value());
    RightClick(geometry->x + 50, geometry->y + 50);
    const std::string record = dir_.path() + "bin/client-args.txt";
    EXPECT_TRUE(WaitUntil([&] { return ReadFile(record) == row.expected; }, kStartTimeoutMs))
        << ReadFile(record);
    StopAndExpectEventSetAgain();
  }
}

// The client started by a right click holds its standard descriptors only,
// not the event or the pipes the viewer got from its launcher, and those on
// /dev/null: a launcher reading the viewer's output to its end would
// otherwise wait for the client too.
TEST_F(ZelvixProgram, TheClientOfARightClickHoldsNothingOfTheViewers) {
  Launch("", {EventSwitch()}, true, {{ZELVIX_CLIENT_STANDIN, "ZelvixClt"}});
  dir_.Write("bin/hold-client", "");
  const auto geometry = WaitForWindow();
  ASSERT_TRUE(geometry.has_value());
  RightClick(geometry->x + 50, geometry->y + 50);
  // The stand-in stays as a program of its own once it has written.
  const std::string children =
      "/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/children";
  pid_t client = -1;
  ASSERT_TRUE(WaitUntil(
      [&] {
        std::ifstream in(children);
        client = -1;
        if (!(in >> client)) return false;
        std::ifstream comm("/proc/" + std::to_string(client) + "/comm");
        std::string name;
        return comm >> name && name == "sleep";
      },
      kStartTimeoutMs));
  std::unique_ptr<pid_t, void (*)(pid_t*)> endClient(&client,
                                                     [](pid_t* pid) { kill(*pid, SIGKILL); });
  // The program opens its libraries for a moment as it starts, a moment a
  // busy machine stretches; a descriptor handed down stays for good.
  std::vector<int> open;
  WaitUntil(
      [&] {
        open.clear();
        for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(client) + "/fd"))
          open.push_back(std::stoi(entry.path().filename().string()));
        std::sort(open.begin(), open.end());
        return open == std::vector<int>{0, 1, 2};
      },
      kStartTimeoutMs);
  EXPECT_EQ(open, (std::vector<int>{0, 1, 2}));
  for (int fd = 0; fd <= 2; ++fd)
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(client) + "/fd/" + std::to_string(fd)),
              "/dev/null")
        << "descriptor " << fd;
  endClient.reset();
  StopAndExpectEventSetAgain();
}

TEST_F(ZelvixProgram, RightClickWithoutClientDoesNothing) {
  Launch("", {EventSwitch(), "/DEBUG"}, true);
  const auto geometry = WaitForWindow();
  ASSERT_TRUE(geometry.has_value());
  RightClick(geometry->x + 50, geometry->y + 50);
  StopAndExpectEventSetAgain();
  const std::string log = ReadFile(dir_.path() + "home/ZELVIXAPP.LOG");
  EXPECT_NE(log.find("Got Termination Event"), std::string::npos) << log;
  EXPECT_EQ(log.find("Executing"), std::string::npos) << log;
}

// Settings an operator can type that once stopped the guide: each is taken as
// it stands or bounded with a log line, and the viewer still ends at once.
TEST_F(ZelvixProgram, SettingsThatCouldStopTheGuideAreBoundedAndLogged) {
  std::string channels = "[Channels]\r\nCount=300\r\n";
  for (int n = 1; n <= 300; ++n)
    channels += "[Channel" + std::to_string(n) + "]\r\nChannel=" + std::to_string(n) + "\r\nID=C" +
                std::to_string(n) + "\r\n";
  struct Row {
    const char* name;
    std::string display;
    std::vector<std::string> switches;
    const char* logLine;  // empty: taken as it stands, nothing logged
  } rows[] = {
      {"no notes font", "Notes=0", {}, ""},
      {"speed 0", "Speed=0\r\nMaxScroll=10", {}, ""},
      {"a guide that cannot move",
       "Speed=0\r\nMaxScroll=0",
       {},
       "[Display] MaxScroll=0 taken: the guide stands still"},
      {"a guide told to move backwards",
       "MaxScroll=-1",
       {},
       "[Display] MaxScroll=-1 taken as 0: the guide stands still"},
      {"huge bevel", "Bevel=16384", {}, "[Display] Bevel=16384 taken as 255"},
      {"buffer wider than the screens", "Width=100000", {}, "[Display] Width=100000 taken as 1280"},
      {"sizes of 0", "Size=0\r\nChannel=0\r\nMessage=0", {}, ""},
      {"negative size", "Size=-5", {}, "[Display] Size=-5 taken as 18"},
      {"huge rectangle",
       "",
       {"/RECT=0,0,100000,100000"},
       "Display rectangle 0,0,100000,100000 is larger than the screens: taken as 1280x720"},
      {"rectangle beyond the window system's coordinates",
       "",
       {"/RECT=40000,-40000,40100,100"},
       "Display rectangle 40000,-40000,40100,100 lies beyond the screen coordinates: placed at "
       "32767,-32768"},
      {"inverted rectangle",
       "",
       {"/RECT=100,100,50,50"},
       "Display rectangle 100,100,50,50 has no width"},
      {"tall clock font", "", {}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    event_ = platform::CreateEventFd(true);
    fs::remove(dir_.path() + "home/ZELVIXAPP.LOG");
    std::vector<std::string> switches = row.switches;
    switches.push_back(EventSwitch());
    switches.push_back("/DEBUG");
    std::string settings = "[Display]\r\nArea=4\r\n" + row.display + "\r\n";
    if (std::string(row.name) == "tall clock font")
      settings += "Banner=Guide\r\n[Colors]\r\nClock=0,0,64\r\nClockFontName=DejaVu Serif\r\n";
    Launch(settings + channels, switches);
    ASSERT_TRUE(WaitForWindow().has_value());
    // The guide runs: its first frame has been composed.
    EXPECT_TRUE(WaitUntil(
        [&] {
          const std::string log = ReadFile(dir_.path() + "home/ZELVIXAPP.LOG");
          return log.find("FastUpdate:End") != std::string::npos &&
                 (*row.logLine == 0 || log.find(row.logLine) != std::string::npos);
        },
        kStartTimeoutMs))
        << ReadFile(dir_.path() + "home/ZELVIXAPP.LOG").substr(0, 4000);
    StopAndExpectEventSetAgain();
  }
}

TEST_F(ZelvixProgram, PublishesItsArrayIntoTheVideoWallBlock) {
  ScopedEnv shm("ZELVIX_SHM_NAMESPACE", "zelvix-viewer-wall-" + std::to_string(getpid()));
  testing::EnsureQtApplication();
  // The applet's block, with its own division.
  platform::SetProgramArgumentsForTesting({"applet"});
  netdata::InitVideoWall(true);
  ASSERT_EQ(netdata::ReadColumns(*netdata::GetVideoWallInfo()), 1);
  Launch("", {EventSwitch(), "/ARRAY=3,2"});
  ASSERT_TRUE(WaitForWindow().has_value());
  EXPECT_TRUE(WaitUntil(
      [] {
        const netdata::TVideoWallInfo& info = *netdata::GetVideoWallInfo();
        return netdata::ReadColumns(info) == 3 && netdata::ReadRows(info) == 2;
      },
      kStartTimeoutMs));
  StopAndExpectEventSetAgain();
  netdata::CloseVideoWallShare();
  platform::SetProgramArgumentsForTesting({});
}

// Fields of /proc/<pid>/stat after the command name: nice is field 19, the
// scheduling policy field 41.
std::optional<std::pair<int, int>> NiceAndPolicy(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(close + 2));
  std::vector<std::string> values;
  for (std::string value; fields >> value;)
    values.push_back(value);
  if (values.size() < 39) return std::nullopt;
  return std::make_pair(std::stoi(values[16]), std::stoi(values[38]));
}

TEST_F(ZelvixProgram, PrioritiesBecomeNiceValuesNeverRealTime) {
  struct Row {
    const char* name;
    std::string settings;
    int highestNice;  // raising may be refused without privileges
    int lowestNice;
  };
  // The viewer starts with the nice value of whoever runs the tests.
  const int inherited = getpriority(PRIO_PROCESS, 0);
  const Row rows[] = {
      {"idle class", "[Display]\r\nThreadClass=0\r\n", 19, 19},
      {"unchanged", "[Display]\r\nThreadClass=7\r\nThreadPriority=-1\r\n", inherited, inherited},
      {"real-time class, time-critical thread",
       "[Display]\r\nThreadClass=3\r\nThreadPriority=6\r\n", inherited, -20},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    event_ = platform::CreateEventFd(true);
    Launch(row.settings, {EventSwitch()});
    ASSERT_TRUE(WaitForWindow().has_value());
    const auto state = NiceAndPolicy(pid_);
    ASSERT_TRUE(state.has_value());
    EXPECT_LE(state->first, row.highestNice);
    EXPECT_GE(state->first, row.lowestNice);
    EXPECT_EQ(state->second, SCHED_OTHER);
    // A viewer of the idle class runs only when nothing else wants the
    // processor: on a busy machine its stop takes what the scheduler gives it.
    StopAndExpectEventSetAgain(row.highestNice == 19 ? TStopTimed::No : TStopTimed::Yes);
  }
}

TEST_F(ZelvixProgram, KeyRunsTheAutoUpdaterAndTheViewerGoesOnWhateverItFinds) {
  struct Row {
    const char* name;
    bool server;  // the update-server stand-in, else a port that refuses
  };
  const Row rows[] = {{"no update server listening", false},
                      {"the update server offers a new version and a new updater", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    event_ = platform::CreateEventFd(true);
    const zelvix::testing::ClosedPort closed;
    std::optional<testing::UpdateServerRun> server;
    if (row.server) {
      server.emplace(ZELVIX_UPDATE_SERVER, std::vector<std::string>{});
      ASSERT_NE(server->Port(), 0);
    }
    const ScopedEnv host("ZELVIX_UPDATE_HOST", server ? server->Host() : closed.Host());
    // A folder of its own: the updater is installed beside the program.
    Launch("", {"/KEY=4711", "/DEBUG", EventSwitch()}, true);
    ASSERT_TRUE(WaitForWindow().has_value());
    // The stand-in packs this updater into its archive.
    const std::string updater = dir_.path() + "bin/qrx_auto";
    const std::string lastLine = row.server ? "Executing command: " + updater
                                            : std::string("Insufficient bytes transferred");
    std::string log;
    EXPECT_TRUE(WaitUntil(
        [&] {
          log = ReadFile(dir_.path() + "home/AUTOUPD.LOG");
          return log.find(lastLine) != std::string::npos;
        },
        kStartTimeoutMs))
        << log;
    EXPECT_NE(log.find("/updates/zelvix.txt?id=4711&curver="), std::string::npos) << log;
    if (row.server) {
      EXPECT_EQ(ReadFile(updater), "#!/bin/sh\nexit 0\n");
      const std::string journal = server->Journal();
      EXPECT_NE(journal.find("PATH /updates/qrx_auto.zl\n"), std::string::npos) << journal;
    } else {
      EXPECT_FALSE(fs::exists(updater));
    }
    StopAndExpectEventSetAgain();
  }
}

TEST_F(ZelvixProgram, DatabaseEngineSetUpRunsTheLibraryBesideTheProgram) {
  struct Row {
    const char* name;
    const char* library;  // copied beside the program as "bdeinst.so"
    bool registers;
    bool messageBox;
  };
  const Row rows[] = {
      {"library with its entry", ZELVIX_BDE_FIXTURE, true, false},
      {"no library", nullptr, false, true},
      {"library without the entry", ZELVIX_BDE_NOEXPORT_FIXTURE, false, true},
  };
  const std::string display = "DISPLAY=" + server_->Display() + " ";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    event_ = platform::CreateEventFd(true);
    fs::remove(dir_.path() + "home/Pages/bde-registered.txt");
    std::vector<std::pair<std::string, std::string>> beside;
    if (row.library != nullptr) beside.emplace_back(row.library, "bdeinst.so");
    Launch("", {"/BDE", EventSwitch()}, true, beside);
    if (row.messageBox) {
      // The box holds start-up until the operator answers it; a key may
      // come before the box takes the focus, so it is pressed until it goes.
      const std::string search =
          display + "xdotool search --onlyvisible --name 'BDE cannot be installed' 2>/dev/null";
      ASSERT_TRUE(WaitUntil([&] { return !Capture(search).empty(); }, kStartTimeoutMs));
      EXPECT_TRUE(WaitUntil(
          [&] {
            Capture(search + " windowfocus key Return 2>&1");
            return Capture(search).empty();
          },
          kStartTimeoutMs));
    }
    ASSERT_TRUE(WaitForWindow().has_value());
    EXPECT_EQ(fs::exists(dir_.path() + "home/Pages/bde-registered.txt"), row.registers);
    StopAndExpectEventSetAgain();
  }
}

}  // namespace
}  // namespace zelvix::viewer
