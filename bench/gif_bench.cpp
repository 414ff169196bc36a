// GIF decoding: a 640x480 animated picture of 20 frames, every frame decoded,
// by our reader and by Qt's GIF plugin on the same bytes in the same run.
// Target: ours no slower than Qt's. And crafted pictures of about 1 MB whose
// data expands to billions of pixels on a 10x10 screen (an interlaced 10x10
// frame, and a 65535x65535 frame): the cost follows the screen, not the
// expansion. Target: each well under the animation's.

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <algorithm>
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

// LZW data of codeSize 2 whose strings grow by one index per code until the
// dictionary is full, then repeat the longest string: about codes x 4096
// indexes of 0 from about 1.5 x codes bytes.
std::string ExpandingImageData(int codes) {
  constexpr int kCodeSize = 2;
  constexpr int kClear = 1 << kCodeSize;
  std::string packed;
  uint32_t bits = 0;
  int bitCount = 0;
  int width = kCodeSize + 1;
  int nextFree = kClear + 2;
  bool first = true;
  const auto put = [&](int code) {
    bits |= uint32_t(code) << bitCount;
    bitCount += width;
    while (bitCount >= 8) {
      packed += char(bits & 0xFF);
      bits >>= 8;
      bitCount -= 8;
    }
    if (code == kClear) return;
    if (!first && nextFree < 4096) {
      ++nextFree;
      if (nextFree == (1 << width) && width < 12) ++width;
    }
    first = false;
  };
  put(kClear);
  put(0);
  for (int i = 0; i < codes; ++i)
    put(std::min(nextFree, 4095));
  put(kClear + 1);
  if (bitCount > 0) packed += char(bits & 0xFF);
  std::string out(1, char(kCodeSize));
  for (size_t at = 0; at < packed.size(); at += 255) {
    const std::string block = packed.substr(at, 255);
    out += char(block.size());
    out += block;
  }
  return out + '\0';
}

std::string CraftedGif(bool interlaced) {
  auto word = [](std::string& out, int value) {
    out += char(value & 0xFF);
    out += char(value >> 8);
  };
  std::string out = "GIF89a";
  word(out, 10);
  word(out, 10);
  out += char(0x81);  // global table of 4 colours
  out += '\0';
  out += '\0';
  out += std::string(12, '\0');
  out += ',';
  word(out, 0);
  word(out, 0);
  word(out, interlaced ? 10 : 65535);
  word(out, interlaced ? 10 : 65535);
  out += char(interlaced ? 0x40 : 0);
  return out + ExpandingImageData(700'000) + ';';
}

void BM_GifCrafted(benchmark::State& state) {
  const std::string bytes = CraftedGif(state.range(0) != 0);
  for (auto _ : state) {
    TGif gif;
    TMemoryStream stream(bytes);
    gif.LoadFromStream(stream);
    benchmark::DoNotOptimize(gif.Bitmap.Image.constBits());
  }
  state.SetLabel(state.range(0) ? "interlaced 10x10 frame" : "65535x65535 frame");
}
BENCHMARK(BM_GifCrafted)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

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
