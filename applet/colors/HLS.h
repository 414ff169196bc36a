// Hue, lightness and saturation on the 0..240 scale of the colour picker
// dialog, converted from and to plain colours with integer arithmetic, and the
// readable text colour for a background that the message list paints with.
#pragma once

#include <cstdint>

#include "platform/canvas/Color.h"

namespace zelvix::applet {

inline constexpr int kHLSMax = 240;  // full scale of hue, lightness and saturation
inline constexpr int kRGBMax = 255;
inline constexpr int kUndefinedHue = kHLSMax * 2 / 3;  // the hue given to greys

// One HLS triple; each value 0..240.
struct THLSTriple {
  uint8_t hue = 0;
  uint8_t lightness = 0;
  uint8_t saturation = 0;

  bool operator==(const THLSTriple&) const = default;
};

// Packed form: hue in the low byte, lightness in the second, saturation in
// the third.
int32_t PackHLS(const THLSTriple& hls);

// The triple of a colour; a system colour is resolved first.
THLSTriple RGBToHLS(platform::Color color);
// The plain colour of a packed triple. Bytes above 240 count as 240: the
// arithmetic is only defined up to the full scale, and beyond it a channel
// would carry into the next.
platform::Color HLSToRGB(int32_t packedHLS);
// A text colour that reads on background color: the opposite hue with
// lightness and saturation pushed away from the middle. The button face gives
// the button text colour as a system colour, so that it follows the scheme.
platform::Color ContrastTextColor(platform::Color color);

}  // namespace zelvix::applet
