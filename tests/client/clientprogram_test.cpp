// The client program as processes: one instance per user, a first one
// killed outright does not keep the next from starting, and on a desktop with
// a notification area the icon leads back to the window.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "support/XServer.h"

#include <X11/Xlib.h>

namespace zelvix::client {
namespace {

constexpr int kPatienceMs = 30000;  // reached only when something is broken
// A window manager puts a window away within this, even under load.
constexpr int kPutAwayMs = 5000;
// How long an operator keeps a window open to look at it.
constexpr int kLookAtItMs = 2500;
const std::vector<std::string> kArguments = {"/DEBUG"};

class ClientProgramTest : public ::testing::Test {
 protected:
  std::unique_ptr<testing::ChildProcess> Start() {
    testing::ChildProcess::Options options;
    options.environment = {"ZELVIX_HOME=" + home_.path(), "QT_QPA_PLATFORM=offscreen",
                           "ZELVIX_UPDATE_HOST=127.0.0.1:9",
                           "LSAN_OPTIONS=suppressions=" ZELVIX_LSAN_SUPPRESSIONS
                           ":print_suppressions=0"};
    auto process =
        std::make_unique<testing::ChildProcess>(ZELVIX_CLIENT_PROGRAM, kArguments, options);
    EXPECT_TRUE(process->Started());
    return process;
  }
  int Count(const std::string& line) const {
    const std::string log = home_.Read("ZELVIXCLT.LOG");
    int count = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
      ++count;
    return count;
  }
  // Waits, without a fixed sleep, until the diagnostic log holds line count times.
  bool WaitForLog(const std::string& line, int count) const {
    QElapsedTimer timer;
    timer.start();
    while (Count(line) < count) {
      if (timer.elapsed() > kPatienceMs) return false;
      QThread::msleep(20);
    }
    return true;
  }

  testing::TempDir home_;
};

TEST_F(ClientProgramTest, SecondStartBringsTheFirstForwardAndEnds) {
  const auto first = Start();
  ASSERT_TRUE(WaitForLog("Starting zelvix listings client", 1));

  const auto second = Start();
  EXPECT_EQ(second->WaitExitCode(kPatienceMs), 0);
  EXPECT_EQ(Count("Starting zelvix listings client"), 1) << "the second instance showed a form";
  EXPECT_TRUE(WaitForLog("Recreating as top-most window", 1));

  first->Kill(SIGKILL);
  ASSERT_FALSE(first->Running());

  const auto third = Start();
  EXPECT_TRUE(WaitForLog("Starting zelvix listings client", 2))
      << "the killed instance blocks the start";
  EXPECT_TRUE(third->Running());
}

// What a command printed; "" when it failed.
std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return out;
  char buffer[256];
  while (size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
    out.append(buffer, got);
  return ::pclose(pipe) == 0 ? out : std::string();
}

// A desktop as an operator may have it: a window manager that minimises
// windows out of sight, a notification area (trayer) and no task bar.
class ClientTrayTest : public ClientProgramTest {
 protected:
  void SetUp() override {
    server_ = testing::XServer::Start(1024, 768);
    if (!server_) GTEST_SKIP() << "no X server";
    display_ = "DISPLAY=" + server_->Display() + " ";
    manager_ = testing::WindowManager::Start(*server_, kPatienceMs);
    ASSERT_NE(manager_, nullptr) << "openbox";
  }
  // Starts the notification area and waits until it has taken the tray's
  // selection, which is how programs find it.
  void StartTray() {
    testing::ChildProcess::Options options;
    options.environment = {"DISPLAY=" + server_->Display()};
    tray_ = std::make_unique<testing::ChildProcess>(
        "trayer",
        std::vector<std::string>{"--edge", "top", "--align", "right", "--widthtype", "request",
                                 "--height", "24", "--SetDockType", "true"},
        options);
    ASSERT_TRUE(tray_->Started()) << "trayer";
    Display* display = XOpenDisplay(server_->Display().c_str());
    ASSERT_NE(display, nullptr);
    const Atom selection = XInternAtom(display, "_NET_SYSTEM_TRAY_S0", False);
    EXPECT_TRUE(WaitFor([&] { return XGetSelectionOwner(display, selection) != None; }))
        << "trayer";
    XCloseDisplay(display);
  }
  void TearDown() override {
    client_.reset();
    tray_.reset();
    manager_.reset();
  }

