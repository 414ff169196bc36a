// The applet library as a host sees it: loaded by path, driven through its
// one export, and the host program around it.
#include <dlfcn.h>

#include <gtest/gtest.h>
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "applet/module/CplApplet.h"
#include "support/ClosedPort.h"
#include "support/GuiApp.h"
#include "support/TempDir.h"

namespace zelvix::applet {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

class CplApplet : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureQtApplication();
    // The library stays mapped: its log is never freed, by design.
    handle_ = dlopen(ZELVIX_APPLET_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    ASSERT_NE(handle_, nullptr) << dlerror();
    applet_ = reinterpret_cast<CplAppletProc>(dlsym(handle_, kCplAppletExport));
    ASSERT_NE(applet_, nullptr);
  }
  void TearDown() override {
    if (handle_) dlclose(handle_);
  }

  int32_t Send(uint32_t msg, intptr_t a = 0, intptr_t b = 0) { return applet_(nullptr, msg, a, b); }

  // Closes the next modal form once it shows, noting its caption.
  void CloseNextForm() {
    QTimer::singleShot(0, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal) return CloseNextForm();
      captions_.push_back(modal->windowTitle().toStdString());
      QMetaObject::invokeMethod(modal, "reject", Qt::QueuedConnection);
    });
  }

  TempDir home_;
  ScopedEnv homeEnv_{"ZELVIX_HOME", home_.path()};
  ScopedEnv winEnv_{"ZELVIX_WINDIR", home_.path()};
  ScopedEnv registryEnv_{"ZELVIX_REGISTRY", home_.path()};
  // The form's update check fails at once on loopback.
  testing::ClosedPort updateServer_;
  ScopedEnv updateHostEnv_{"ZELVIX_UPDATE_HOST", updateServer_.Host()};
  void* handle_ = nullptr;
  CplAppletProc applet_ = nullptr;
  std::vector<std::string> captions_;
};

TEST_F(CplApplet, AnswersTheHostsQuestions) {
  ASSERT_NE(Send(CPL_INIT), 0);
  EXPECT_EQ(Send(CPL_GETCOUNT), 1);
  TNewCplInfo info;
  EXPECT_EQ(Send(CPL_NEWINQUIRE, 0, reinterpret_cast<intptr_t>(&info)), 0);
  EXPECT_STREQ(info.name, "Zelvix Configuration");
  EXPECT_STREQ(info.info, "");
  TNewCplInfo none;
  EXPECT_NE(Send(CPL_NEWINQUIRE, 1, reinterpret_cast<intptr_t>(&none)), 0);
  EXPECT_EQ(Send(CPL_NEWINQUIRE, 0, 0), 1);
  EXPECT_EQ(Send(CPL_STOP, 0, info.data), 0);
  EXPECT_EQ(Send(CPL_EXIT), 0);
}

TEST_F(CplApplet, OpensAFreshFormEachTimeWithOrWithoutParameters) {
  home_.Write("zelvix.ini", "[Display]\r\nBanner=hello\r\n");
  ASSERT_NE(Send(CPL_INIT), 0);
  CloseNextForm();
  EXPECT_EQ(Send(CPL_DBLCLK, 0, 0), 0);
  CloseNextForm();
  EXPECT_EQ(Send(CPL_DBLCLK, 0, 0), 0);
  CloseNextForm();
  EXPECT_NE(Send(CPL_STARTWPARMS, 0, reinterpret_cast<intptr_t>("/ignored")), 0);
  ASSERT_EQ(captions_.size(), 3u);
  for (const std::string& caption : captions_) {
    EXPECT_EQ(caption, "Zelvix Configuration - [" + home_.path() + "zelvix.ini]");
  }
  EXPECT_EQ(home_.Read("zelvix.ini"), "[Display]\r\nBanner=hello\r\n");
  Send(CPL_EXIT);
}

// What a run of the host printed, and its exit status.
struct HostRun {
  std::string output;
  int status = -1;
};

HostRun RunHost(const std::string& command) {
  HostRun run;
  FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return run;
  std::array<char, 256> buffer{};
  while (size_t got = std::fread(buffer.data(), 1, buffer.size(), pipe))
    run.output.append(buffer.data(), got);
  run.status = ::pclose(pipe);
  return run;
}

TEST(CplHost, ListsTheAppletsItems) {
  TempDir home;
  ScopedEnv homeEnv("ZELVIX_HOME", home.path());
  ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
  const HostRun run = RunHost(std::string(ZELVIX_CPLHOST) + " --list " + ZELVIX_APPLET_LIBRARY);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "0: Zelvix Configuration\n   \n");
}

// Without a library named, the host loads the applet beside itself, found
// through the host's folder as the system names it, whatever characters
// that name holds.
TEST(CplHost, LoadsTheAppletBesideItself) {
  TempDir home;
  ScopedEnv homeEnv("ZELVIX_HOME", home.path());
  ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
  // U+65E5, which Windows-1252 lacks.
  const std::string folder = home.Make("host \xE6\x97\xA5/");
  std::filesystem::copy_file(ZELVIX_CPLHOST, folder + "cplhost");
  std::filesystem::create_symlink(ZELVIX_APPLET_LIBRARY, folder + "ZelvixCfg.so");
  const HostRun run = RunHost("'" + folder + "cplhost' --list");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "0: Zelvix Configuration\n   \n");
}

TEST(CplHost, RefusesALibraryWithoutTheExport) {
  ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
  const std::string command =
      std::string(ZELVIX_CPLHOST) + " --list /nonexistent/ZelvixCfg.so 2>/dev/null";
  EXPECT_NE(::system(command.c_str()), 0);
}

// A library named by its absolute path without ".so" is that library, and one
// that cannot be loaded fails instead of falling back to the default.
TEST(CplHost, TakesTheNamedLibraryOrFails) {
  TempDir home;
  ScopedEnv homeEnv("ZELVIX_HOME", home.path());
  ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
  std::string unsuffixed = ZELVIX_APPLET_LIBRARY;
  ASSERT_TRUE(unsuffixed.ends_with(".so"));
  unsuffixed.resize(unsuffixed.size() - 3);
  struct Row {
    std::string library;
    bool loads;
  } rows[] = {{unsuffixed, true}, {"/nonexistent/ZelvixCfg", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.library);
    const HostRun run = RunHost(std::string(ZELVIX_CPLHOST) + " --list " + row.library + " /DEBUG");
    EXPECT_EQ(run.status == 0, row.loads);
    EXPECT_EQ(run.output, row.loads ? "0: Zelvix Configuration\n   \n" : "");
  }
}

}  // namespace
}  // namespace zelvix::applet
