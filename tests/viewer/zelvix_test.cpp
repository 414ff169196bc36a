#include "viewer/display/Zelvix.h"
#include "viewer/display/ZelvixProbe.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>
#include <QBackingStore>
#include <QTest>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cellpaint/ProgramCell.h"
#include "common/settings/IniPath.h"
#include "platform/canvas/Color.h"
#include "platform/process/Process.h"
#include "platform/shm/NamedEvent.h"
#include "platform/time/Clock.h"
#include "support/Elapsed.h"
#include "support/GifWriter.h"
#include "support/PaintCount.h"
#include "support/TempDir.h"

namespace zelvix::viewer {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// How long a test waits for what the component is to do: reached only when
// something is broken.
constexpr int kPatienceMs = int(testing::ScaledMs(20000));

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
  ASSERT_NE(TZelvixProbe(zelvix).BackBuffer(), nullptr);
  EXPECT_EQ(TZelvixProbe(zelvix).BackBuffer()->size(), QSize(1280, 360));

  dir_.Write("zelvix.ini", "[Display]\r\nWidth=0\r\nHeight=200\r\nBlocks=0\r\n");
  TZelvixProbe(zelvix).InitDisplay(*TZelvixProbe(zelvix).CurrentGrid(), false,
                                   TZelvixProbe(zelvix).TimeBars()->front);
  ASSERT_NE(TZelvixProbe(zelvix).BackBuffer(), nullptr);
  EXPECT_EQ(TZelvixProbe(zelvix).BackBuffer()->size(), QSize(1280, 200));
  EXPECT_EQ(TZelvixProbe(zelvix).BackBuffer()->pixel(640, 199), qRgb(0, 0, 0));
  EXPECT_EQ(TZelvixProbe(zelvix).Settings().blocks, 1);

  zelvix.StopDisplay();
  zelvix.StopDisplay();
  EXPECT_EQ(TZelvixProbe(zelvix).BackBuffer(), nullptr);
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
  ASSERT_TRUE(TZelvixProbe(zelvix).TickPending());
  ASSERT_TRUE(QTest::qWaitFor([&] { return TZelvixProbe(zelvix).TickCount() >= 2; }, kPatienceMs));
  const QImage before = TZelvixProbe(zelvix).BackBuffer()->copy();
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return *TZelvixProbe(zelvix).BackBuffer() != before; }, kPatienceMs))
      << "the pages move";

  ASSERT_TRUE(TZelvixProbe(zelvix).TickPending());
  zelvix.StopDisplay();
  EXPECT_FALSE(TZelvixProbe(zelvix).TickPending());
  const int ticks = TZelvixProbe(zelvix).TickCount();
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(TZelvixProbe(zelvix).TickCount(), ticks) << "no tick after the stop";
}