  void StartClient() { client_ = StartClientProcess(); }
  std::unique_ptr<testing::ChildProcess> StartClientProcess() const {
    testing::ChildProcess::Options options;
    const char* shmNamespace = std::getenv("ZELVIX_SHM_NAMESPACE");
    options.environment = {
        "ZELVIX_HOME=" + home_.path(), "XDG_CONFIG_HOME=" + home_.Make("config/"),
        "DISPLAY=" + server_->Display(), "QT_QPA_PLATFORM=xcb",
        // Apart from the instances the other tests start and kill: one of
        // them would bring this one forward or end it.
        "ZELVIX_SHM_NAMESPACE=" + std::string(shmNamespace ? shmNamespace : "") + ".tray",
        "ZELVIX_UPDATE_HOST=127.0.0.1:9",
        "LSAN_OPTIONS=suppressions=" ZELVIX_LSAN_SUPPRESSIONS ":print_suppressions=0",
        // The X keyboard library hands strndup buffers without a terminator,
        // which strict string checking takes for an overflow.
        testing::WithOption("ASAN_OPTIONS", "strict_string_checks=0"),
        // No session bus: without an address the bus library would start one,
        // and the look for a notification area on the bus would wait for it.
        "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/no-bus"};
    auto client =
        std::make_unique<testing::ChildProcess>(ZELVIX_CLIENT_PROGRAM, kArguments, options);
    EXPECT_TRUE(client->Started());
    return client;
  }
  // Where a click on the icon lands, as xdotool takes it.
  std::string IconCentre(const std::string& icon) const {
    const std::string geometry = Xdo("getwindowgeometry --shell " + icon);
    auto value = [&](const std::string& key) {
      const size_t at = geometry.find(key + "=");
      return std::stoi(geometry.substr(at + key.size() + 1));
    };
    return std::to_string(value("X") + value("WIDTH") / 2) + " " +
           std::to_string(value("Y") + value("HEIGHT") / 2);
  }

  // The client's window and its icon once the icon is in the notification area.
  // A search joins its conditions with "or" unless it says --all. The icon
  // has no name: it is the client's other window on show.
  bool WaitForIcon(std::string& window, std::string& icon) const {
    const std::string pid = std::to_string(client_->Pid());
    return WaitFor([&] {
      window = Xdo("search --all --pid " + pid + " --name '^Zelvix Database Update Client$'");
      icon.clear();
      std::istringstream shown(
          Output(display_ + "xdotool search --all --onlyvisible --pid " + pid));
      for (std::string line; icon.empty() && std::getline(shown, line);)
        if (line != window) icon = line;
      return !window.empty() && !icon.empty();
    });
  }
  // Asks with an xdotool command until done holds (within kPutAwayMs each
  // time), three times at most: under load a key can come before the window
  // manager has made the window active, and go nowhere.
  bool AskUntil(const std::string& command, const std::function<bool()>& done) const {
    for (int attempt = 0; attempt < 3; ++attempt) {
      Xdo(command);
      if (WaitFor(done, kPutAwayMs)) return true;
    }
    return false;
  }
  // What xdotool printed: for a search, the first window found.
  std::string Xdo(const std::string& arguments) const {
    const std::string out = Output(display_ + "xdotool " + arguments);
    return arguments.starts_with("search") ? out.substr(0, out.find('\n')) : out;
  }
  // Whether the window manager lists the window among those it manages,
  // which is how task lists and window switchers find it.
  bool Managed(const std::string& window) const {
    std::ostringstream id;
    id << "0x" << std::hex << std::stoul(window);
    const std::string list = Output(display_ + "xprop -root _NET_CLIENT_LIST");
    for (size_t at = list.find(id.str()); at != std::string::npos;
         at = list.find(id.str(), at + 1)) {
      const size_t end = at + id.str().size();
      if (end == list.size() || list[end] == ',' || list[end] == '\n') return true;
    }
    return false;
  }
  // Starts the notification area and the client, and closes the client's
  // window, which puts it away in the area.
  void StartHiddenInTheArea(std::string& window, std::string& icon) {
    StartTray();
    StartClient();
    ASSERT_TRUE(WaitForIcon(window, icon)) << "no icon in the notification area at start";
    ASSERT_TRUE(AskUntil("windowactivate --sync " + window + " key alt+F4",
                         [&] { return !Viewable(window) && !Managed(window); }))
        << "not closed to the notification area\n"
        << Described(window);
  }
  bool Viewable(const std::string& window) const {
    return Output(display_ + "xwininfo -id " + window).find("IsViewable") != std::string::npos;
  }
  // For a failure: how the window manager and the client see the window.
  std::string Described(const std::string& window) const {
    return "window " + window + "\n" +
           Output(display_ + "xwininfo -id " + window + " | grep -E 'Map State|Override'") +
           Output(display_ + "xprop -id " + window + " WM_STATE _NET_WM_STATE WM_HINTS") +
           "client log:\n" + home_.Read("ZELVIXCLT.LOG");
  }
  static bool WaitFor(const std::function<bool()>& condition, int patienceMs = kPatienceMs) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
      if (timer.elapsed() > patienceMs) return false;
      QThread::msleep(20);
    }
    return true;
  }

