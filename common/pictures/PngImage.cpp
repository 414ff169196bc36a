#include "common/pictures/PngImage.h"

#include <png.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace zelvix::common {

using platform::TStream;

namespace {

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr int64_t kMaxPixels = 16 * 1024 * 1024;

// The simplified reader keeps its own error handling inside libpng, so no
// jump crosses C++ frames; this frees what it holds on every path.
class TPngReader {
 public:
  TPngReader() {
    std::memset(&image_, 0, sizeof image_);
    image_.version = PNG_IMAGE_VERSION;
  }
  ~TPngReader() { png_image_free(&image_); }
  png_image& Image() { return image_; }
  [[noreturn]] void Fail() { throw EInvalidGraphic(std::string("PNG error: ") + image_.message); }

 private:
  png_image image_;
};

}  // namespace

bool TPNGObject::CanLoad(TStream& Stream) {
  unsigned char head[8];
  return Stream.Read(head, 8) == 8 && std::memcmp(head, kSignature, 8) == 0;
}

void TPNGObject::Decode(TStream& Stream, int64_t Size) {
  std::string bytes(size_t(Size), '\0');
  Stream.ReadBuffer(bytes.data(), Size);
  TPngReader reader;
  png_image& image = reader.Image();
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) reader.Fail();
  if (int64_t(image.width) * image.height > kMaxPixels)
    throw EInvalidGraphic("PNG error: picture too large");

  QImage decoded;
  if (image.format & PNG_FORMAT_FLAG_COLORMAP) {
    image.format = PNG_FORMAT_RGBA_COLORMAP;
    decoded = QImage(int(image.width), int(image.height), QImage::Format_Indexed8);
    if (decoded.isNull()) throw EInvalidGraphic("PNG error: out of memory");
    std::vector<unsigned char> colormap(PNG_IMAGE_COLORMAP_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, decoded.bits(), png_int_32(decoded.bytesPerLine()),
                               colormap.data()))
      reader.Fail();
    QList<QRgb> table(256, qRgb(0, 0, 0));
    for (png_uint_32 i = 0; i < image.colormap_entries && i < 256; ++i) {
      const unsigned char* entry = &colormap[i * 4];
      table[qsizetype(i)] = qRgba(entry[0], entry[1], entry[2], entry[3]);
    }
    table.resize(qsizetype(std::max<png_uint_32>(image.colormap_entries, 1)));
    decoded.setColorTable(table);
  } else {
    const bool alpha = image.format & PNG_FORMAT_FLAG_ALPHA;
    // BGRA in memory is the little-endian 0xAARRGGBB that Qt's 32-bit
    // formats hold.
    image.format = PNG_FORMAT_BGRA;
    decoded = QImage(int(image.width), int(image.height),
                     alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (decoded.isNull()) throw EInvalidGraphic("PNG error: out of memory");
    if (!png_image_finish_read(&image, nullptr, decoded.bits(), png_int_32(decoded.bytesPerLine()),
                               nullptr))
      reader.Fail();
  }
  Bitmap = TPaletteBitmap{};
  Bitmap.Image = std::move(decoded);
}

}  // namespace zelvix::common
