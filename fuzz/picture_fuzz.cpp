// Picture loading by content on any bytes: it loads a picture or says it
// could not, raising only the readers' own errors; a loaded picture saves
// back the bytes it was read from and can be drawn and copied.

#include <QImage>

#include <string>

#include "common/pictures/Graphic.h"
#include "fuzz/FuzzSupport.h"

namespace {

using zelvix::common::EInvalidGraphic;
using zelvix::common::LoadPictureStream;
using zelvix::common::TPicture;
using zelvix::platform::EStreamError;
using zelvix::platform::TMemoryStream;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  TMemoryStream stream(bytes);
  TPicture picture;
  bool loaded = false;
  try {
    loaded = LoadPictureStream(picture, stream);
  } catch (const EInvalidGraphic&) {
    return 0;
  } catch (const EStreamError&) {
    return 0;
  }
  if (!loaded) {
    FUZZ_CHECK(picture.Empty());
    return 0;
  }
  FUZZ_CHECK(picture.Graphic() != nullptr);
  TMemoryStream saved;
  picture.Graphic()->SaveToStream(saved);
  FUZZ_CHECK(saved.Bytes() == bytes);

  TPicture copy;
  copy.Assign(*picture.Graphic());
  picture.Clear();
  QImage canvas(16, 16, QImage::Format_RGB32);
  canvas.fill(0);
  copy.Graphic()->Draw(canvas, QRect(0, 0, 16, 16));
  return 0;
}