  std::unique_ptr<testing::XServer> server_;
  std::string display_;
  std::unique_ptr<testing::WindowManager> manager_;
  std::unique_ptr<testing::ChildProcess> tray_;
  std::unique_ptr<testing::ChildProcess> client_;
};

// The client starts minimised where nothing but its icon leads back to it;
// one double click on the icon opens the window every time, however it was
// put away before.
TEST_F(ClientTrayTest, OneDoubleClickOnTheIconOpensTheWindowEveryTime) {
  StartTray();
  StartClient();
  std::string window;
  std::string icon;
  ASSERT_TRUE(WaitForIcon(window, icon)) << "no icon in the notification area at start";
  EXPECT_FALSE(Viewable(window)) << "the client starts minimised\n" << Described(window);
  const std::string iconCentre = IconCentre(icon);

  struct Way {
    const char* name;
    std::string command;  // puts the window away; empty at the start
  };
  const std::vector<Way> ways = {
      {"at the start", ""},
      {"minimised", "windowminimize " + window},
      {"closed", "windowactivate --sync " + window + " key alt+F4"},
  };
  constexpr int kRounds = 8;
  for (const Way& way : ways) {
    for (int round = 0; round < (way.command.empty() ? 1 : kRounds); ++round) {
      SCOPED_TRACE(std::string(way.name) + ", round " + std::to_string(round + 1));
      if (!way.command.empty()) {
        ASSERT_TRUE(AskUntil(way.command, [&] { return !Viewable(window); })) << "not put away\n"
                                                                              << Described(window);
      }
      Xdo("mousemove " + iconCentre + " click --repeat 2 --delay 80 1");
      EXPECT_TRUE(WaitFor([&] { return Viewable(window); })) << "one double click did not open it\n"
                                                             << Described(window);
    }
  }
}

// A second start while an update asks its question: the window comes to
// the front and stays the window that owns the question, so the window
// manager keeps the question above it. Made again for the top-most state,
// the window left the question owned by a window that was gone, and the
// question stood beneath the top-most window, which took no input while the
// question was open.
TEST_F(ClientTrayTest, ASecondStartKeepsAnOpenQuestionAboveTheWindow) {
  home_.Write("IniFiles/zelvix.ini", "[ID]\r\nID=42\r\n");
  StartTray();
  StartClient();
  std::string window;
  std::string icon;
  ASSERT_TRUE(WaitForIcon(window, icon)) << "no icon in the notification area at start";
  // Update Now from the icon's menu: without a backup stamp the update first
  // asks whether to back up.
  // The key goes to the menu once it shows, which under load may take
  // longer than any fixed pause.
  const std::string pid = std::to_string(client_->Pid());
  const auto shownWindows = [&] {
    const std::string list = Output(display_ + "xdotool search --all --onlyvisible --pid " + pid);
    return std::count(list.begin(), list.end(), '\n');
  };
  const auto before = shownWindows();
  Xdo("mousemove " + IconCentre(icon) + " click 3");
  ASSERT_TRUE(WaitFor([&] { return shownWindows() > before; })) << "no menu\n" << Described(window);
  Xdo("key u");
  std::string question;
  ASSERT_TRUE(WaitFor([&] {
    question = Xdo("search --all --pid " + pid + " --name '^Warning$'");
    return !question.empty() && Viewable(question);
  })) << "no question\n"
      << Described(window);

  EXPECT_EQ(StartClientProcess()->WaitExitCode(kPatienceMs), 0);
  ASSERT_TRUE(WaitForLog("Recreating as top-most window", 1));
  // Whether the window manager stacks the question above the window (the
  // list runs from the bottom up).
  const auto questionOnTop = [&] {
    const std::string current =
        Xdo("search --all --pid " + pid + " --name '^Zelvix Database Update Client$'");
    std::istringstream list(Output(display_ + "xprop -root _NET_CLIENT_LIST_STACKING"));
    std::vector<unsigned long> stacking;
    for (std::string word; list >> word;)
      if (word.starts_with("0x")) stacking.push_back(std::stoul(word, nullptr, 16));
    const auto at = [&](const std::string& id) {
      return id.empty() ? stacking.end()
                        : std::find(stacking.begin(), stacking.end(), std::stoul(id));
    };
    return at(current) != stacking.end() && at(question) != stacking.end() &&
           at(current) < at(question);
  };
  EXPECT_TRUE(WaitFor([&] { return Viewable(question) && questionOnTop(); }, kPutAwayMs))
      << Output(display_ + "xprop -root _NET_CLIENT_LIST_STACKING")
      << Output(display_ + "xprop -id " + question + " WM_TRANSIENT_FOR") << Described(window);
  EXPECT_EQ(Xdo("search --all --pid " + pid + " --name '^Zelvix Database Update Client$'"), window)
      << "the window was made again";
}

