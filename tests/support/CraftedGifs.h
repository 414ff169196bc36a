// GIF files of about 1 MB made to cost as much as a reader lets them: image
// data that expands to billions of indexes on a small screen, images far
// beyond the screen, and tens of thousands of tiny frames on a large one.
// Shared by the reader's tests (which bound their cost generously) and its
// benchmark. Header-only, like GifWriter.h.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

namespace zelvix::testing {

// LZW data of codeSize 2 whose strings grow by one index per code until the
// dictionary is full, then repeat the longest string: about codes x 4096
// indexes of 0 from about 1.5 x codes bytes.
inline std::string ExpandingImageData(int codes) {
  constexpr int kCodeSize = 2;
  constexpr int kClear = 1 << kCodeSize;
  std::string packed;
  uint32_t bits = 0;
  int bitCount = 0;
  int width = kCodeSize + 1;
  int nextFree = kClear + 2;
  bool first = true;
  const auto put = [&](int code) {
    bits |= uint32_t(code) << bitCount;
    bitCount += width;
    while (bitCount >= 8) {
      packed += char(bits & 0xFF);
      bits >>= 8;
      bitCount -= 8;
    }
    if (code == kClear) return;
    if (!first && nextFree < 4096) {
      ++nextFree;
      if (nextFree == (1 << width) && width < 12) ++width;
    }
    first = false;
  };
  put(kClear);
  put(0);
  for (int i = 0; i < codes; ++i)
    put(std::min(nextFree, 4095));
  put(kClear + 1);
  if (bitCount > 0) packed += char(bits & 0xFF);
  std::string out(1, char(kCodeSize));
  for (size_t at = 0; at < packed.size(); at += 255) {
    const std::string block = packed.substr(at, 255);
    out += char(block.size());
    out += block;
  }
  return out + '\0';
}

inline void PutGifWord(std::string& out, int value) {
  out += char(value & 0xFF);
  out += char(value >> 8);
}

// Header and a global table of 4 colours.
inline std::string CraftedGifHeader(int screenWidth, int screenHeight) {
  std::string out = "GIF89a";
  PutGifWord(out, screenWidth);
  PutGifWord(out, screenHeight);
  out += char(0x81);
  out += '\0';
  out += '\0';
  return out + std::string(12, '\0');
}

// One image of the given place and size whose data expands without end (see
// ExpandingImageData), on a screen of the given size.
inline std::string ExpandingGif(int screenWidth, int screenHeight, int left, int top, int width,
                                int height, bool interlaced, int codes = 690'000) {
  std::string out = CraftedGifHeader(screenWidth, screenHeight) + ',';
  PutGifWord(out, left);
  PutGifWord(out, top);
  PutGifWord(out, width);
  PutGifWord(out, height);
  out += char(interlaced ? 0x40 : 0);
  return out + ExpandingImageData(codes) + ';';
}

// Frames of one pixel each, every one with its control block, scattered over
// a screen of the given size.
inline std::string TinyFramesGif(int screenWidth, int screenHeight, int frames) {
  std::string out = CraftedGifHeader(screenWidth, screenHeight);
  for (int i = 0; i < frames; ++i) {
    out += std::string("\x21\xF9\x04\x04\x01\x00\x00\x00", 8);  // keep, 10 ms
    out += ',';
    PutGifWord(out, int((uint32_t(i) * 2654435761u >> 8) % uint32_t(screenWidth)));
    PutGifWord(out, int((uint32_t(i) * 40503u) % uint32_t(screenHeight)));
    PutGifWord(out, 1);
    PutGifWord(out, 1);
    out += '\0';
    // Code size 2: clear, index 1 + i % 3, end, in one sub-block.
    const int index = 1 + i % 3;
    out += std::string("\x02\x02", 2);
    out += char(4 | index << 3 | (5 & 3) << 6);
    out += char(5 >> 2);
    out += '\0';
  }
  return out + ';';
}

}  // namespace zelvix::testing
