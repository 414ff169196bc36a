/*
 * Checks how one channel row is painted: where times fall on the program area, how a listing
 * becomes gap and program cells with their texts and flags, how the channel cell places number,
 * name and logo by its mode, which colours reach the pixels, and when a row already painted for
 * the next window is copied rather than drawn again. RecordingDrawing turns every cell, text and
 * picture into a string, and CellText builds expected strings the same way, so a failure shows
 * both side by side. The fixture's row is a 100-pixel channel cell followed by three 100-pixel
 * half-hour blocks from 19:00.
 */
#include "viewer/rows/ChannelRow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "cellpaint/ProgramCell.h"
#include "common/settings/SettingsFiles.h"
#include "platform/time/DateTime.h"
#include "support/GuiApp.h"
#include "support/TempDir.h"
#include "viewer/display/StopState.h"
#include "viewer/rows/DebugMarker.h"

namespace zelvix::viewer {
namespace {

using namespace platform;  // Canvas, Rect, colours, DT_ flags
using testing::StubTextMetrics;
using testing::TempDir;

// Expected format of a "No Listings" gap cell; kAvailable adds horizontal centring and is the
// format of the single cell of a row with no programs at all.
constexpr uint32_t kGap = DT_VCENTER | DT_SINGLELINE;
constexpr uint32_t kAvailable = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
// Expected on every program cell in these cases, even one whose notes are empty, and on no gap
// cell.
constexpr uint32_t kNotes = cellpaint::kCellHasNotes;

// Writes a rectangle as (left,top,right,bottom) so that records and expectations read alike.
std::string Show(const Rect& rect) {
  return "(" + std::to_string(rect.left) + "," + std::to_string(rect.top) + "," +
         std::to_string(rect.right) + "," + std::to_string(rect.bottom) + ")";
}

// The # flag adds the 0x prefix only to non-zero values, so 0x24 gives "0x24" but 0 gives "0",
// which is why a zero format is expected as "format 0".
std::string Hex(uint32_t value) {
  // Sixteen bytes hold the longest result, "0x" and eight digits plus the terminator.
  char text[16];
  std::snprintf(text, sizeof text, "%#x", value);
  return text;
}

// Records what a row is made of, as texts that show well in a failure.
class RecordingDrawing : public TRowDrawing {
 public:
  // Records the cell as text, rect, format and flags; the colours are ignored, so colour checks
  // read pixels from a real drawing instead.
  void Cell(Canvas& canvas, Rect& rect, std::string_view text, uint32_t format,
            const cellpaint::TColorData& colors, uint32_t flags,
            const cellpaint::CellSettings& settings) override {
    (void)colors;
    cells.push_back(std::string(text) + " " + Show(rect) + " format " + Hex(format) + " flags " +
                    Hex(flags));
    // Answers a measuring call as a painter would, by setting the height to measuredHeight; left
    // at 0, the rect collapses to its top.
    if (format & DT_CALCRECT) rect.bottom = rect.top + measuredHeight;
    // The cell painter leaves the canvas in the main size, bold.
    canvas.font().SetSize(settings.size);
    canvas.font().style = cellpaint::kFontStyleBold;
  }
  // Records the font size in force when the text is drawn, the only canvas state the expectations
  // check.
  void Text(Canvas& canvas, std::string_view text, Rect& rect, uint32_t format) override {
    texts.push_back(std::string(text) + " " + Show(rect) + " format " + Hex(format) + " size " +
                    std::to_string(canvas.font().Size()));
  }
  // Records only where the picture goes and whether it is stretched; its pixels are not compared
  // here.
  void Picture(Canvas&, const Rect& dest, const QImage&, bool naturalSize) override {
    pictures.push_back(Show(dest) + (naturalSize ? " natural" : " stretched"));
  }

