#include "common/pictures/Gif.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/pictures/TransparentDraw.h"

namespace zelvix::common {

using platform::EStreamError;
using platform::SeekOrigin;
using platform::TStream;

namespace {

constexpr uint8_t kExtension = 0x21;
constexpr uint8_t kControlLabel = 0xF9;
constexpr uint8_t kImage = 0x2C;
constexpr uint8_t kTrailer = 0x3B;
constexpr int kMaxCodes = 4096;
constexpr int kMaxCodeWidth = 12;
// A platform logical palette: version and entry count, then red, green,
// blue and a flags byte per entry.
constexpr int kPaletteHeader = 4;
constexpr uint16_t kPaletteVersion = 0x300;

enum Disposal { kDisposeNone = 0, kDisposeKeep = 1, kDisposeBackground = 2 };

int DisposalOf(uint8_t packed) {
  return (packed >> 2) & 7;
}

// Where the indexes of one image go: left to right, then row by row (or
// through the four interlace passes), written only where they lie on the
// screen. Indexes that run past the image's last row go on down the screen
// a row at a time, as the rows before them did; those of an interlaced image
// after its fourth pass are dropped.
class TPixelWriter {
 public:
  TPixelWriter(uint8_t* pixels, int32_t stride, int32_t screenWidth, int32_t screenHeight,
               int32_t left, int32_t top, int32_t width, int32_t height, bool interlaced,
               int skipped)
      : pixels_(pixels),
        stride_(stride),
        screenHeight_(screenHeight),
        left_(left),
        top_(top),
        height_(height),
        interlaced_(interlaced),
        skipped_(skipped),
        x_(left),
        xEnd_(int64_t(left) + width),
        xLimit_(std::min<int64_t>(xEnd_, screenWidth)) {
    SetRow();
  }

  // The screen area (top row 0) that indexes reached, empty when none did:
  // what the image can have changed, however large it says it is.
  QRect Reached() const {
    if (reachedRight_ < reachedLeft_) return {};
    return QRect(QPoint(int(reachedLeft_), int(reachedTop_)),
                 QPoint(int(reachedRight_), int(reachedBottom_)));
  }

  // The next Length indexes, the string of one code. Only the part that
  // lands on the screen is written, and the string is spelt out (Expand
  // gives its indexes, first one first) only when some of it does: indexes
  // off the screen cost one step per row they cross, not one per index.
  template <class Expand>
  void Put(int length, Expand&& expand) {
    const uint8_t* string = nullptr;
    for (int offset = 0; offset < length;) {
      if (x_ >= xEnd_) {
        x_ = left_;
        NextRow();
      }
      if (Spent()) return;  // no later index can land on the screen
      const int step = int(std::min<int64_t>(length - offset, xEnd_ - x_));
      if (row_ && x_ < xLimit_) {
        if (!string) string = expand();
        const int64_t end = std::min<int64_t>(x_ + step, xLimit_);
        const int64_t y = int64_t(top_) + imageRow_;
        reachedLeft_ = std::min(reachedLeft_, x_);
        reachedRight_ = std::max(reachedRight_, end - 1);
        reachedTop_ = std::min(reachedTop_, y);
        reachedBottom_ = std::max(reachedBottom_, y);
        for (int64_t x = x_; x < end; ++x) {
          const uint8_t index = string[offset + (x - x_)];
          if (index == skipped_) continue;
          row_[x] = index;
        }
      }
      x_ += step;
      offset += step;
    }
  }
  // Indexes came after the image's last row.
  bool Past() const { return imageRow_ >= height_; }
  // For an interlaced image: every row of it that lies on the screen has its
  // indexes in every pass, so what follows can change nothing.
  bool Done() const {
    const int64_t visible = std::min<int64_t>(height_, int64_t(screenHeight_) - top_);
    if (visible <= 0 || xLimit_ <= left_ || pass_ >= 4) return true;
    if (pass_ < 3) return false;
    return imageRow_ >= visible || (x_ >= xEnd_ && imageRow_ + 2 >= visible);
  }

