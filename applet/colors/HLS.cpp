/*
 * Converts colours between RGB and the 0..240 HLS scale with rounded integer arithmetic, and
 * derives a readable text colour from a background. RGBToHLS takes lightness from the largest plus
 * smallest channel, saturation from their spread, and hue from which channel is largest. HLSToRGB
 * unpacks and clamps a triple, then builds each channel from HueValue, with red and blue shifted a
 * third of the circle either side of green. ContrastTextColor chains them: RGBToHLS, then the
 * opposite hue with ContrastValue on lightness and saturation, then PackHLS and HLSToRGB.
 */
#include "applet/colors/HLS.h"

#include <algorithm>

namespace zelvix::applet {

namespace {

using platform::Color;

constexpr int kHueSixth = kHLSMax / 6;  // 40: the hue steps between primaries
constexpr int kHalf = kHLSMax / 2;      // 120

// Piecewise linear in hue: it rises from m1 to m2 over 0..40, holds m2 until 120, falls back to m1
// by 160 and stays there. Hue is wrapped once, so it only accepts -240..480. Example: m1 0, m2
// 240, hue 20 gives (4800+20)/40 = 120.
int HueValue(int m1, int m2, int hue) {
  if (hue < 0) hue += kHLSMax;
  if (hue > kHLSMax) hue -= kHLSMax;
  if (hue < kHueSixth) return m1 + ((m2 - m1) * hue + kHueSixth / 2) / kHueSixth;
  if (hue < kHalf) return m2;
  if (hue < kUndefinedHue)
    return m1 + ((m2 - m1) * (kUndefinedHue - hue) + kHueSixth / 2) / kHueSixth;
  return m1;
}

int ToChannel(int value) {
  // Rounds 0..240 to 0..255: 120 gives (30600+120)/240 = 128.
  return (value * kRGBMax + kHLSMax / 2) / kHLSMax;
}

// Pushes a lightness or saturation away from the middle of the scale, so that
// text and background never end up close together.
int ContrastValue(int v) {
  // Worked values: 80 gives 200, 100 gives 190, 130 gives 40, 160 gives 40; outside 61..179 the
  // value is mirrored, so 30 gives 210 and 200 gives 40.
  if (v > 60 && v <= 90) return v + 120;
  if (v > 90 && v < 120) return v + 90;
  if (v >= 120 && v < 150) return v - 90;
  if (v >= 150 && v < 180) return v - 120;
  return kHLSMax - v;
}

}  // namespace

int32_t PackHLS(const THLSTriple& hls) {
  return int32_t(hls.hue) | (int32_t(hls.lightness) << 8) | (int32_t(hls.saturation) << 16);
}

THLSTriple RGBToHLS(Color color) {
  const Color rgb = platform::ColorToRgb(color);
  const int red = platform::GetRValue(rgb);
  const int green = platform::GetGValue(rgb);
  const int blue = platform::GetBValue(rgb);
  const int max = std::max({red, green, blue});
  const int min = std::min({red, green, blue});
  const int sum = max + min;

  THLSTriple hls;
  // Rounded (max+min)*240/510: pure red (sum 255) gives 61455/510 = 120, white gives 240.
  hls.lightness = uint8_t((sum * kHLSMax + kRGBMax) / (2 * kRGBMax));
  // Greys keep saturation 0 and take the grey hue 160.
  if (max == min) {
    hls.hue = kUndefinedHue;
    return hls;
  }
  const int diff = max - min;
  // Neither divisor can be 0 here: max > min makes sum at least 1 and 510-sum at least 1.
  if (hls.lightness <= kHalf)
    hls.saturation = uint8_t((diff * kHLSMax + sum / 2) / sum);
  else
    hls.saturation = uint8_t((diff * kHLSMax + (2 * kRGBMax - sum) / 2) / (2 * kRGBMax - sum));

  // Each delta is the channel's distance below max, scaled to 0..40. Pure red gives red 0, green
  // 40 and blue 40, so hue 40-40 = 0; green or blue as max starts from 80 or 160.
  const int redDelta = ((max - red) * kHueSixth + diff / 2) / diff;
  const int greenDelta = ((max - green) * kHueSixth + diff / 2) / diff;
  const int blueDelta = ((max - blue) * kHueSixth + diff / 2) / diff;
  int hue;
  if (red == max)
    hue = blueDelta - greenDelta;
  else if (green == max)
    hue = kHLSMax / 3 + redDelta - blueDelta;
  else
    hue = kUndefinedHue + greenDelta - redDelta;
  if (hue < 0) hue += kHLSMax;
  if (hue > kHLSMax) hue -= kHLSMax;
  hls.hue = uint8_t(hue);
  return hls;
}

Color HLSToRGB(int32_t packedHLS) {
  const int hue = std::min(packedHLS & 0xFF, kHLSMax);
  const int lightness = std::min((packedHLS >> 8) & 0xFF, kHLSMax);
  const int saturation = std::min((packedHLS >> 16) & 0xFF, kHLSMax);
  if (saturation == 0) {
    const int grey = lightness * kRGBMax / kHLSMax;
    return platform::Rgb(grey, grey, grey);
  }
  // m2 is the upper and m1 the lower bound of the channels. Hue 0, lightness 120, saturation 240:
  // m2 = 57720/240 = 240 and m1 = 0, so red (hue 80) is 255 while green and blue are 0.
  const int m2 = lightness <= kHalf
                     ? (lightness * (kHLSMax + saturation) + kHalf) / kHLSMax
                     : lightness + saturation - (lightness * saturation + kHalf) / kHLSMax;
  const int m1 = 2 * lightness - m2;
  return platform::Rgb(ToChannel(HueValue(m1, m2, hue + kHLSMax / 3)),
                       ToChannel(HueValue(m1, m2, hue)),
                       ToChannel(HueValue(m1, m2, hue - kHLSMax / 3)));
}

Color ContrastTextColor(Color color) {
  // Compared before conversion, so the button face keeps a system colour that follows the scheme.
  if (color == platform::SysColor(platform::COLOR_BTNFACE))
    return platform::SysColor(platform::COLOR_BTNTEXT);
  const THLSTriple hls = RGBToHLS(color);
  THLSTriple text;
  text.hue = uint8_t(hls.hue >= kHalf ? hls.hue - kHalf : hls.hue + kHalf);
  text.lightness = uint8_t(ContrastValue(hls.lightness));
  text.saturation = uint8_t(ContrastValue(hls.saturation));
  return HLSToRGB(PackHLS(text));
}

}  // namespace zelvix::applet