TEST_F(ZelvixComponent, AFailedTickCostsOnlyThatTick) {
  // The message choice of the next grid's build, within a tick, fails once.
  UseSettings(
      "[Display]\r\nWidth=320\r\nHeight=200\r\nSpeed=1\r\nMaxScroll=50\r\n"
      "[Messages]\r\nCount=2\r\nMax=1\r\nRandom=1\r\n"
      "[Message1]\r\nText=One\r\n[Message2]\r\nText=Two\r\n" +
      ChannelSections(6));
  QWidget form;
  TZelvix zelvix(nullptr, &form);
  zelvix.setGeometry(0, 0, 320, 200);
  int draws = 0;
  int failedAtTick = -1;
  TZelvixProbe(zelvix).SetRandomSource([&](int) {
    if (++draws == 2) {
      failedAtTick = TZelvixProbe(zelvix).TickCount();
      throw std::runtime_error("no number to draw");
    }
    return 0;
  });
  zelvix.StartDisplay();
  ASSERT_TRUE(QTest::qWaitFor([&] { return failedAtTick >= 0; }, kPatienceMs));
  // The ticks go on, and a later one builds the next grid after all.
  EXPECT_TRUE(QTest::qWaitFor([&] { return TZelvixProbe(zelvix).TickCount() > failedAtTick + 20; },
                              kPatienceMs));
  EXPECT_TRUE(QTest::qWaitFor([&] { return draws >= 3; }, kPatienceMs));
  EXPECT_TRUE(TZelvixProbe(zelvix).TickPending());
  zelvix.StopDisplay();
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
    TZelvixProbe(zelvix).FinishRows();  // the cycle build is complete with its last row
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
  EXPECT_EQ(TZelvixProbe(zelvix).BackBuffer()->size(), QSize(640, 240));
  EXPECT_EQ(TZelvixProbe(zelvix).Settings().speed, 50);
  EXPECT_EQ(TZelvixProbe(zelvix).Method(), 0);
  EXPECT_EQ(TZelvixProbe(zelvix).Alias(), "zelvix");
  zelvix.StopDisplay();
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

// A paused component of three channels on a fixed clock; the test gives the
// ticks, and each tick waits for the rows it shows, so that its frame is the
// same however busy the machine is.
class ZelvixCycle : public ZelvixComponent {
 protected:
  static constexpr int kWidth = 320, kHeight = 200;

  void SetUp() override {
    UseSettings(Settings(""));
    TZelvixProbe(zelvix).SetWaitForEveryRow(true);
    zelvix.setGeometry(0, 0, kWidth, kHeight);
    zelvix.StartDisplay();
    zelvix.Pause();
  }
  void TearDown() override {
    zelvix.StopDisplay();
    ZelvixComponent::TearDown();
  }
  static std::string Settings(const std::string& more) {
    return "[Display]\r\nWidth=" + std::to_string(kWidth) +
           "\r\nHeight=" + std::to_string(kHeight) + "\r\nSpeed=0\r\nMaxScroll=7\r\n" + more +
           ChannelSections(3);
  }
  void Tick() {
    tick += 20;
    zelvix.FastUpdate();
  }
  // The time-bar bitmap of the grid on screen or the next one.
  const QImage* TimeBar(bool next) {
    const TGridData& grid =
        next ? *TZelvixProbe(zelvix).NextGrid() : *TZelvixProbe(zelvix).CurrentGrid();
    for (int i = 0; i < grid.ItemCount(); ++i) {
      if (grid.Item(i)->kind != kItemTimeBar) continue;
      int height = 0;
      return TZelvixProbe(zelvix).GetItemBitmap(i, next, height);
    }
    return nullptr;
  }
  // Whether the header shows timeBar right of the clock cell, top rows down
  // (0: no banner).
  bool HeaderShows(const QImage& timeBar, int top = 0) {
    const QImage& frame = *TZelvixProbe(zelvix).BackBuffer();
    if (top + timeBar.height() > frame.height()) return false;
    for (int y = 0; y < timeBar.height(); ++y)
      for (int x = TZelvixProbe(zelvix).CurrentGrid()->programLeft; x < kWidth; ++x)
        if (frame.pixel(x, top + y) != timeBar.pixel(x, y)) return false;
    return true;
  }

  uint32_t tick = 1000;
  platform::ScopedClockOverride clock{[] { return int64_t(1'700'000'000'000); },
                                      [this] { return tick; }};
  QWidget form;
  TZelvix zelvix{nullptr, &form};
};

TEST_F(ZelvixCycle, TheNextGridIsBuiltOncePerCycleAndSwappedWithItsBitmaps) {
  TGridData* const shown = TZelvixProbe(zelvix).CurrentGrid();
  TGridData* const next = TZelvixProbe(zelvix).NextGrid();
  ASSERT_TRUE(TZelvixProbe(zelvix).BuildNewGrid());
  EXPECT_FALSE(TZelvixProbe(zelvix).BuildNewGrid()) << "built once per cycle";
  EXPECT_EQ(shown->nextBuilt, 1);
  ASSERT_GT(next->ItemCount(), 0);
  ASSERT_FALSE(next->pageStarts.empty());

  struct Pair {
    qint64 front, back;
  };
  std::vector<Pair> rows;
  EXPECT_GT(TZelvixProbe(zelvix).PendingRows(TWhichGrid::Next), 0u)
      << "the rows follow while the last page scrolls";
  TZelvixProbe(zelvix).FinishRows();
  for (const auto& channel : TZelvixProbe(zelvix).Channels()) {
    ASSERT_FALSE(channel->front.isNull() || channel->back.isNull());
    rows.push_back({channel->front.cacheKey(), channel->back.cacheKey()});
  }
  ASSERT_NE(TimeBar(true), nullptr);
  const qint64 nextTimeBar = TimeBar(true)->cacheKey();

  TZelvixProbe(zelvix).SwapGrids();
  EXPECT_EQ(TZelvixProbe(zelvix).CurrentGrid(), next);
  EXPECT_EQ(TZelvixProbe(zelvix).NextGrid(), shown);
  EXPECT_EQ(next->nextBuilt, 0);
  EXPECT_EQ(next->newGrid, 0);
  EXPECT_EQ(shown->nextBuilt, 0);
  EXPECT_EQ(shown->newGrid, 1);
  EXPECT_EQ(shown->ItemCount(), 0) << "emptied for the next cycle";
  EXPECT_TRUE(shown->pageStarts.empty());
  EXPECT_TRUE(shown->pageHeights.empty());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(TZelvixProbe(zelvix).Channels()[i]->front.cacheKey(), rows[i].back)
        << "channel " << i;
    EXPECT_EQ(TZelvixProbe(zelvix).Channels()[i]->back.cacheKey(), rows[i].front)
        << "channel " << i;
  }
  ASSERT_NE(TimeBar(false), nullptr);
  EXPECT_EQ(TimeBar(false)->cacheKey(), nextTimeBar);
  EXPECT_TRUE(TZelvixProbe(zelvix).BuildNewGrid()) << "the new cycle builds its own next grid";
}

TEST_F(ZelvixCycle, TicksRunThroughACycleEndIntoTheNextGrid) {
  TGridData* const shown = TZelvixProbe(zelvix).CurrentGrid();
  TGridData* const next = TZelvixProbe(zelvix).NextGrid();
  for (int i = 0; i < 1000 && TZelvixProbe(zelvix).CurrentGrid() == shown; ++i)
    Tick();
  ASSERT_EQ(TZelvixProbe(zelvix).CurrentGrid(), next) << "the built grid took the screen";
  EXPECT_EQ(next->newGrid, 0);
  EXPECT_EQ(shown->newGrid, 1);
  EXPECT_EQ(shown->ItemCount(), 0);
  EXPECT_EQ(TZelvixProbe(zelvix).ScrollState()->page, 0);
  EXPECT_EQ(TZelvixProbe(zelvix).ScrollState()->offset, 0);
}

TEST_F(ZelvixCycle, RowsPaintedOnDemandGiveTheSameFramesAsRowsPaintedAtOnce) {
  QWidget otherForm;
  TZelvix eager{nullptr, &otherForm};
  TZelvixProbe(eager).SetRowsOnDemand(false);
  eager.setGeometry(0, 0, kWidth, kHeight);
  eager.StartDisplay();
  eager.Pause();
  EXPECT_GT(TZelvixProbe(zelvix).PendingRows(TWhichGrid::OnScreen), 0u)
      << "the first frame does not wait for every row";
  EXPECT_EQ(TZelvixProbe(eager).PendingRows(TWhichGrid::OnScreen), 0u);
  TGridData* const shown = TZelvixProbe(zelvix).CurrentGrid();
  int frames = 0;
  for (int i = 0; i < 1000 && TZelvixProbe(zelvix).CurrentGrid() == shown; ++i) {
    Tick();
    eager.FastUpdate();
    ASSERT_EQ(*TZelvixProbe(zelvix).BackBuffer(), *TZelvixProbe(eager).BackBuffer())
        << "tick " << i;
    ++frames;
  }
  EXPECT_NE(TZelvixProbe(zelvix).CurrentGrid(), shown) << "the comparison ran through a cycle end";
  EXPECT_GT(frames, 2);
  eager.StopDisplay();
}

