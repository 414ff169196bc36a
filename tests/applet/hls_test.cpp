#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "applet/colors/HLS.h"

namespace zelvix::applet {
namespace {

using platform::Color;
using platform::Rgb;
using platform::SysColor;

TEST(HLS, ConvertsColoursToTriples) {
  struct Row {
    const char* name;
    Color color;
    THLSTriple hls;
  } rows[] = {
      {"white", Rgb(255, 255, 255), {160, 240, 0}},
      {"black", Rgb(0, 0, 0), {160, 0, 0}},
      {"red", Rgb(255, 0, 0), {0, 120, 240}},
      {"green", Rgb(0, 255, 0), {80, 120, 240}},
      {"blue", Rgb(0, 0, 255), {160, 120, 240}},
      {"dark red", Rgb(192, 0, 0), {0, 90, 240}},
      // A system colour counts as the plain colour it stands for (240,240,240).
      {"button face", SysColor(platform::COLOR_BTNFACE), {160, 226, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const THLSTriple hls = RGBToHLS(row.color);
    EXPECT_EQ(hls.hue, row.hls.hue);
    EXPECT_EQ(hls.lightness, row.hls.lightness);
    EXPECT_EQ(hls.saturation, row.hls.saturation);
  }
}

TEST(HLS, ConvertsTriplesToColours) {
  struct Row {
    const char* name;
    THLSTriple hls;
    Color color;
  } rows[] = {
      {"red", {0, 120, 240}, Rgb(255, 0, 0)},
      {"green", {80, 120, 240}, Rgb(0, 255, 0)},
      {"blue", {160, 120, 240}, Rgb(0, 0, 255)},
      {"white from any hue", {37, 240, 0}, Rgb(255, 255, 255)},
      {"grey truncates", {160, 100, 0}, Rgb(106, 106, 106)},
      {"dark red", {0, 90, 240}, Rgb(191, 0, 0)},
      // Unclamped, these bytes gave a green of 260 that spilled into blue.
      {"above the scale counts as full", {255, 255, 255}, Rgb(255, 255, 255)},
      {"hue above the scale", {250, 120, 240}, Rgb(255, 0, 0)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(HLSToRGB(PackHLS(row.hls)), row.color);
  }
}

TEST(HLS, PicksReadableTextColours) {
  struct Row {
    const char* name;
    Color background;
    Color text;
  } rows[] = {
      {"white", Rgb(255, 255, 255), Rgb(0, 0, 0)},
      // Lightness 0 maps to 240 and the grey's saturation 0 to 240 at hue 40:
      // at full lightness that is still white.
      {"black", Rgb(0, 0, 0), Rgb(255, 255, 255)},
      // (0,90,240) becomes (120,210,0): a light grey.
      {"dark red", Rgb(192, 0, 0), Rgb(223, 223, 223)},
      {"button face stays a system colour", SysColor(platform::COLOR_BTNFACE),
       SysColor(platform::COLOR_BTNTEXT)},
      {"other system colours are resolved", SysColor(platform::COLOR_WINDOW), Rgb(0, 0, 0)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ContrastTextColor(row.background), row.text);
  }
}

// Every colour gives a triple on the scale and comes back close to itself;
// every packed triple, bytes above the scale included, gives a plain colour,
// and full lightness is white whatever the other two bytes hold.
TEST(HLS, SweepStaysInRange) {
  int worstRoundTrip = 0;
  for (int red = 0; red <= 255; red += 3) {
    for (int green = 0; green <= 255; green += 3) {
      for (int blue = 0; blue <= 255; blue += 3) {
        const Color color = Rgb(red, green, blue);
        const THLSTriple hls = RGBToHLS(color);
        ASSERT_LE(hls.hue, kHLSMax) << red << "," << green << "," << blue;
        ASSERT_LE(hls.lightness, kHLSMax) << red << "," << green << "," << blue;
        ASSERT_LE(hls.saturation, kHLSMax) << red << "," << green << "," << blue;
        const Color back = HLSToRGB(PackHLS(hls));
        worstRoundTrip = std::max({worstRoundTrip, std::abs(platform::GetRValue(back) - red),
                                   std::abs(platform::GetGValue(back) - green),
                                   std::abs(platform::GetBValue(back) - blue)});
      }
    }
  }
  // Hue has only 40 steps between two primaries where a channel has 255, so
  // a saturated colour may come back a few steps off; no more than that.
  EXPECT_LE(worstRoundTrip, 5);

  for (int packed = 0; packed <= 0xFFFFFF; packed += 7) {
    const Color color = HLSToRGB(packed);
    ASSERT_EQ(uint32_t(color) & 0xFF000000u, 0u) << std::hex << packed;
    if (((packed >> 8) & 0xFF) >= kHLSMax) {
      ASSERT_EQ(color, Rgb(255, 255, 255)) << std::hex << packed;
    }
  }
}

}  // namespace
}  // namespace zelvix::applet
