// A small GIF writer for tests, fuzz seeds and benchmarks: it writes valid
// files of every kind the reader must know (global and local colour tables,
// interlacing, graphic control extensions with any disposal, delay and
// transparent index), and lets a test break them on purpose afterwards.
// Header-only, so that benchmarks can use it without the test support
// library.
#pragma once

#include <QRgb>

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zelvix::testing {

struct TGifFrameSpec {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  std::vector<uint8_t> Indexes;    // Width x Height, top row first
  std::vector<QRgb> LocalPalette;  // empty: none; else 2, 4, ... 256 entries
  bool Interlaced = false;
  bool HasControl = true;
  int Disposal = 0;
  int DelayCs = 0;
  int Transparent = -1;  // -1: no transparent colour
  int MinCodeSize = 0;   // 0: from the palette size, at least 2
};

struct TGifPicture {
  int Width = 0;
  int Height = 0;
  std::vector<QRgb> GlobalPalette;  // empty: none
  int Background = 0;
  int ColorResolution = 8;
  std::vector<TGifFrameSpec> Frames;
};

// Packs LZW codes as a GIF reader reads them: it adds a table entry for every
// code but the first after a clear, and widens its codes once the next free
// entry needs another bit. Data() is the code size byte, the sub-blocks and
// the terminator.
class TGifCodeWriter {
 public:
  explicit TGifCodeWriter(int codeSize)
      : codeSize_(codeSize), clear_(1 << codeSize), width_(codeSize + 1), next_(clear_ + 2) {}

  int Clear() const { return clear_; }
  int End() const { return clear_ + 1; }
  // The entry the reader adds with the next code.
  int NextFree() const { return next_; }

  void Put(int code) {
    bits_ |= uint32_t(code) << bitCount_;
    bitCount_ += width_;
    while (bitCount_ >= 8) {
      packed_ += char(bits_ & 0xFF);
      bits_ >>= 8;
      bitCount_ -= 8;
    }
    if (code == clear_) {
      width_ = codeSize_ + 1;
      next_ = clear_ + 2;
      emitted_ = 0;
      return;
    }
    if (emitted_++ > 0 && next_ < 4096) {
      ++next_;
      if (next_ == (1 << width_) && width_ < 12) ++width_;
    }
  }

  std::string Data() const {
    std::string packed = packed_;
    if (bitCount_ > 0) packed += char(bits_ & 0xFF);
    std::string out(1, char(codeSize_));
    for (size_t at = 0; at < packed.size(); at += 255) {
      const size_t length = std::min<size_t>(255, packed.size() - at);
      out += char(length);
      out.append(packed, at, length);
    }
    return out + '\0';
  }

 private:
  int codeSize_;
  int clear_;
  int width_;
  int next_;
  int emitted_ = 0;
  std::string packed_;
  uint32_t bits_ = 0;
  int bitCount_ = 0;
};

// LZW data of a GIF image: the code size byte, sub-blocks, the terminator.
inline std::string EncodeGifImageData(const std::vector<uint8_t>& indexes, int codeSize) {
  TGifCodeWriter writer(codeSize);
  const int clear = writer.Clear();
  std::unordered_map<uint32_t, int> dictionary;
  int next = clear + 2;
  writer.Put(clear);
  if (!indexes.empty()) {
    int current = indexes[0];
    for (size_t i = 1; i < indexes.size(); ++i) {
      const uint32_t key = uint32_t(current) << 8 | indexes[i];
      const auto found = dictionary.find(key);
      if (found != dictionary.end()) {
        current = found->second;
        continue;
      }
      writer.Put(current);
      dictionary[key] = next++;
      current = indexes[i];
      if (next >= 4094) {
        writer.Put(clear);
        dictionary.clear();
        next = clear + 2;
      }
    }
    writer.Put(current);
  }
  writer.Put(writer.End());
  return writer.Data();
}

inline int GifTableBits(size_t entries) {
  int bits = 0;
  while ((size_t(2) << bits) < entries)
    ++bits;
  return bits;
}

inline void AppendGifWord(std::string& out, int value) {
  out += char(value & 0xFF);
  out += char((value >> 8) & 0xFF);
}

inline void AppendGifTable(std::string& out, const std::vector<QRgb>& palette) {
  const size_t entries = size_t(2) << GifTableBits(palette.size());
  for (size_t i = 0; i < entries; ++i) {
    const QRgb color = i < palette.size() ? palette[i] : 0;
    out += char(qRed(color));
    out += char(qGreen(color));
    out += char(qBlue(color));
  }
}

// The rows of an interlaced image in the order they are stored.
inline std::vector<uint8_t> InterlaceRows(const std::vector<uint8_t>& indexes, int width,
                                          int height) {
  std::vector<uint8_t> out;
  for (const auto& [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
    for (int row = start; row < height; row += step)
      out.insert(out.end(), indexes.begin() + row * width, indexes.begin() + (row + 1) * width);
  return out;
}

inline std::string EncodeGif(const TGifPicture& gifFile) {
  std::string out = "GIF89a";
  AppendGifWord(out, gifFile.Width);
  AppendGifWord(out, gifFile.Height);
  uint8_t packed = uint8_t((gifFile.ColorResolution - 1) << 4);
  if (!gifFile.GlobalPalette.empty())
    packed |= uint8_t(0x80 | GifTableBits(gifFile.GlobalPalette.size()));
  out += char(packed);
  out += char(gifFile.Background);
  out += '\0';
  if (!gifFile.GlobalPalette.empty()) AppendGifTable(out, gifFile.GlobalPalette);
  for (const TGifFrameSpec& frame : gifFile.Frames) {
    if (frame.HasControl) {
      out += "\x21\xF9\x04";
      out += char((frame.Disposal & 7) << 2 | (frame.Transparent >= 0 ? 1 : 0));
      AppendGifWord(out, frame.DelayCs);
      out += char(frame.Transparent >= 0 ? frame.Transparent : 0);
      out += '\0';
    }
    out += '\x2C';
    AppendGifWord(out, frame.Left);
    AppendGifWord(out, frame.Top);
    AppendGifWord(out, frame.Width);
    AppendGifWord(out, frame.Height);
    uint8_t imagePacked = frame.Interlaced ? 0x40 : 0;
    if (!frame.LocalPalette.empty())
      imagePacked |= uint8_t(0x80 | GifTableBits(frame.LocalPalette.size()));
    out += char(imagePacked);
    if (!frame.LocalPalette.empty()) AppendGifTable(out, frame.LocalPalette);
    const size_t colors =
        !frame.LocalPalette.empty() ? frame.LocalPalette.size() : gifFile.GlobalPalette.size();
    const int codeSize =
        frame.MinCodeSize ? frame.MinCodeSize : std::max(2, GifTableBits(colors) + 1);
    out += EncodeGifImageData(
        frame.Interlaced ? InterlaceRows(frame.Indexes, frame.Width, frame.Height) : frame.Indexes,
        codeSize);
  }
  out += '\x3B';
  return out;
}

}  // namespace zelvix::testing
