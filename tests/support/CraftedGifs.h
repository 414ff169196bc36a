// GIF files of about 1 MB made to cost as much as a reader lets them: image
// data that expands to billions of indexes on a small screen, images far
// beyond the screen, and tens of thousands of tiny frames on a large one.
// Shared by the reader's tests (which bound their cost generously) and its
// benchmark. Header-only, like GifWriter.h, whose code writer it uses.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "tests/support/GifWriter.h"

namespace zelvix::testing {

// LZW data of codeSize 2 whose strings grow by one index per code until the
// dictionary is full, then repeat the longest string: about codes x 4096
// indexes of 0 from about 1.5 x codes bytes.
inline std::string ExpandingImageData(int codes) {
  TGifCodeWriter writer(2);
  writer.Put(writer.Clear());
  writer.Put(0);
  for (int i = 0; i < codes; ++i)
    writer.Put(std::min(writer.NextFree(), 4095));
  writer.Put(writer.End());
  return writer.Data();
}

// Header and a global table of 4 colours.
inline std::string CraftedGifHeader(int screenWidth, int screenHeight) {
  std::string out = "GIF89a";
  AppendGifWord(out, screenWidth);
  AppendGifWord(out, screenHeight);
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
  AppendGifWord(out, left);
  AppendGifWord(out, top);
  AppendGifWord(out, width);
  AppendGifWord(out, height);
  out += char(interlaced ? 0x40 : 0);
  return out + ExpandingImageData(codes) + ';';
}

// A graphic control block: the disposal method, 10 ms, and the transparent
// index (-1: none).
inline std::string CraftedControl(int disposal, int transparent) {
  std::string out("\x21\xF9\x04", 3);
  out += char((disposal & 7) << 2 | (transparent >= 0 ? 1 : 0));
  out += std::string("\x01\x00", 2);
  out += char(transparent >= 0 ? transparent : 0);
  return out + '\0';
}

// The control block of a frame by its number: each of these generators takes
// one. By default every frame keeps the picture and has no transparent colour.
using TCraftedControl = std::string (*)(int frame);
inline std::string KeepEveryFrame(int) {
  return CraftedControl(1, -1);
}

// Frames of one pixel each, every one with its control block, scattered over
// a screen of the given size.
inline std::string TinyFramesGif(int screenWidth, int screenHeight, int frames,
                                 TCraftedControl control = KeepEveryFrame) {
  std::string out = CraftedGifHeader(screenWidth, screenHeight);
  for (int i = 0; i < frames; ++i) {
    out += control(i);
    out += ',';
    AppendGifWord(out, int((uint32_t(i) * 2654435761u >> 8) % uint32_t(screenWidth)));
    AppendGifWord(out, int((uint32_t(i) * 40503u) % uint32_t(screenHeight)));
    AppendGifWord(out, 1);
    AppendGifWord(out, 1);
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

// Frames that each claim the whole screen but end before their first index,
// every one with its control block.
inline std::string EmptyScreenFramesGif(int screenWidth, int screenHeight, int frames,
                                        TCraftedControl control = KeepEveryFrame) {
  std::string out = CraftedGifHeader(screenWidth, screenHeight);
  for (int i = 0; i < frames; ++i) {
    out += control(i);
    out += ',';
    AppendGifWord(out, 0);
    AppendGifWord(out, 0);
    AppendGifWord(out, screenWidth);
    AppendGifWord(out, screenHeight);
    out += '\0';
    // Code size 2: clear and end, in one sub-block.
    out += std::string("\x02\x01", 2);
    out += char(4 | 5 << 3);
    out += '\0';
  }
  return out + ';';
}

}  // namespace zelvix::testing