// A frame whose page area only moved on takes just the rows that come in,
// and a shown window gets it by moving its own pixels and painting those
// rows: through pages, screen pauses, messages and a cycle end, the frames
// and the window's pixels are those of a component that composes every
// frame whole.
TEST_F(ZelvixCycle, FramesThatOnlyScrollEqualFramesComposedWhole) {
  zelvix.StopDisplay();
  dir_.Write("zelvix.ini", Settings("ScreenPause=1\r\nPauseType=1\r\n[Messages]\r\nCount=2\r\n"
                                    "[Message1]\r\nText=First message of the cycle\r\n"
                                    "[Message2]\r\nText=Second message, a little longer\r\n"));
  const auto start = [](TZelvix& component) {
    TZelvixProbe(component).SetWaitForEveryRow(true);
    component.setGeometry(0, 0, kWidth, kHeight);
    component.StartDisplay();
    component.Pause();
  };
  start(zelvix);
  QWidget wholeForm;
  TZelvix whole{nullptr, &wholeForm};
  TZelvixProbe(whole).SetComposeWholeFrames(true);
  start(whole);
  QWidget shownForm;
  shownForm.resize(kWidth, kHeight);
  TZelvix shown{nullptr, &shownForm};
  start(shown);
  shownForm.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&shownForm));
  testing::PaintCount paints(shown, 7);

  TGridData* const onScreen = TZelvixProbe(zelvix).CurrentGrid();
  int frames = 0;
  for (int i = 0; i < 2000 && TZelvixProbe(zelvix).CurrentGrid() == onScreen; ++i) {
    Tick();
    whole.FastUpdate();
    shown.FastUpdate();
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(*TZelvixProbe(zelvix).BackBuffer(), *TZelvixProbe(whole).BackBuffer())
        << "tick " << i;
    ASSERT_EQ(*TZelvixProbe(shown).BackBuffer(), *TZelvixProbe(whole).BackBuffer()) << "tick " << i;
    const auto* window = static_cast<const QImage*>(shownForm.backingStore()->paintDevice());
    ASSERT_EQ(window->copy(shown.geometry()).convertToFormat(QImage::Format_RGB32),
              *TZelvixProbe(whole).BackBuffer())
        << "tick " << i;
    ++frames;
  }
  EXPECT_NE(TZelvixProbe(zelvix).CurrentGrid(), onScreen)
      << "the comparison ran through a cycle end";
  EXPECT_GT(frames, 2);
  EXPECT_GT(paints.bands, paints.paints / 2) << "most ticks paint only the new rows";
  // A paint to anything but the window draws the whole frame.
  EXPECT_EQ(shown.grab().toImage().convertToFormat(QImage::Format_RGB32),
            *TZelvixProbe(whole).BackBuffer());
  whole.StopDisplay();
  shown.StopDisplay();
}

TEST_F(ZelvixCycle, TheHeaderIsPaintedAgainForANewTimeBarOrBuffer) {
  Tick();
  ASSERT_TRUE(HeaderShows(*TimeBar(false)));
  const QImage first =
      TZelvixProbe(zelvix).BackBuffer()->copy(0, 0, kWidth, TimeBar(false)->height());

  // Fewer blocks: the next cycle's time bar differs, its header settings not.
  dir_.Write("zelvix.ini", Settings("Blocks=2\r\n"));
  ASSERT_TRUE(TZelvixProbe(zelvix).BuildNewGrid());
  TZelvixProbe(zelvix).SwapGrids();
  Tick();
  ASSERT_NE(TZelvixProbe(zelvix).BackBuffer()->copy(0, 0, kWidth, first.height()), first);
  EXPECT_TRUE(HeaderShows(*TimeBar(false)));

  const QImage header = TZelvixProbe(zelvix).BackBuffer()->copy(0, 0, kWidth, first.height());
  TZelvixProbe(zelvix).ResetBackBuffer();
  Tick();
  EXPECT_EQ(TZelvixProbe(zelvix).BackBuffer()->copy(0, 0, kWidth, first.height()), header);
}

