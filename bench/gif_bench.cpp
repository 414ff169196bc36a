// GIF decoding: a 640x480 animated picture of 20 frames, every frame decoded,
// by our reader and by Qt's GIF plugin on the same bytes in the same run.
// Target: ours no slower than Qt's.

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <string>

#include "common/pictures/Gif.h"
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

void BM_GifReader(benchmark::State& state) {
  const std::string& bytes = Animation();
  for (auto _ : state) {
    TGif gif;
    TMemoryStream stream(bytes);
    gif.LoadFromStream(stream);
    int frames = 1;
    while (gif.NextFrame())
      ++frames;
    if (frames != kFrames) state.SkipWithError("wrong frame count");
    benchmark::DoNotOptimize(gif.Bitmap.Image.constBits());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_GifReader)->Unit(benchmark::kMillisecond);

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
