/*
 * Keeps a mutex-guarded list of extra picture formats, seeded with PNG and GIF on its first use,
 * and loads pictures by file extension or by content. Local files are read through
 * TCappedPictureFile, which lets no read go past kMaxPictureFileBytes plus one byte. Its size is
 * checked before a decode and again after it, so a file that grows while it is read is refused
 * too. LoadPicture sends a "file, tab, number" name to LoadPictureFile, fetches URLs through
 * TURLReadStream, and loads anything else by content. LoadPictureStream rewinds to the starting
 * position before each reader it tries.
 */
#include "common/pictures/Graphic.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <list>
#include <mutex>

#include "common/log/Debug.h"
#include "common/net/URLReadStream.h"
#include "common/pictures/Gif.h"
#include "common/pictures/PngImage.h"
#include "common/pictures/StandardGraphics.h"
#include "common/utils/FileUtils.h"
#include "platform/text/Ansi.h"

namespace zelvix::common {

using platform::EStreamError;
using platform::SeekOrigin;
using platform::TFileStream;
using platform::TStream;

namespace {

// Only this many characters after the tab are looked at; the digit loop in LoadPicture gives up
// much sooner, on any value above 99999999.
constexpr size_t kMaxIndexDigits = 99;

// Atomic, so a hook set on one thread and read by a loader on another is not a data race.
std::atomic<TPictureFileCheckedHook> pictureFileCheckedHook{nullptr};

// A local picture file as its reader sees it: one larger than a picture may
// be is refused before a byte of it is read, and one that grows past that
// after its size was checked shows the reader no more than the cap and one
// byte, and is refused once read. Either way a line goes to the log and the
// picture stays empty.
class TCappedPictureFile : public TStream {
 public:
  // position_ starts at the wrapped stream's absolute position, because the cap in Read is counted
  // against absolute positions. The hook runs only for a file whose size passed the check.
  TCappedPictureFile(TStream& file, std::string_view fileName)
      : file_(file), fileName_(fileName), position_(file.Position()) {
    over_ = file.Size() > kMaxPictureFileBytes;
    if (!over_)
      if (const TPictureFileCheckedHook hook = pictureFileCheckedHook.load()) hook(fileName_);
  }

  // Whether the file has more bytes than a picture may have, so far as its
  // check and the reads until now have seen; logged once.
  bool TooLarge() {
    if (over_ && !logged_) {
      logged_ = true;
      // The logged size is at least the cap plus one, because over_ may have been set by Read
      // after the file grew. In that case Size() alone could still report a smaller figure.
      const int64_t size = std::max(file_.Size(), kMaxPictureFileBytes + 1);
      Debug().Log("Picture file " + fileName_ + " has " + std::to_string(size) +
                  " bytes, more than the " + std::to_string(kMaxPictureFileBytes) +
                  " a picture may have: not loaded");
    }
    return over_;
  }

  int64_t Read(void* buffer, int64_t count) override {
    // With a cap of 100, position 95 and a request for 10 bytes, room is 6. The read is cut to 6
    // bytes, position_ becomes 101 and over_ is set.
    const int64_t room = kMaxPictureFileBytes + 1 - position_;
    if (count <= 0 || room <= 0) return 0;
    const int64_t got = file_.Read(buffer, std::min(count, room));
    position_ += got;
    if (position_ > kMaxPictureFileBytes) over_ = true;
    return got;
  }
  int64_t Write(const void*, int64_t) override { throw EStreamError("Stream write error"); }
  int64_t Seek(int64_t offset, SeekOrigin origin) override {
    // Keeps position_ in step with the file, so the cap in Read still holds after a seek.
    position_ = file_.Seek(offset, origin);
    return position_;
  }
  // Reports at most the cap plus one, so a reader that sizes a buffer from Size() never asks for
  // more than Read will deliver.
  int64_t Size() override { return std::min(file_.Size(), kMaxPictureFileBytes + 1); }