TEST_F(ZelvixCycle, TheBannerInTheClockFontLeavesTheWholeTimeBarShown) {
  struct Row {
    const char* name;
    std::string colors;
  } rows[] = {
      {"banner in the main font", ""},
      {"banner in a taller clock font",
       "[Colors]\r\nClock=0,0,64,255,255,255\r\nClockFontName=DejaVu Serif\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    dir_.Write("zelvix.ini", Settings("Banner=Evening guide Mj\r\n" + row.colors));
    TZelvixProbe(zelvix).InitDisplay(*TZelvixProbe(zelvix).CurrentGrid(), false,
                                     TZelvixProbe(zelvix).TimeBars()->front);
    TZelvixProbe(zelvix).ResetBackBuffer();
    Tick();
    const QImage* timeBar = TimeBar(false);
    ASSERT_NE(timeBar, nullptr);
    bool shown = false;
    for (int top = 1; top < 100 && !shown; ++top)
      shown = HeaderShows(*timeBar, top);
    EXPECT_TRUE(shown) << "the time bar below the banner, whole";
  }
}

// Channels with listings of three days around a fixed clock, every fourth
// with a logo whose right column is transparent, and one without listings.
class ZelvixRowWorkers : public ZelvixComponent {
 protected:
  static constexpr int kWidth = 640, kHeight = 240;

  // The workers read the zone while they load listings: with TZ unset, as
  // the viewer mostly runs, that zone is the system's file.
  ZelvixRowWorkers() { unsetenv("TZ"); }

  std::string Settings(int channels, const std::string& more = "") {
    const std::string listings = dir_.Make("listings") + "/";
    testing::TGifPicture gif{2, 2, {qRgb(0, 0, 255), qRgb(255, 0, 255)}, 0, 8, {}};
    testing::TGifFrameSpec frame;
    frame.Width = frame.Height = 2;
    frame.Indexes = {0, 1, 0, 1};
    frame.Transparent = 1;
    gif.Frames.push_back(frame);
    const std::string logo = dir_.Write("logo.gif", testing::EncodeGif(gif));
    std::string text = "[Display]\r\nWidth=" + std::to_string(kWidth) +
                       "\r\nHeight=" + std::to_string(kHeight) + "\r\nSpeed=0\r\nMaxScroll=7\r\n" +
                       more + "[Database]\r\nPath=" + listings +
                       "\r\n[Channels]\r\nCount=" + std::to_string(channels) + "\r\n";
    for (int i = 1; i <= channels; ++i) {
      const std::string id = "C" + std::to_string(i);
      text += "[Channel" + std::to_string(i) + "]\r\nChannel=" + std::to_string(i) +
              "\r\nID=" + id + "\r\n" + (i % 4 == 1 ? "Graphic=" + logo + "\r\nFlags=256\r\n" : "");
      if (i != 2) dir_.Write("listings/" + id + ".xml", Listing(id, i));
    }
    return text;
  }
  // Programs of 30 to 120 minutes, back to back, from two days before the
  // clock's day to the day after.
  static std::string Listing(const std::string& id, int seed) {
    std::string text = "<?xml version=\"1.0\"?>\r\n<CHANNEL ID=\"" + id +
                       "\" K=\"1\" TM=\"2023/11/14 00:00:00\" V=\"2023/11/30 00:00:00\">\r\n";
    int minute = 0;
    for (int n = 0; minute < 4 * 1440; ++n) {
      const int length = 30 + 15 * ((n + seed) % 7);
      auto at = [](int m) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "2023/11/%02d %02d:%02d", 12 + m / 1440, m % 1440 / 60,
                      m % 60);
        return std::string(buffer);
      };
      text += "<PROGRAM NAME=\"Show " + std::to_string(n) + "\" TYPE=\"" + std::to_string(n % 10) +
              "\">Notes " + std::to_string(n) + "\r\n<TIME START=\"" + at(minute) + "\" END=\"" +
              at(minute + length) + "\"/>\r\n</PROGRAM>\r\n";
      minute += length;
    }
    return text + "</CHANNEL>\r\n";
  }
  // Each shows its first grid at the fixture's size, without ticks.
  static void StartPaused(std::initializer_list<TZelvix*> zelvixes) {
    for (TZelvix* zelvix : zelvixes) {
      zelvix->setGeometry(0, 0, kWidth, kHeight);
      zelvix->StartDisplay();
      zelvix->Pause();
    }
  }
  // Ticks until the workers' rows of the grid on screen or the next one
  // have all reached it.
  static bool TakeWorkersRows(TZelvix& zelvix, TWhichGrid grid) {
    return QTest::qWaitFor(
        [&] {
          zelvix.FastUpdate();
          return TZelvixProbe(zelvix).PendingRows(grid) == 0;
        },
        kPatienceMs);
  }

  platform::ScopedClockOverride clock_{[] { return int64_t(1'700'000'000'000); },
                                       [] { return uint32_t(1000); }};
  testing::ScopedEnv zone_{"TZ", ""};
};