  // Height given back to DT_CALCRECT calls; only the measuring test sets it.
  int measuredHeight = 0;
  std::vector<std::string> cells;
  std::vector<std::string> texts;
  std::vector<std::string> pictures;
};

// Builds an expected cell record exactly as RecordingDrawing::Cell does, at top 0 with the row
// height 40 as default bottom. Example: CellText(kNoListings, 100, 150, kGap, 0) is the gap from
// 19:00 to 19:15, ending in "flags 0".
std::string CellText(const std::string& text, int left, int right, uint32_t format, uint32_t flags,
                     int bottom = 40) {
  return text + " " + Show({left, 0, right, bottom}) + " format " + Hex(format) + " flags " +
         Hex(flags);
}

// A fixed day, so that every window and listing time in these tests is reproducible.
TDateTime Day() {
  return EncodeDate(2026, 3, 3);
}
// TDateTime counts days, so T(19, 30) is that day plus 19.5/24.
TDateTime T(int hour, int minute) {  // on 3 March
  return Day() + EncodeTime(hour, minute, 0, 0);
}
// A time without a date, only a fraction of a day; the table cases show the row putting such times
// on the window's date, and an end earlier than its start on the following day.
TDateTime TimeOfDay(int hour, int minute) {
  return EncodeTime(hour, minute, 0, 0);
}

// One listing entry in plain form, turned into TProgramData by SetPrograms.
struct Program {
  TDateTime start;
  TDateTime end;
  std::string name;
  std::string notes;
};

class RowPainting : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureGuiApplication();
    settings.metrics = &metrics;
    // The width is the 100-pixel channel cell plus three 100-pixel blocks, and the row height 40
    // is CellText's default bottom.
    settings.width = 400;
    settings.defaultColors.fontName = "Arial";
    grid.programLeft = 100;
    grid.blockWidth = 100;
    grid.blocks = 3;
    grid.rowHeight = 40;
    SetWindow(T(19, 0));
    channel.id = "WABC";
    // Without a frame the channel texts use the whole cell; the tests of the framed layout
    // overwrite channel.flags.
    channel.flags = common::kChannelFlagNo3DBox;
  }

  void SetWindow(TDateTime start) {
    grid.windowStart = start;
    // A block is half an hour, 1/48 of a day, so three blocks from 19:00 end at 20:30 and each
    // pixel of a 100-pixel block spans 18 seconds.
    grid.windowEnd = start + grid.blocks / 48.0;
  }

  void SetPrograms(const std::vector<Program>& programs) {
    // Clearing first gives each table case only its own programs; the channel owns the new
    // entries.
    channel.programs.clear();
    for (const Program& program : programs) {
      auto data = std::make_unique<TProgramData>();
      data->start = program.start;
      data->end = program.end;
      data->name = program.name;
      data->notes = program.notes;
      channel.programs.push_back(std::move(data));
    }
  }

  // The picture loader answers from the pictures map and gives a null QImage for any other name,
  // which the channel cell lays out as no logo; the listing loader only counts calls, so tests see
  // when a row looks at its listing.
  TRowContext Context(TRowDrawing& drawing) {
    return {settings, drawing,
            [this](const std::string& name) {
              auto found = pictures.find(name);
              return found == pictures.end() ? QImage() : found->second;
            },
            [this](TChannelData&) { ++listingLoads; }};
  }

  StubTextMetrics metrics;
  TPaintSettings settings;
  TGridData grid;
  // "7" is the number text that the channel cell tests expect beside the logo.
  TChannelData channel{1, "7"};
  RecordingDrawing recording;
  std::map<std::string, QImage> pictures;
  // How many times a row asked for its listing through the context.
  int listingLoads = 0;
};

// The expectations follow x = programLeft + time in days × 48 × blockWidth, clamped between
// programLeft and the width, with times taken as offsets from the window start. An hour is two
// blocks, 100 + 200 = 300; a whole day gives 4900, clamped to 1000; 1/128 of a day is 0.375 block,
// 1.5 pixels at width 4 and 4.5 at width 12, rounding to the even 2 and 4.
TEST(TimeToX, MapsTimesOntoTheProgramArea) {
  struct Row {
    const char* name;
    int blockWidth;
    TDateTime time;
    int expected;
  };
  const Row rows[] = {
      {"window start", 100, 0, 100},
      {"an hour on", 100, 1.0 / 24, 300},
      {"before the window: program left", 100, -0.1, 100},
      {"beyond the width: the width", 100, 1, 1000},
      {"half a pixel rounds to even, up", 4, 1.0 / 128, 102},
      {"half a pixel rounds to even, down", 12, 1.0 / 128, 104},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh grid per case, so only the left edge and the block width vary.
    TGridData grid;
    grid.programLeft = 100;
    grid.blockWidth = row.blockWidth;
    EXPECT_EQ(TimeToX(grid, row.time, 1000), row.expected);
  }
}

