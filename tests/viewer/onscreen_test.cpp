// The guide on a real X server: a window whose page area only moved on is
// scrolled there and gets only its new rows, and what the server shows is,
// tick after tick, the frame composed whole. Runs in a child of this program
// on a private X server.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QTest>

#include <cstdlib>
#include <string>

#include "platform/process/Process.h"
#include "platform/time/Clock.h"
#include "support/GuiApp.h"
#include "support/PaintCount.h"
#include "support/TempDir.h"
#include "support/XServer.h"
#include "viewer/display/Zelvix.h"
#include "viewer/display/ZelvixProbe.h"

namespace zelvix::viewer {
namespace {

constexpr const char* kChildVariable = "ZELVIX_VIEWER_ONSCREEN";
constexpr int kChildTimeoutMs = 120000;
constexpr int kWidth = 480, kHeight = 300;
constexpr int kMaxScroll = 7;

TEST(ViewerOnScreen, TheServerShowsEveryFrameThatScrolls) {
  if (std::getenv(kChildVariable)) GTEST_SKIP() << "runs the child only";
  const std::unique_ptr<testing::XServer> server = testing::XServer::Start(640, 400);
  if (!server) GTEST_SKIP() << "no X server";
  testing::RunTestsOnXServer(*server, kChildVariable, "1", "ViewerOnScreenChild.*",
                             kChildTimeoutMs);
}

std::string Settings() {
  std::string text = "[Display]\r\nWidth=" + std::to_string(kWidth) +
                     "\r\nHeight=" + std::to_string(kHeight) +
                     "\r\nSpeed=0\r\nMaxScroll=" + std::to_string(kMaxScroll) +
                     "\r\nScreenPause=1\r\nPauseType=1\r\nBanner=Evening guide\r\n"
                     "[Messages]\r\nCount=2\r\n"
                     "[Message1]\r\nText=First message of the cycle\r\n"
                     "[Message2]\r\nText=Second message, a little longer\r\n"
                     "[Channels]\r\nCount=12\r\n";
  for (int i = 1; i <= 12; ++i) {
    text += "[Channel" + std::to_string(i) + "]\r\nChannel=" + std::to_string(i) + "\r\nID=C" +
            std::to_string(i) + "\r\n";
  }
  return text;
}

TEST(ViewerOnScreenChild, TheServerShowsEveryFrameThatScrolls) {
  if (!std::getenv(kChildVariable)) GTEST_SKIP() << "runs in the child only";
  testing::EnsureQtApplication();
  testing::TempDir dir;
  const testing::ScopedEnv home{"ZELVIX_HOME", dir.Make("home")};
  platform::SetProgramArgumentsForTesting(
      {"Zelvix", "/INI=" + dir.Write("zelvix.ini", Settings())});
  uint32_t tick = 1000;
  const platform::ScopedClockOverride clock{[] { return int64_t(1'700'000'000'000); },
                                            [&tick] { return tick; }};
  // Each tick waits for the rows it shows: the frames compared do not
  // depend on how quickly the workers paint on a busy machine.
  const auto start = [](TZelvix& component) {
    TZelvixProbe(component).SetWaitForEveryRow(true);
    component.setGeometry(0, 0, kWidth, kHeight);
    component.StartDisplay();
    component.Pause();
  };
  QWidget wholeForm;
  TZelvix whole{nullptr, &wholeForm};
  TZelvixProbe(whole).SetComposeWholeFrames(true);
  start(whole);
  QWidget form;
  form.setWindowFlags(Qt::FramelessWindowHint);
  form.setGeometry(0, 0, kWidth, kHeight);
  TZelvix shown{nullptr, &form};
  start(shown);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  QCoreApplication::processEvents();
  testing::PaintCount paints(shown, kMaxScroll);

  TGridData* const onScreen = TZelvixProbe(shown).CurrentGrid();
  int frames = 0;
  for (int i = 0; i < 3000 && TZelvixProbe(shown).CurrentGrid() == onScreen; ++i) {
    tick += 20;
    whole.FastUpdate();
    shown.FastUpdate();
    QCoreApplication::sendPostedEvents();
    const QImage server =
        form.screen()->grabWindow(form.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(server, *TZelvixProbe(whole).BackBuffer()) << "tick " << i;
    ++frames;
  }
  EXPECT_NE(TZelvixProbe(shown).CurrentGrid(), onScreen)
      << "the comparison ran through a cycle end";
  EXPECT_GT(frames, 10);
  EXPECT_GT(paints.bands, paints.paints / 2) << "most ticks paint only the new rows";
  whole.StopDisplay();
  shown.StopDisplay();
  platform::SetProgramArgumentsForTesting({});
}

}  // namespace
}  // namespace zelvix::viewer
