// GIF decoding: a 640x480 animated picture of 20 frames, every frame decoded,
// by our reader and by Qt's GIF plugin on the same bytes in the same run.
// Target: ours no slower than Qt's. And crafted pictures of about 1 MB whose
// data expands to billions of pixels on a small screen (interlaced or not,
// on the screen, beside it or beyond it), and 40,000 one-pixel frames on a
// 4096x4096 screen: the cost follows the screen and what each frame changes,
// not the expansion. Target: each crafted picture well under 0.5 s. And
// frames that restore the background with a transparent colour on a large
// screen (targets at BM_GifBackgroundFrames).

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <algorithm>
#include <string>

#include "common/pictures/Gif.h"
#include "tests/support/CraftedGifs.h"
#include "tests/support/GifWriter.h"

namespace {

using zelvix::common::TGif;
using zelvix::platform::TMemoryStream;
using zelvix::testing::TGifFrameSpec;
using zelvix::testing::TGifPicture;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kFrames = 20;

// Frames that look like a moving logo over a photo-like background: runs
// of colour with noise, a moving transparent overlay, every other frame
// interlaced, the disposal methods in turn.
const std::string& Animation() {
  static const std::string bytes = [] {
    TGifPicture gifFile{kWidth, kHeight, {}, 0, 8, {}};
    for (int i = 0; i < 256; ++i)
      gifFile.GlobalPalette.push_back(qRgb(i, (i * 3) & 0xFF, 255 - i));
    uint32_t noise = 12345;
    for (int f = 0; f < kFrames; ++f) {
      TGifFrameSpec frame;
      frame.Width = kWidth;
      frame.Height = kHeight;
      frame.Interlaced = f % 2 == 1;
      frame.Disposal = f % 4;
      frame.DelayCs = 4;
      frame.Transparent = f == 0 ? -1 : 255;
      frame.Indexes.resize(size_t(kWidth) * kHeight);
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
          noise = noise * 1103515245 + 12345;
          const bool overlay = std::abs(x - f * 30 - 20) < 60 && std::abs(y - 240) < 60;
          uint8_t index = uint8_t((x / 8 + y / 6 + f) % 200 + ((noise >> 16) % 4));
          if (f > 0 && !overlay) index = 255;
          frame.Indexes[size_t(y) * kWidth + size_t(x)] = index;
        }
      gifFile.Frames.push_back(frame);
    }
    return zelvix::testing::EncodeGif(gifFile);
  }();
  return bytes;
}

// Loads bytes and decodes every further frame, once per iteration; frames
// is how many the picture has.
void DecodeEveryFrame(benchmark::State& state, const std::string& bytes, int frames) {
  for (auto _ : state) {
    TGif gif;
    TMemoryStream stream(bytes);
    gif.LoadFromStream(stream);
    int decoded = 1;
    while (gif.NextFrame())
      ++decoded;
    if (decoded != frames) state.SkipWithError("wrong frame count");
    benchmark::DoNotOptimize(gif.Bitmap.Image.constBits());
  }
}

void BM_GifReader(benchmark::State& state) {
  const std::string& bytes = Animation();
  DecodeEveryFrame(state, bytes, kFrames);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_GifReader)->Unit(benchmark::kMillisecond);

// Crafted pictures of about 1 MB: each must load in well under 0.5 s.
void BM_GifCrafted(benchmark::State& state) {
  using zelvix::testing::ExpandingGif;
  std::string bytes;
  switch (state.range(0)) {
    case 0:
      bytes = ExpandingGif(10, 10, 0, 0, 10, 10, true);
      state.SetLabel("interlaced 10x10 frame");
      break;
    case 1:
      bytes = ExpandingGif(10, 10, 0, 0, 65535, 65535, false);
      state.SetLabel("65535x65535 frame on 10x10");
      break;
    case 2:
      bytes = ExpandingGif(16, 16, 0, 0, 65535, 65535, true);
      state.SetLabel("interlaced 65535x65535 frame on 16x16");
      break;
    case 3:
      bytes = ExpandingGif(16, 16, 16, 0, 65535, 65535, true);
      state.SetLabel("interlaced frame right of the screen");
      break;
    default:
      bytes = ExpandingGif(16, 16, 100, 100, 65535, 65535, false);
      state.SetLabel("frame below and right of the screen");
      break;
  }
  for (auto _ : state) {
    TGif gif;
    TMemoryStream stream(bytes);
    gif.LoadFromStream(stream);
    benchmark::DoNotOptimize(gif.Bitmap.Image.constBits());
  }
}
BENCHMARK(BM_GifCrafted)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// 40,000 frames of one pixel on a 4096x4096 screen, loaded and every frame
// decoded: a frame costs what it changes, not a screenful.
void BM_GifTinyFrames(benchmark::State& state) {
  constexpr int kTinyFrames = 40'000;
  const std::string bytes = zelvix::testing::TinyFramesGif(4096, 4096, kTinyFrames);
  DecodeEveryFrame(state, bytes, kTinyFrames);
  state.SetLabel(std::to_string(bytes.size()) + " bytes");
}
BENCHMARK(BM_GifTinyFrames)->Unit(benchmark::kMillisecond);

// Frames that restore the background with a transparent colour on a
// 4096x4096 screen, loaded and every frame decoded: each fills the screen
// with its transparent index, which costs what the frames before it wrote
// when the index stays the same. Target: a frame of a small area costs well
// under a millisecond, as it does without transparency; only frames whose
// transparent index changes refill the whole screen.
void BM_GifBackgroundFrames(benchmark::State& state) {
  using zelvix::testing::CraftedControl;
  using zelvix::testing::EmptyScreenFramesGif;
  using zelvix::testing::TinyFramesGif;
  constexpr int kSide = 4096;
  int frames = 400;
  std::string bytes;
  switch (state.range(0)) {
    case 0:
      bytes = EmptyScreenFramesGif(kSide, kSide, frames, [](int) { return CraftedControl(2, 0); });
      state.SetLabel("400 frames claiming the screen, transparent, restoring the background");
      break;
    case 1:
      bytes = EmptyScreenFramesGif(kSide, kSide, frames, [](int) { return CraftedControl(2, -1); });
      state.SetLabel("the same without a transparent colour");
      break;
    case 2:
      frames = 2000;
      bytes = TinyFramesGif(kSide, kSide, frames, [](int) { return CraftedControl(2, 0); });
      state.SetLabel("2,000 scattered one-pixel frames, transparent, restoring the background");
      break;
    default:
      bytes = EmptyScreenFramesGif(kSide, kSide, frames,
                                   [](int frame) { return CraftedControl(2, frame % 2 ? 0 : 3); });
      state.SetLabel("400 frames claiming the screen, the transparent index changing every frame");
      break;
  }
  DecodeEveryFrame(state, bytes, frames);
  state.counters["frames"] = frames;
  state.counters["per frame"] = benchmark::Counter(
      frames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GifBackgroundFrames)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_QtGifPlugin(benchmark::State& state) {
  const std::string& bytes = Animation();
  const QByteArray array(bytes.data(), qsizetype(bytes.size()));
  for (auto _ : state) {
    QByteArray copy = array;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "gif");
    QImage frame;
    int frames = 0;
    while (reader.read(&frame))
      ++frames;
    if (frames != kFrames) state.SkipWithError("wrong frame count");
    benchmark::DoNotOptimize(frame.constBits());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_QtGifPlugin)->Unit(benchmark::kMillisecond);

}  // namespace