// Started at log-on the client may come up before the notification area:
// the icon still appears once the area is there.
TEST_F(ClientTrayTest, ANotificationAreaThatComesUpLaterGetsTheIcon) {
  StartClient();
  const std::string pid = std::to_string(client_->Pid());
  ASSERT_TRUE(WaitFor([&] {
    return !Xdo("search --all --pid " + pid + " --name '^Zelvix Database Update Client$'").empty();
  }));
  StartTray();
  std::string window;
  std::string icon;
  EXPECT_TRUE(WaitForIcon(window, icon));
}

// The notification area ends while the window is hidden in it: the window
// comes back minimised, as it is put away where there is no area, and the
// window manager lists it again.
TEST_F(ClientTrayTest, TheWindowComesBackWhenTheNotificationAreaEnds) {
  std::string window;
  std::string icon;
  ASSERT_NO_FATAL_FAILURE(StartHiddenInTheArea(window, icon));

  tray_.reset();
  EXPECT_TRUE(WaitFor([&] { return Managed(window); }))
      << "not reachable once the notification area ended\n"
      << Described(window);
  EXPECT_NE(Output(display_ + "xprop -id " + window + " WM_STATE").find("Iconic"),
            std::string::npos)
      << Described(window);
  // The icon went with the area, not to a corner of the screen, and comes
  // back with the next one.
  EXPECT_TRUE(WaitFor([&] {
    return Output(display_ + "xdotool search --all --onlyvisible --pid " +
                  std::to_string(client_->Pid()))
        .empty();
  })) << "a window of the client still shows\n"
      << Described(window);
  StartTray();
  EXPECT_TRUE(WaitForIcon(window, icon)) << "no icon in the notification area that came back";
}

// While there is no notification area the operator opens the window, and
// may put it away again: the icon still comes back with the next area.
TEST_F(ClientTrayTest, TheIconComesBackAfterTheWindowWasOpenedWithoutAnArea) {
  struct Row {
    const char* name;
    bool minimiseAgain;
  };
  const Row rows[] = {{"opened and minimised again", true}, {"opened and left open", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string window;
    std::string icon;
    ASSERT_NO_FATAL_FAILURE(StartHiddenInTheArea(window, icon));
    tray_.reset();
    ASSERT_TRUE(WaitFor([&] { return Managed(window); })) << Described(window);
    ASSERT_TRUE(AskUntil("windowactivate --sync " + window, [&] { return Viewable(window); }))
        << "not opened\n"
        << Described(window);
    // The operator looks at it for a moment: longer than the client takes
    // between its looks for a notification area (a second).
    QThread::msleep(kLookAtItMs);
    if (row.minimiseAgain) {
      ASSERT_TRUE(AskUntil("windowminimize " + window, [&] { return !Viewable(window); }))
          << "not minimised\n"
          << Described(window);
    }
    StartTray();
    EXPECT_TRUE(WaitForIcon(window, icon)) << "no icon in the notification area that came back\n"
                                           << Described(window);
    client_.reset();
    tray_.reset();
  }
}

}  // namespace
}  // namespace zelvix::client
