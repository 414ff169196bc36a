// The registry of extra file formats and picture loading from a file name or
// a URL by the content of the bytes, over the graphic classes of
// ExtendedGraphic.h and every reader.
//
// Loading by content tries no further reader once a decode is stopped
// (EAbort, see SetDecodeAbortTest).
#pragma once

#include <QImage>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/net/HttpResponseDecoder.h"
#include "common/pictures/ExtendedGraphic.h"
#include "platform/stream/Stream.h"

namespace zelvix::common {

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
