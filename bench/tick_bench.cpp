// The guide's tick at 1920x1080: one frame composed from the grid on screen
// and brought to the shown window as the guide does (a page area that only
// moved on is scrolled there and only its new rows are painted), and, for a
// component not shown, its whole frame copied to an off-screen surface, next
// to a plain copy of one frame in the same run. Target: a tick within twice
// the copy. And the build of a
// cycle (settings, messages, every channel's row, time bar and pages) for 50
// and 200 channels without listings (Target: 200 channels under 50 ms), and
// for 200 channels with two days of listings each, every row painted again.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPainter>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

#include "SampleListing.h"
#include "netdata/listings/ListingFile.h"
#include "platform/process/Process.h"
#include "platform/time/Clock.h"
#include "platform/time/DateTime.h"
#include "support/TempDir.h"
#include "viewer/display/Zelvix.h"
#include "viewer/display/ZelvixProbe.h"

namespace {

using zelvix::viewer::TMessageData;
using zelvix::viewer::TZelvix;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// The run's application, made by main before any benchmark and ended by it
// after the last: a static one would outlive the Qt globals it still uses.
QApplication* application = nullptr;

QApplication& App() {
  return *application;
}

// A settings file with channels and two text messages in the run's folder,
// named to the component by the INI switch.
void UseSettings(int channels, bool listings = false, int speed = 1, int maxScroll = 2) {
  // The run's own folder, removed when the run ends.
  static const zelvix::testing::TempDir folder;
  setenv("ZELVIX_HOME", folder.path().c_str(), 1);
  const std::string path = folder.path() + "zelvix.ini";
  std::ofstream ini(path, std::ios::trunc);
  ini << "[Display]\r\nWidth=" << kWidth << "\r\nHeight=" << kHeight
      << "\r\nBanner=Benchmark guide\r\nSpeed=" << speed << "\r\nMaxScroll=" << maxScroll << "\r\n";
  if (listings) {
    // Two days from today, written by the listings' own writer.
    const std::string folderPath = folder.path() + "listings";
    std::filesystem::create_directories(folderPath);
    const double today = std::trunc(zelvix::platform::Now());
    for (int i = 1; i <= channels; ++i) {
      const std::string id = "C" + std::to_string(i);
      zelvix::netdata::WriteListingFile(
          folderPath + "/" + id + ".lch",
          zelvix::tools::SampleListingDocument(id, today, 2, zelvix::platform::NowUtc()));
    }
    ini << "[Database]\r\nMethod=1\r\nPath=" << folderPath << "\r\n";
  }
  ini << "[Channels]\r\nCount=" << channels << "\r\n";
  for (int i = 1; i <= channels; ++i)
    ini << "[Channel" << i << "]\r\nChannel=" << i << "\r\nID=C" << i << "\r\nDisplay=CH" << i
        << "\r\n";
  ini << "[Messages]\r\nCount=2\r\n[Message1]\r\nText=First message of the cycle\r\n"
      << "[Message2]\r\nText=Second message, a little longer than the first one\r\n";
  zelvix::platform::SetProgramArgumentsForTesting({"bench", "/INI=" + path});
}

struct Viewer {
  explicit Viewer(int channels, bool listings = false, int speed = 1, int maxScroll = 2) {
    UseSettings(channels, listings, speed, maxScroll);
    form.setGeometry(0, 0, kWidth, kHeight);
    zelvix = std::make_unique<TZelvix>(nullptr, &form);
    zelvix->setGeometry(0, 0, kWidth, kHeight);
    zelvix->StartDisplay();
    zelvix::viewer::TZelvixProbe(*zelvix)
        .FinishRows();  // the ticks measured are those of a cycle already built
    zelvix->Pause();    // the benchmark gives the ticks
  }
  ~Viewer() { zelvix->StopDisplay(); }
  QApplication& app = App();  // before the widgets
  QWidget form;
  std::unique_ptr<TZelvix> zelvix;
};

void BM_FrameCopy(benchmark::State& state) {
  QImage source(kWidth, kHeight, QImage::Format_RGB32);
  source.fill(Qt::darkBlue);
  QImage target(kWidth, kHeight, QImage::Format_RGB32);
  for (auto _ : state) {
    std::memcpy(target.bits(), source.constBits(), size_t(source.sizeInBytes()));
    benchmark::DoNotOptimize(target.bits());
  }
}
BENCHMARK(BM_FrameCopy)->Unit(benchmark::kMicrosecond);

// Each tick comes 20 ms after the one before: every tick scrolls, and the
// page changes and cycle builds come as often as in the guide.
template <typename Present>
void RunTicks(benchmark::State& state, Viewer& viewer, Present present) {
  uint32_t tick = 0;
  zelvix::platform::SetTickOverride([&tick] { return tick; });
  for (auto _ : state) {
    tick += 20;
    viewer.zelvix->FastUpdate();
    present();
  }
  zelvix::platform::SetTickOverride({});
}

// The window shown: each frame is painted and flushed as the guide's own
// window paints it, at the update the tick asks for.
// Shows the form and waits up to ten seconds for it to be exposed, in an
// event loop that truly waits (processing events returns at once when none
// is queued yet); false when it is not.
bool ShowAndWait(QWidget& form) {
  form.show();
  QElapsedTimer waited;
  waited.start();
  while (!form.windowHandle()->isExposed() && waited.elapsed() < 10000) {
    QEventLoop wait;
    QTimer::singleShot(10, &wait, &QEventLoop::quit);
    wait.exec();
  }
  return form.windowHandle()->isExposed();
}

void BM_Tick(benchmark::State& state) {
  Viewer viewer(int(state.range(0)));
  if (!ShowAndWait(viewer.form)) state.SkipWithError("the window is not shown");
  RunTicks(state, viewer, [] { QCoreApplication::sendPostedEvents(); });
}
BENCHMARK(BM_Tick)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);

