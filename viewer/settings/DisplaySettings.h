// Everything the guide is drawn with, as the settings file gives it at a
// cycle build: [Time], [Display] (but the area and priority keys) and the
// [Colors] sets, with the viewer's defaults and with every size kept within a
// range that the drawing can live with.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "common/settings/SettingsFiles.h"
#include "viewer/channels/PaintSettings.h"
#include "viewer/settings/ColorSet.h"

namespace zelvix::platform {
class IniDocument;
}

namespace zelvix::viewer {

struct TDisplaySettings : TPaintSettings {
  // The colour sets start with the built-in colours.
  TDisplaySettings();
  // The painters' part.
  const TPaintSettings& Paint() const { return *this; }

  int speed = common::kDefaultSpeed;  // ms per scrolled pixel
  int maxScroll = common::kDefaultMaxScroll;
  int pauseType = common::kDefaultPauseType;
  int screenPause = common::kDefaultScreenPause;
  int screenBreak = common::kDefaultScreenBreak;
  int alwaysTimeBar = common::kDefaultAlwaysTimeBar;
  int preTime = common::kDefaultPreTime;
  int height = 0;                                         // back buffer height
  int blocks = common::kDefaultBlocks;                    // half-hour columns
  int channelWidth = common::kViewerDefaultChannelWidth;  // 0 or less: ten widths of "W"
};

// Ranges that hand-edited values are held to. Blocks divides the grid width,
// Speed the elapsed time of a tick; the sizes become bitmap dimensions and
// font sizes, where a huge value would exhaust memory.
inline constexpr int kMinBlocks = 1;
inline constexpr int kMaxBlocks = 48;  // a whole day of half hours
inline constexpr int kMinSpeed = 0;
inline constexpr int kMaxSpeed = 60000;
inline constexpr int kMaxBufferSide = 16384;
inline constexpr int kMaxFontSize = 500;
// A frame wider than this leaves no room for text on any screen, and every
// pixel of it is drawn line by line for every cell.
inline constexpr int kMaxBevel = 255;
inline constexpr int kMaxPixels = 16384;  // bevel, channel width, screen break, max scroll
inline constexpr int kMaxPreTime = 1440;  // minutes: a day either way

// Reads the settings over settings (colour sets keep what an empty entry does
// not set). clientWidth and clientHeight stand in for a Width or Height of 0
// (or below); Width is held to what the screens show (screensWidth, at
// least the client's). Each value that had to be
// replaced adds a line to notes (when given) naming the key, the value read
// and the value taken.
void ReadDisplaySettings(const platform::IniDocument& ini, int clientWidth, int clientHeight,
                         TDisplaySettings& settings, std::vector<std::string>* notes = nullptr,
                         int screensWidth = kMaxBufferSide);

}  // namespace zelvix::viewer