TEST_F(ZelvixRowWorkers, RowsPaintedByWorkersEqualRowsPaintedOnTheGuiThread) {
  constexpr int kChannels = 24;
  // Both write the listing files: before the start, so that the next grid
  // finds them as the rows on screen read them.
  const std::string same = Settings(kChannels);
  const std::string later = Settings(kChannels, "PreTime=60\r\n");
  UseSettings(same);
  QWidget form, otherForm;
  TZelvix workers(nullptr, &form);
  TZelvixProbe(workers).SetRowThreads(3);
  TZelvix reference(nullptr, &otherForm);
  TZelvixProbe(reference).SetRowsOnDemand(false);
  StartPaused({&workers, &reference});
  ASSERT_TRUE(TakeWorkersRows(workers, TWhichGrid::OnScreen));
  EXPECT_GT(TZelvixProbe(workers).RowsFromWorkers(), size_t(kChannels / 2))
      << "rows below the first page";
  auto sameRows = [&](bool next) {
    for (int i = 0; i < kChannels; ++i) {
      const TChannelData& mine = *TZelvixProbe(workers).Channels()[size_t(i)];
      const TChannelData& theirs = *TZelvixProbe(reference).Channels()[size_t(i)];
      ASSERT_FALSE((next ? mine.back : mine.front).isNull()) << "channel " << i;
      ASSERT_EQ(next ? mine.back : mine.front, next ? theirs.back : theirs.front)
          << "channel " << i;
    }
  };
  sameRows(false);

  struct Row {
    const char* name;
    std::string settings;
    bool copied;
  } rows[] = {
      {"the next grid of the same window copies the rows on screen", same, true},
      {"the next grid of a later window paints its rows", later, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    UseSettings(row.settings);
    const size_t before = TZelvixProbe(workers).RowsFromWorkers();
    ASSERT_TRUE(TZelvixProbe(workers).BuildNewGrid());
    ASSERT_TRUE(TZelvixProbe(reference).BuildNewGrid());
    ASSERT_TRUE(TakeWorkersRows(workers, TWhichGrid::Next));
    EXPECT_GT(TZelvixProbe(workers).RowsFromWorkers(), before);
    sameRows(true);
    const TChannelData& first = *TZelvixProbe(workers).Channels()[0];
    EXPECT_EQ(first.back.cacheKey() == first.front.cacheKey(), row.copied);
    TZelvixProbe(workers).SwapGrids();
    TZelvixProbe(reference).SwapGrids();
  }
  workers.StopDisplay();
  reference.StopDisplay();
}

// Asking for an item's bitmap reads what is there: a row still owed gives
// none, and is neither waited for nor painted by the asking. The frame's own
// step waits for it (here, without workers, paints it), and then the bitmap
// is the channel's row.
TEST_F(ZelvixRowWorkers, AnItemsBitmapIsReadWithoutWaitingForItsRow) {
  UseSettings(Settings(24));
  QWidget form;
  TZelvix zelvix(nullptr, &form);
  TZelvixProbe probe(zelvix);
  probe.SetRowThreads(0);
  StartPaused({&zelvix});
  zelvix.FastUpdate();  // the first frame: the display list and the rows it shows
  const TGridData& grid = *probe.CurrentGrid();
  int item = -1;
  for (int i = grid.ItemCount(); i-- > 0 && item < 0;)
    if (grid.Item(i)->kind == kItemChannel &&
        probe.Channels()[size_t(grid.Item(i)->index)]->front.isNull())
      item = i;
  ASSERT_GE(item, 0) << "a row below the first frame is still owed";
  const size_t owed = probe.PendingRows(TWhichGrid::OnScreen);

  int height = grid.rowHeight;
  EXPECT_EQ(probe.GetItemBitmap(item, false, height), nullptr);
  EXPECT_EQ(probe.PendingRows(TWhichGrid::OnScreen), owed) << "asking painted no row";

  probe.WaitForItemRow(item, TWhichGrid::OnScreen);
  EXPECT_EQ(probe.PendingRows(TWhichGrid::OnScreen), owed - 1);
  const QImage& row = probe.Channels()[size_t(grid.Item(item)->index)]->front;
  ASSERT_FALSE(row.isNull());
  EXPECT_EQ(probe.GetItemBitmap(item, false, height), &row);
  EXPECT_EQ(height, row.height());
  zelvix.StopDisplay();
}

// Listings of some channels that take long to read, whichever thread reads
// them: every read of theirs waits until released, or for holdFor at most,
// as a slow disk or a large listing would. A read that still waits tells
// that nothing waited for it to end.
class SlowListings {
 public:
  SlowListings(std::set<std::string> ids, std::chrono::milliseconds holdFor)
      : slow_(std::move(ids)), holdFor_(holdFor) {}
  ~SlowListings() { Release(); }

  void Install(TZelvix& zelvix) {
    TZelvixProbe(zelvix).SetListingReader(
        [this](TChannelData& channel, const TListingContext& context) {
          std::unique_lock lock(mutex_);
          ++begun_;
          const auto reading = reading_.insert(channel.id);
          changed_.notify_all();
          changed_.wait_for(lock, holdFor_, [&] { return slow_.count(channel.id) == 0; });
          reading_.erase(reading);
          lock.unlock();
          LoadListings(channel, context);
        });
  }
  // The listing of id, or every one, reads as quickly as any other.
  void Release(const std::string& id = {}) {
    std::lock_guard lock(mutex_);
    if (id.empty())
      slow_.clear();
    else
      slow_.erase(id);
    changed_.notify_all();
  }
  // Whether a read of id waits now.
  bool Reading(const std::string& id) {
    std::lock_guard lock(mutex_);
    return reading_.count(id) > 0;
  }
  // Waits until count reads wait at once.
  bool WaitReading(size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(kPatienceMs),
                             [&] { return reading_.size() >= count; });
  }
  // Waits until a read of each of ids waits.
  bool WaitReading(const std::set<std::string>& ids) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(kPatienceMs), [&] {
      return std::all_of(ids.begin(), ids.end(),
                         [&](const auto& id) { return reading_.count(id); });
    });
  }
  // Reads begun so far.
  size_t Begun() {
    std::lock_guard lock(mutex_);
    return begun_;
  }

 private:
  std::set<std::string> slow_;
  const std::chrono::milliseconds holdFor_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::multiset<std::string> reading_;
  size_t begun_ = 0;
};

// The ids of channels 1 to count.
std::set<std::string> ChannelIds(int count) {
  std::set<std::string> ids;
  for (int i = 1; i <= count; ++i)
    ids.insert("C" + std::to_string(i));
  return ids;
}

// Every listing slow to read: each worker holds a row when the stop comes,
// and the stop waits for those rows alone, never for the rows not begun.
TEST_F(ZelvixRowWorkers, AStopOrTheEndWhileWorkersPaintLeavesAtOnce) {
  constexpr int kChannels = 400;
  constexpr int kThreads = 4;
  UseSettings(Settings(kChannels));
  for (const bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "component destroyed" : "display stopped");
    // Rows that each take this long: a stop that waited for every row owed
    // would read every listing and take seconds.
    SlowListings slow(ChannelIds(kChannels), std::chrono::milliseconds(50));
    QWidget form;
    auto zelvix = std::make_unique<TZelvix>(nullptr, &form);
    TZelvixProbe(*zelvix).SetRowThreads(kThreads);
    slow.Install(*zelvix);
    zelvix->setGeometry(0, 0, kWidth, kHeight);
    zelvix->StartDisplay();
    ASSERT_TRUE(slow.WaitReading(kThreads)) << "every worker paints a row";
    if (destroy) {
      zelvix.reset();
    } else {
      zelvix->StopDisplay();
      EXPECT_EQ(TZelvixProbe(*zelvix).PendingRows(TWhichGrid::OnScreen), 0u);
      EXPECT_EQ(TZelvixProbe(*zelvix).CurrentGrid(), nullptr);
    }
    EXPECT_LT(slow.Begun(), size_t(kChannels)) << "the stop painted every row owed";
  }
}

// Holds the first listing a row worker reads once armed, until released (or
// for holdFor at most), as a slow disk or a large listing would. While it
// holds, nothing has waited for the read to end.
class HeldListing {
 public:
  HeldListing(std::chrono::seconds holdFor, bool armed) : holdFor_(holdFor), armed_(armed) {}