 private:
  TStream& file_;
  const std::string fileName_;
  int64_t position_;
  bool over_ = false;
  bool logged_ = false;
};

}  // namespace

void SetPictureFileCheckedHook(TPictureFileCheckedHook Hook) {
  pictureFileCheckedHook = Hook;
}

// ---- Registry ------------------------------------------------------------

namespace {

struct TRegistry {
  std::mutex mutex;
  std::list<TExtFileFormat> entries;  // head = registered last
};

TRegistry& Registry() {
  // A function-local static, initialised once even when first calls race. GIF is pushed after PNG,
  // so GIF ends up at the head.
  static TRegistry* registry = [] {
    auto* made = new TRegistry;
    // The format units' start-up, in the order the programs run it.
    made->entries.push_front({"PNG", "Portable Network Graphics", &TPNGObject::Make, 0});
    made->entries.push_front({"gif", "Graphics Interchange Format", &TGif::Make, 0});
    return made;
  }();
  return *registry;
}

std::string ExtensionOf(std::string_view fileName) {
  const size_t slash = fileName.find_last_of("/\\");
  const size_t dot = fileName.rfind('.');
  // A dot before the last slash belongs to a folder name: "dir.v1/logo" gives "". Both "logo.gif"
  // and "logo." give "gif" and "" respectively.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return std::string(fileName.substr(dot + 1));
}

std::optional<TGraphicClass> ClassForExtension(std::string_view extension) {
  TRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
  for (const TExtFileFormat& entry : registry.entries)
    if (platform::AnsiSameText(entry.Extension, extension)) return entry.GraphicClass;
  return std::nullopt;
}

}  // namespace

void RegisterExtFileFormat(std::string_view Extension, std::string_view Description,
                           TGraphicClass GraphicClass, int32_t Flags) {
  TRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
  registry.entries.push_front(
      {std::string(Extension), std::string(Description), GraphicClass, Flags});
}

void UnregisterExtFileFormat(TGraphicClass GraphicClass) {
  TRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
  registry.entries.remove_if(
      [&](const TExtFileFormat& entry) { return entry.GraphicClass == GraphicClass; });
}

std::vector<TExtFileFormat> ExtFileFormats() {
  TRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
  // Returns a copy made under the lock, so callers can run the factories without holding the
  // mutex.
  return {registry.entries.begin(), registry.entries.end()};
}

// ---- Picture loading -----------------------------------------------------

void TPicture::LoadFromFile(std::string_view FileName) {
  // The registry is consulted before the built-in extensions, so a registered format overrides
  // them. An empty extension falls through to the error, which then reads "(.)".
  const std::string extension = ExtensionOf(FileName);
  TGraphicClass make = nullptr;
  if (const auto registered = ClassForExtension(extension))
    make = *registered;
  else if (platform::AnsiSameText(extension, "bmp"))
    make = &TBitmapImage::Make;
  else if (platform::AnsiSameText(extension, "ico"))
    make = &TIconImage::Make;
  else if (platform::AnsiSameText(extension, "jpg") || platform::AnsiSameText(extension, "jpeg"))
    make = &TJPEGImage::Make;
  else if (platform::AnsiSameText(extension, "wmf") || platform::AnsiSameText(extension, "emf"))
    make = &TMetafile::Make;
  else
    throw EInvalidGraphic("Unknown picture file extension (." + extension + ")");
  TFileStream opened(FileName, TFileStream::Mode::OpenRead);
  TCappedPictureFile file(opened, FileName);
  // Checked before make(), so an oversized file is never decoded. The second check catches a file
  // that grew during the decode.
  if (file.TooLarge()) {
    Clear();
    return;
  }
  auto graphic = make();
  graphic->LoadFromStream(file);
  if (file.TooLarge()) {
    Clear();
    return;
  }
  // graphic_ is replaced only after a successful load that passed both checks. If the load throws,
  // the previous graphic stays.
  graphic_ = std::move(graphic);
}

bool IsPictureUrl(std::string_view Name) {
  for (const std::string_view scheme : {"http://", "https://", "ftp://"})
    if (Name.size() >= scheme.size() &&
        platform::AnsiSameText(Name.substr(0, scheme.size()), scheme))
      return true;
  return false;
}

std::string ResolvePictureName(std::string_view Name) {
  if (Name.empty() || IsPictureUrl(Name)) return std::string(Name);
  const size_t tab = Name.find('\t');
  if (tab == std::string_view::npos) return ResolvedPathOf(Name);
  return ResolvedPathOf(Name.substr(0, tab)) + std::string(Name.substr(tab));
}

void LoadPicture(TPicture& Picture, std::string_view Location) {
  const size_t tab = Location.find('\t');
  if (tab != std::string_view::npos) {
    // "a.gif\t12" loads index -12. An empty tail, a non-digit or a value above 99999999 loads
    // index 0 instead. The bound is tested before each multiply, so index * 10 + 9 always fits in
    // an int.
    const std::string_view digits = Location.substr(tab + 1, kMaxIndexDigits);
    int index = 0;
    bool number = !digits.empty();
    for (const char ch : digits) {
      if (ch < '0' || ch > '9' || index > 99999999) {
        number = false;
        break;
      }
      index = index * 10 + (ch - '0');
    }
    LoadPictureFile(Picture, Location.substr(0, tab), number ? -index : 0);
    return;
  }
  // A URL is fetched whole, within the controls' time and size bounds; what
  // cannot be fetched or opened (a missing file, a refused transfer) reads
  // as empty and leaves the picture empty.
  TURLReadStream stream{std::string(Location)};
  // A URL stream is not wrapped in TCappedPictureFile. Only local names get the size cap.
  if (IsPictureUrl(Location)) {
    if (!LoadPictureStream(Picture, stream)) Picture.Clear();
    return;
  }
  TCappedPictureFile file(stream, Location);
  // Short-circuit order matters: size check first, then the load, then the check for growth during
  // the read.
  if (file.TooLarge() || !LoadPictureStream(Picture, file) || file.TooLarge()) Picture.Clear();
}

void LoadPictureFile(TPicture& Picture, std::string_view FileName, int Index) {
  const auto registered = ClassForExtension(ExtensionOf(FileName));
  if (!registered) return Picture.LoadFromFile(FileName);
  auto graphic = (*registered)();
  TFileStream opened(FileName, TFileStream::Mode::OpenRead);
  TCappedPictureFile file(opened, FileName);
  if (file.TooLarge()) {
    Picture.Clear();
    return;
  }
  graphic->LoadFromStreamIndex(file, Index);
  if (file.TooLarge()) {
    Picture.Clear();
    return;
  }
  Picture.Assign(*graphic);
}

bool LoadPictureStream(TPicture& Picture, TStream& Stream) {
  const int64_t start = Stream.Position();
  const auto rewind = [&] { Stream.SetPosition(start); };

  char head[4] = {};
  // Bytes 1 to 3 of a PNG signature are "PNG". A stream shorter than 4 bytes fails the Read and
  // falls through to the next step.
  if (Stream.Read(head, 4) == 4 && std::memcmp(head + 1, "PNG", 3) == 0) {
    rewind();
    TPNGObject png;
    png.LoadFromStream(Stream);
    Picture.Assign(png);
    return true;
  }
  for (const TExtFileFormat& entry : ExtFileFormats()) {
    rewind();
    auto probe = entry.GraphicClass();
    // The probe is a separate instance, so whatever CanLoad reads or sets does not touch the
    // instance that decodes. An entry without a signature test is taken without probing, and its
    // decode errors propagate.
    if (probe->HasSignatureTest() && !probe->CanLoad(Stream)) continue;
    rewind();
    auto graphic = entry.GraphicClass();
    graphic->LoadFromStream(Stream);
    Picture.SetGraphic(std::move(graphic));
    return true;
  }
  for (const TGraphicClass make :
       {&TJPEGImage::Make, &TBitmapImage::Make, &TMetafile::Make, &TIconImage::Make}) {
    rewind();
    // Only EInvalidGraphic and EStreamError move on to the next reader; any other exception leaves
    // this function.
    try {
      auto graphic = make();
      graphic->LoadFromStream(Stream);
      Picture.SetGraphic(std::move(graphic));
      return true;
    } catch (const EInvalidGraphic&) {
    } catch (const EStreamError&) {
    }
    Picture.Clear();
  }
  // On failure the stream is left at its starting position for the caller.
  rewind();
  return false;
}

QImage GetGraphicMask(const TExtendedGraphic* Graphic) {
  // A null Graphic, or one without a mask, gives a null QImage.
  return Graphic && Graphic->HasMask() ? Graphic->Bitmap.Mask : QImage();
}

}  // namespace zelvix::common
