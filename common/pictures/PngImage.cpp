#include "common/pictures/PngImage.h"

#include <png.h>

#include <cstdio>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/shm/FileMapping.h"

namespace zelvix::common {

using platform::TStream;

namespace {

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr int64_t kMaxPixels = 16 * 1024 * 1024;
// Compressed bytes read between two tests for a stopped decode.
constexpr size_t kReadChunk = 4096;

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

// The encoded bytes as a read-only stdio stream for the reader. libpng pulls
// its input as it decodes, a few kilobytes of compressed data at a time, so
// the test for a stopped decode runs here: once it says yes every further
// read fails, libpng gives up with a read error, and Aborted() tells why.
class TAbortableSource {
 public:
  explicit TAbortableSource(const std::string& bytes) : bytes_(bytes) {
    static const cookie_io_functions_t kFunctions{&TAbortableSource::Read, nullptr, nullptr,
                                                  nullptr};
    file_ = ::fopencookie(this, "rb", kFunctions);
    // Small reads keep the test frequent; stdio would read byte by byte
    // without a buffer, at six times the cost of the whole decode.
    if (file_) std::setvbuf(file_, nullptr, _IOFBF, kReadChunk);
  }
  ~TAbortableSource() {
    if (file_) std::fclose(file_);
  }
  TAbortableSource(const TAbortableSource&) = delete;
  TAbortableSource& operator=(const TAbortableSource&) = delete;

  FILE* File() const { return file_; }
  bool Aborted() const { return aborted_; }
  bool PastEnd() const { return pastEnd_; }

 private:
  static ssize_t Read(void* cookie, char* buffer, size_t size) {
    auto* source = static_cast<TAbortableSource*>(cookie);
    if (source->aborted_ || DecodeAborted()) {
      source->aborted_ = true;
      return -1;
    }
    const size_t count = std::min(size, source->bytes_.size() - source->position_);
    // stdio asks for a whole buffer, more than a small file holds: only a
    // read that finds nothing left means the decoder wanted more.
    if (count == 0 && size > 0) source->pastEnd_ = true;
    std::memcpy(buffer, source->bytes_.data() + source->position_, count);
    source->position_ += count;
    return ssize_t(count);
  }

  const std::string& bytes_;
  size_t position_ = 0;
  FILE* file_ = nullptr;
  bool aborted_ = false;
  bool pastEnd_ = false;
};

}  // namespace

bool TPNGObject::CanLoad(TStream& Stream) {
  unsigned char head[8];
  return Stream.Read(head, 8) == 8 && std::memcmp(head, kSignature, 8) == 0;
}

void TPNGObject::Decode(TStream& Stream, int64_t Size) {
  std::string bytes(size_t(Size), '\0');
  Stream.ReadBuffer(bytes.data(), Size);
  // Declared before the reader, which must let go of the stream first.
  TAbortableSource source(bytes);
  if (!source.File()) throw EInvalidGraphic("PNG error: out of memory");
  TPngReader reader;
  png_image& image = reader.Image();
  const auto fail = [&] {
    if (source.Aborted()) throw EAbort();
    // The message that reading from memory gives for a cut-off file.
    if (source.PastEnd()) throw EInvalidGraphic("PNG error: read beyond end of data");
    reader.Fail();
  };
  if (!png_image_begin_read_from_stdio(&image, source.File())) fail();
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
      fail();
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
      fail();
  }
  Bitmap = TPaletteBitmap{};
  Bitmap.Image = std::move(decoded);
}

}  // namespace zelvix::common