TEST_F(RowPainting, LaysProgramsAlongTheWindow) {
  struct Row {
    const char* name;
    TDateTime windowStart;
    std::vector<Program> programs;
    std::vector<std::string> cells;
    bool hasData = true;
    // These override the fixture's three blocks and zero shifts, and only the last two cases use
    // them.
    int blocks = 3;
    int timeShift = 0;
    int channelShift = 0;
  };
  // The text of a gap between or around programs; a row with no programs at all shows "No Listings
  // Available" instead.
  const std::string kNoListings = "No Listings";
  // At 100 pixels a half hour, 19:15 lands on 150 and 20:00 on 300. The second text line holds the
  // start when it is off the half hour and the length unless the program is 30 minutes on the half
  // hour, then the notes. The 5-minute gap before "Brief" ends at 100 + 100 × 5/30 = 116.7,
  // rounded to 117, and both it and the 10-minute program carry kCellShort. A program ending at
  // the window start or beginning at its end gets no cell.
  const Row rows[] = {
      {"a gap, then a 45-minute program from 19:15 with its start and length",
       T(19, 0),
       {{T(19, 15), T(20, 0), "News", "Local"}},
       {CellText(kNoListings, 100, 150, kGap, 0),
        CellText("News\r\n7:15p 45m Local", 150, 300, 0, kNotes),
        CellText(kNoListings, 300, 400, kGap, 0)}},
      {"30 minutes on the half hour: no suffix",
       T(19, 30),
       {{T(19, 30), T(20, 0), "Show", "Talk"}},
       {CellText("Show\r\n Talk", 100, 200, 0, kNotes), CellText(kNoListings, 200, 400, kGap, 0)}},
      {"begun before the window: start time, length and a left arrow",
       T(19, 0),
       {{T(18, 45), T(19, 15), "Early", "N"}},
       {CellText("Early\r\n6:45p 30m N", 100, 150, 0, cellpaint::kCellStartsBefore | kNotes),
        CellText(kNoListings, 150, 400, kGap, 0)}},
      {"ends after the window: a right arrow and its length",
       T(19, 0),
       {{T(20, 0), T(21, 30), "Late", "X"}},
       {CellText(kNoListings, 100, 300, kGap, 0),
        CellText("Late\r\n90m X", 300, 400, 0, cellpaint::kCellEndsAfter | kNotes)}},
      {"short programs and short gaps are marked",
       T(19, 0),
       {{T(19, 5), T(19, 15), "Brief", "N"}, {T(19, 15), T(20, 30), "Main", "M"}},
       {CellText(kNoListings, 100, 117, kGap, cellpaint::kCellShort),
        CellText("Brief\r\n7:05p 10m N", 117, 150, 0, cellpaint::kCellShort | kNotes),
        CellText("Main\r\n7:15p 75m M", 150, 400, 0, kNotes)}},
      {"a time of day falls on the window's date",
       T(19, 30),
       {{TimeOfDay(20, 0), TimeOfDay(20, 30), "Daily", "N"}},
       {CellText(kNoListings, 100, 200, kGap, 0), CellText("Daily\r\n N", 200, 300, 0, kNotes),
        CellText(kNoListings, 300, 400, kGap, 0)}},
      {"an end after midnight falls on the next day",
       T(23, 0),
       {{TimeOfDay(23, 30), TimeOfDay(1, 0), "Night", "N"}},
       {CellText(kNoListings, 100, 200, kGap, 0),
        CellText("Night\r\n90m N", 200, 400, 0, cellpaint::kCellEndsAfter | kNotes)}},
      {"programs over or after the window are skipped",
       T(19, 0),
       {{T(18, 0), T(19, 0), "Gone", ""},
        {T(19, 0), T(20, 30), "Now", "N"},
        {T(20, 30), T(21, 0), "Later", ""}},
       {CellText("Now\r\n90m N", 100, 400, 0, kNotes)}},
      {"no programs: No Listings Available and no data",
       T(19, 0),
       {},
       {CellText("No Listings Available", 100, 400, kAvailable, 0)},
       false},
      {"the time and channel shifts move the programs",
       T(19, 0),
       {{T(19, 0), T(19, 30), "Moved", "N"}},
       {CellText(kNoListings, 100, 200, kGap, 0), CellText("Moved\r\n N", 200, 300, 0, kNotes),
        CellText(kNoListings, 300, 400, kGap, 0)},
       true,
       3,
       10,
       20},
      {"one block: no leading gap, but a trailing one",
       T(19, 0),
       {{T(19, 10), T(19, 20), "One", "N"}},
       {CellText("One\r\n7:10p 10m N", 100, 300, 0, kNotes),
        CellText(kNoListings, 300, 400, kGap, cellpaint::kCellShort)},
       true,
       1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // With one block the area is a single 300-pixel half hour: the program from 19:10 to 19:20
    // starts its cell at 100 with no gap before it, ends at 100 + 300 × 20/30 = 300, and the last
    // 10 minutes form a short gap. In the shift case the 19:00 program is drawn at 200–300, half
    // an hour later, the sum of the two shifts read as minutes.
    grid.blocks = row.blocks;
    // Keeping the program area 300 pixels wide keeps the row 400 wide for any block count.
    grid.blockWidth = 300 / row.blocks;
    SetWindow(row.windowStart);
    settings.timeShift = row.timeShift;
    channel.shift = row.channelShift;
    // Zero marks the row as painted for no window, so each case draws afresh; after a draw
    // paintedStart holds the window start, as the reuse test checks.
    channel.paintedStart = 0;
    SetPrograms(row.programs);
    RecordingDrawing drawing;
    // True when the row has programs, false for the "No Listings Available" row.
    EXPECT_EQ(DrawChannelRow(grid, channel, /*ForNextGrid=*/false, Context(drawing)), row.hasData);
    EXPECT_EQ(drawing.cells, row.cells);
  }
}

// A bias of 300 minutes puts the zone five hours behind UTC, so the 19:15 UTC start reads 2:15p,
// while the cell stays at 150–300, placed by the UTC time.
TEST_F(RowPainting, ShowsTheStartOfUtcListingsInLocalTimeWithGmtMode1) {
  // Listing times stay UTC with GMTMode 1; the suffix shows the zone's time.
  settings.gmtMode = 1;
  channel.GMT = true;
  TIME_ZONE_INFORMATION zone;
  zone.Bias = 300;
  grid.daylightInfo.SetTimeZone(&zone);
  SetPrograms({{T(19, 15), T(20, 0), "News", ""}});
  DrawChannelRow(grid, channel, /*ForNextGrid=*/false, Context(recording));
  // Gap, program, gap, as in the first table case.
  ASSERT_EQ(recording.cells.size(), 3u);
  EXPECT_EQ(recording.cells[1], CellText("News\r\n2:15p 45m ", 150, 300, 0, kNotes));
}

TEST_F(RowPainting, ListsFollowingProgramsInOneCellWithOneBlock) {
  struct Row {
    const char* name;
    int programMethod;
    std::string text;
    uint32_t flags;
  };
  // Methods 3 and 4 list the later programs in the first one's cell, each after a form feed with
  // its start, and 4 adds the first program's notes. In the one half-hour block from 19:00 only B,
  // starting where the window ends, follows; C is not listed.
  const Row rows[] = {
      {"titles", 3, "A\r\n\f7:30p B", 0},
      {"notes", 4, "A\r\n a\r\n\f7:30p B", kNotes},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    settings.programMethod = row.programMethod;
    grid.blocks = 1;
    grid.blockWidth = 300;
    SetWindow(T(19, 0));
    channel.paintedStart = 0;
    SetPrograms({{T(19, 0), T(19, 30), "A", "a"},
                 {T(19, 30), T(20, 0), "B", ""},
                 {T(20, 0), T(20, 30), "C", ""}});
    RecordingDrawing drawing;
    // The cell is measured first at the row height and then drawn at the 90 pixels the measure
    // gave back, and the row bitmap is made that tall.
    drawing.measuredHeight = 90;
    EXPECT_TRUE(DrawChannelRow(grid, channel, /*ForNextGrid=*/false, Context(drawing)));
    EXPECT_EQ(drawing.cells,
              (std::vector<std::string>{CellText(row.text, 100, 400, DT_CALCRECT, row.flags, 40),
                                        CellText(row.text, 100, 400, 0, row.flags, 90)}));
    EXPECT_EQ(channel.front.height(), 90) << "the row grows to the measured height";
  }
}

TEST_F(RowPainting, ReusesARowAlreadyPaintedForTheNextWindow) {
  SetPrograms({{T(19, 0), T(20, 30), "Now", ""}});
  // The first draw reads the listing once and records the window it painted.
  EXPECT_TRUE(DrawChannelRow(grid, channel, /*ForNextGrid=*/false, Context(recording)));
  EXPECT_EQ(listingLoads, 1);
  EXPECT_EQ(channel.paintedStart, grid.windowStart);

  TGridData next;
  next.programLeft = 100;
  next.blockWidth = 100;
  next.blocks = 3;
  next.rowHeight = 40;
  next.windowStart = grid.windowStart;
  next.windowEnd = grid.windowEnd;
  // Same window for the next grid: the listing is still asked for, but with nothing changed the
  // back bitmap is the front one copied, and equal QImage cache keys show the two share their
  // data.
  EXPECT_TRUE(DrawChannelRow(next, channel, /*ForNextGrid=*/true, Context(recording)));
  EXPECT_EQ(listingLoads, 2) << "the listing is looked at";
  EXPECT_EQ(channel.back.cacheKey(), channel.front.cacheKey()) << "nothing was read: a copy";

  // A listing the update client replaced meanwhile is read: the row shows it.
  TRowContext replaced = Context(recording);
  replaced.loadListings = [&](TChannelData& data) {
    ++listingLoads;
    // Raising programsRead is what marks the listing as read anew; the new name then shows in the
    // last cell drawn.
    ++data.programsRead;
    data.programs.front()->name = "Replaced";
  };
  recording.cells.clear();
  EXPECT_TRUE(DrawChannelRow(next, channel, /*ForNextGrid=*/true, replaced));
  EXPECT_NE(channel.back.cacheKey(), channel.front.cacheKey());
  ASSERT_FALSE(recording.cells.empty());
  EXPECT_NE(recording.cells.back().find("Replaced"), std::string::npos) << recording.cells.back();

  // So is a logo file replaced meanwhile.
  TempDir folder;
  // The row gets the image from the pictures map under this path; the file itself holds no real
  // image.
  channel.graphic = folder.Write("logo.png", "picture");
  pictures[channel.graphic] = QImage(20, 20, QImage::Format_RGB32);
  pictures[channel.graphic].fill(Qt::red);
  EXPECT_TRUE(DrawChannelRow(next, channel, /*ForNextGrid=*/true, Context(recording)));
  EXPECT_NE(channel.back.cacheKey(), channel.front.cacheKey()) << "a logo where there was none";
  // After the swap the front holds the row with the red logo, so the next draw finds the same logo
  // and copies.
  channel.SwapBitmaps();
  EXPECT_TRUE(DrawChannelRow(next, channel, /*ForNextGrid=*/true, Context(recording)));
  EXPECT_EQ(channel.back.cacheKey(), channel.front.cacheKey()) << "the same logo: a copy";
  // Same path, new pixels: a change of the picture's content alone is enough to make the row
  // repaint.
  pictures[channel.graphic] = QImage(20, 20, QImage::Format_RGB32);
  pictures[channel.graphic].fill(Qt::green);
  EXPECT_TRUE(DrawChannelRow(next, channel, /*ForNextGrid=*/true, Context(recording)));
  EXPECT_NE(channel.back.cacheKey(), channel.front.cacheKey()) << "the logo replaced";

  // 30/1440 of a day is 30 minutes, one block, so the window no longer matches the painted one.
  next.windowStart += 30.0 / 1440;
  next.windowEnd += 30.0 / 1440;
  channel.programs.clear();
  EXPECT_FALSE(DrawChannelRow(next, channel, /*ForNextGrid=*/true, Context(recording)));
  // One load per draw: the first draw, the copy, the replaced listing, the three logo draws and
  // this one make 7.
  EXPECT_EQ(listingLoads, 7);
  EXPECT_NE(channel.back.cacheKey(), channel.front.cacheKey());
  // Even a row with no programs gets a full 400 × 40 bitmap.
  EXPECT_EQ(channel.back.size(), QSize(400, 40));
}

TEST_F(RowPainting, LaysOutTheChannelCellByItsMode) {
  TempDir folder;
  const std::string logo = folder.Write("logo.png", "picture");
  pictures[logo] = QImage(100, 50, QImage::Format_RGB32);
  // The channel cell widens to 200 pixels, and two blocks keep the row at 400.
  grid.programLeft = 200;
  grid.blockWidth = 100;
  grid.blocks = 2;
  channel.display = "ABC";
  // The cell is (0,0,200,40) and its text area (3,3,197,37). The stub's
  // letters are 10 pixels wide and its lines 26 high in the channel size.
  // Formats: 0x24 one line centred vertically, 0x26 the same right-aligned,
  // 0x824 and 0x826 with DT_NOPREFIX for names, 0x810 a name broken into lines.
  struct Row {
    const char* name;
    int flags;
    bool withLogo;
    std::vector<std::string> pictures;
    std::vector<std::string> texts;
    const char* display = "ABC";
    int programMethod = 1;
  };
  // Each case replaces the flags, dropping the fixture's no-frame flag, so the frame is drawn and
  // everything keeps inside the text area. In every case with a name, the name stops one 10-pixel
  // letter, the width of the "7", short of the number's edge: right at 187 = 197 − 10, or left at
  // 13 = 3 + 10. At natural size the 100 × 50 logo is centred, (200 − 100) / 2 = 50, and cut to
  // the 34-pixel text height.
  const Row rows[] = {
      {"mode 0: the logo fills the cell, no texts", 0x000, true, {"(32,3,168,37) stretched"}, {}},
      {"mode 0 without a logo: number right, name",
       0x000,
       false,
       {},
       {"7 (3,3,197,37) format 0x26 size 16", "ABC (3,3,187,37) format 0x824 size 16"}},
      {"mode 1: logo left, number right",
       0x100,
       true,
       {"(3,3,139,37) stretched"},
       {"7 (139,3,197,37) format 0x26 size 16"}},
      {"mode 2: logo right, number left",
       0x200,
       true,
       {"(61,3,197,37) stretched"},
       {"7 (3,3,61,37) format 0x24 size 16"}},
      {"mode 3: logo left, number right, name between",
       0x300,
       true,
       {"(3,3,139,37) stretched"},
       {"7 (139,3,197,37) format 0x26 size 16", "ABC (139,3,187,37) format 0x824 size 16"}},
      {"mode 4: logo right, number left, name between",
       0x400,
       true,
       {"(61,3,197,37) stretched"},
       {"7 (3,3,61,37) format 0x24 size 16", "ABC (13,3,61,37) format 0x824 size 16"}},
      {"mode 5: logo above, number right below",
       0x500,
       true,
       {"(32,3,168,11) stretched"},
       {"7 (3,11,197,37) format 0x26 size 16"}},
      {"mode 6: logo above, number right and name below",
       0x600,
       true,
       {"(32,3,168,11) stretched"},
       {"7 (3,11,197,37) format 0x26 size 16", "ABC (3,11,187,37) format 0x824 size 16"}},
      {"mode 7: logo above, number left, name right-aligned",
       0x700,
       true,
       {"(32,3,168,11) stretched"},
       {"7 (3,11,197,37) format 0x24 size 16", "ABC (13,11,197,37) format 0x826 size 16"}},
      {"mode 8: logo above, number left, no name",
       0x800,
       true,
       {"(32,3,168,11) stretched"},
       {"7 (3,11,197,37) format 0x24 size 16"}},
      {"natural size: copied 1:1 and centred", 0x004, true, {"(50,3,150,37) natural"}, {}},
      {"a name with a bar breaks into two lines",
       0x300,
       false,
       {},
       {"7 (3,3,197,37) format 0x26 size 16", "Big\r\nNews (3,3,187,37) format 0x810 size 16"},
       "Big|News"},
      {"list mode: the logo stretched to the cell less the number",
       0x100,
       true,
       {"(3,3,187,37) stretched"},
       {"7 (187,3,197,37) format 0x26 size 16"},
       "ABC",
       3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    channel.flags = row.flags;
    // A path missing from the pictures map gives a null image, which lays the cell out as without
    // a logo.
    channel.graphic = row.withLogo ? logo : folder.path() + "missing.png";
    channel.display = row.display;
    channel.paintedStart = 0;
    // List mode narrows the number to its own letter and gives the logo the rest, as the last case
    // shows.
    settings.programMethod = row.programMethod;
    RecordingDrawing drawing;
    DrawChannelRow(grid, channel, /*ForNextGrid=*/false, Context(drawing));
    ASSERT_FALSE(drawing.cells.empty());
    // The frame is painted first, as an empty cell over the whole channel cell.
    EXPECT_EQ(drawing.cells.front(), CellText("", 0, 200, DT_RIGHT, 0)) << "the frame";
    EXPECT_EQ(drawing.pictures, row.pictures);
    EXPECT_EQ(drawing.texts, row.texts);
  }
}

TEST_F(RowPainting, WithoutFrameTheTextsUseTheWholeCell) {
  channel.flags = common::kChannelFlagNo3DBox;
  // With no display name the channel id is drawn as the name; without the frame the number uses
  // all of (0,0,100,40) and the name stops a letter short, at 90.
  channel.display = "";
  DrawChannelRow(grid, channel, /*ForNextGrid=*/false, Context(recording));
  EXPECT_EQ(recording.texts, (std::vector<std::string>{"7 (0,0,100,40) format 0x26 size 16",
                                                       "WABC (0,0,90,40) format 0x824 size 16"}));
  // With no programs the only cell is the row-wide "No Listings Available", with no frame cell
  // before it.
  EXPECT_EQ(recording.cells.front(), CellText("No Listings Available", 100, 400, kAvailable, 0));
}

TEST_F(RowPainting, PaintsEachPartInItsColours) {
  constexpr Color kClock = Rgb(0, 0, 0);
  constexpr Color kChannel = Rgb(128, 224, 224);
  constexpr Color kNoListings = Rgb(128, 0, 128);
  constexpr Color kSports = Rgb(0, 128, 0);
  settings.width = 450;  // beyond the program area the clock colour stays
  settings.clockColors.background = kClock;
  settings.channelColors.background = kChannel;
  settings.noListingsColors.background = kNoListings;
  settings.programColors[2].background = kSports;
  // Clearing the flags brings the frame back.
  channel.flags = 0;
  SetPrograms({{T(19, 30), T(20, 0), "Match", ""}});
  // Type 2 picks programColors[2] for this program's cell.
  channel.programs[0]->type = 2;
  // The plain TRowDrawing paints for real, so the colours can be read back from channel.front.
  TRowDrawing drawing;
  EXPECT_TRUE(DrawChannelRow(grid, channel, /*ForNextGrid=*/false, Context(drawing)));

  const QImage& row = channel.front;
  ASSERT_EQ(row.size(), QSize(450, 40));
  auto at = [&](int x, int y) { return FromQRgb(row.pixel(x, y)); };
  const int y = 36;  // inside the frames, below any text
  // x 50 lies in the channel cell, 110 and 310 in the gaps before 19:30 and after 20:00, and 210
  // in the program at 200–300.
  EXPECT_EQ(at(50, y), kChannel);
  EXPECT_EQ(at(110, y), kNoListings);
  EXPECT_EQ(at(210, y), kSports);
  EXPECT_EQ(at(310, y), kNoListings);
  EXPECT_EQ(at(420, 20), kClock);
}

TEST_F(RowPainting, KeepsALogoOfNaturalSizeInsideItsCell) {
  TempDir folder;
  channel.graphic = folder.Write("wide.png", "picture");
  QImage logo(300, 100, QImage::Format_RGB32);
  logo.fill(qRgb(255, 0, 0));
  pictures[channel.graphic] = logo;
  // At natural size the 300 × 100 picture is far larger than the text area (3,3)-(97,37) of the
  // framed 100 × 40 cell.
  channel.flags = common::kChannelFlagClipPicture;  // mode 0: the logo alone
  TRowDrawing drawing;
  DrawChannelRow(grid, channel, /*ForNextGrid=*/false, Context(drawing));

  auto at = [&](int x, int y) { return FromQRgb(channel.front.pixel(x, y)); };
  EXPECT_EQ(at(3, 3), Rgb(255, 0, 0)) << "the picture's corner at the text area's";
  // (96,36) is the last pixel inside the text area; (98,20) and (50,38) lie in the frame, (150,20)
  // in the program area.
  EXPECT_EQ(at(96, 36), Rgb(255, 0, 0));
  EXPECT_NE(at(98, 20), Rgb(255, 0, 0)) << "the frame stays";
  EXPECT_NE(at(50, 38), Rgb(255, 0, 0));
  EXPECT_NE(at(150, 20), Rgb(255, 0, 0)) << "nothing spills into the programs";
}

TEST(TDebugMarker, ShowsTheLetterOnlyWhileTheLogIsOn) {
  testing::EnsureGuiApplication();
  TDebugMarker marker;
  // With the log off the call reports false and keeps no letter, so Paint draws nothing.
  EXPECT_FALSE(marker.DrawDebugMarker("S", false));
  EXPECT_TRUE(marker.Marker().empty());
  QImage screen(100, 60, QImage::Format_RGB32);
  screen.fill(qRgb(0, 0, 255));
  Canvas canvas(&screen);
  marker.Paint(canvas, {0, 0, 100, 60});
  EXPECT_EQ(FromQRgb(screen.pixel(99, 59)), Rgb(0, 0, 255)) << "nothing painted";

  // With the log on the letter is kept and painted in a white patch at the bottom-right corner,
  // leaving the centre untouched.
  EXPECT_TRUE(marker.DrawDebugMarker("S", true));
  EXPECT_EQ(marker.Marker(), "S");
  marker.Paint(canvas, {0, 0, 100, 60});
  EXPECT_EQ(FromQRgb(screen.pixel(99, 59)), Rgb(255, 255, 255)) << "white at the corner";
  EXPECT_EQ(FromQRgb(screen.pixel(50, 30)), Rgb(0, 0, 255)) << "only the corner";
  int darkest = 255;  // smoothed glyphs need not reach pure black
  // The 20 × 20 square at the corner is searched for its darkest pixel.
  for (int y = 40; y < 60; ++y)
    for (int x = 80; x < 100; ++x)
      darkest = std::min(darkest, qGray(screen.pixel(x, y)));
  EXPECT_LT(darkest, 100) << "the letter in black";
}

TEST(TStopState, StopsOnceTheComponentIsBeingDestroyed) {
  testing::EnsureGuiApplication();
  TStopState state;
  EXPECT_FALSE(state.IsStopping());
  // Once destroying is set, IsStopping reports true.
  state.SetDestroying();
  EXPECT_TRUE(state.IsStopping());
}

}  // namespace
}  // namespace zelvix::viewer
