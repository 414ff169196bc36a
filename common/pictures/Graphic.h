// The graphic-format framework: graphics that keep the encoded bytes exactly
// as read next to the decoded image, a registry of extra file formats, and
// picture loading from a file name or a URL by the content of the bytes.
//
// Decoded images are QImage: palette pictures stay Indexed8, masks are
// monochrome images (see TransparentDraw.h). Encoded bytes are shared
// between copies of a graphic, never copied; the decoded frame buffers of
// animated graphics likewise, copied only before one copy writes to them.
//
// Readers raise EInvalidGraphic (or platform::EStreamError when the bytes
// cannot be read at all), and EAbort when a decode is stopped (see
// SetDecodeAbortTest); loading by content tries no further reader then.
#pragma once

#include <QImage>
#include <QRect>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/net/HttpResponseDecoder.h"
#include "common/shm/SharedData.h"
#include "platform/stream/Stream.h"

namespace zelvix::common {

class EInvalidGraphic : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// No transparent colour.
constexpr uint32_t kNoTransparentColor = 0x1FFFFFFF;

// The decoded picture with what the drawing needs besides the pixels.
struct TPaletteBitmap {
  QImage Image;
  QImage Mask;  // Format_Mono, 1 = transparent; null = none
  bool Transparent = false;
  uint32_t TransparentColor = kNoTransparentColor;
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

// A factory standing for a graphic class in the registry.
using TGraphicClass = std::unique_ptr<TExtendedGraphic> (*)();

struct TExtFileFormat {
  std::string Extension;  // without the dot, compared without regard to case
  std::string Description;
  TGraphicClass GraphicClass = nullptr;
  int32_t Flags = 0;
};

// Adds an entry at the head (the registry is searched newest first).
void RegisterExtFileFormat(std::string_view Extension, std::string_view Description,
                           TGraphicClass GraphicClass, int32_t Flags);
// Removes every entry of that class.
void UnregisterExtFileFormat(TGraphicClass GraphicClass);
// The entries, head first. The PNG and GIF formats register themselves on
// first use of the registry, PNG first, so GIF stands before it.
std::vector<TExtFileFormat> ExtFileFormats();

// The picture object of the programs: one graphic or none.
class TPicture {
 public:
  TExtendedGraphic* Graphic() const { return graphic_.get(); }
  void SetGraphic(std::unique_ptr<TExtendedGraphic> Graphic) { graphic_ = std::move(Graphic); }
  // Takes a copy (sharing the encoded bytes).
  void Assign(const TExtendedGraphic& Graphic) { graphic_ = Graphic.Clone(); }
  void Clear() { graphic_.reset(); }
  bool Empty() const { return !graphic_ || graphic_->Empty(); }
  int Width() const { return graphic_ ? graphic_->Width() : 0; }
  int Height() const { return graphic_ ? graphic_->Height() : 0; }
  // By extension: the registered formats, then bmp, ico, jpg/jpeg and the
  // metafiles wmf/emf. An unknown extension raises EInvalidGraphic.
  void LoadFromFile(std::string_view FileName);

 private:
  std::unique_ptr<TExtendedGraphic> graphic_;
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

// The most bytes a local picture file may have, as many as a fetched one: a
// larger file is refused unread, with a line in the log, and leaves the
// picture empty.
constexpr int64_t kMaxPictureFileBytes = kDefaultMaxBody;

// For tests of a file that changes under its reader: called with the file's
// name once a local picture file's size has passed its check, before the
// file is read. Null (the default) calls nothing.
using TPictureFileCheckedHook = void (*)(const std::string& FileName);
void SetPictureFileCheckedHook(TPictureFileCheckedHook Hook);

// Whether a picture name is a URL, fetched rather than opened as a file: it
// begins with "http://", "https://" or "ftp://", in any case. The one rule
// for every program: the loader below, and the applet, which fetches such a
// name away from its forms.
bool IsPictureUrl(std::string_view Name);

// The file a picture name stands for, the same in every program: a relative
// name (".\" or plain) lies in the program folder, a drive-letter name in
// its mirrored folder (ResolvedPathOf); a URL (IsPictureUrl) stays as it is,
// and a "file, tab, N" name keeps its tab and number.
std::string ResolvePictureName(std::string_view Name);

// A file name, a tab and a number N load the file with index -N; anything
// else is opened through TURLReadStream (an "http" or "ftp" URL, or a local
// file) and loaded by content. A missing file, a local file larger than
// kMaxPictureFileBytes (read through no further than that and one byte, so
// a file that grows while it is read is refused too) or a failed fetch
// leaves the picture empty. Raises what the readers raise; callers catch it and go on
// without the picture.
void LoadPicture(TPicture& Picture, std::string_view Location);
// By the registry entry of the file's extension, else TPicture::LoadFromFile.
void LoadPictureFile(TPicture& Picture, std::string_view FileName, int Index);
// By content, from the stream's position: PNG by signature, the registry's
// formats, then JPEG, bitmap, metafile and icon, each tried on the rewound
// stream. False (and Picture empty, without an exception) when nothing fits.
// A metafile has no decoder here: that step always fails and the icon is
// tried next.
bool LoadPictureStream(TPicture& Picture, platform::TStream& Stream);

// The mask of a graphic that has one, else a null image.
QImage GetGraphicMask(const TExtendedGraphic* Graphic);

}  // namespace zelvix::common
