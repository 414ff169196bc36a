#include "viewer/settings/DisplaySettings.h"

#include <algorithm>

#include "common/settings/SettingsFiles.h"
#include "platform/profile/Profile.h"

namespace zelvix::viewer {

namespace {

using common::RGBColor;

constexpr int32_t kBlack = RGBColor(0, 0, 0);
constexpr int32_t kWhite = RGBColor(255, 255, 255);

void SetColors(cellpaint::TColorData& set, int32_t background, int32_t foreground) {
  set.background = background;
  set.foreground = foreground;
}

int ReadBounded(const platform::IniDocument& ini, std::string_view key, int def, int low,
                int high) {
  return std::clamp(ini.ReadInteger(common::kSectionDisplay, key, def), low, high);
}

// A value outside [low, high] is replaced (a negative one by the default when
// negativeIsDefault) and the replacement noted, so that the operator can find
// why the guide looks as it does.
int ReadGuarded(const platform::IniDocument& ini, std::string_view key, int def, int low, int high,
                bool negativeIsDefault, std::vector<std::string>* notes) {
  const int value = ini.ReadInteger(common::kSectionDisplay, key, def);
  int taken = value;
  if (value < 0 && negativeIsDefault)
    taken = def;
  else
    taken = std::clamp(value, low, high);
  if (taken != value && notes != nullptr)
    notes->push_back("[Display] " + std::string(key) + "=" + std::to_string(value) + " taken as " +
                     std::to_string(taken));
  return taken;
}

}  // namespace

TDisplaySettings::TDisplaySettings() {
  SetColors(clockColors, kBlack, kWhite);
  SetColors(channelColors, RGBColor(128, 224, 224), kBlack);
  SetColors(noListingsColors, RGBColor(128, 0, 128), kWhite);
  SetColors(programColors[1], RGBColor(0, 0, 128), kWhite);
  SetColors(programColors[2], RGBColor(0, 128, 0), kWhite);
  SetColors(programColors[3], RGBColor(255, 128, 0), kWhite);
  SetColors(programColors[4], RGBColor(128, 0, 0), kWhite);
  SetColors(programColors[5], RGBColor(255, 255, 0), kBlack);
  SetColors(programColors[6], RGBColor(128, 0, 0), kWhite);
}

void ReadDisplaySettings(const platform::IniDocument& ini, int clientWidth, int clientHeight,
                         TDisplaySettings& s, std::vector<std::string>* notes) {
  using namespace common;
  s.timeShift = ini.ReadInteger(kSectionTime, kKeyShift, 0);
  ReadColorSet(ini, "Time", s.timeColors);
  ReadColorSet(ini, "Clock", s.clockColors);
  ReadColorSet(ini, "Channel", s.channelColors);
  ReadColorSet(ini, "NoListings", s.noListingsColors);

  s.fontName = ini.ReadString(kSectionDisplay, kKeyFont, "Arial");
  // A size of 0 is the font's default height (Notes 0: no notes font); only
  // negative sizes and sizes beyond any screen are replaced.
  s.mainSize = ReadGuarded(ini, kKeySize, 18, 0, kMaxFontSize, true, notes);
  s.channelSize = ReadGuarded(ini, kKeyChannel, 16, 0, kMaxFontSize, true, notes);
  s.messageSize = ReadGuarded(ini, kKeyMessage, 16, 0, kMaxFontSize, true, notes);
  s.notesSize = ReadGuarded(ini, kKeyNotes, 14, 0, kMaxFontSize, true, notes);
  // Speed 0 scrolls MaxScroll pixels every tick.
  s.speed = ReadGuarded(ini, kKeySpeed, 50, 0, kMaxSpeed, true, notes);
  s.maxScroll = ReadBounded(ini, kKeyMaxScroll, 2, 0, kMaxPixels);
  s.preTime = ini.ReadInteger(kSectionDisplay, kKeyPreTime, 0);
  s.notesLines = ReadBounded(ini, kKeyNotesLines, 10, 0, kMaxNotesLines);
  s.bevel = ReadGuarded(ini, kKeyBevel, 3, 0, kMaxBevel, false, notes);
  s.antiAlias = ini.ReadInteger(kSectionDisplay, kKeyAntiAlias, 1);
  s.alwaysTimeBar = ini.ReadInteger(kSectionDisplay, kKeyAlwaysTimeBar, 1);
  s.gmtMode = ini.ReadInteger(kSectionDisplay, kKeyGMTMode, 0);
  s.pauseType = ini.ReadInteger(kSectionDisplay, kKeyPauseType, 0);
  s.screenPause = std::max(0, ini.ReadInteger(kSectionDisplay, kKeyScreenPause, 0));
  s.screenBreak = ReadBounded(ini, kKeyScreenBreak, 0, 0, kMaxPixels);
  s.minProgram = ini.ReadInteger(kSectionDisplay, kKeyMinProgram, 15);
  s.shortTextOption = ini.ReadInteger(kSectionDisplay, kKeyShortTextOption, 1);

  s.defaultColors.fontName = s.fontName;
  s.defaultColors.fontStyle = cellpaint::kFontStyleBold;

  for (int type = 0; type < kProgramColorCount; ++type)
    ReadColorSet(ini, "Program" + std::to_string(type), s.programColors[type]);

  s.banner = ini.ReadString(kSectionDisplay, kKeyBanner, "");
  const int clientW = std::clamp(clientWidth, 1, kMaxBufferSide);
  const int clientH = std::clamp(clientHeight, 1, kMaxBufferSide);
  const int width = ini.ReadInteger(kSectionDisplay, kKeyWidth, clientW);
  const int height = ini.ReadInteger(kSectionDisplay, kKeyHeight, clientH);
  s.width = width <= 0 ? clientW : std::min(width, kMaxBufferSide);
  s.height = height <= 0 ? clientH : std::min(height, kMaxBufferSide);
  s.blocks = ReadBounded(ini, kKeyBlocks, 3, kMinBlocks, kMaxBlocks);
  s.channelWidth = std::min(ini.ReadInteger(kSectionDisplay, kKeyChannelWidth, 0), kMaxPixels);
  s.programMethod = ini.ReadInteger(kSectionDisplay, kKeyProgramMethod, 1);
}

}  // namespace zelvix::viewer