  void Install(TZelvix& zelvix) {
    TZelvixProbe(zelvix).SetListingReader(
        [this](TChannelData& channel, const TListingContext& context) {
          std::unique_lock lock(mutex_);
          if (armed_ && held_ == nullptr && std::this_thread::get_id() != gui_) {
            held_ = &channel;
            holding_ = true;
            changed_.notify_all();
            changed_.wait_for(lock, holdFor_, [&] { return released_; });
            holding_ = false;
          }
          lock.unlock();
          LoadListings(channel, context);
        });
  }
  void Arm() {
    std::lock_guard lock(mutex_);
    armed_ = true;
  }
  // The row of the held channel once a worker holds it. Found by its place:
  // the workers write the channels' other fields while they read.
  std::optional<size_t> HeldRow(TZelvix& zelvix) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::milliseconds(kPatienceMs),
                           [&] { return held_ != nullptr; }))
      return std::nullopt;
    size_t row = 0;
    while (TZelvixProbe(zelvix).Channels()[row].get() != held_)
      ++row;
    return row;
  }
  // Whether the held read still waits.
  bool Holding() {
    std::lock_guard lock(mutex_);
    return holding_;
  }
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  const std::thread::id gui_ = std::this_thread::get_id();
  const std::chrono::seconds holdFor_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool armed_;
  const TChannelData* held_ = nullptr;
  bool holding_ = false;
  bool released_ = false;
};

// A listing that takes long to read (here: held on purpose) holds only its
// own row: the frames scroll past its empty place, and the workers answer a
// stop at once without waiting for it.
TEST_F(ZelvixRowWorkers, ARowWhoseListingIsSlowHoldsNeitherTheFramesNorTheStop) {
  UseSettings(Settings(60));
  HeldListing listing(std::chrono::seconds(60), true);
  QWidget form;
  TZelvix zelvix(nullptr, &form);
  TZelvixProbe(zelvix).SetRowThreads(2);
  listing.Install(zelvix);
  zelvix.setGeometry(0, 0, kWidth, kHeight);
  zelvix.StartDisplay();
  zelvix.Pause();
  const std::optional<size_t> held = listing.HeldRow(zelvix);
  ASSERT_TRUE(held);
  const size_t row = *held;
  // The held row comes into view and goes by, and the last page builds the
  // next grid, whose row of that channel waits for the held one.
  for (int ticks = 0; ticks < 5000 && !TZelvixProbe(zelvix).CurrentGrid()->nextBuilt; ++ticks)
    zelvix.FastUpdate();
  EXPECT_TRUE(listing.Holding()) << "a tick waited for the held row " << row;
  EXPECT_TRUE(TZelvixProbe(zelvix).CurrentGrid()->nextBuilt);
  EXPECT_GT(TZelvixProbe(zelvix).ScrolledPixels(),
            int64_t(row + 1) * TZelvixProbe(zelvix).CurrentGrid()->rowHeight);
  // The other worker paints the other rows, on a busy machine perhaps only
  // after the scroll has passed them; the frames take them as they come.
  const auto othersTaken = [&] {
    const TGridData& grid = *TZelvixProbe(zelvix).CurrentGrid();
    for (int i = 0; i < grid.ItemCount(); ++i)
      TZelvixProbe(zelvix).WaitForItemRow(i, TWhichGrid::OnScreen);
    return TZelvixProbe(zelvix).PendingRows(TWhichGrid::OnScreen) == 1;
  };
  EXPECT_TRUE(QTest::qWaitFor(othersTaken, kPatienceMs)) << "only the held row stays owed";
  EXPECT_FALSE(zelvix.EndRowWorkers(50)) << "the held row is still read";
  EXPECT_TRUE(listing.Holding()) << "the end of the workers waited for the held row";
  listing.Release();
  EXPECT_TRUE(zelvix.EndRowWorkers(kPatienceMs));
  zelvix.StopDisplay();
}

// The change to the next grid at a cycle's end does not wait for a row whose
// listing is slow to read, whether that row belongs to the next grid (a
// worker still paints it) or is still owed to the grid on screen (the next
// grid's row of that channel waits for it): the new grid leaves its place
// empty, and the row comes to the screen when it is done, as it would have
// without the wait.
TEST_F(ZelvixRowWorkers, TheChangeOfGridsDoesNotWaitForASlowRow) {
  constexpr int kChannels = 60;
  struct Case {
    const char* name;
    bool heldInNextGrid;
  };
  for (const Case& test : {Case{"a row of the next grid", true},
                           Case{"a row still owed to the grid on screen", false}}) {
    SCOPED_TRACE(test.name);
    UseSettings(Settings(kChannels));
    HeldListing listing(std::chrono::seconds(60), !test.heldInNextGrid);
    QWidget form, otherForm;
    TZelvix zelvix(nullptr, &form);
    TZelvixProbe(zelvix).SetRowThreads(2);
    listing.Install(zelvix);
    TZelvix reference(nullptr, &otherForm);
    TZelvixProbe(reference).SetRowsOnDemand(false);
    StartPaused({&zelvix, &reference});
    if (test.heldInNextGrid) {
      ASSERT_TRUE(TakeWorkersRows(zelvix, TWhichGrid::OnScreen));
      listing.Arm();
    }
    // Every other row painted, and the held one under way.
    UseSettings(Settings(kChannels, "PreTime=60\r\n"));
    ASSERT_TRUE(TZelvixProbe(zelvix).BuildNewGrid());
    ASSERT_TRUE(TZelvixProbe(reference).BuildNewGrid());
    const std::optional<size_t> held = listing.HeldRow(zelvix);
    ASSERT_TRUE(held);
    const size_t row = *held;

    TZelvixProbe(zelvix).SwapGrids();
    EXPECT_TRUE(listing.Holding()) << "the change waited for row " << row;
    TZelvixProbe(reference).SwapGrids();
    // With the held row, those the other worker had under way.
    EXPECT_GE(TZelvixProbe(zelvix).PendingRows(TWhichGrid::OnScreen), 1u) << "the held row is owed";
    int height = 0;
    const TGridData& shown = *TZelvixProbe(zelvix).CurrentGrid();
    for (int i = 0; i < shown.ItemCount(); ++i)
      if (shown.Item(i)->kind == kItemChannel && shown.Item(i)->index == int(row)) {
        TZelvixProbe(zelvix).WaitForItemRow(i, TWhichGrid::OnScreen);
        EXPECT_EQ(TZelvixProbe(zelvix).GetItemBitmap(i, false, height), nullptr)
            << "its place stays empty";
        EXPECT_TRUE(listing.Holding()) << "the frame waited for row " << row;
      }

    listing.Release();
    ASSERT_TRUE(TakeWorkersRows(zelvix, TWhichGrid::OnScreen));
    for (size_t i = 0; i < size_t(kChannels); ++i) {
      const TChannelData& mine = *TZelvixProbe(zelvix).Channels()[i];
      const TChannelData& theirs = *TZelvixProbe(reference).Channels()[i];
      ASSERT_FALSE(mine.front.isNull()) << "channel " << i;
      EXPECT_EQ(mine.front, theirs.front) << "channel " << i;
    }
    // The cycle after it, of the same window, copies the rows on screen: the
    // late row among them.
    ASSERT_TRUE(TZelvixProbe(zelvix).BuildNewGrid());
    ASSERT_TRUE(TZelvixProbe(reference).BuildNewGrid());
    TZelvixProbe(zelvix).FinishRows();
    for (size_t i = 0; i < size_t(kChannels); ++i)
      EXPECT_EQ(TZelvixProbe(zelvix).Channels()[i]->back,
                TZelvixProbe(reference).Channels()[i]->back)
          << "channel " << i;
    EXPECT_TRUE(zelvix.EndRowWorkers(kPatienceMs));
    zelvix.StopDisplay();
    reference.StopDisplay();
  }
}

