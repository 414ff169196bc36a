#include "viewer/channels/Pictures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/pictures/Graphic.h"
#include "common/settings/SettingsFiles.h"
#include "common/shm/FileMapping.h"
#include "platform/profile/Profile.h"
#include "support/CapturedLog.h"
#include "support/Elapsed.h"
#include "support/GifWriter.h"
#include "support/GuiApp.h"
#include "support/LargePictures.h"
#include "support/TempDir.h"
#include "viewer/channels/MessageData.h"
#include "viewer/display/StopState.h"
#include "viewer/display/Zelvix.h"
#include "viewer/rows/ChannelRow.h"

namespace zelvix::viewer {
namespace {

using testing::TempDir;

constexpr QRgb kBlue = qRgb(0, 0, 255);
constexpr QRgb kMagenta = qRgb(255, 0, 255);  // the transparent index's colour
constexpr QRgb kRed = qRgb(255, 0, 0);

// A 2 x 2 GIF: the left column opaque blue, the right one transparent.
std::string TransparentGif() {
  testing::TGifPicture gif{2, 2, {kBlue, kMagenta}, 0, 8, {}};
  testing::TGifFrameSpec frame;
  frame.Width = 2;
  frame.Height = 2;
  frame.Indexes = {0, 1, 0, 1};
  frame.Transparent = 1;
  gif.Frames.push_back(frame);
  return testing::EncodeGif(gif);
}

std::set<QRgb> Colours(const QImage& image, const QRect& area) {
  std::set<QRgb> colours;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      colours.insert(image.pixel(x, y) | 0xFF000000u);
  return colours;
}

TEST(TransparentPictures, TheRowAndTheMessageShowThroughTheMask) {
  testing::EnsureGuiApplication();
  TempDir dir;
  const std::string path = dir.Write("logo.gif", TransparentGif());
  testing::StubTextMetrics metrics;
  TPaintSettings settings;
  settings.metrics = &metrics;
  settings.width = 400;
  settings.defaultColors.fontName = "Arial";
  TGridData grid;
  grid.programLeft = 100;
  grid.blockWidth = 100;
  grid.blocks = 3;
  grid.rowHeight = 40;

  {
    SCOPED_TRACE("channel logo over a red cell");
    TChannelData channel(1, "7");
    channel.graphic = path;
    channel.flags = 0;  // mode 0: the logo fills the framed cell
    settings.channelColors.background = common::RGBColor(255, 0, 0);
    TRowDrawing drawing;
    DrawChannelRow(grid, channel, false,
                   {settings, drawing, LoadPictureImage, [](TChannelData&) {}});
    const std::set<QRgb> cell = Colours(channel.front, {0, 0, 100, 40});
    EXPECT_TRUE(cell.count(kBlue)) << "the opaque half is drawn";
    EXPECT_TRUE(cell.count(kRed)) << "the cell shows through the transparent half";
    EXPECT_FALSE(cell.count(kMagenta)) << "no transparent pixel is painted";
  }
  {
    SCOPED_TRACE("picture message over its red background");
    TMessageList messages;
    TRandomSource random = [](int) { return 0; };
    LoadMessages(platform::IniDocument::Parse("[Messages]\r\nCount=1\r\n[Message1]\r\nText=" +
                                              path + "\r\nColor=255,0,0\r\nFlags=5\r\n"),
                 grid, settings, LoadPictureImage, random, messages);
    ASSERT_EQ(messages.size(), 1u);
    const QImage& bitmap = messages[0]->front;
    const std::set<QRgb> all = Colours(bitmap, bitmap.rect());
    EXPECT_TRUE(all.count(kBlue));
    EXPECT_TRUE(all.count(kRed));
    EXPECT_FALSE(all.count(kMagenta));
  }
}

// A file whose modification time is set to seconds, so that a rewrite within
// the same clock tick still shows as a change.
void SetModified(const std::string& path, int seconds) {
  const timeval times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimes(path.c_str(), times), 0);
}

TEST(TPictureCache, DecodesAFileOnceWhileItStaysTheSame) {
  TempDir dir;
  std::vector<std::string> decoded;
  TPictureCache cache([&](const std::string& file) {
    decoded.push_back(file);
    QImage image(1, 1, QImage::Format_RGB32);
    image.fill(qRgb(int(decoded.size()), 0, 0));
    return image;
  });
  const std::string logo = dir.Write("logo.png", "one");
  const std::string other = dir.Write("other.png", "two");
  SetModified(logo, 1000);

  cache.BeginBuild();
  const QImage first = cache.Load(logo);
  EXPECT_EQ(cache.Load(logo), first) << "the same picture, not a new decode";
  EXPECT_EQ(decoded.size(), 1u);

  struct Step {
    const char* name;
    std::string content;
    int modified;
    size_t decodes;  // after loading again
  } steps[] = {
      {"unchanged", "one", 1000, 1},
      {"new modification time", "one", 2000, 2},
      {"new size, same time", "three", 2000, 3},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    dir.Write("logo.png", step.content);
    SetModified(logo, step.modified);
    cache.Load(logo);
    EXPECT_EQ(decoded.size(), step.decodes);
  }

  cache.Load(other);
  EXPECT_EQ(cache.Size(), 2u);
  // Two builds without the other picture let it go; the logo stays in use.
  for (int build = 0; build < 3; ++build) {
    cache.BeginBuild();
    cache.Load(logo);
  }
  EXPECT_EQ(cache.Size(), 1u);
  EXPECT_EQ(decoded.size(), 4u);
}

TEST(TPictureCache, RowsAskingForOneFileAtOnceShareOneDecode) {
  // Sixteen rows on as many threads ask for one logo while its decode is
  // held up until all of them have asked.
  TempDir dir;
  const std::string logo = dir.Write("logo.png", "one");
  constexpr int kRows = 16;
  std::mutex mutex;
  std::condition_variable changed;
  int asked = 0;
  std::atomic<int> decodes{0};
  TPictureCache cache([&](const std::string&) {
    ++decodes;
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return asked == kRows; });
    QImage image(2, 2, QImage::Format_RGB32);
    image.fill(kBlue);
    return image;
  });
  std::vector<QImage> loaded(kRows);
  std::vector<std::thread> rows;
  for (int row = 0; row < kRows; ++row) {
    rows.emplace_back([&, row] {
      {
        std::lock_guard lock(mutex);
        ++asked;
      }
      changed.notify_all();
      loaded[size_t(row)] = cache.Load(logo);
    });
  }
  for (std::thread& row : rows)
    row.join();
  EXPECT_EQ(decodes.load(), 1);
  EXPECT_EQ(cache.Decodes(), 1);
  for (const QImage& image : loaded)
    EXPECT_EQ(image.pixel(1, 1), kBlue);
}

