// GIF pictures (87a and 89a) for channel logos and message pictures.
//
// The first frame is decoded at load time into an Indexed8 bitmap of the
// logical screen's size; NextFrame decodes the following frames one after
// the other onto the same pixel buffer, so a frame shows the earlier ones
// where it writes nothing. A local colour table replaces the palette's first
// entries from its frame on. A frame with a transparent colour masks every
// pixel that holds its index; a frame without one keeps the mask it found.
//
// A later frame costs what its indexes reach, not what its image claims or
// the screen's size: the bitmap and mask follow the buffer tile by tile where
// it changed. A frame that restores the background with a transparent colour
// fills the screen with that index, which costs what the frames since the
// last such fill wrote when the index stays the same; only a change of the
// index refills every pixel (at the speed of a memory fill).
//
// Everything read from the file is bounded: every read is checked against
// the bytes left, the screen's area is capped before any buffer is made,
// and decoded indexes outside the screen or the palette are never written
// or looked up. Indexes that run past an image's last row go on down the
// screen row by row (an interlaced image's, after its fourth pass, are
// dropped); a further sub-block after them raises "Extra data". Errors raise
// EInvalidGraphic; those inside the first frame are swallowed and leave the
// picture at the screen's size.
#pragma once

#include <QList>
#include <QRect>
#include <QRgb>

#include <array>
#include <cstdint>
#include <optional>

#include "common/pictures/ChangedTiles.h"
#include "common/pictures/ExtendedGraphic.h"

namespace zelvix::common {

class TGif : public TAnimatedGraphic {
 public:
  // Screens with more pixels than this are refused as not valid.
  static constexpr int64_t kMaxScreenArea = 16 * 1024 * 1024;

  TGif() { SetHasSignatureTest(); }
  ~TGif() override;
  static std::unique_ptr<TExtendedGraphic> Make() { return std::make_unique<TGif>(); }

  // True when the stream begins with "GIF".
  bool CanLoad(platform::TStream& Stream) override;
  void Assign(const TExtendedGraphic& Source) override;
  bool HasMoreFrames() const override { return hasMoreFrames_; }
  int32_t GetFrameDelay() const override { return frameDelay_; }

 protected:
  void Decode(platform::TStream& Stream, int64_t Size) override;
  bool DecodeNextFrame(platform::TStream& Stream) override;
  std::unique_ptr<TExtendedGraphic> NewInstance() const override { return Make(); }

 private:
  // The graphic control extension's four data bytes; those a short block
  // leaves out are 0.
  using TControl = std::array<uint8_t, 4>;

  void ClearFrameState();
  void NewPixelBuffers();
  void ReadBytes(platform::TStream& stream, void* buffer, int64_t count);
  uint8_t ReadByte(platform::TStream& stream);
  void SkipSubBlocks(platform::TStream& stream);
  void ReadColorTable(platform::TStream& stream, int count);
  // Fills the pixel buffer with index, as a frame that restores the
  // background with a transparent colour begins.
  void FillBuffer(uint8_t index);
  // Adds the screen area the image's indexes reached to what changed, also
  // when it raises.
  void ReadImage(platform::TStream& stream);
  // Bring the bitmap and its mask up to the pixel buffer where it changed
  // since they last were.
  void BuildBitmap();
  void BuildMask();
  int PaletteCount() const;
  QList<QRgb> ColorTable() const;

  std::array<uint8_t, 13> header_{};
  int64_t bytesLeft_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t stride_ = 0;
  int32_t colorBits_ = 8;
  uint8_t fillIndex_ = 0;
  int32_t frameDelay_ = 0;
  bool hasMoreFrames_ = false;
  std::optional<TControl> control_;
  // Where the pixel buffer changed since the bitmap was last built from it
  // (top row 0; All: the bitmap does not follow the buffer), and the index
  // the whole buffer was filled with before those changes, or -1.
  TChangedTiles pending_;
  int pendingFill_ = -1;
  // The same for the mask, with the transparent index it was built for.
  TChangedTiles maskPending_;
  int maskFill_ = -1;
  int maskIndex_ = -1;
  // The index the pixel buffer holds everywhere but where images wrote since
  // it was last filled (written_), or -1: a frame that fills the buffer with
  // the same index again has only those parts to fill.
  int uniformIndex_ = -1;
  TChangedTiles written_;
};

}  // namespace zelvix::common