// A component that is not shown composes into its back buffer, whose whole
// frame is copied here to an off-screen surface.
void BM_TickThroughBackBuffer(benchmark::State& state) {
  Viewer viewer(int(state.range(0)));
  QImage surface(kWidth, kHeight, QImage::Format_RGB32);
  RunTicks(state, viewer, [&] {
    QPainter painter(&surface);
    painter.drawImage(surface.rect(), *zelvix::viewer::TZelvixProbe(*viewer.zelvix).BackBuffer());
  });
}
BENCHMARK(BM_TickThroughBackBuffer)->Arg(50)->Unit(benchmark::kMicrosecond);

// The guide on its own timer for ten seconds, shown, at Speed range(0) and
// MaxScroll range(1): the pixels its ticks scrolled against the time passed
// over Speed (the counter "of_due", 1 when the guide keeps its speed), and
// the mean time between ticks.
// Target: within 2 % at every speed.
void BM_ScrollSpeed(benchmark::State& state) {
  const int speed = int(state.range(0));
  Viewer viewer(200, false, speed, int(state.range(1)));
  if (!ShowAndWait(viewer.form)) state.SkipWithError("the window is not shown");
  viewer.zelvix->Resume();
  double ofDue = 0;
  for (auto _ : state) {
    const int64_t before = zelvix::viewer::TZelvixProbe(*viewer.zelvix).ScrolledPixels();
    const int ticks = zelvix::viewer::TZelvixProbe(*viewer.zelvix).TickCount();
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    // At least ten seconds and 200 pixels: a pixel's phase is within 0.5 %.
    QTimer::singleShot(std::max(10000, 200 * speed), &loop, &QEventLoop::quit);
    loop.exec();
    const double due = double(clock.nsecsElapsed()) / 1e6 / speed;
    ofDue = double(zelvix::viewer::TZelvixProbe(*viewer.zelvix).ScrolledPixels() - before) / due;
    state.counters["ms_per_tick"] =
        double(clock.elapsed()) /
        (zelvix::viewer::TZelvixProbe(*viewer.zelvix).TickCount() - ticks);
  }
  viewer.zelvix->Pause();
  state.counters["of_due"] = ofDue;
}
BENCHMARK(BM_ScrollSpeed)
    ->ArgsProduct({{1, 5, 20, 50, 200}, {2}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Every row is painted within the measured build, as the ticks of the last
// page would paint them.
void BuildCycles(benchmark::State& state, bool listings) {
  Viewer viewer(int(state.range(0)), listings);
  std::vector<TMessageData*> messages;
  for (auto _ : state) {
    zelvix::viewer::TZelvixProbe(*viewer.zelvix)
        .InitDisplay(*zelvix::viewer::TZelvixProbe(*viewer.zelvix).CurrentGrid(), false,
                     zelvix::viewer::TZelvixProbe(*viewer.zelvix).TimeBars()->front);
    zelvix::viewer::TZelvixProbe(*viewer.zelvix)
        .CollectMessages(messages, *zelvix::viewer::TZelvixProbe(*viewer.zelvix).CurrentGrid());
    zelvix::viewer::TZelvixProbe(*viewer.zelvix)
        .BuildGridDisplay(*zelvix::viewer::TZelvixProbe(*viewer.zelvix).CurrentGrid(), messages,
                          false);
    zelvix::viewer::TZelvixProbe(*viewer.zelvix).FinishRows();
  }
}

void BM_BuildCycle(benchmark::State& state) {
  BuildCycles(state, false);
}
BENCHMARK(BM_BuildCycle)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_BuildCycleWithListings(benchmark::State& state) {
  BuildCycles(state, true);
}
BENCHMARK(BM_BuildCycleWithListings)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  application = &app;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  application = nullptr;
  return 0;
}
