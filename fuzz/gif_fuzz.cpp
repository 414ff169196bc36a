// The GIF reader on any bytes: it either refuses them with its own error or
// gives a picture of the screen's size whose mask, where there is one,
// matches it; every further frame stays inside that picture, a copy decodes
// the same frames, and saving gives back the bytes read.

#include <QImage>

#include <string>

#include "common/pictures/Gif.h"
#include "fuzz/FuzzSupport.h"

namespace {

using zelvix::common::EInvalidGraphic;
using zelvix::common::TGif;
using zelvix::platform::EStreamError;
using zelvix::platform::TMemoryStream;

constexpr int kMaxFrames = 64;

void CheckFrame(const TGif& gif, int width, int height) {
  FUZZ_CHECK(gif.Width() == width && gif.Height() == height);
  FUZZ_CHECK(gif.Empty() || gif.Bitmap.Image.format() == QImage::Format_Indexed8);
  if (gif.HasMask()) FUZZ_CHECK(gif.Bitmap.Mask.size() == gif.Bitmap.Image.size());
  FUZZ_CHECK(gif.GetFrameDelay() >= 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  TGif gif;
  TMemoryStream stream(bytes);
  try {
    gif.LoadFromStream(stream);
  } catch (const EInvalidGraphic&) {
    FUZZ_CHECK(!gif.Data());
    return 0;
  }
  const int width = gif.Width();
  const int height = gif.Height();
  FUZZ_CHECK(int64_t(width) * height <= TGif::kMaxScreenArea);
  CheckFrame(gif, width, height);
  TMemoryStream saved;
  gif.SaveToStream(saved);
  FUZZ_CHECK(saved.Bytes() == bytes);

  TGif copy;
  copy.Assign(gif);
  QImage canvas(24, 24, QImage::Format_RGB32);
  canvas.fill(0);
  for (int frame = 0; frame < kMaxFrames; ++frame) {
    bool more = false;
    bool copyMore = false;
    bool failed = false;
    bool copyFailed = false;
    try {
      more = gif.NextFrame();
    } catch (const EInvalidGraphic&) {
      failed = true;
    } catch (const EStreamError&) {
      failed = true;
    }
    try {
      copyMore = copy.NextFrame();
    } catch (const EInvalidGraphic&) {
      copyFailed = true;
    } catch (const EStreamError&) {
      copyFailed = true;
    }
    FUZZ_CHECK(failed == copyFailed && more == copyMore);
    if (failed) break;
    CheckFrame(gif, width, height);
    if (!gif.Empty()) FUZZ_CHECK(gif.Bitmap.Image == copy.Bitmap.Image);
    gif.Draw(canvas, QRect(-3, 2, 20, 30));
    if (!more) break;
  }
  return 0;
}