// Two listings slow to read, one of them on the first page, hold neither the
// start, nor any tick (its first frame, the build of the next grid, the
// change of grids, the cycle after it), nor the stop, in every program
// method: a row's place stays empty (with the variable methods, at the height
// its channel's row had last) until the row is done, and the rows come when
// they are read.
TEST_F(ZelvixRowWorkers, ListingsSlowToReadHoldNoTickInAnyProgramMethod) {
  constexpr int kChannels = 12;
  for (const int method : {1, 2, 3, 4}) {
    SCOPED_TRACE("ProgramMethod " + std::to_string(method));
    UseSettings(Settings(kChannels, "ProgramMethod=" + std::to_string(method) + "\r\n"));
    SlowListings slow({"C1", "C9"}, std::chrono::seconds(60));
    QWidget form;
    TZelvix zelvix(nullptr, &form);
    TZelvixProbe(zelvix).SetRowThreads(3);
    slow.Install(zelvix);
    StartPaused({&zelvix});
    ASSERT_TRUE(slow.WaitReading({"C1", "C9"})) << "the start waited for a slow row";
    const TGridData* shown = TZelvixProbe(zelvix).CurrentGrid();
    int changes = 0;
    // Through the next grid's build and the change of grids twice, and on
    // until the scroll has passed the slow rows of the grid on screen.
    for (int tick = 0; tick < 3000 && (changes < 2 || shown->paging != nullptr); ++tick) {
      zelvix.FastUpdate();
      if (TZelvixProbe(zelvix).CurrentGrid() != shown) {
        shown = TZelvixProbe(zelvix).CurrentGrid();
        ++changes;
      }
    }
    EXPECT_EQ(changes, 2) << "two cycles ran by";
    EXPECT_TRUE(slow.Reading("C1") && slow.Reading("C9")) << "a tick waited for a slow row";
    EXPECT_TRUE(TZelvixProbe(zelvix).CurrentGrid()->paging == nullptr) << "its pages are known";
    EXPECT_TRUE(TZelvixProbe(zelvix).PendingRows(TWhichGrid::OnScreen) >= 1)
        << "the slow rows are owed";
    for (int i = 0; i < shown->ItemCount(); ++i) {
      const TDisplayItem& item = *shown->Item(i);
      if (item.kind != kItemChannel || (item.index != 0 && item.index != 8)) continue;
      int height = 0;
      EXPECT_EQ(TZelvixProbe(zelvix).GetItemBitmap(i, false, height), nullptr)
          << "the place of row " << item.index << " is empty";
      EXPECT_GT(height, 0);
    }

    // Read at last, a row comes to the screen.
    slow.Release("C1");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          zelvix.FastUpdate();
          return !TZelvixProbe(zelvix).Channels()[0]->front.isNull() &&
                 TZelvixProbe(zelvix).PendingRows(TWhichGrid::OnScreen) == 1;
        },
        kPatienceMs));

    // The stop: the tick under way ends, and the workers give up the slow
    // row at once.
    RequestProgramStop();
    zelvix.FastUpdate();
    EXPECT_FALSE(zelvix.EndRowWorkers(60)) << "the slow row is still read";
    EXPECT_TRUE(slow.Reading("C9")) << "the stop waited for the slow row";
    ClearProgramStopRequest();

    slow.Release();
    EXPECT_TRUE(zelvix.EndRowWorkers(kPatienceMs));
    zelvix.StopDisplay();
  }
}

// The top of a channel's place in the frame last composed, when the page on
// top or one after it holds it.
std::optional<int> PlaceTop(TZelvix& zelvix, int frameHeight, size_t channel) {
  TZelvixProbe probe(zelvix);
  const TGridData& grid = *probe.CurrentGrid();
  const TGridDisplay& state = *probe.ScrollState();
  if (state.newGrid != 0 || state.page >= int(grid.pageStarts.size())) return std::nullopt;
  int y = frameHeight - probe.PageHeight() - state.offset;
  for (int i = grid.pageStarts[size_t(state.page)]; i < grid.ItemCount(); ++i) {
    const TDisplayItem& item = *grid.Item(i);
    if (item.kind == kItemChannel && item.index == int(channel)) return y;
    int height = grid.rowHeight;
    probe.GetItemBitmap(i, false, height);
    y += height;
  }
  return std::nullopt;
}

