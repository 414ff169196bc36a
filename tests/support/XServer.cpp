#include "support/XServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <limits.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "platform/process/Handles.h"

extern char** environ;

namespace zelvix::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kStartTimeoutMs = 30000;
constexpr int kExitTimeoutMs = 15000;
constexpr int kProbePauseMs = 5;
constexpr int kServerAttempts = 10;
constexpr int kFirstDisplay = 100;
constexpr unsigned kDisplayCount = 5000;

void EndProcess(pid_t pid) {
  kill(pid, SIGTERM);
  const platform::UniqueFd watch = platform::OpenProcessFd(pid);
  pollfd entry{watch.Get(), POLLIN, 0};
  if (poll(&entry, 1, kExitTimeoutMs) <= 0) kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

}  // namespace

std::unique_ptr<XServer> XServer::Start(int width, int height) {
  for (int attempt = 0; attempt < kServerAttempts; ++attempt) {
    auto server = StartOnce(width, height);
    if (server && server->Answers()) return server;
  }
  return nullptr;
}

XServer::~XServer() {
  if (pid_ > 0) EndProcess(pid_);
}

std::unique_ptr<XServer> XServer::StartOnce(int width, int height) {
  int fds[2];
  if (pipe(fds) != 0) return nullptr;
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  const std::string size = std::to_string(width) + "x" + std::to_string(height) + "x24";
  // A display number of our own choice: Xvfb takes its lock file or ends,
  // where a number it picks itself may be shared with a server started at
  // the same moment.
  std::random_device random;
  const int display = kFirstDisplay + static_cast<int>(random() % kDisplayCount);
  std::vector<std::string> arguments = {"Xvfb",       ":" + std::to_string(display),
                                        "-displayfd", std::to_string(fds[1]),
                                        "-screen",    "0",
                                        size,         "-nolisten",
                                        "tcp",        "-noreset"};
  std::vector<char*> argv;
  for (std::string& argument : arguments)
    argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int error = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  close(fds[1]);
  const platform::UniqueFd reader(fds[0]);
  if (error != 0) return nullptr;
  auto server = std::unique_ptr<XServer>(new XServer);
  server->pid_ = pid;
  std::string number;
  pollfd entry{reader.Get(), POLLIN, 0};
  char c;
  while (poll(&entry, 1, kStartTimeoutMs) > 0 && read(reader.Get(), &c, 1) == 1 && c != '\n')
    number += c;
  if (number.empty()) return nullptr;
  server->display_ = ":" + number;
  return server;
}

// Our server still runs and takes connections on its display. (It runs with
// -noreset: otherwise it resets when this probe leaves, and refuses the next
// client for a moment.)
bool XServer::Answers() const {
  const platform::UniqueFd watch = platform::OpenProcessFd(pid_);
  const std::string probe = "xdpyinfo -display " + display_ + " >/dev/null 2>&1";
  const auto deadline = Clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
  while (Clock::now() < deadline && !platform::IsSignalled(watch.Get())) {
    if (std::system(probe.c_str()) == 0) return !platform::IsSignalled(watch.Get());
    std::this_thread::sleep_for(std::chrono::milliseconds(kProbePauseMs));
  }
  return false;
}

namespace {

// A window manager that has come up names itself on the root window and
// lists what it supports there; a program that looked earlier would take the
// screen for one without a manager.
bool RootHas(::Display* display, const char* name, Atom type) {
  const Atom property = XInternAtom(display, name, False);
  Atom found = None;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const bool present =
      XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 1, False, type, &found,
                         &format, &items, &after, &data) == Success &&
      found == type && items > 0;
  if (data) XFree(data);
  return present;
}

bool WindowManagerAnnounced(::Display* display) {
  return RootHas(display, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW) &&
         RootHas(display, "_NET_SUPPORTED", XA_ATOM);
}

// Whether the manager has framed window: reparented it out of the root.
bool Framed(::Display* display, Window window) {
  Window root = None;
  Window parent = None;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return false;
  if (children) XFree(children);
  return parent != root;
}

