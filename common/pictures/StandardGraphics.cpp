#include "common/pictures/StandardGraphics.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

// clang-format off
#include <cstdio>
#include <csetjmp>
#include <jpeglib.h>
// clang-format on

#include <string>
#include <string_view>

#include "common/shm/FileMapping.h"

namespace zelvix::common {

using platform::TMemoryStream;
using platform::TStream;

namespace {

// Pictures larger than this are refused before any pixel memory is taken.
constexpr int64_t kMaxPixels = 16 * 1024 * 1024;

// The next size bytes of stream: a view of them where the stream holds them
// in memory (a picture's data always does), else read into own. A stopped
// decode then has no copy of tens of megabytes to give back.
std::string_view BytesOf(TStream& stream, int64_t size, std::string& own) {
  if (auto* memory = dynamic_cast<TMemoryStream*>(&stream)) {
    const int64_t at = memory->Position();
    if (size >= 0 && at >= 0 && size <= memory->Size() - at) {
      memory->SetPosition(at + size);
      return std::string_view(memory->Memory() + at, size_t(size));
    }
  }
  own.assign(size_t(size), '\0');
  stream.ReadBuffer(own.data(), size);
  return own;
}

// The bytes for Qt's readers, which read them bit by bit as they decode: a
// stopped decode makes every further read fail, and the reader gives up.
class TAbortableBuffer : public QBuffer {
 public:
  using QBuffer::QBuffer;
  bool Aborted() const { return aborted_; }

 protected:
  qint64 readData(char* data, qint64 maxSize) override {
    if (aborted_ || DecodeAborted()) {
      aborted_ = true;
      return -1;
    }
    return QBuffer::readData(data, maxSize);
  }

 private:
  bool aborted_ = false;
};

// A null image when the bytes are no picture of that format; EAbort when
// the decode was stopped.
QImage ReadWithQt(std::string_view bytes, const char* format) {
  QByteArray array = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
  TAbortableBuffer buffer(&array);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, format);
  reader.setAutoDetectImageFormat(false);
  reader.setDecideFormatFromContent(false);
  const QSize size = reader.size();
  if (size.isValid() && int64_t(size.width()) * size.height() > kMaxPixels) return {};
  QImage image = reader.read();
  if (buffer.Aborted()) throw EAbort();
  image.detach();  // the raw bytes go away with this call
  return image;
}

enum class TJpegResult { kDecoded, kFailed, kAborted };

struct TJpegError {
  jpeg_error_mgr manager;
  jpeg_progress_mgr progress;
  std::jmp_buf jump;
  bool aborted;
  char message[JMSG_LENGTH_MAX];
};

void JpegFail(j_common_ptr info) {
  auto* error = reinterpret_cast<TJpegError*>(info->err);
  info->err->format_message(info, error->message);
  std::longjmp(error->jump, 1);
}

void JpegNoMessage(j_common_ptr) {}

// Called before every output row and every row of coefficients that a
// progressive picture reads first: the library's own way out is the jump
// that its errors take.
void JpegProgress(j_common_ptr info) {
  auto* error = reinterpret_cast<TJpegError*>(info->err);
  if (!DecodeAborted()) return;
  error->aborted = true;
  std::longjmp(error->jump, 1);
}

// Plain C: nothing with a destructor lives between setjmp and longjmp. The
// image is allocated by the caller's callback only after the header is read.
TJpegResult DecodeJpeg(const unsigned char* bytes, unsigned long size, QImage* image,
                       char* message) {
  jpeg_decompress_struct info;
  TJpegError error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = JpegFail;
  error.manager.output_message = JpegNoMessage;
  error.progress = jpeg_progress_mgr{};
  error.progress.progress_monitor = JpegProgress;
  error.aborted = false;
  error.message[0] = '\0';
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    if (error.aborted) return TJpegResult::kAborted;
    std::snprintf(message, JMSG_LENGTH_MAX, "%s", error.message);
    return TJpegResult::kFailed;
  }
  jpeg_create_decompress(&info);
  info.progress = &error.progress;
  jpeg_mem_src(&info, bytes, size);
  jpeg_read_header(&info, TRUE);
  if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK)
    info.out_color_space = JCS_CMYK;
  else
    info.out_color_space = JCS_EXT_BGRX;
  jpeg_calc_output_dimensions(&info);
  if (int64_t(info.output_width) * info.output_height > kMaxPixels) {
    jpeg_destroy_decompress(&info);
    std::snprintf(message, JMSG_LENGTH_MAX, "JPEG picture too large");
    return TJpegResult::kFailed;
  }
  *image = QImage(int(info.output_width), int(info.output_height), QImage::Format_RGB32);
  if (image->isNull()) {
    jpeg_destroy_decompress(&info);
    std::snprintf(message, JMSG_LENGTH_MAX, "Out of memory for the JPEG picture");
    return TJpegResult::kFailed;
  }
  jpeg_start_decompress(&info);
  const bool cmyk = info.out_color_space == JCS_CMYK;
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = image->scanLine(int(info.output_scanline));
    jpeg_read_scanlines(&info, &row, 1);
    if (cmyk) {
      // Adobe writes inverted CMYK; the ink values multiply out to RGB.
      for (unsigned x = 0; x < info.output_width; ++x) {
        unsigned char* p = row + x * 4;
        const unsigned k = p[3];
        const unsigned char r = (unsigned char)(p[0] * k / 255);
        const unsigned char g = (unsigned char)(p[1] * k / 255);
        const unsigned char b = (unsigned char)(p[2] * k / 255);
        p[0] = b;
        p[1] = g;
        p[2] = r;
        p[3] = 0xFF;
      }
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return TJpegResult::kDecoded;
}

}  // namespace

void TJPEGImage::Decode(TStream& Stream, int64_t Size) {
  std::string own;
  const std::string_view bytes = BytesOf(Stream, Size, own);
  QImage image;
  char message[JMSG_LENGTH_MAX] = {};
  const TJpegResult result = DecodeJpeg(reinterpret_cast<const unsigned char*>(bytes.data()),
                                        (unsigned long)bytes.size(), &image, message);
  if (result == TJpegResult::kAborted) throw EAbort();
  if (result == TJpegResult::kFailed) throw EInvalidGraphic(std::string("JPEG error: ") + message);
  Bitmap = TPaletteBitmap{};
  Bitmap.Image = std::move(image);
}

void TBitmapImage::Decode(TStream& Stream, int64_t Size) {
  std::string own;
  QImage image = ReadWithQt(BytesOf(Stream, Size, own), "bmp");
  if (image.isNull()) throw EInvalidGraphic("Bitmap image is not valid");
  Bitmap = TPaletteBitmap{};
  Bitmap.Image = std::move(image);
}

void TIconImage::Decode(TStream& Stream, int64_t Size) {
  std::string own;
  QImage image = ReadWithQt(BytesOf(Stream, Size, own), "ico");
  if (image.isNull()) throw EInvalidGraphic("Icon image is not valid");
  Bitmap = TPaletteBitmap{};
  Bitmap.Image = std::move(image);
}

void TMetafile::Decode(TStream&, int64_t) {
  throw EInvalidGraphic("Metafiles cannot be shown on this system");
}

}  // namespace zelvix::common
