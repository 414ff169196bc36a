// Decodes of large pictures that the program stops part-way: they give up
// at once, keep nothing, and a later decode gives the whole picture.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "common/pictures/Graphic.h"
#include "common/shm/FileMapping.h"
#include "support/LargePictures.h"
#include "support/TempDir.h"

namespace zelvix::common {
namespace {

using testing::LargePicture;
using testing::TLargeFormat;

// The side of the square pictures: large enough for every format to ask
// more than kMinChecks times (a plain PNG asks the least, some 700 times at
// 4000). The sanitizers make each decode tens of times slower, and half the
// side still asks above kMinChecks (the plain PNG some 140 times).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kSide = 2000;
#else
constexpr int kSide = 4000;
#endif
// A decode asks at least this often whether to stop, so a stop is seen
// within a hundredth of the decode's time.
constexpr int64_t kMinChecks = 100;

// The installed test counts its calls; it says stop from the stopAt-th call
// on, or once stopNow is set.
std::atomic<int64_t> checks{0};
std::atomic<int64_t> stopAt{-1};
std::atomic<bool> stopNow{false};
// Set: the second call waits until stopNow is set (a minute at most), so
// that another thread's stop comes while the decode runs, however the
// threads are scheduled on a busy machine.
std::atomic<bool> holdSecond{false};

bool CountingTest() {
  const int64_t call = checks.fetch_add(1) + 1;
  if (call == 2 && holdSecond.load()) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!stopNow.load() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
  }
  const int64_t at = stopAt.load();
  return stopNow.load() || (at > 0 && call >= at);
}

void ResetTest(int64_t at) {
  checks = 0;
  stopAt = at;
  stopNow = false;
  holdSecond = false;
}

struct TFormatCase {
  const char* name;
  TLargeFormat format;
  const char* extension;  // loading goes by content; the name only looks real
};

const TFormatCase kFormats[] = {
    {"Jpeg", TLargeFormat::kJpeg, "jpg"},
    {"ProgressiveJpeg", TLargeFormat::kProgressiveJpeg, "jpg"},
    {"Png", TLargeFormat::kPng, "png"},
    {"PalettePng", TLargeFormat::kPalettePng, "png"},
    {"Gif", TLargeFormat::kGif, "gif"},
    {"Bmp", TLargeFormat::kBmp, "bmp"},
};

class StoppedDecode : public ::testing::TestWithParam<TFormatCase> {
 protected:
  void SetUp() override {
    static std::map<std::string, std::string> encoded;
    std::string& bytes = encoded[GetParam().name];
    if (bytes.empty()) bytes = LargePicture(GetParam().format, kSide);
    ASSERT_FALSE(bytes.empty());
    file_ = dir_.Write(std::string("large.") + GetParam().extension, bytes);
    SetDecodeAbortTest(nullptr);
    reference_ = Decode();
    ASSERT_EQ(reference_.size(), QSize(kSide, kSide));
    SetDecodeAbortTest(&CountingTest);
  }
  void TearDown() override { SetDecodeAbortTest(nullptr); }

  QImage Decode() const {
    TPicture picture;
    LoadPicture(picture, file_);
    return picture.Empty() ? QImage() : picture.Graphic()->Bitmap.Image;
  }
  void ExpectStopped() const {
    TPicture picture;
    EXPECT_THROW(LoadPicture(picture, file_), EAbort);
    EXPECT_TRUE(picture.Empty());
  }

  testing::TempDir dir_;
  std::string file_;
  QImage reference_;  // decoded with no test installed
};

TEST_P(StoppedDecode, EndsAtTheCheckThatSaysStopAndLaterDecodesWhole) {
  ResetTest(-1);
  EXPECT_EQ(Decode(), reference_) << "a test that never says stop changes nothing";
  const int64_t total = checks;
  EXPECT_GE(total, kMinChecks);
  RecordProperty("checks", std::to_string(total));

  ResetTest(total / 2);
  ExpectStopped();
  EXPECT_EQ(checks, total / 2) << "the decode goes on after it was told to stop";

  ResetTest(-1);
  EXPECT_EQ(Decode(), reference_);
}

TEST_P(StoppedDecode, AStopFromAnotherThreadEndsItAtTheNextCheck) {
  ResetTest(-1);
  holdSecond = true;
  std::atomic<int64_t> checksAtStop{-1};
  std::thread stopper([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (checks < 2 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    stopNow = true;
    checksAtStop = checks.load();
  });
  ExpectStopped();
  stopper.join();
  ASSERT_GE(checksAtStop, 2) << "the decode never began";
  // Every check that begins after the flag is set says stop; the one that
  // ends the decode may begin after the count was read.
  EXPECT_LE(checks - checksAtStop, 1);

  ResetTest(-1);
  EXPECT_EQ(Decode(), reference_);
}

INSTANTIATE_TEST_SUITE_P(Formats, StoppedDecode, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelvix::common