 private:
  // Past the last row, and below the screen or out of passes: every later
  // index falls off the screen, and the row counter stops with them.
  bool Spent() const {
    if (!Past()) return false;
    return interlaced_ || int64_t(top_) + imageRow_ >= screenHeight_ || xLimit_ <= left_;
  }
  void NextRow() {
    if (!interlaced_) {
      ++imageRow_;
    } else if (pass_ < 4) {
      static constexpr int kStart[4] = {0, 4, 2, 1};
      static constexpr int kStep[4] = {8, 8, 4, 2};
      imageRow_ += kStep[pass_];
      while (imageRow_ >= height_ && pass_ < 4) {
        if (++pass_ < 4) imageRow_ = kStart[pass_];
      }
      if (pass_ >= 4) imageRow_ = height_;
    }
    SetRow();
  }
  void SetRow() {
    const int64_t bufferRow = int64_t(screenHeight_) - 1 - top_ - imageRow_;
    const bool inside =
        (!interlaced_ || imageRow_ < height_) && bufferRow >= 0 && bufferRow < screenHeight_;
    row_ = inside ? pixels_ + bufferRow * stride_ : nullptr;
  }

  uint8_t* pixels_;
  int64_t stride_;
  int32_t screenHeight_;
  int32_t left_;
  int32_t top_;
  int32_t height_;
  bool interlaced_;
  int skipped_;  // left as it is: the previous frame shows through
  int64_t x_;
  int64_t xEnd_;
  int64_t xLimit_;
  int64_t imageRow_ = 0;
  int pass_ = 0;
  uint8_t* row_ = nullptr;
  int64_t reachedLeft_ = INT64_MAX;
  int64_t reachedRight_ = -1;
  int64_t reachedTop_ = INT64_MAX;
  int64_t reachedBottom_ = -1;
};

}  // namespace

TGif::~TGif() {
  hasMoreFrames_ = false;
  ClearFrameState();
}

bool TGif::CanLoad(TStream& Stream) {
  char signature[3];
  return Stream.Read(signature, 3) == 3 && std::memcmp(signature, "GIF", 3) == 0;
}

void TGif::Assign(const TExtendedGraphic& Source) {
  TAnimatedGraphic::Assign(Source);
  const auto* gif = dynamic_cast<const TGif*>(&Source);
  if (!gif || gif == this) return;
  header_ = gif->header_;
  bytesLeft_ = gif->bytesLeft_;
  width_ = gif->width_;
  height_ = gif->height_;
  stride_ = gif->stride_;
  colorBits_ = gif->colorBits_;
  fillIndex_ = gif->fillIndex_;
  frameDelay_ = gif->frameDelay_;
  hasMoreFrames_ = gif->hasMoreFrames_;
  control_ = gif->control_;
  pending_ = gif->pending_;
  pendingFill_ = gif->pendingFill_;
  maskPending_ = gif->maskPending_;
  maskFill_ = gif->maskFill_;
  maskIndex_ = gif->maskIndex_;
  uniformIndex_ = gif->uniformIndex_;
  written_ = gif->written_;
}

// A single-frame picture needs only its bitmap. The palette stays: a rewind
// decodes the first frame again and needs the global colours.
void TGif::ClearFrameState() {
  control_.reset();
  if (!hasMoreFrames_) {
    PixelData.reset();
  }
}

void TGif::NewPixelBuffers() {
  PixelData = std::make_unique<TSharedData>(stride_ * height_);
  if (PixelData->GetData())
    std::memset(PixelData->GetData(), fillIndex_, size_t(PixelData->Size()));
  uniformIndex_ = fillIndex_;
  written_.Clear();
}

// Only what images wrote since the buffer was last filled differs from the
// index it was filled with: filling it with that index again costs those
// parts, so that frames restoring the background each cost what they cover.
// Another index changes every pixel of the buffer.
void TGif::FillBuffer(uint8_t index) {
  uint8_t* pixels = PixelData->GetData();
  if (uniformIndex_ == index) {
    written_.ForEachArea([&](const QRect& area) {
      for (int y = area.top(); y <= area.bottom(); ++y)
        std::memset(pixels + int64_t(height_ - 1 - y) * stride_ + area.left(), index,
                    size_t(area.width()));
    });
    pending_.Add(written_);
  } else {
    std::memset(pixels, index, size_t(PixelData->Size()));
    // What changed before is filled over: the bitmap follows from the index
    // and what changes after.
    pendingFill_ = index;
    if (!pending_.All()) pending_.Clear();
  }
  uniformIndex_ = index;
  written_.Clear();
}

void TGif::ReadBytes(TStream& stream, void* buffer, int64_t count) {
  if (bytesLeft_ < count) {
    stream.Seek(bytesLeft_, SeekOrigin::Current);
    bytesLeft_ = 0;
    throw EInvalidGraphic("Premature end of file in .GIF file");
  }
  const int64_t got = stream.Read(buffer, count);
  bytesLeft_ -= count;
  if (got < count) throw EInvalidGraphic("Error reading .GIF file");
}

uint8_t TGif::ReadByte(TStream& stream) {
  uint8_t value;
  ReadBytes(stream, &value, 1);
  return value;
}

void TGif::SkipSubBlocks(TStream& stream) {
  for (;;) {
    const uint8_t length = ReadByte(stream);
    if (length == 0) return;
    if (bytesLeft_ < length) {
      stream.Seek(bytesLeft_, SeekOrigin::Current);
      bytesLeft_ = 0;
      throw EInvalidGraphic("Premature end of file in .GIF file");
    }
    stream.Seek(length, SeekOrigin::Current);
    bytesLeft_ -= length;
  }
}

int TGif::PaletteCount() const {
  if (!PaletteData || PaletteData->Size() < kPaletteHeader) return 0;
  const uint8_t* palette = PaletteData->GetData();
  return palette[2] | palette[3] << 8;
}

void TGif::ReadColorTable(TStream& stream, int count) {
  if (PaletteCount() < count) {
    auto palette = std::make_unique<TSharedData>(kPaletteHeader + 4 * count);
    uint8_t* bytes = palette->GetData();
    bytes[0] = uint8_t(kPaletteVersion);
    bytes[1] = uint8_t(kPaletteVersion >> 8);
    bytes[2] = uint8_t(count);
    bytes[3] = uint8_t(count >> 8);
    PaletteData = std::move(palette);
  } else {
    MakeUnique(PaletteData);
  }
  std::vector<uint8_t> rgb(size_t(count) * 3);
  ReadBytes(stream, rgb.data(), int64_t(rgb.size()));
  const uint8_t mask = uint8_t(256 - (1 << (8 - colorBits_)));
  uint8_t* entry = PaletteData->GetData() + kPaletteHeader;
  for (int i = 0; i < count; ++i, entry += 4) {
    entry[0] = rgb[size_t(i) * 3] & mask;
    entry[1] = rgb[size_t(i) * 3 + 1] & mask;
    entry[2] = rgb[size_t(i) * 3 + 2] & mask;
    entry[3] = 0;
  }
  if (!Bitmap.Image.isNull()) Bitmap.Image.setColorTable(ColorTable());
}

// Always 256 entries, so that an index beyond the file's palette shows
// black instead of being looked up outside the table.
QList<QRgb> TGif::ColorTable() const {
  QList<QRgb> table(256, qRgb(0, 0, 0));
  const int count = std::min(PaletteCount(), 256);
  const uint8_t* entry = count ? PaletteData->GetData() + kPaletteHeader : nullptr;
  for (int i = 0; i < count; ++i, entry += 4)
    table[i] = qRgb(entry[0], entry[1], entry[2]);
  return table;
}

void TGif::Decode(TStream& Stream, int64_t Size) {
  hasMoreFrames_ = false;
  ClearFrameState();
  PaletteData.reset();
  SetMask(QImage());
  Bitmap = TPaletteBitmap{};
  bytesLeft_ = Size;
  pendingFill_ = maskFill_ = maskIndex_ = uniformIndex_ = -1;
  for (TChangedTiles* tiles : {&pending_, &maskPending_, &written_})
    tiles->Reset(0, 0);
  if (Size < int64_t(header_.size())) throw EInvalidGraphic("Not a valid .GIF picture");
  ReadBytes(Stream, header_.data(), int64_t(header_.size()));
  if (std::memcmp(header_.data(), "GIF", 3) != 0) throw EInvalidGraphic("Not a valid .GIF picture");
  if (std::memcmp(header_.data() + 3, "87a", 3) != 0 &&
      std::memcmp(header_.data() + 3, "89a", 3) != 0)
    throw EInvalidGraphic("Invalid .GIF version");

  width_ = header_[6] | header_[7] << 8;
  height_ = header_[8] | header_[9] << 8;
  const uint8_t packed = header_[10];
  colorBits_ = ((packed >> 4) & 7) + 1;
  fillIndex_ = header_[11];
  const int64_t stride = (int64_t(width_) + 3) & ~int64_t(3);
  if (stride * height_ > kMaxScreenArea) throw EInvalidGraphic("The .GIF picture is too large");
  stride_ = int32_t(stride);
  for (TChangedTiles* tiles : {&pending_, &maskPending_, &written_})
    tiles->Reset(width_, height_);
  pending_.SetAll();
  maskPending_.SetAll();
  if (width_ > 0 && height_ > 0) {
    Bitmap.Image = QImage(width_, height_, QImage::Format_Indexed8);
    if (Bitmap.Image.isNull()) throw EInvalidGraphic("The .GIF picture is too large");
  }
  if (packed & 0x80) ReadColorTable(Stream, 1 << ((packed & 7) + 1));
  if (!Bitmap.Image.isNull()) {
    Bitmap.Image.setColorTable(ColorTable());
    Bitmap.Image.fill(uint(fillIndex_));
  }

  NewPixelBuffers();
  FirstFramePos = NextFramePos = int32_t(Stream.Position());
  try {
    DecodeNextFrame(Stream);
  } catch (const EInvalidGraphic&) {
  } catch (const EStreamError&) {
  }
  ClearFrameState();
}

bool TGif::DecodeNextFrame(TStream& Stream) {
  if (NextFramePos == -1) return false;
  const bool first = NextFramePos == FirstFramePos;
  Stream.SetPosition(NextFramePos);
  bytesLeft_ = Stream.Size() - NextFramePos;
  NextFramePos = -1;
  control_.reset();
  hasMoreFrames_ = false;
  // The bitmap and its mask are brought up to date where the frames changed
  // the buffer since they last were (a frame that raised leaves its changes
  // to the next); the whole picture only when they do not follow the buffer.
  if (first || Bitmap.Image.size() != QSize(width_, height_) ||
      Bitmap.Image.format() != QImage::Format_Indexed8)
    pending_.SetAll();
  if (!PixelData) {
    NewPixelBuffers();
    pending_.SetAll();
  }
  MakeUnique(PixelData);

  bool decoded = false;
  for (bool more = true; more;) {
    const uint8_t block = ReadByte(Stream);
    if (block == kExtension) {
      const uint8_t label = ReadByte(Stream);
      if (label == kControlLabel) {
        if (control_) {
          NextFramePos = int32_t(Stream.Position() - 2);
          hasMoreFrames_ = true;
          break;
        }
        const uint8_t length = ReadByte(Stream);
        uint8_t data[255];
        ReadBytes(Stream, data, length);
        TControl control{};
        std::memcpy(control.data(), data, std::min<size_t>(length, control.size()));
        control_ = control;
      }
      SkipSubBlocks(Stream);
    } else if (block == kImage) {
      if (control_ && ((*control_)[0] & 1) &&
          (DisposalOf((*control_)[0]) == kDisposeBackground || first) && PixelData->GetData())
        FillBuffer((*control_)[3]);
      ReadImage(Stream);
      decoded = true;
    } else if (block == kTrailer) {
      more = false;
    } else {
      SkipSubBlocks(Stream);
    }
  }

  BuildBitmap();
  if (control_) {
    const int delay = (*control_)[1] | (*control_)[2] << 8;
    frameDelay_ = (delay ? delay : 1) * 10;
  }
  BuildMask();
  pending_.Clear();
  pendingFill_ = -1;
  return decoded;
}

// A frame with a transparent colour masks every pixel of the picture that
// holds its index, whichever frame wrote it; a frame without one leaves the
// mask as it found it. The mask follows the buffer where it changed since it
// was built, for as long as the index stays the same; after the buffer was
// filled with the index, everywhere else is transparent.
void TGif::BuildMask() {
  if (pendingFill_ >= 0 && !pending_.All()) {
    maskFill_ = pendingFill_;
    maskPending_.Clear();
  }
  maskPending_.Add(pending_);
  if (!control_ || !((*control_)[0] & 1)) return;
  const uint8_t* pixels = PixelData->GetData();
  const int index = (*control_)[3];
  if (!pixels) {
    SetMask(QImage());
    return;
  }
  const bool follows = maskFill_ >= 0 ? maskFill_ == index : maskIndex_ == index;
  if (!maskPending_.All() && follows && HasMask() && Bitmap.Mask.size() == Bitmap.Image.size()) {
    if (maskFill_ >= 0) Bitmap.Mask.fill(1);
    // Rows are stored bottom-up in the buffer, top-down in the mask.
    maskPending_.ForEachArea([&](const QRect& area) {
      for (int y = area.top(); y <= area.bottom(); ++y) {
        const uint8_t* row = pixels + int64_t(height_ - 1 - y) * stride_;
        uint8_t* maskLine = Bitmap.Mask.scanLine(y);
        for (int x = area.left(); x <= area.right(); ++x) {
          const uint8_t bit = uint8_t(0x80 >> (x & 7));
          if (row[x] == index)
            maskLine[x >> 3] |= bit;
          else
            maskLine[x >> 3] &= uint8_t(~bit);
        }
      }
    });
  } else {
    QRgb color = 0;
    if (index < PaletteCount()) {
      const uint8_t* entry = PaletteData->GetData() + kPaletteHeader + index * 4;
      color = qRgb(entry[0], entry[1], entry[2]);
    }
    const TBitmapInfo info{width_, height_, 8};
    if (CreateTransparencyMask(Bitmap, info, pixels, nullptr, color, index))
      SetMask(Bitmap.Mask);
    else
      SetMask(QImage());
  }
  maskIndex_ = index;
  maskPending_.Clear();
  maskFill_ = -1;
}

void TGif::BuildBitmap() {
  Bitmap.Transparent = false;
  Bitmap.TransparentColor = kNoTransparentColor;
  if (width_ <= 0 || height_ <= 0 || !PixelData->GetData()) {
    Bitmap.Image = QImage();
    return;
  }
  const uint8_t* pixels = PixelData->GetData();
  if (!pending_.All()) {
    Bitmap.Image.setColorTable(ColorTable());
    if (pendingFill_ >= 0) Bitmap.Image.fill(uint(pendingFill_));
    pending_.ForEachArea([&](const QRect& area) {
      for (int y = area.top(); y <= area.bottom(); ++y)
        std::memcpy(Bitmap.Image.scanLine(y) + area.left(),
                    pixels + int64_t(height_ - 1 - y) * stride_ + area.left(),
                    size_t(area.width()));
    });
    return;
  }
  QImage image(width_, height_, QImage::Format_Indexed8);
  if (image.isNull()) throw EInvalidGraphic("The .GIF picture is too large");
  image.setColorTable(ColorTable());
  for (int y = 0; y < height_; ++y)
    std::memcpy(image.scanLine(y), pixels + int64_t(height_ - 1 - y) * stride_, size_t(width_));
  Bitmap.Image = std::move(image);
}

void TGif::ReadImage(TStream& stream) {
  uint8_t descriptor[9];
  ReadBytes(stream, descriptor, 9);
  const int32_t left = descriptor[0] | descriptor[1] << 8;
  const int32_t top = descriptor[2] | descriptor[3] << 8;
  const int32_t width = descriptor[4] | descriptor[5] << 8;
  const int32_t height = descriptor[6] | descriptor[7] << 8;
  const uint8_t packed = descriptor[8];
  if (packed & 0x80) ReadColorTable(stream, 1 << ((packed & 7) + 1));
  const int codeSize = std::min<int>(ReadByte(stream), 8);
  const bool interlaced = packed & 0x40;
  int skipped = -1;
  if (control_ && ((*control_)[0] & 1) && DisposalOf((*control_)[0]) <= kDisposeKeep)
    skipped = (*control_)[3];

  uint8_t noPixels = 0;
  uint8_t* pixels = PixelData->GetData();
  const bool screen = pixels != nullptr;
  TPixelWriter writer(screen ? pixels : &noPixels, stride_, screen ? width_ : 0,
                      screen ? height_ : 0, left, top, width, height, interlaced, skipped);
  // What the indexes reached is changed, however the image ends: a frame
  // that claims the whole screen and brings a few indexes costs those.
  struct Reached {
    const TPixelWriter& writer;
    TChangedTiles& pending;
    TChangedTiles& written;
    ~Reached() {
      const QRect reached = writer.Reached();
      pending.Add(reached);
      written.Add(reached);
    }
  } reached{writer, pending_, written_};

  // The dictionary: each code is its prefix code plus one last index; the
  // first index of its string is kept too, for the code not yet defined.
  std::vector<uint16_t> prefix(kMaxCodes);
  std::vector<uint8_t> suffix(kMaxCodes);
  std::vector<uint8_t> firstIndex(kMaxCodes);
  std::vector<uint16_t> stringLength(kMaxCodes, 1);
  std::vector<uint8_t> string(kMaxCodes + 1);
  const int clear = 1 << codeSize;
  const int end = clear + 1;
  for (int code = 0; code < clear; ++code) {
    suffix[size_t(code)] = uint8_t(code);
    firstIndex[size_t(code)] = uint8_t(code);
  }
  int nextFree = clear + 2;
  int width_bits = codeSize + 1;
  int previous = -1;

  // Once the screen has every row an interlaced image can give it, the rest
  // of the data is skipped undecoded, however far it would expand. An image
  // that is not interlaced goes on to its end, so that data past its last
  // row is noticed; its codes off the screen cost no per-index work.
  const bool stopEarly = interlaced;

  uint8_t block[255];
  int blockLength = 0;
  int blockPos = 0;
  uint32_t bits = 0;
  int bitCount = 0;
  for (;;) {
    while (bitCount < width_bits) {
      if (blockPos == blockLength) {
        const uint8_t length = ReadByte(stream);
        if (length == 0) return;
        // One sub-block expands to at most a few hundred kilobytes of
        // indexes: asking here keeps a stopped decode short.
        CheckDecodeAbort();
        if (!interlaced && writer.Past())
          throw EInvalidGraphic("Extra data beyond end of .GIf image");
        ReadBytes(stream, block, length);
        blockLength = length;
        blockPos = 0;
      }
      bits |= uint32_t(block[blockPos++]) << bitCount;
      bitCount += 8;
    }
    const int code = int(bits & ((1u << width_bits) - 1));
    bits >>= width_bits;
    bitCount -= width_bits;

    if (code == clear) {
      nextFree = clear + 2;
      width_bits = codeSize + 1;
      previous = -1;
      continue;
    }
    if (code == end) {
      SkipSubBlocks(stream);
      return;
    }
    if (previous == -1) {
      // Only a plain index can follow a clear code; anything else is
      // corrupt and dropped.
      if (code < clear) {
        const uint8_t index = uint8_t(code);
        writer.Put(1, [&] { return &index; });
        previous = code;
        if (stopEarly && writer.Done()) {
          SkipSubBlocks(stream);
          return;
        }
      }
      continue;
    }
    // A code beyond the next free one is corrupt: dropped, the dictionary
    // untouched.
    if (code > nextFree) continue;
    if (nextFree < kMaxCodes) {
      const uint8_t last =
          code < nextFree ? firstIndex[size_t(code)] : firstIndex[size_t(previous)];
      prefix[size_t(nextFree)] = uint16_t(previous);
      suffix[size_t(nextFree)] = last;
      firstIndex[size_t(nextFree)] = firstIndex[size_t(previous)];
      stringLength[size_t(nextFree)] = uint16_t(stringLength[size_t(previous)] + 1);
      ++nextFree;
      if (nextFree == (1 << width_bits) && width_bits < kMaxCodeWidth) ++width_bits;
    } else if (code == nextFree) {
      continue;
    }
    const int length = stringLength[size_t(code)];
    writer.Put(length, [&] {
      int at = length;
      int walk = code;
      while (walk >= clear) {
        string[size_t(--at)] = suffix[size_t(walk)];
        walk = prefix[size_t(walk)];
      }
      string[size_t(--at)] = uint8_t(walk);
      return string.data();
    });
    previous = code;
    if (stopEarly && writer.Done()) {
      SkipSubBlocks(stream);
      return;
    }
  }
}

}  // namespace zelvix::common