// Whether the frame shows a place of height rows from top (as far as the
// frame goes) with the first rows of the row picture (shown) or left empty in
// the background colour (not shown); nullopt: neither, a row torn.
std::optional<bool> RowShown(const QImage& frame, int top, int height, const QImage& row,
                             QRgb background) {
  bool whole = !row.isNull() && row.width() == frame.width() && row.height() >= height;
  bool empty = true;
  for (int y = std::max(top, 0); y < std::min(frame.height(), top + height); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
    const auto* wanted =
        whole ? reinterpret_cast<const QRgb*>(row.constScanLine(y - top)) : nullptr;
    for (int x = 0; x < frame.width(); ++x) {
      whole = whole && line[x] == wanted[x];
      empty = empty && line[x] == background;
    }
  }
  if (whole) return true;
  if (empty) return false;
  return std::nullopt;
}

// Twelve channels, the sixth (below the first screen, on the second page)
// read only once the test releases it, and the colour of an empty place.
class ZelvixLateRow : public ZelvixRowWorkers {
 protected:
  static constexpr size_t kLate = 5;
  static constexpr size_t kChannels = 12;

  void Start(const std::string& more = "") {
    UseSettings(Settings(int(kChannels), more));
    probe_.SetRowThreads(2);
    slow_.Install(zelvix_);
    StartPaused({&zelvix_});
    // The other rows are done before the first frame: what the frames show
    // of them does not depend on how quickly the workers paint.
    for (size_t channel = 0; channel < kChannels; ++channel) {
      if (channel != kLate) {
        ASSERT_TRUE(probe_.TakeRow(TWhichGrid::OnScreen, channel, kPatienceMs)) << channel;
      }
    }
    background_ =
        platform::ToQRgb(cellpaint::ShadeColor(probe_.Settings().clockColors.background, 0));
  }
  void TearDown() override {
    zelvix_.StopDisplay();
    ZelvixRowWorkers::TearDown();
  }
  // Reads the late row's listing and waits until the row is painted; it is
  // taken by the next tick.
  void Release() {
    ASSERT_TRUE(probe_.Channels()[kLate]->front.isNull()) << "the late row is not painted yet";
    slow_.Release();
    ASSERT_TRUE(zelvix_.EndRowWorkers(kPatienceMs));
  }
  std::optional<int> LateTop() { return PlaceTop(zelvix_, kHeight, kLate); }
  std::optional<bool> LateShown() {
    const std::optional<int> top = LateTop();
    if (!top) return std::nullopt;
    return RowShown(*probe_.BackBuffer(), *top, probe_.CurrentGrid()->rowHeight,
                    probe_.Channels()[kLate]->front, background_);
  }

  SlowListings slow_{{"C" + std::to_string(kLate + 1)}, std::chrono::seconds(60)};
  QWidget form_;
  TZelvix zelvix_{nullptr, &form_};
  TZelvixProbe probe_{zelvix_};
  QRgb background_ = 0;
};

// A row that comes while the frames show its place, left empty so far, comes
// whole: a frame that only scrolls paints just the pixels that come in at
// the bottom, which would show the part of the late row that scrolls in
// under the part of its place drawn empty before. The place stays empty
// until a frame composed whole shows the row.
TEST_F(ZelvixLateRow, ARowThatComesWhileItsPlaceIsShownComesWhole) {
  constexpr int kScroll = 7;  // each tick, as the fixture's settings say
  Start();
  const int rowHeight = probe_.CurrentGrid()->rowHeight;
  // Scrolls until the late row's place reaches into the frame from below,
  // far enough for a part of it to have been drawn empty and for the next
  // tick's pixels to come from it.
  std::optional<int> top;
  for (int tick = 0; tick < 500; ++tick) {
    zelvix_.FastUpdate();
    top = LateTop();
    if (top && *top < kHeight - kScroll && *top + rowHeight - kScroll >= kHeight) break;
    top.reset();
  }
  ASSERT_TRUE(top) << "the late row's place never came in";

  Release();
  zelvix_.FastUpdate();
  ASSERT_LT(LateTop().value_or(kHeight), *top) << "the tick scrolled";
  EXPECT_TRUE(LateShown().has_value())
      << "the row is torn: its lower part came in under its place drawn empty";
  zelvix_.FastUpdate();
  EXPECT_EQ(LateShown(), true) << "the next frame shows the row whole";
}

// A screen pause holds the picture, not an empty place: a row that comes
// while the page it is on stands still fills its place at once.
TEST_F(ZelvixLateRow, ARowThatComesInAScreenPauseFillsItsPlace) {
  // The clock stands: the pause that begins at the page change lasts.
  Start("ScreenPause=1000\r\n");
  for (int tick = 0; tick < 500 && (tick == 0 || !probe_.ScrollState()->paused); ++tick)
    zelvix_.FastUpdate();
  ASSERT_TRUE(probe_.ScrollState()->paused);
  const std::optional<int> top = LateTop();
  ASSERT_TRUE(top && *top < kHeight) << "the page in the pause shows the late row's place";
  ASSERT_EQ(LateShown(), false);
  const QImage before = probe_.BackBuffer()->copy();

  Release();
  zelvix_.FastUpdate();
  EXPECT_TRUE(probe_.ScrollState()->paused);
  EXPECT_EQ(LateTop(), top) << "the picture stands still";
  EXPECT_EQ(LateShown(), true) << "the row fills its place in the pause";
  // Nothing else of the picture moved: above the row's place it is as it was.
  EXPECT_EQ(probe_.BackBuffer()->copy(0, 0, kWidth, *top), before.copy(0, 0, kWidth, *top));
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
