/*
 * Turns a settings colour text into packed colour values by reading red, green and blue numbers in
 * turn from a view that shrinks as each is read.
 */
#include "cellpaint/ColorText.h"

#include "common/utils/TextUtils.h"

namespace zelvix::cellpaint {

namespace {

// Parts of a colour text that are missing or not numbers.
constexpr int kMissingBackgroundPart = 0;
constexpr int kMissingForegroundPart = 255;

int32_t NextColor(std::string_view& rest, int32_t def) {
  int32_t red = common::NextIntToken(rest, def);
  int32_t green = common::NextIntToken(rest, def);
  int32_t blue = common::NextIntToken(rest, def);
  // Each part keeps only its low byte, so 1,2,3 packs to 1 + 2×256 + 3×65536 = 197121.
  return (red & 0xFF) | ((green & 0xFF) << 8) | ((blue & 0xFF) << 16);
}

}  // namespace

void ParseColorPair(std::string_view text, int32_t& background, int32_t& foreground) {
  if (text.find(',') == std::string_view::npos) {
    background = common::ParseInteger(text).value_or(kColorNotSet);
    return;
  }
  std::string_view rest = text;
  background = NextColor(rest, kMissingBackgroundPart);
  // Only a comma left after three numbers means a foreground follows.
  if (rest.find(',') != std::string_view::npos) {
    foreground = NextColor(rest, kMissingForegroundPart);
  }
}

}  // namespace zelvix::cellpaint