// Maps a probe window until the manager frames it. Announcing itself is not
// enough: a window mapped in the moments after that may be passed over and
// never shown, or shown without being managed (never framed or minimised).
bool FramesWindows(::Display* display, Clock::time_point deadline) {
  const Window probe =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 8, 8, 0, 0, 0);
  XMapWindow(display, probe);
  XSync(display, False);
  bool framed = false;
  auto mappedAt = Clock::now();
  while (!(framed = Framed(display, probe)) && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kProbePauseMs));
    // A map the manager let pass, or dropped, is made again.
    if (Clock::now() - mappedAt > std::chrono::milliseconds(500)) {
      XUnmapWindow(display, probe);
      XMapWindow(display, probe);
      XSync(display, False);
      mappedAt = Clock::now();
    }
  }
  XDestroyWindow(display, probe);
  XSync(display, False);
  return framed;
}

}  // namespace

std::unique_ptr<WindowManager> WindowManager::Start(const XServer& server, int timeoutMs) {
  const char* const program = "/usr/bin/openbox";
  if (access(program, X_OK) != 0) return nullptr;
  std::vector<std::string> variables = {"DISPLAY=" + server.Display(), "HOME=/nonexistent"};
  std::vector<char*> envp;
  for (std::string& text : variables)
    envp.push_back(text.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(program), const_cast<char*>("--sm-disable"), nullptr};
  auto manager = std::unique_ptr<WindowManager>(new WindowManager);
  if (posix_spawn(&manager->pid_, program, nullptr, nullptr, argv, envp.data()) != 0) {
    manager->pid_ = -1;
    return nullptr;
  }
  ::Display* display = XOpenDisplay(server.Display().c_str());
  if (!display) return nullptr;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  bool announced = false;
  while (!(announced = WindowManagerAnnounced(display)) && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(kProbePauseMs));
  const bool manages = announced && FramesWindows(display, deadline);
  XCloseDisplay(display);
  return manages ? std::move(manager) : nullptr;
}

WindowManager::~WindowManager() {
  if (pid_ > 0) EndProcess(pid_);
}

void RunTestsOnXServer(const XServer& server, const std::string& variable, const std::string& value,
                       const std::string& filter, int timeoutMs) {
  std::vector<std::string> variables;
  std::string asanOptions;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    if (text.starts_with("ASAN_OPTIONS=")) {
      asanOptions = text.substr(text.find('=') + 1) + ":";
    } else if (!text.starts_with("DISPLAY=") && !text.starts_with("QT_QPA_PLATFORM=") &&
               !text.starts_with("LSAN_OPTIONS=") &&
               !text.starts_with("DBUS_SESSION_BUS_ADDRESS=") &&
               !text.starts_with(variable + "=")) {
      variables.push_back(text);
    }
  }
  // The X keyboard library hands strndup buffers without a terminator, which
  // strict string checking takes for an overflow; the X client libraries keep
  // caches to the end of the process.
  variables.push_back("ASAN_OPTIONS=" + asanOptions + "strict_string_checks=0");
  variables.push_back("LSAN_OPTIONS=suppressions=" ZELVIX_LSAN_SUPPRESSIONS
                      ":print_suppressions=0");
  // No session bus: without an address the bus library would start one.
  variables.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/no-bus");
  variables.push_back("DISPLAY=" + server.Display());
  variables.push_back("QT_QPA_PLATFORM=xcb");
  variables.push_back(variable + "=" + value);
  std::vector<char*> envp;
  for (std::string& text : variables)
    envp.push_back(text.data());
  envp.push_back(nullptr);
  char self[PATH_MAX] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  std::string filterArgument = "--gtest_filter=" + filter;
  char* argv[] = {self, filterArgument.data(), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, self, nullptr, nullptr, argv, envp.data()), 0);
  const platform::UniqueFd watch = platform::OpenProcessFd(pid);
  pollfd entry{watch.Get(), POLLIN, 0};
  if (poll(&entry, 1, timeoutMs) <= 0) {
    kill(pid, SIGKILL);
    ADD_FAILURE() << "the child did not finish";
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child failed, see above";
}

}  // namespace zelvix::testing