// The program's stop request as the viewer installs it for the decodes (and
// so for the picture cache), cleared again at the end of the test.
struct TStopAsTheViewerDoes {
  TStopAsTheViewerDoes() { common::SetDecodeAbortTest(&ProgramStopRequested); }
  ~TStopAsTheViewerDoes() {
    common::SetDecodeAbortTest(nullptr);
    ClearProgramStopRequest();
  }
};

TEST(TPictureCache, ADecodeStoppedByTheProgramsEndKeepsNothing) {
  TempDir dir;
  const std::string logo =
      dir.Write("logo.jpg", testing::LargePicture(testing::TLargeFormat::kJpeg, 1000));
  const QImage whole = LoadPictureImage(logo);
  ASSERT_EQ(whole.size(), QSize(1000, 1000));

  const TStopAsTheViewerDoes stopTest;
  TPictureCache cache(LoadPictureImage);
  RequestProgramStop();
  EXPECT_THROW(cache.Load(logo), common::EAbort);
  EXPECT_EQ(cache.Size(), 0u);

  ClearProgramStopRequest();
  EXPECT_EQ(cache.Load(logo), whole);
  EXPECT_EQ(cache.Size(), 1u);
  EXPECT_EQ(cache.Decodes(), 2);
}

// A logo that cannot be decoded (cut short), shared by sixteen channels on
// as many threads and asked for again later: one decode while the file stays
// the same, each row told of the failure.
TEST(TPictureCache, APictureThatCannotBeDecodedIsDecodedOnce) {
  TempDir dir;
  std::string png = testing::LargePicture(testing::TLargeFormat::kPng, 600);
  png.resize(png.size() / 10);
  const std::string logo = dir.Write("broken.png", png);
  std::atomic<int> opens{0};
  TPictureCache cache([&](const std::string& file) {
    ++opens;
    const QImage image = LoadPictureImage(file);
    // Read as nothing, or refused: either way no picture.
    if (image.isNull()) throw std::runtime_error("no picture");
    return image;
  });
  constexpr int kRows = 16;
  std::atomic<int> failed{0};
  std::vector<std::thread> rows;
  for (int row = 0; row < kRows; ++row)
    rows.emplace_back([&] {
      try {
        cache.Load(logo);
      } catch (const std::exception&) {
        ++failed;
      }
    });
  for (std::thread& row : rows)
    row.join();
  EXPECT_EQ(failed.load(), kRows);
  EXPECT_THROW(cache.Load(logo), std::runtime_error) << "the next cycle";
  EXPECT_EQ(opens.load(), 1);

  dir.Write("broken.png", testing::LargePicture(testing::TLargeFormat::kPng, 60));
  EXPECT_EQ(cache.Load(logo).size(), QSize(60, 60)) << "a file mended is read again";
  EXPECT_EQ(opens.load(), 2);
}

