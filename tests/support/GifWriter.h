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

// LZW data of a GIF image: the code size byte, sub-blocks, the terminator.
inline std::string EncodeGifImageData(const std::vector<uint8_t>& indexes, int codeSize) {
  std::string out(1, char(codeSize));
  std::string packed;
  uint32_t bits = 0;
  int bitCount = 0;
  const int clear = 1 << codeSize;
  const int end = clear + 1;
  int width = codeSize + 1;
  int decoderNext = clear + 2;
  int emitted = 0;
  const auto putCode = [&](int code) {
    bits |= uint32_t(code) << bitCount;
    bitCount += width;
    while (bitCount >= 8) {
      packed += char(bits & 0xFF);
      bits >>= 8;
      bitCount -= 8;
    }
    // The reader adds an entry for every code but the first after a clear
    // and widens its codes once the next free code needs another bit.
    if (code == clear) {
      width = codeSize + 1;
      decoderNext = clear + 2;
      emitted = 0;
      return;
    }
    if (emitted++ > 0 && decoderNext < 4096) {
      ++decoderNext;
      if (decoderNext == (1 << width) && width < 12) ++width;
    }
  };
  std::unordered_map<uint32_t, int> dictionary;
  int next = clear + 2;
  putCode(clear);
  if (!indexes.empty()) {
    int current = indexes[0];
    for (size_t i = 1; i < indexes.size(); ++i) {
      const uint32_t key = uint32_t(current) << 8 | indexes[i];
      const auto found = dictionary.find(key);
      if (found != dictionary.end()) {
        current = found->second;
        continue;
      }
      putCode(current);
      dictionary[key] = next++;
      current = indexes[i];
      if (next >= 4094) {
        putCode(clear);
        dictionary.clear();
        next = clear + 2;
      }
    }
    putCode(current);
  }
  putCode(end);
  if (bitCount > 0) packed += char(bits & 0xFF);
  for (size_t at = 0; at < packed.size(); at += 255) {
    const size_t length = std::min<size_t>(255, packed.size() - at);
    out += char(length);
    out.append(packed, at, length);
  }
  out += '\0';
  return out;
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
