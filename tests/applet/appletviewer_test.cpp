// An operator's edit in the applet reaches the running viewer without a
// restart: both find the settings folder the same way, and the viewer reads
// the banner and the colour classes again for every cycle it builds.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <string>

#include "applet/form/ConfigFormProbe.h"
#include "autoupdate/AutoUpdate.h"
#include "platform/canvas/Color.h"
#include "platform/process/Process.h"
#include "platform/time/Clock.h"
#include "support/ClosedPort.h"
#include "support/GuiApp.h"
#include "support/TempDir.h"
#include "viewer/display/Zelvix.h"
#include "viewer/display/ZelvixProbe.h"

namespace zelvix::applet {
namespace {

using Pages = TConfigFormProbe;
using testing::ScopedEnv;
using testing::TempDir;

constexpr int kWidth = 320, kHeight = 200;

// What a frame shows of the two edits: the first inked column of the banner
// band and how many pixels of the channel column carry a colour.
struct FrameProbe {
  int bannerLeft = kWidth;
  int channelPixels = 0;
};

class AppletToRunningViewer : public ::testing::Test {
 protected:
  void SetUp() override {
    // No INI switch: the viewer looks for its file where the applet does.
    platform::SetProgramArgumentsForTesting({"Zelvix"});
    dir.Write("windows/zelvix.ini",
              "[Display]\r\nBanner=Hi\r\nWidth=" + std::to_string(kWidth) +
                  "\r\nHeight=" + std::to_string(kHeight) +
                  "\r\nSpeed=0\r\nMaxScroll=7\r\n[Channels]\r\nCount=3\r\n"
                  "[Channel1]\r\nChannel=1\r\nID=C1\r\n[Channel2]\r\nChannel=2\r\nID=C2\r\n"
                  "[Channel3]\r\nChannel=3\r\nID=C3\r\n");
  }
  void TearDown() override {
    autoupdate::FreeProcessAutoUpdate();
    platform::SetProgramArgumentsForTesting({});
  }

  void Tick() {
    tick += 20;
    zelvix.FastUpdate();
  }

  int BannerHeight() {
    const viewer::TGridData& grid = *viewer::TZelvixProbe(zelvix).CurrentGrid();
    for (int i = 0; i < grid.ItemCount(); ++i) {
      if (grid.Item(i)->kind != viewer::kItemTimeBar) continue;
      int timeBarHeight = 0;
      if (viewer::TZelvixProbe(zelvix).GetItemBitmap(i, false, timeBarHeight) == nullptr) break;
      return kHeight - viewer::TZelvixProbe(zelvix).PageHeight() - timeBarHeight;
    }
    ADD_FAILURE() << "no time bar in the grid on screen";
    return 0;
  }

  FrameProbe Probe(int32_t channelColor) {
    const QImage& frame = *viewer::TZelvixProbe(zelvix).BackBuffer();
    FrameProbe probe;
    const int banner = BannerHeight();
    const QRgb background = frame.pixel(0, 0);
    for (int y = 0; y < banner; ++y)
      for (int x = 0; x < kWidth; ++x)
        if (frame.pixel(x, y) != background) probe.bannerLeft = std::min(probe.bannerLeft, x);
    const QRgb wanted = platform::ToQRgb(channelColor) & 0xFFFFFF;
    for (int y = banner; y < kHeight; ++y)
      for (int x = 0; x < viewer::TZelvixProbe(zelvix).CurrentGrid()->programLeft; ++x)
        if ((frame.pixel(x, y) & 0xFFFFFF) == wanted) ++probe.channelPixels;
    return probe;
  }

  // The widgets below need the application before they are made.
  const bool qt = (testing::EnsureQtApplication(), true);
  TempDir dir;
  ScopedEnv home{"ZELVIX_HOME", dir.Make("home")};
  ScopedEnv windows{"ZELVIX_WINDIR", dir.Make("windows")};
  ScopedEnv registry{"ZELVIX_REGISTRY", dir.Make("registry")};
  // The form's update check fails at once on loopback.
  testing::ClosedPort updateServer;
  ScopedEnv updateHost{"ZELVIX_UPDATE_HOST", updateServer.Host()};
  // A fixed date keeps the banner's date text the same in both frames.
  uint32_t tick = 1000;
  platform::ScopedClockOverride clock{[] { return int64_t(1'700'000'000'000); },
                                      [this] { return tick; }};
  QWidget owner;
  viewer::TZelvix zelvix{nullptr, &owner};
};

TEST_F(AppletToRunningViewer, BannerAndChannelColourShowInTheNextCycle) {
  const int32_t oldChannel = common::RGBColor(128, 224, 224);  // the viewer's default
  const int32_t newChannel = common::RGBColor(200, 30, 160);
  // Each tick waits for the rows it shows, however busy the machine: a row
  // a worker has not painted in the tick's time would leave its cells out.
  viewer::TZelvixProbe(zelvix).SetWaitForEveryRow(true);
  zelvix.setGeometry(0, 0, kWidth, kHeight);
  zelvix.StartDisplay();
  zelvix.Pause();
  Tick();
  const FrameProbe before = Probe(oldChannel);
  ASSERT_GT(before.channelPixels, 0) << "the channel cells show the default colour";
  ASSERT_LT(before.bannerLeft, kWidth) << "the banner shows";
  EXPECT_EQ(Probe(newChannel).channelPixels, 0);

  {
    TfrmZelvixConfig form;
    form.SetTell([](const QString&, const QString& text) { ADD_FAILURE() << text.toStdString(); });
    form.LoadConfig();
    form.show();
    Pages::General(form).edtBanner->setText(
        QStringLiteral("Tonight: the late film, then the news"));
    const auto rows =
        Pages::Colors(form).lbColors->findItems(QStringLiteral("Channel"), Qt::MatchExactly);
    ASSERT_EQ(rows.size(), 1);
    Pages::Colors(form).lbColors->setCurrentItem(rows[0]);
    form.ChooseColor = [&](int32_t) { return std::optional<int32_t>(newChannel); };
    QTest::mouseClick(Pages::Colors(form).btnSetColorBG, Qt::LeftButton);
    QTest::mouseClick(form.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok),
                      Qt::LeftButton);
    ASSERT_EQ(form.result(), QDialog::Accepted);
  }

  // The viewer's cycle end: the next grid is built from the settings as they
  // are now and takes the screen.
  ASSERT_TRUE(viewer::TZelvixProbe(zelvix).BuildNewGrid());
  viewer::TZelvixProbe(zelvix).SwapGrids();
  Tick();
  const FrameProbe after = Probe(newChannel);
  EXPECT_GT(after.channelPixels, 0) << "the channel cells take the new colour";
  EXPECT_EQ(Probe(oldChannel).channelPixels, 0) << "no cell keeps the old one";
  EXPECT_LT(after.bannerLeft, before.bannerLeft) << "the longer centred banner starts further left";
  zelvix.StopDisplay();
}

}  // namespace
}  // namespace zelvix::applet
