// The viewer's reading of a colour text from the settings file: three numbers
// (red, green, blue) for the background, optionally three more for the
// foreground, or one number taken as the background colour value itself.
#pragma once

#include <cstdint>
#include <string_view>

namespace zelvix::cellpaint {

// A colour in memory: red + green x 256 + blue x 65536, or kColorNotSet.
inline constexpr int32_t kColorNotSet = -1;

// Without a comma, background := the text as an integer (kColorNotSet when it
// is none) and foreground stays. Otherwise background := the first three
// numbers (0 for a missing or non-numeric part) and, when the rest still
// holds a comma, foreground := the next three (255 for a missing part); each
// number counts with its low 8 bits. So "0,0,128" sets only the background,
// "0,0,128,255,255" also the foreground 255,255,255, "0,0,128,255" no
// foreground.
void ParseColorPair(std::string_view text, int32_t& background, int32_t& foreground);

}  // namespace zelvix::cellpaint
