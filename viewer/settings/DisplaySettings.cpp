#include "viewer/settings/DisplaySettings.h"

#include <algorithm>
#include <cstdint>

#include "common/settings/SettingsFiles.h"
#include "platform/profile/Profile.h"
#include "viewer/cycle/GridDisplay.h"

namespace zelvix::viewer {

namespace {

using common::RGBColor;

constexpr int32_t kBlack = RGBColor(0, 0, 0);
constexpr int32_t kWhite = RGBColor(255, 255, 255);

void SetColors(cellpaint::TColorData& set, int32_t background, int32_t foreground) {
  set.background = background;
  set.foreground = foreground;
}

// What a negative value of a guarded key becomes.
enum class TNegative : uint8_t {
  Clamped,    // the nearest value in range, as any other out of range
  ToDefault,  // the key's default
};

// A value outside [low, high] is replaced (a negative one as negative says)
// and the replacement noted, so that the operator can find why the guide
// looks as it does.
int ReadGuarded(const platform::IniDocument& ini, std::string_view key, int def, int low, int high,
                TNegative negative, std::vector<std::string>* notes) {
  const int value = ini.ReadInteger(common::kSectionDisplay, key, def);
  int taken = value;
  if (value < 0 && negative == TNegative::ToDefault)
    taken = def;
  else
    taken = std::clamp(value, low, high);
  if (taken != value && notes != nullptr)
    notes->push_back("[Display] " + std::string(key) + "=" + std::to_string(value) + " taken as " +
                     std::to_string(taken));
  return taken;
}

// A negative value of key that is taken as taken, noted.
int NoteNegative(int value, int taken, std::string_view key, std::vector<std::string>* notes) {
  if (value < 0 && notes != nullptr)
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
                         TDisplaySettings& s, std::vector<std::string>* notes, int screensWidth) {
  using namespace common;
  s.timeShift = ini.ReadInteger(kSectionTime, kKeyShift, kDefaultShift);
  ReadColorSet(ini, "Time", s.timeColors);
  ReadColorSet(ini, "Clock", s.clockColors);
  ReadColorSet(ini, "Channel", s.channelColors);
  ReadColorSet(ini, "NoListings", s.noListingsColors);

  s.fontName = ini.ReadString(kSectionDisplay, kKeyFont, kDefaultFont);
  // A size of 0 is the font's default height (Notes 0: no notes font); only
  // negative sizes and sizes beyond any screen are replaced.
  s.mainSize =
      ReadGuarded(ini, kKeySize, kViewerDefaultSize, 0, kMaxFontSize, TNegative::ToDefault, notes);
  s.channelSize = ReadGuarded(ini, kKeyChannel, kViewerDefaultChannelSize, 0, kMaxFontSize,
                              TNegative::ToDefault, notes);
  s.messageSize = ReadGuarded(ini, kKeyMessage, kViewerDefaultMessageSize, 0, kMaxFontSize,
                              TNegative::ToDefault, notes);
  s.notesSize = ReadGuarded(ini, kKeyNotes, kViewerDefaultNotesSize, 0, kMaxFontSize,
                            TNegative::ToDefault, notes);
  // Speed 0 scrolls MaxScroll pixels every tick.
  s.speed = ReadGuarded(ini, kKeySpeed, kDefaultSpeed, 0, kMaxSpeed, TNegative::ToDefault, notes);
  // A guide that cannot move is noted as such, with the value given.
  const int maxScroll = ini.ReadInteger(kSectionDisplay, kKeyMaxScroll, kDefaultMaxScroll);
  s.maxScroll = std::clamp(maxScroll, 0, kMaxPixels);
  if (s.maxScroll <= 0 && notes != nullptr)
    notes->push_back("[Display] MaxScroll=" + std::to_string(maxScroll) +
                     (maxScroll == 0 ? " taken" : " taken as 0") +
                     ": the guide stands still, ticks every " +
                     std::to_string(TickInterval(s.speed, s.maxScroll)) + " ms");
  else if (s.maxScroll != maxScroll && notes != nullptr)
    notes->push_back("[Display] MaxScroll=" + std::to_string(maxScroll) + " taken as " +
                     std::to_string(s.maxScroll));
  // Far beyond a day the window's date runs out of range.
  s.preTime = ReadGuarded(ini, kKeyPreTime, kDefaultPreTime, -kMaxPreTime, kMaxPreTime,
                          TNegative::Clamped, notes);
  s.notesLines = ReadGuarded(ini, kKeyNotesLines, kDefaultNotesLines, 0, kMaxNotesLines,
                             TNegative::Clamped, notes);
  s.bevel = ReadGuarded(ini, kKeyBevel, kDefaultBevel, 0, kMaxBevel, TNegative::Clamped, notes);
  s.antiAlias = ini.ReadInteger(kSectionDisplay, kKeyAntiAlias, kDefaultAntiAlias);
  s.alwaysTimeBar = ini.ReadInteger(kSectionDisplay, kKeyAlwaysTimeBar, kDefaultAlwaysTimeBar);
  s.gmtMode = ini.ReadInteger(kSectionDisplay, kKeyGMTMode, kDefaultGMTMode);
  s.pauseType = ini.ReadInteger(kSectionDisplay, kKeyPauseType, kDefaultPauseType);
  const int screenPause = ini.ReadInteger(kSectionDisplay, kKeyScreenPause, kDefaultScreenPause);
  s.screenPause = NoteNegative(screenPause, std::max(0, screenPause), kKeyScreenPause, notes);
  s.screenBreak = ReadGuarded(ini, kKeyScreenBreak, kDefaultScreenBreak, 0, kMaxPixels,
                              TNegative::Clamped, notes);
  s.minProgram = ini.ReadInteger(kSectionDisplay, kKeyMinProgram, kDefaultMinProgram);
  s.shortTextOption =
      ini.ReadInteger(kSectionDisplay, kKeyShortTextOption, kDefaultShortTextOption);

  s.defaultColors.fontName = s.fontName;
  s.defaultColors.fontStyle = cellpaint::kFontStyleBold;

  for (int type = 0; type < kViewerProgramTypeCount; ++type)
    ReadColorSet(ini, "Program" + std::to_string(type), s.programColors[type]);

  s.banner = ini.ReadString(kSectionDisplay, kKeyBanner, kDefaultBanner);
  const int clientW = std::clamp(clientWidth, 1, kMaxBufferSide);
  const int clientH = std::clamp(clientHeight, 1, kMaxBufferSide);
  // A buffer larger than the screens is squeezed into the window until its
  // texts are unreadable.
  const int maxW = std::clamp(std::max(screensWidth, clientW), 1, kMaxBufferSide);
  const int width = ini.ReadInteger(kSectionDisplay, kKeyWidth, clientW);
  const int height = ini.ReadInteger(kSectionDisplay, kKeyHeight, clientH);
  // 0 is the window's own size; below 0 is taken as that, and noted.
  s.width = width <= 0 ? NoteNegative(width, clientW, kKeyWidth, notes)
                       : ReadGuarded(ini, kKeyWidth, clientW, 1, maxW, TNegative::Clamped, notes);
  s.height = height <= 0 ? NoteNegative(height, clientH, kKeyHeight, notes)
                         : ReadGuarded(ini, kKeyHeight, clientH, 1, kMaxBufferSide,
                                       TNegative::Clamped, notes);
  s.blocks = ReadGuarded(ini, kKeyBlocks, kDefaultBlocks, kMinBlocks, kMaxBlocks,
                         TNegative::Clamped, notes);
  // 0 or less: ten widths of "W". Wider than the row leaves each block a pixel.
  const int channelWidth =
      ini.ReadInteger(kSectionDisplay, kKeyChannelWidth, kViewerDefaultChannelWidth);
  s.channelWidth = channelWidth <= 0
                       ? channelWidth
                       : ReadGuarded(ini, kKeyChannelWidth, kViewerDefaultChannelWidth, 1,
                                     std::max(s.width - s.blocks, 1), TNegative::Clamped, notes);
  s.programMethod = ini.ReadInteger(kSectionDisplay, kKeyProgramMethod, kDefaultProgramMethod);
}

}  // namespace zelvix::viewer