// A logo that cannot be decoded says so in the log, once while the file
// stays the same (every cycle build asks for it again), and again once the
// file is replaced by another that cannot be decoded either.
TEST(TPictureCache, APictureThatCannotBeDecodedSaysSoOncePerChangeOfTheFile) {
  TempDir dir;
  testing::CapturedLog captured(dir);
  std::string png = testing::LargePicture(testing::TLargeFormat::kPng, 600);
  png.resize(png.size() / 10);
  const std::string logo = dir.Write("broken.png", png);
  const std::string nothing = dir.Write("nothing.gif", "GIF89a but no more");
  TPictureCache cache(LoadPictureImage, captured.log);
  for (int build = 0; build < 3; ++build) {
    cache.BeginBuild();
    for (const std::string& file : {logo, nothing}) {
      try {
        EXPECT_TRUE(cache.Load(file).isNull());
      } catch (const std::exception&) {
      }
    }
  }
  EXPECT_EQ(captured.Count("Picture " + logo + " could not be read: "), 1u) << captured.lines;
  EXPECT_EQ(captured.Count("Picture " + nothing + " could not be read: "), 1u) << captured.lines;

  png.resize(png.size() / 2);
  dir.Write("broken.png", png);
  SetModified(logo, 5000);
  try {
    cache.Load(logo);
  } catch (const std::exception&) {
  }
  EXPECT_EQ(captured.Count("Picture " + logo + " could not be read: "), 2u) << captured.lines;
}

// A picture's name comes from a settings file: its line ends and other
// control bytes are written out in the log, never written as they are.
TEST(TPictureCache, APicturesNameIsLoggedWithItsControlBytesWrittenOut) {
  TempDir dir;
  testing::CapturedLog captured(dir);
  const std::string forged = "2026/01/01 00:00:00 Forged line";
  const std::string logo = dir.Write("logo\r\n" + forged + ".gif", "GIF89a but no more");
  TPictureCache cache(LoadPictureImage, captured.log);
  try {
    EXPECT_TRUE(cache.Load(logo).isNull());
  } catch (const std::exception&) {
  }
  EXPECT_EQ(captured.Count("Picture " + dir.path() + "logo\\x0d\\x0a" + forged +
                           ".gif could not be read: "),
            1u)
      << captured.lines;
  EXPECT_EQ(captured.lines.find("\n" + forged), std::string::npos) << captured.lines;
}

// The program's end comes while a large logo shared by several rows is
// still decoded on a slower thread: the rows waiting for it give up at once,
// and once the decode gives up too none of them starts one of its own.
TEST(TPictureCache, TheProgramsEndWaitsForNoSharedDecode) {
  TempDir dir;
  const std::string logo = dir.Write("logo.png", "large");
  std::mutex mutex;
  std::condition_variable changed;
  bool decoding = false, released = false;
  std::atomic<int> decodes{0};
  TPictureCache cache([&](const std::string&) -> QImage {
    ++decodes;
    std::unique_lock lock(mutex);
    decoding = true;
    changed.notify_all();
    changed.wait_for(lock, std::chrono::seconds(5), [&] { return released; });
    throw common::EAbort();  // as a decode that saw the stop does
  });
  const TStopAsTheViewerDoes stopTest;
  std::thread first([&] { EXPECT_THROW(cache.Load(logo), common::EAbort); });
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return decoding; }));
  }
  constexpr int kWaiters = 4;
  std::atomic<int> answered{0};
  std::latch calling(kWaiters);
  std::vector<std::thread> waiters;
  for (int i = 0; i < kWaiters; ++i)
    waiters.emplace_back([&] {
      calling.count_down();
      EXPECT_THROW(cache.Load(logo), common::EAbort);
      ++answered;
    });
  // All are started, however slowly the machine starts threads; a moment
  // more takes them from the call into their wait for the decode.
  calling.wait();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto stop = std::chrono::steady_clock::now();
  RequestProgramStop();
  for (std::thread& waiter : waiters)
    waiter.join();
  EXPECT_LT(std::chrono::steady_clock::now() - stop,
            std::chrono::milliseconds(testing::ScaledMs(250)));
  EXPECT_EQ(answered.load(), kWaiters);
  {
    std::lock_guard lock(mutex);
    released = true;
  }
  changed.notify_all();
  first.join();
  EXPECT_EQ(decodes.load(), 1);
  EXPECT_EQ(cache.Size(), 0u) << "a stopped decode keeps nothing";
}

}  // namespace
}  // namespace zelvix::viewer
