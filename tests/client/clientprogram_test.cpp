// The client program as processes: one instance per user, and a first one
// killed outright does not keep the next from starting.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <string>

#include "support/TempDir.h"

namespace zelvix::client {
namespace {

constexpr int kPatienceMs = 30000;  // reached only when something is broken

class ClientProgramTest : public ::testing::Test {
 protected:
  void Start(QProcess& process) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("ZELVIX_HOME", QString::fromStdString(home_.path()));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("ZELVIX_UPDATE_HOST", "127.0.0.1:9");
    environment.insert("LSAN_OPTIONS",
                       "suppressions=" ZELVIX_LSAN_SUPPRESSIONS ":print_suppressions=0");
    process.setProcessEnvironment(environment);
    process.start(ZELVIX_CLIENT_PROGRAM, {"/DEBUG"});
    ASSERT_TRUE(process.waitForStarted(kPatienceMs));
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
  QProcess first;
  Start(first);
  ASSERT_TRUE(WaitForLog("Starting zelvix listings client", 1));

  QProcess second;
  Start(second);
  ASSERT_TRUE(second.waitForFinished(kPatienceMs));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_EQ(Count("Starting zelvix listings client"), 1) << "the second instance showed a form";
  EXPECT_TRUE(WaitForLog("Recreating as top-most window", 1));

  first.kill();  // SIGKILL
  ASSERT_TRUE(first.waitForFinished(kPatienceMs));

  QProcess third;
  Start(third);
  EXPECT_TRUE(WaitForLog("Starting zelvix listings client", 2))
      << "the killed instance blocks the start";
  EXPECT_EQ(third.state(), QProcess::Running);
  third.kill();
  third.waitForFinished(kPatienceMs);
}

}  // namespace
}  // namespace zelvix::client
