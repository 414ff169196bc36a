#include "viewer/display/Zelvix.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <string>
#include <vector>

#include "common/settings/IniPath.h"
#include "platform/process/Process.h"
#include "platform/shm/NamedEvent.h"
#include "support/TempDir.h"

namespace zelvix::viewer {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// One application for the program, gone before the exit handlers run (Qt's
// own globals are freed there and must not outlive it).
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { app_ = std::make_unique<QApplication>(argc_, argv_); }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[5] = "test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};
const auto* const qtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// The component reads the settings file named by the switch INI.
class ZelvixComponent : public ::testing::Test {
 protected:
  void TearDown() override { platform::SetProgramArgumentsForTesting({}); }

  std::string UseSettings(const std::string& content) {
    const std::string path = dir_.Write("zelvix.ini", content);
    platform::SetProgramArgumentsForTesting({"Zelvix", "/INI=" + path});
    return path;
  }

  TempDir dir_;
  ScopedEnv home_{"ZELVIX_HOME", dir_.Make("home")};
};

// A form that counts the right-click requests its component posts.
class RecordingForm : public QWidget {
 public:
  int requests = 0;

 protected:
  bool event(QEvent* event) override {
    if (event->type() == kRunClientEvent) {
      ++requests;
      return true;
    }
    return QWidget::event(event);
  }
};

TEST_F(ZelvixComponent, ChangedHeightResizesAndBlackensAtTheNextCycle) {
  const std::string path = UseSettings("[Display]\r\nWidth=0\r\nHeight=0\r\n");
  QWidget form;
  TZelvix zelvix(nullptr, &form);
  zelvix.setGeometry(0, 0, 1280, 360);
  zelvix.StartDisplay();
  ASSERT_NE(zelvix.BackBuffer(), nullptr);
  EXPECT_EQ(zelvix.BackBuffer()->size(), QSize(1280, 360));

  dir_.Write("zelvix.ini", "[Display]\r\nWidth=0\r\nHeight=200\r\nBlocks=0\r\n");
  zelvix.InitDisplay();
  ASSERT_NE(zelvix.BackBuffer(), nullptr);
  EXPECT_EQ(zelvix.BackBuffer()->size(), QSize(1280, 200));
  EXPECT_EQ(zelvix.BackBuffer()->pixel(640, 199), qRgb(0, 0, 0));
  EXPECT_EQ(zelvix.Settings().blocks, 1);

  zelvix.StopDisplay();
  zelvix.StopDisplay();
  EXPECT_EQ(zelvix.BackBuffer(), nullptr);
}

// Channels 1 to count, none with a listing.
std::string ChannelSections(int count) {
  std::string text = "[Channels]\r\nCount=" + std::to_string(count) + "\r\n";
  for (int i = 1; i <= count; ++i) {
    text += "[Channel" + std::to_string(i) + "]\r\nChannel=" + std::to_string(i) + "\r\nID=C" +
            std::to_string(i) + "\r\n";
  }
  return text;
}

TEST_F(ZelvixComponent, TicksScrollTheGuideAndAStopEndsThemAtOnce) {
  UseSettings("[Display]\r\nWidth=320\r\nHeight=200\r\nSpeed=1\r\nMaxScroll=2\r\n" +
              ChannelSections(12));
  QWidget form;
  TZelvix zelvix(nullptr, &form);
  zelvix.setGeometry(0, 0, 320, 200);
  zelvix.StartDisplay();
  ASSERT_TRUE(zelvix.TickPending());
  ASSERT_TRUE(QTest::qWaitFor([&] { return zelvix.TickCount() >= 2; }, 5000));
  const QImage before = zelvix.BackBuffer()->copy();
  EXPECT_TRUE(QTest::qWaitFor([&] { return *zelvix.BackBuffer() != before; }, 5000))
      << "the pages move";

  ASSERT_TRUE(zelvix.TickPending());
  QElapsedTimer stop;
  stop.start();
  zelvix.StopDisplay();
  EXPECT_LT(stop.elapsed(), 1000);
  EXPECT_FALSE(zelvix.TickPending());
  const int ticks = zelvix.TickCount();
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(zelvix.TickCount(), ticks) << "no tick after the stop";
}

TEST_F(ZelvixComponent, MoreThanFourChannelsWithoutDataSignalTheUpdateClient) {
  ScopedEnv shm("ZELVIX_SHM_NAMESPACE", "zelvix-display-error-" + std::to_string(getpid()));
  for (const int channels : {4, 5}) {
    SCOPED_TRACE(channels);
    // The update client holds the event while it runs.
    auto event = platform::NamedEvent::Create(kDisplayErrorEvent, true, false);
    ASSERT_NE(event, nullptr);
    UseSettings("[Display]\r\nWidth=320\r\nHeight=200\r\n" + ChannelSections(channels));
    QWidget form;
    TZelvix zelvix(nullptr, &form);
    zelvix.setGeometry(0, 0, 320, 200);
    zelvix.StartDisplay();
    EXPECT_EQ(event->Wait(0), channels > kDisplayErrorChannels);
    zelvix.StopDisplay();
  }
}

TEST_F(ZelvixComponent, MissingSettingsFileGivesTheDefaults) {
  platform::SetProgramArgumentsForTesting({"Zelvix", "/INI=" + dir_.path() + "missing.ini"});
  QWidget form;
  TZelvix zelvix(nullptr, &form);
  zelvix.setGeometry(0, 0, 640, 240);
  zelvix.StartDisplay();
  EXPECT_EQ(zelvix.BackBuffer()->size(), QSize(640, 240));
  EXPECT_EQ(zelvix.Settings().speed, 50);
  EXPECT_EQ(zelvix.Method(), 0);
  EXPECT_EQ(zelvix.Alias(), "zelvix");
  EXPECT_EQ(zelvix.Connection(), nullptr);
  zelvix.StopDisplay();
}

TEST_F(ZelvixComponent, DatabaseMethodMakesAConnectionForTheEscapedAlias) {
  UseSettings("[Database]\r\nMethod=2\r\nAlias=guide;DRIVER=SQLite3;Database=/tmp/x}\r\n");
  TZelvix zelvix(nullptr, nullptr);
  ASSERT_NE(zelvix.Connection(), nullptr);
  EXPECT_EQ(zelvix.Connection()->ConnectionString(),
            "DSN={guide;DRIVER=SQLite3;Database=/tmp/x}}};");
  EXPECT_FALSE(zelvix.Connection()->Connected());  // the first query connects
}

TEST_F(ZelvixComponent, SettingsFileFollowsTheIniSwitch) {
  struct Row {
    const char* name;
    std::vector<std::string> arguments;
    std::string expected;
  };
  const std::string folder = common::GetIniPath();
  const Row rows[] = {
      {"default", {"Zelvix"}, folder + "zelvix.ini"},
      {"bare name in the settings folder", {"Zelvix", "/INI=zelvix2.ini"}, folder + "zelvix2.ini"},
      {"path kept", {"Zelvix", "/INI:/srv/guide/zelvix1.ini"}, "/srv/guide/zelvix1.ini"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    platform::SetProgramArgumentsForTesting(row.arguments);
    EXPECT_EQ(GetZelvixIniFile(), row.expected);
  }
}

TEST_F(ZelvixComponent, RightClickAsksTheOwningFormToStartTheClient) {
  UseSettings("");
  RecordingForm form;
  form.resize(200, 100);
  TZelvix zelvix(nullptr, &form);
  zelvix.setGeometry(form.rect());
  zelvix.StartDisplay();
  form.show();
  QTest::mouseClick(&zelvix, Qt::LeftButton);
  QTest::mouseClick(&zelvix, Qt::RightButton);
  QCoreApplication::sendPostedEvents(&form);
  EXPECT_EQ(form.requests, 1);
  zelvix.StopDisplay();
}

TEST(TGraphicComponent, LeavesItsRegistryOnDestruction) {
  TGraphicComponentRegistry registry;
  auto other = std::make_unique<TGraphicComponent>(nullptr, nullptr);
  {
    TGraphicComponent twice(&registry, nullptr);
    registry.Components = {&twice, &twice, other.get(), &twice};
  }
  ASSERT_EQ(registry.Count(), 1);
  EXPECT_EQ(registry.Components[0], other.get());
  EXPECT_EQ(other->GetDefaultSize(), QPoint(300, 300));
}

}  // namespace
}  // namespace zelvix::viewer
