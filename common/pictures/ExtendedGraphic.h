// The graphic classes that the system decodes itself: graphics that keep the
// encoded bytes exactly as read next to the decoded image, and animated
// graphics that decode their frames one after the other. Every reader
// derives from them; the format registry and the loading by name or content
// (Graphic.h) stand above the readers, so the dependency points one way.
//
// Decoded images are QImage: palette pictures stay Indexed8, masks are
// monochrome images (see TransparentDraw.h). Encoded bytes are shared
// between copies of a graphic, never copied; the decoded frame buffers of
// animated graphics likewise, copied only before one copy writes to them.
//
// Readers raise EInvalidGraphic (or platform::EStreamError when the bytes
// cannot be read at all), and EAbort when a decode is stopped (see
// SetDecodeAbortTest).
#pragma once

#include <QImage>
#include <QRect>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "common/pictures/TransparentDraw.h"
#include "common/shm/SharedData.h"
#include "platform/stream/Stream.h"

namespace zelvix::common {

class EInvalidGraphic : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The encoded bytes as read, shared by every copy of a graphic.
struct TExtGraphicData {
  explicit TExtGraphicData(std::string bytes = {}) : Stream(std::move(bytes)) {}
  platform::TMemoryStream Stream;
};

class TExtendedGraphic {
 public:
  TExtendedGraphic() = default;
  TExtendedGraphic(const TExtendedGraphic&) = delete;
  TExtendedGraphic& operator=(const TExtendedGraphic&) = delete;
  virtual ~TExtendedGraphic();

  // A new object of the same class holding what this one holds.
  std::unique_ptr<TExtendedGraphic> Clone() const;
  // Shares Source's bytes; copies its bitmap and mask.
  virtual void Assign(const TExtendedGraphic& Source);
  // Takes a plain bitmap; the encoded bytes are let go.
  void AssignBitmap(const QImage& Source);

  // Keeps the bytes from Stream's position to its end and decodes them.
  // When decoding raises, no bytes are kept and the exception passes on.
  void LoadFromStream(platform::TStream& Stream);
  // The index is not used by any format here.
  virtual void LoadFromStreamIndex(platform::TStream& Stream, int Index);
  // The bytes as read; a graphic never loaded from bytes raises
  // EInvalidGraphic "Cannot save data".
  void SaveToStream(platform::TStream& Stream) const;
  // The streamed form of a graphic property: a 32-bit little-endian length,
  // then that many encoded bytes.
  void ReadData(platform::TStream& Stream);
  void WriteData(platform::TStream& Stream) const;

  // Format classes that really test the content say so and test it here.
  virtual bool CanLoad(platform::TStream& Stream);
  bool HasSignatureTest() const { return hasSignatureTest_; }

  // Replaces the bitmap's mask; a null image removes it.
  virtual void SetMask(const QImage& Mask);
  bool HasMask() const { return hasMask_; }

  bool Empty() const { return Bitmap.Image.isNull(); }
  int Width() const { return Bitmap.Image.width(); }
  int Height() const { return Bitmap.Image.height(); }
  bool Transparent() const { return Bitmap.Transparent || hasMask_; }
  // Stretches the bitmap into Rect of Canvas (nearest pixel), through the
  // mask where an animated graphic has one.
  virtual void Draw(QImage& Canvas, const QRect& Rect) const;

  // Shared with every copy; null before the first load.
  const std::shared_ptr<TExtGraphicData>& Data() const { return data_; }

  TPaletteBitmap Bitmap;

 protected:
  // Decodes Size bytes from Stream (positioned at 0) into Bitmap.
  virtual void Decode(platform::TStream& Stream, int64_t Size) = 0;
  virtual std::unique_ptr<TExtendedGraphic> NewInstance() const = 0;
  void SetHasSignatureTest() { hasSignatureTest_ = true; }

 private:
  void DecodeData(std::shared_ptr<TExtGraphicData> data);

  std::shared_ptr<TExtGraphicData> data_;
  bool hasMask_ = false;
  bool hasSignatureTest_ = false;
};

// A graphic of several frames, decoded one after the other from the kept
// bytes onto the same pixel buffer.
class TAnimatedGraphic : public TExtendedGraphic {
 public:
  ~TAnimatedGraphic() override;

  void Assign(const TExtendedGraphic& Source) override;
  void Draw(QImage& Canvas, const QRect& Rect) const override;

  // Decodes the next frame; false when there is none.
  bool NextFrame();
  // Back to the first frame, decoded.
  bool Rewind();
  virtual bool HasMoreFrames() const = 0;
  // Milliseconds the current frame is shown.
  virtual int32_t GetFrameDelay() const { return 0; }

  std::unique_ptr<TSharedData> PixelData;
  std::unique_ptr<TSharedData> PaletteData;
  int32_t NextFramePos = -1;  // -1 = no further frame
  int32_t FirstFramePos = -1;

 protected:
  // Decodes the frame at NextFramePos; true when an image was decoded.
  virtual bool DecodeNextFrame(platform::TStream& Stream) = 0;
  // Copies a buffer that another graphic shares before it is written to.
  static void MakeUnique(std::unique_ptr<TSharedData>& buffer);
};

// Whether a decode in progress is to give up because the program is ending.
// A decode of a very large picture takes a noticeable part of a second; a
// program that must answer a stop request sooner installs its test here, and
// the readers ask it every few rows (or every few kilobytes of input) and
// raise EAbort (common/shm/FileMapping.h) once it says yes. Nothing is kept
// of a picture so stopped, and a later load decodes it whole. None is
// installed by default: every decode runs to its end. The test is called on
// the decoding thread; it must be cheap, safe on any thread, and never raise.
using TDecodeAbortTest = bool (*)();
void SetDecodeAbortTest(TDecodeAbortTest Test);
// True when a test is installed and says the decode is to stop.
bool DecodeAborted() noexcept;
// Raises EAbort when DecodeAborted().
void CheckDecodeAbort();

}  // namespace zelvix::common
