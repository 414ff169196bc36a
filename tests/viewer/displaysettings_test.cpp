/*
 * Checks how viewer display settings are read from INI text and turned into a screen area.
 * ReadColorSet and TColorData::Overlay are compared field by field with expected colour sets.
 * ReadDisplaySettings is checked for its defaults, for bounding hand-edited values with one log
 * note per replaced value, and for keeping built-in colours whose keys are absent.
 * DisplayRectangle picks edges from a command-line switch or a numbered area, and WindowForArea
 * turns those edges into a window bounded by the screens, reporting each change through a
 * callback.
 */
#include "viewer/settings/DisplaySettings.h"

#include <gtest/gtest.h>

#include <string>

#include "common/settings/SettingsFiles.h"
#include "platform/profile/Profile.h"
#include "viewer/settings/ColorSet.h"
#include "viewer/settings/DisplayArea.h"

namespace zelvix::viewer {
namespace {

using common::RGBColor;

// Only the two colours are set; font, flags, style and outline keep their defaults.
cellpaint::TColorData Colors(int32_t background, int32_t foreground) {
  cellpaint::TColorData set;
  set.background = background;
  set.foreground = foreground;
  return set;
}

TEST(ReadColorSet, ReadsEntryAndItsKeysOrKeepsTheSetWhenEmpty) {
  struct Row {
    const char* name;
    std::string colors;  // the [Colors] section's lines
    cellpaint::TColorData start;
    cellpaint::TColorData expected;
  };
  // Six numbers give the background and then the foreground as RGB triples. The row below expects
  // XFontStyle=6 to yield italic with underline.
  cellpaint::TColorData full = Colors(RGBColor(1, 2, 3), RGBColor(4, 5, 6));
  full.fontName = "Liberation Serif";
  full.flags = 12;
  full.fontStyle = cellpaint::kFontStyleItalic | cellpaint::kFontStyleUnderline;
  full.outline = RGBColor(7, 8, 9);
  cellpaint::TColorData kept = Colors(RGBColor(255, 128, 0), RGBColor(255, 255, 255));
  kept.fontName = "Kept";
  kept.outline = 5;
  // A single number is stored as the background value as it stands, 255 here rather than an RGB
  // triple. The font name and outline are reset, while the foreground is kept.
  cellpaint::TColorData redOnly = kept;
  redOnly.background = 255;
  redOnly.fontName.clear();
  redOnly.outline = cellpaint::kColorNotSet;
  // Three numbers set only the background; the white foreground stays.
  cellpaint::TColorData partial = Colors(RGBColor(0, 128, 255), RGBColor(255, 255, 255));
  // Parts that are empty or not numbers read as 0, so a,9, becomes RGB(0, 9, 0).
  cellpaint::TColorData oddParts = Colors(RGBColor(0, 9, 0), RGBColor(255, 255, 255));
  const Row rows[] = {
      {"every key",
       "X=1,2,3,4,5,6\r\nXFontName=Liberation Serif\r\nXFlags=12\r\nXFontStyle=6\r\n"
       "XOutline=7,8,9\r\n",
       cellpaint::TColorData(), full},
      {"absent entry keeps everything", "XFontName=Other\r\nXFlags=3\r\n", kept, kept},
      {"empty entry keeps everything", "X=\r\nXFlags=3\r\n", kept, kept},
      {"single number is the colour value, keys reset", "X=255\r\n", kept, redOnly},
      {"background only keeps the foreground", "X=0,128,255\r\n",
       Colors(cellpaint::kColorNotSet, RGBColor(255, 255, 255)), partial},
      {"non-numeric parts", "X=a,9,\r\n", Colors(cellpaint::kColorNotSet, RGBColor(255, 255, 255)),
       oddParts},
      {"non-numeric single value is unset", "X=red\r\n", kept,
       [&] {
         cellpaint::TColorData set = redOnly;
         set.background = cellpaint::kColorNotSet;
         return set;
       }()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row's lines go under a [Colors] header, with CRLF line ends as in the rows.
    const auto ini = platform::IniDocument::Parse("[Colors]\r\n" + row.colors);
    cellpaint::TColorData set = row.start;
    // The entry is named X, and its keys take X as a prefix: XFontName, XFlags, XFontStyle,
    // XOutline.
    ReadColorSet(ini, "X", set);
    EXPECT_EQ(set, row.expected);
  }
}

TEST(TColorData, OverlayTakesOnlyWhatTheOtherSets) {
  struct Row {
    const char* name;
    cellpaint::TColorData other;
    cellpaint::TColorData expected;
  };
  cellpaint::TColorData base = Colors(10, 20);
  base.flags = 1;
  base.fontName = "Base";
  base.fontStyle = cellpaint::kFontStyleBold;
  cellpaint::TColorData withFont;
  withFont.fontName = "Other";
  withFont.fontStyle = cellpaint::kFontStyleItalic;
  withFont.flags = 4;
  // A font name brings its style with it, flags are ORed (1 | 4 = 5), and fontTaken becomes 1.
  cellpaint::TColorData fontTaken = base;
  fontTaken.fontName = "Other";
  fontTaken.fontStyle = cellpaint::kFontStyleItalic;
  fontTaken.flags = 5;
  fontTaken.fontTaken = 1;
  cellpaint::TColorData outlineOnly;
  outlineOnly.outline = 99;
  outlineOnly.fontStyle = cellpaint::kFontStyleStrikeOut;  // without a font name, the style stays
  // The outline is taken on its own, without any font name.
  cellpaint::TColorData withOutline = base;
  withOutline.outline = 99;
  // A colour left as kColorNotSet in the other set is not taken, so only the background 30 carries
  // over.
  const Row rows[] = {
      {"new set changes nothing", cellpaint::TColorData(), base},
      {"colours", Colors(30, cellpaint::kColorNotSet),
       [&] {
         cellpaint::TColorData set = base;
         set.background = 30;
         return set;
       }()},
      {"font name brings its style and flags OR", withFont, fontTaken},
      {"outline without font", outlineOnly, withOutline},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row overlays onto a fresh copy of base, so the rows do not affect each other.
    cellpaint::TColorData set = base;
    set.Overlay(row.other);
    EXPECT_EQ(set, row.expected);
  }
}

TEST(ReadDisplaySettings, NoSettingsGiveTheDefaultsAndClientSize) {
  TDisplaySettings settings;
  // An empty document leaves the built-in defaults, and width and height come from the client size
  // passed in, 1280 by 360.
  ReadDisplaySettings(platform::IniDocument(), 1280, 360, settings);
  const TDisplaySettings defaults;
  EXPECT_EQ(settings.fontName, "Arial");
  EXPECT_EQ(settings.mainSize, 18);
  EXPECT_EQ(settings.speed, 50);
  EXPECT_EQ(settings.blocks, 3);
  EXPECT_EQ(settings.programMethod, 1);
  EXPECT_EQ(settings.width, 1280);
  EXPECT_EQ(settings.height, 360);
  EXPECT_EQ(settings.defaultColors.fontName, "Arial");
  EXPECT_EQ(settings.defaultColors.fontStyle, cellpaint::kFontStyleBold);
  EXPECT_EQ(settings.programColors[3].background, RGBColor(255, 128, 0));
  EXPECT_EQ(settings.programColors[5].foreground, RGBColor(0, 0, 0));
  // Program colour 0 and the time colours start empty. The clock colours equal those of a
  // default-built TDisplaySettings, with no outline.
  EXPECT_EQ(settings.programColors[0], cellpaint::TColorData());
  EXPECT_EQ(settings.timeColors, cellpaint::TColorData());
  EXPECT_EQ(settings.clockColors, defaults.clockColors);
  EXPECT_EQ(settings.clockColors.outline, cellpaint::kColorNotSet);
}

TEST(ReadDisplaySettings, HoldsHandEditedSizesInRange) {
  struct Row {
    const char* name;
    std::string display;
    // The field the row checks, as a pointer to a member of TDisplaySettings.
    int TDisplaySettings::*field;
    int expected;
    const char* note;  // the log line of a replaced value; empty: none
  };
  // Several keys keep zero without a note: Width 0 becomes the client width silently, Speed 0 and
  // the size keys stay 0, and ChannelWidth -1 stays. Negative values fall back to the built-in
  // default or to 0. Values above the limits are cut to them. Each replacement logs one note
  // naming the key, the written value and the value used. MaxScroll 0 is kept but still logged.
  const Row rows[] = {
      {"zero blocks", "Blocks=0", &TDisplaySettings::blocks, 1, "[Display] Blocks=0 taken as 1"},
      {"negative blocks", "Blocks=-4", &TDisplaySettings::blocks, 1,
       "[Display] Blocks=-4 taken as 1"},
      {"huge blocks", "Blocks=100000", &TDisplaySettings::blocks, kMaxBlocks,
       "[Display] Blocks=100000 taken as 48"},
      {"zero width is the client width", "Width=0", &TDisplaySettings::width, 1280, ""},
      {"negative height is the client height", "Height=-5", &TDisplaySettings::height, 360,
       "[Display] Height=-5 taken as 360"},
      {"negative width is the client width", "Width=-1", &TDisplaySettings::width, 1280,
       "[Display] Width=-1 taken as 1280"},
      {"negative screen pause is none", "ScreenPause=-3", &TDisplaySettings::screenPause, 0,
       "[Display] ScreenPause=-3 taken as 0"},
      {"width of the screens", "Width=1920", &TDisplaySettings::width, 1920, ""},
      {"width beyond the screens", "Width=100000", &TDisplaySettings::width, 1920,
       "[Display] Width=100000 taken as 1920"},
      {"huge height", "Height=2000000000", &TDisplaySettings::height, kMaxBufferSide,
       "[Display] Height=2000000000 taken as 16384"},
      {"own height", "Height=200", &TDisplaySettings::height, 200, ""},
      {"zero speed scrolls every tick", "Speed=0", &TDisplaySettings::speed, 0, ""},
      {"negative speed is the default", "Speed=-5", &TDisplaySettings::speed, 50,
       "[Display] Speed=-5 taken as 50"},
      {"zero font size is the default height", "Size=0", &TDisplaySettings::mainSize, 0, ""},
      {"negative font size is the default", "Size=-3", &TDisplaySettings::mainSize, 18,
       "[Display] Size=-3 taken as 18"},
      {"zero channel size", "Channel=0", &TDisplaySettings::channelSize, 0, ""},
      {"negative channel size", "Channel=-1", &TDisplaySettings::channelSize, 16,
       "[Display] Channel=-1 taken as 16"},
      {"no notes font", "Notes=0", &TDisplaySettings::notesSize, 0, ""},
      {"negative notes size", "Notes=-2", &TDisplaySettings::notesSize, 14,
       "[Display] Notes=-2 taken as 14"},
      {"huge font size", "Message=100000", &TDisplaySettings::messageSize, kMaxFontSize,
       "[Display] Message=100000 taken as 500"},
      {"negative bevel", "Bevel=-3", &TDisplaySettings::bevel, 0, "[Display] Bevel=-3 taken as 0"},
      {"large bevel", "Bevel=1000", &TDisplaySettings::bevel, kMaxBevel,
       "[Display] Bevel=1000 taken as 255"},
      {"huge bevel", "Bevel=16384", &TDisplaySettings::bevel, kMaxBevel,
       "[Display] Bevel=16384 taken as 255"},
      {"huge notes lines", "NotesLines=99999", &TDisplaySettings::notesLines,
       common::kMaxNotesLines, "[Display] NotesLines=99999 taken as 99"},
      {"auto channel width stays", "ChannelWidth=-1", &TDisplaySettings::channelWidth, -1, ""},
      {"channel column wider than the row", "ChannelWidth=5000", &TDisplaySettings::channelWidth,
       1277, "[Display] ChannelWidth=5000 taken as 1277"},
      {"huge max scroll", "MaxScroll=100000", &TDisplaySettings::maxScroll, kMaxPixels,
       "[Display] MaxScroll=100000 taken as 16384"},
      {"a guide that cannot move", "MaxScroll=0", &TDisplaySettings::maxScroll, 0,
       "[Display] MaxScroll=0 taken: the guide stands still, ticks every 100 ms"},
      {"negative max scroll", "MaxScroll=-1", &TDisplaySettings::maxScroll, 0,
       "[Display] MaxScroll=-1 taken as 0: the guide stands still, ticks every 100 ms"},
      {"pre-time far before the day", "PreTime=-99999999", &TDisplaySettings::preTime, -kMaxPreTime,
       "[Display] PreTime=-99999999 taken as -1440"},
      {"pre-time a day ahead", "PreTime=1440", &TDisplaySettings::preTime, 1440, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TDisplaySettings settings;
    std::vector<std::string> notes;
    // The last argument, 1920, bounds the width: 100000 becomes 1920, while exactly 1920 stays.
    // Notes collects the log lines.
    ReadDisplaySettings(platform::IniDocument::Parse("[Display]\r\n" + row.display + "\r\n"), 1280,
                        360, settings, &notes, 1920);
    EXPECT_EQ(settings.*row.field, row.expected);
    // An empty note string means the read must log nothing.
    if (*row.note == 0)
      EXPECT_TRUE(notes.empty());
    else
      EXPECT_EQ(notes, std::vector<std::string>{row.note});
  }
}

TEST(ReadDisplaySettings, KeepsBuiltInProgramColoursWithoutTheirKeys) {
  TDisplaySettings settings;
  // Setting only Program1's background keeps its built-in white foreground, and program 3 keeps
  // its built-in background. The Clock entry leaves the outline unset, and the Display font sets
  // the default colours' font name.
  ReadDisplaySettings(platform::IniDocument::Parse("[Colors]\r\nProgram1=1,1,1\r\nClock=9,9,9\r\n"
                                                   "[Display]\r\nFont=Courier New\r\n"),
                      100, 100, settings);
  EXPECT_EQ(settings.programColors[1].background, RGBColor(1, 1, 1));
  EXPECT_EQ(settings.programColors[1].foreground, RGBColor(255, 255, 255));
  EXPECT_EQ(settings.programColors[3].background, RGBColor(255, 128, 0));
  EXPECT_EQ(settings.clockColors.background, RGBColor(9, 9, 9));
  EXPECT_EQ(settings.clockColors.outline, cellpaint::kColorNotSet);
  EXPECT_EQ(settings.defaultColors.fontName, "Courier New");
}

TEST(DisplayRectangle, FollowsTheSwitchOrTheArea) {
  struct Row {
    const char* name;
    int width, height;
    const char* rectSwitch;
    int area;
    const char* customRect;
    TRect expected;
  };
  // Areas 0 to 4 are the bottom, top, left and right halves and the whole screen. Area 5 lays the
  // custom rectangle's numbers over the whole screen, and any other area falls back to the bottom
  // half. Half heights truncate: 1081 / 2 = 540.
  const Row rows[] = {
      {"bottom half", 1920, 1080, "", 0, "", {0, 540, 1920, 1080}},
      {"top half", 1920, 1080, "", 1, "", {0, 0, 1920, 540}},
      {"left half", 1920, 1080, "", 2, "", {0, 0, 960, 1080}},
      {"right half", 1920, 1080, "", 3, "", {960, 0, 1920, 1080}},
      {"whole screen", 1920, 1080, "", 4, "", {0, 0, 1920, 1080}},
      {"custom over the whole screen", 1920, 1080, "", 5, "100,100", {100, 100, 1920, 1080}},
      {"custom without Rect", 1920, 1080, "", 5, "", {0, 0, 1920, 1080}},
      {"unknown area", 1920, 1080, "", 9, "", {0, 540, 1920, 1080}},
      {"odd height rounds down", 1920, 1081, "", 0, "", {0, 540, 1920, 1081}},
      {"switch over the bottom half", 1920, 1080, "10,20", 4, "", {10, 20, 1920, 1080}},
      {"switch with every edge", 1920, 1080, "1,2,3,4", 0, "", {1, 2, 3, 4}},
      {"non-numeric switch parts keep edges", 1920, 1080, "x,5,,y", 0, "", {0, 5, 1920, 1080}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A non-empty switch overrides the area. Its comma-separated numbers replace left, top, right
    // and bottom in turn, and an empty or non-numeric part leaves that edge as it was.
    EXPECT_EQ(DisplayRectangle(row.width, row.height, row.rectSwitch, row.area, row.customRect),
              row.expected);
  }
}

TEST(WindowForArea, BoundsWhatTheScreensCannotShow) {
  const QRect screens(0, 0, 1920, 1080);
  // Areas are given as left, top, right and bottom, while the window comes back as x, y, width and
  // height. So the bottom half 0,540,1920,1080 becomes 0,540,1920,540.
  struct Row {
    const char* name;
    TRect area;
    QRect expected;
    const char* note;  // empty: no log line
  } rows[] = {
      {"bottom half", {0, 540, 1920, 1080}, {0, 540, 1920, 540}, ""},
      {"huge rectangle",
       {0, 0, 100000, 100000},
       {0, 0, 1920, 1080},
       "Display rectangle 0,0,100000,100000 is larger than the screens: taken as 1920x1080"},
      {"inverted rectangle",
       {100, 100, 50, 50},
       {100, 100, 1, 1},
       "Display rectangle 100,100,50,50 has no width: the window is 1 pixel wide; has no height: "
       "the window is 1 pixel high"},
      {"the widest integers",
       {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
       {0, 0, 1920, 1080},
       "Display rectangle -2147483648,-2147483648,2147483647,2147483647 is larger than the "
       "screens: taken as 1920x1080"},
      {"off every screen",
       {5000, 5000, 5100, 5100},
       {5000, 5000, 100, 100},
       "Display rectangle 5000,5000,5100,5100 lies off every screen"},
  };
  // With right and bottom below left and top, each missing dimension becomes 1 pixel, and both
  // reasons share one log line. At the 32-bit extremes the width does not fit in 32 bits, yet the
  // area is still cut to the screens. An area wholly off the screens keeps its place and size but
  // is logged.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> notes;
    EXPECT_EQ(WindowForArea(row.area, screens, [&](const std::string& n) { notes.push_back(n); }),
              row.expected);
    // One line for one value.
    if (*row.note == 0)
      EXPECT_TRUE(notes.empty());
    else
      EXPECT_EQ(notes, std::vector<std::string>{row.note});
  }
}

}  // namespace
}  // namespace zelvix::viewer
