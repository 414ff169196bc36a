/*
 * Keeps a graphic's encoded bytes in a shared TExtGraphicData and has the subclass's Decode turn
 * them into Bitmap. Clone builds an empty object through NewInstance and then Assigns into it.
 * Assign shares the bytes and copies the bitmap and mask. ReadData and WriteData frame the bytes
 * with a 4-byte little-endian length. Animated graphics decode frame after frame from the same
 * kept bytes, copying a pixel or palette buffer before writing to it while another graphic shares
 * it. A process-wide function pointer lets decoders ask whether to give up.
 */
#include "common/pictures/ExtendedGraphic.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "common/pictures/TransparentDraw.h"
#include "common/shm/FileMapping.h"

namespace zelvix::common {

using platform::TMemoryStream;
using platform::TStream;

namespace {

// Nearest-pixel stretch, as the drawing of the platform it stands in for does.
QImage Stretch(const QImage& image, const QSize& size) {
  // A same-size image is returned as it is, sharing its pixels. FastTransformation picks the
  // nearest pixel without smoothing.
  if (image.size() == size) return image;
  return image.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

// Read on every decoding thread; only the pointer itself is shared, so no
// ordering with other memory is needed.
std::atomic<TDecodeAbortTest> decodeAbortTest{nullptr};

}  // namespace

void SetDecodeAbortTest(TDecodeAbortTest Test) {
  decodeAbortTest.store(Test, std::memory_order_relaxed);
}

bool DecodeAborted() noexcept {
  const TDecodeAbortTest test = decodeAbortTest.load(std::memory_order_relaxed);
  // With no test installed, a decode is never stopped.
  return test != nullptr && test();
}

void CheckDecodeAbort() {
  if (DecodeAborted()) throw EAbort();
}

// ---- TExtendedGraphic ----------------------------------------------------

TExtendedGraphic::~TExtendedGraphic() = default;

std::unique_ptr<TExtendedGraphic> TExtendedGraphic::Clone() const {
  auto copy = NewInstance();
  copy->Assign(*this);
  return copy;
}

void TExtendedGraphic::Assign(const TExtendedGraphic& Source) {
  if (&Source == this) return;
  data_ = Source.data_;
  Bitmap.Image = Source.Bitmap.Image;
  Bitmap.Transparent = Source.Bitmap.Transparent;
  Bitmap.TransparentColor = Source.Bitmap.TransparentColor;
  // QImage copies share pixels until one of them writes, so neither copy can
  // change what the other shows.
  SetMask(Source.hasMask_ ? Source.Bitmap.Mask : QImage());
}

void TExtendedGraphic::AssignBitmap(const QImage& Source) {
  data_.reset();
  Bitmap = TPaletteBitmap{};
  Bitmap.Image = Source;
  hasMask_ = false;
}

void TExtendedGraphic::SetMask(const QImage& Mask) {
  Bitmap.Mask = Mask;
  hasMask_ = !Mask.isNull();
}

void TExtendedGraphic::DecodeData(std::shared_ptr<TExtGraphicData> data) {
  // The bytes are stored before Decode, which reads them through data_. On any exception they are
  // dropped again, so a failed load leaves no bytes to save.
  data_ = std::move(data);
  try {
    data_->Stream.SetPosition(0);
    Decode(data_->Stream, data_->Stream.Size());
  } catch (...) {
    data_.reset();
    throw;
  }
}

void TExtendedGraphic::LoadFromStream(TStream& Stream) {
  // Dropped before reading, so a ReadRest that throws leaves the graphic without the old bytes.
  data_.reset();
  // The bytes as read are the data's own: a picture of tens of megabytes is
  // not copied again.
  DecodeData(std::make_shared<TExtGraphicData>(Stream.ReadRest()));
}

void TExtendedGraphic::LoadFromStreamIndex(TStream& Stream, int) {
  LoadFromStream(Stream);
}

void TExtendedGraphic::SaveToStream(TStream& Stream) const {
  if (!data_) throw EInvalidGraphic("Cannot save data");
  Stream.WriteString(data_->Stream.Bytes());
}

void TExtendedGraphic::ReadData(TStream& Stream) {
  uint8_t length[4];
  Stream.ReadBuffer(length, 4);
  // Little-endian: the bytes 10 00 00 00 give a size of 16.
  const uint32_t size = uint32_t(length[0]) | uint32_t(length[1]) << 8 | uint32_t(length[2]) << 16 |
                        uint32_t(length[3]) << 24;
  data_.reset();
  auto data = std::make_shared<TExtGraphicData>();
  // Copied in pieces, so a length that promises more than the stream holds
  // fails on reading instead of reserving it all first.
  if (size > 0) data->Stream.CopyFrom(Stream, int64_t(size));
  DecodeData(std::move(data));
}

void TExtendedGraphic::WriteData(TStream& Stream) const {
  TMemoryStream bytes;
  SaveToStream(bytes);
  const uint32_t size = uint32_t(bytes.Size());
  const uint8_t length[4] = {uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16),
                             uint8_t(size >> 24)};
  Stream.WriteBuffer(length, 4);
  Stream.WriteString(bytes.Bytes());
}

bool TExtendedGraphic::CanLoad(TStream&) {
  return true;
}

void TExtendedGraphic::Draw(QImage& Canvas, const QRect& Rect) const {
  // The rows are copied byte by byte with depth / 8 bytes per pixel (4 for a 32-bit canvas), so
  // canvases under 8 bits are not drawn. The source is converted to the canvas format and
  // overwrites the pixels, without blending or transparency.
  if (Empty() || Rect.isEmpty() || Canvas.depth() < 8) return;
  const QImage stretched = Stretch(Bitmap.Image, Rect.size());
  const QImage::Format format = Canvas.format();
  const QImage source = stretched.convertToFormat(format);
  for (int y = 0; y < Rect.height(); ++y) {
    const int cy = Rect.top() + y;
    if (cy < 0 || cy >= Canvas.height()) continue;
    // Clips each row horizontally. With Rect.left -5, width 20 and a canvas 10 wide: from = 5 and
    // to = min(20, 15) = 15, so source columns 5 to 14 land on canvas columns 0 to 9.
    const int from = std::max(0, -Rect.left());
    const int to = std::min(Rect.width(), Canvas.width() - Rect.left());
    if (from >= to) continue;
    const int bytes = Canvas.depth() / 8;
    std::memcpy(Canvas.scanLine(cy) + (Rect.left() + from) * bytes,
                source.constScanLine(y) + from * bytes, size_t(to - from) * size_t(bytes));
  }
}

// ---- TAnimatedGraphic ----------------------------------------------------

TAnimatedGraphic::~TAnimatedGraphic() {
  SetMask(QImage());
}

void TAnimatedGraphic::Assign(const TExtendedGraphic& Source) {
  TExtendedGraphic::Assign(Source);
  // The base part is already copied. Frame buffers and positions are taken only from another
  // animated graphic, and a null buffer stays null.
  const auto* animated = dynamic_cast<const TAnimatedGraphic*>(&Source);
  if (!animated || animated == this) return;
  PixelData = animated->PixelData ? CopySharedData(*animated->PixelData) : nullptr;
  PaletteData = animated->PaletteData ? CopySharedData(*animated->PaletteData) : nullptr;
  NextFramePos = animated->NextFramePos;
  FirstFramePos = animated->FirstFramePos;
}

void TAnimatedGraphic::Draw(QImage& Canvas, const QRect& Rect) const {
  if (!HasMask()) return TExtendedGraphic::Draw(Canvas, Rect);
  DrawTransparentBitmap(Canvas, Rect, Bitmap.Image, Bitmap.Image.rect(), Bitmap.Mask);
}

bool TAnimatedGraphic::NextFrame() {
  // A graphic that was never loaded has no frames to decode.
  if (!Data()) return false;
  return DecodeNextFrame(Data()->Stream);
}

bool TAnimatedGraphic::Rewind() {
  // Returns whether the first frame decoded again, since DecodeNextFrame starts at NextFramePos.
  NextFramePos = FirstFramePos;
  return NextFrame();
}

void TAnimatedGraphic::MakeUnique(std::unique_ptr<TSharedData>& buffer) {
  // A null buffer, or one that IsShared says is not shared, is written to in place. Otherwise a
  // private copy of the same size replaces it, so later writes do not reach the other graphic.
  if (!buffer || !buffer->IsShared()) return;
  auto own = std::make_unique<TSharedData>(buffer->Size());
  std::memcpy(own->GetData(), buffer->GetData(), size_t(buffer->Size()));
  buffer = std::move(own);
}

}  // namespace zelvix::common
