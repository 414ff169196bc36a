#include "viewer/rows/ChannelRow.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cellpaint/ProgramCell.h"
#include "common/log/Debug.h"
#include "common/settings/SettingsFiles.h"
#include "platform/fs/Files.h"
#include "platform/time/DateTime.h"
#include "viewer/channels/Pictures.h"

namespace zelvix::viewer {

// Canvas, Rect, the DT_ flags.
using namespace platform;

namespace {

constexpr double kMinutesPerDay = 1440;
constexpr int kHalfHoursPerDay = 48;
// A listed program that leaves less than this much of the window is not
// measured: its few lines would make every row of the list as tall.
constexpr int64_t kListMeasureMinMinutes = 20;

constexpr std::string_view kNoListings = "No Listings";
constexpr std::string_view kNoListingsAvailable = "No Listings Available";
constexpr std::string_view kStartFormat = "h:nna/p";
constexpr std::string_view kListStartFormat = "h:nna/p ";
constexpr std::string_view kLineBreak = "\r\n";
constexpr char kFormFeed = '\f';
constexpr std::string_view kMeasureSample = "Mj";

int64_t Minutes(TDateTime time) {
  return int64_t(ZelvixMinutes(time));
}

int RoundHalfEven(double value) {
  return int(std::nearbyint(value));
}

void SetFont(Canvas& canvas, const TPaintSettings& settings, int size) {
  canvas.font().name = settings.fontName;
  canvas.font().style = cellpaint::kFontStyleBold;
  canvas.font().SetSize(size);
}

void JoinLine(std::string& text, std::string_view line) {
  if (!text.empty()) text += kLineBreak;
  text += line;
}

// A program's place in the window: a time of day falls on the cursor's date
// (its end on the next day when it would come before its start), and both
// times are whole minutes moved by shift.
struct Span {
  TDateTime start;
  TDateTime end;
};

Span Place(const TProgramData& program, TDateTime cursor, int shift) {
  TDateTime start = program.start;
  TDateTime end = program.end;
  if (std::trunc(start) == 0) {
    const double day = std::trunc(cursor);
    start += day;
    end += day;
    if (end < start) end += 1;
  }
  return {double(Minutes(start) + shift) / kMinutesPerDay,
          double(Minutes(end) + shift) / kMinutesPerDay};
}

QImage LoadLogo(const TChannelData& channel, const TRowContext& context) {
  if (channel.graphic.empty() || !context.loadPicture) return {};
  if (!FileExists(channel.graphic)) return {};
  try {
    return context.loadPicture(channel.graphic);
  } catch (const std::exception&) {
    return {};  // a logo that cannot be loaded is left out
  }
}

// The channel cell: frame, logo and texts by the channel's layout mode.
void DrawChannelCell(Canvas& canvas, const Rect& cell, const TChannelData& channel,
                     const TRowContext& context) {
  const TPaintSettings& settings = context.settings;
  SetFont(canvas, settings, settings.channelSize);
  cellpaint::TColorData colors = settings.defaultColors;
  colors.Overlay(settings.channelColors);
  colors.Overlay(channel.colors);
  cellpaint::ApplyColorData(canvas, colors);
  const QImage logo = LoadLogo(channel, context);
  const int mode = common::ChannelLayout(channel.flags);

  Rect area = cell;
  if (!(channel.flags & common::kChannelFlagNo3DBox)) {
    Rect frame = cell;
    context.drawing.Cell(canvas, frame, "", DT_RIGHT, colors, 0, settings.Cell());
    canvas.font().SetSize(settings.channelSize);
    area.Inflate(-settings.bevel, -settings.bevel);
    canvas.brush().SetColor(cellpaint::ShadeColor(colors.background, 0));
    canvas.FillRect(area);
  }

  bool textsFollow = true;
  if (!logo.isNull() && logo.width() > 0 && logo.height() > 0) {
    const bool naturalSize = channel.flags & common::kChannelFlagClipPicture;
    const int numberWidth = mode >= 1 && mode <= 4 ? canvas.TextWidth(channel.channel) : 0;
    Rect place = area;
    int logoWidth = 0;
    if (!common::IsVariableProgramMethod(settings.programMethod)) {
      const int availWidth = place.Width() - numberWidth;
      const int availHeight = place.Height();
      double scaleX = 1;
      double scaleY = 1;
      if (!naturalSize) {
        scaleX = double(availWidth) / logo.width();
        scaleY = double(availHeight) / logo.height();
        // A logo limited by the height may still be stretched sideways, up
        // to twice its vertical scale.
        scaleY = std::min(scaleX, scaleY);
        scaleX = std::min(scaleX, 2 * scaleY);
      }
      const int logoHeight = RoundHalfEven(logo.height() * scaleY);
      if (availHeight - logoHeight > 0) {
        const int spare = availHeight - logoHeight;
        place.top += spare / 2;
        place.bottom -= spare - spare / 2;
      }
      logoWidth = RoundHalfEven(logo.width() * scaleX);
      if (place.Width() - numberWidth - logoWidth > 0)
        place.left += (place.Width() - numberWidth - logoWidth) / 2;
      place.right = std::min(place.left + logoWidth, place.right);
    } else {
      place.right -= numberWidth;
      logoWidth = place.Width();
    }

    if (mode == 0) {
      context.drawing.Picture(canvas, place, logo, naturalSize);
      textsFollow = false;
    } else if (mode >= 5) {
      place.bottom -= canvas.TextHeight(kMeasureSample);
      context.drawing.Picture(canvas, place, logo, naturalSize);
      area.top = place.bottom;
    } else if (mode % 2 == 1) {
      context.drawing.Picture(canvas,
                              {area.left, place.top, area.left + place.Width(), place.bottom}, logo,
                              naturalSize);
      area.left = std::min(area.left + logoWidth, area.right);
    } else {
      context.drawing.Picture(canvas,
                              {area.right - place.Width(), place.top, area.right, place.bottom},
                              logo, naturalSize);
      area.right = std::max(area.right - logoWidth, area.left);
    }
  }
  if (!textsFollow) return;

  canvas.brush().SetStyle(BrushStyle::Clear);
  if (!area.IsEmpty()) {
    const bool numberRight = common::ChannelLayoutNumberRight(mode);
    Rect rect = area;
    context.drawing.Text(canvas, channel.channel, rect,
                         DT_VCENTER | DT_SINGLELINE | (numberRight ? DT_RIGHT : 0));
    const int numberWidth = canvas.TextWidth(channel.channel);
    if (numberRight) {
      area.right -= numberWidth;
    } else {
      area.left += numberWidth;
    }
  }
  const bool showsName = common::ChannelLayoutShowsName(mode);
  if (showsName && !area.IsEmpty()) {
    std::string name = channel.display.empty() ? channel.id : channel.display;
    bool broken = false;
    for (size_t bar = name.find('|'); bar != std::string::npos; bar = name.find('|', bar)) {
      name.replace(bar, 1, kLineBreak);
      broken = true;
    }
    uint32_t format =
        broken ? DT_WORDBREAK | DT_NOPREFIX : DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
    if (common::ChannelLayoutNameRight(mode)) format |= DT_RIGHT;
    Rect rect = area;
    context.drawing.Text(canvas, name, rect, format);
  }
}

// The cell flag of a stretch of fewer minutes than the shortest program.
uint32_t ShortFlag(int64_t fromMinute, int64_t toMinute, const TPaintSettings& settings) {
  return toMinute - fromMinute < settings.minProgram ? cellpaint::kCellShort : 0;
}

// What a program's cell shows: its title and notes, and the length suffix
// ("45m", or "7:15p 45m" off the half hour or begun before the window),
// which opens the notes when there is a notes font.
struct TProgramTexts {
  std::string title;
  std::string notes;
  std::string suffix;
};

TProgramTexts ProgramTexts(const TProgramData& program, const Span& span, uint32_t flags,
                           const TGridData& grid, const TChannelData& channel,
                           const TPaintSettings& settings) {
  TProgramTexts texts{program.name, program.GetNoteText(), {}};
  const int duration = RoundHalfEven((span.end - span.start) * kMinutesPerDay);
  if ((flags & (cellpaint::kCellStartsBefore | cellpaint::kCellEndsAfter)) ||
      (duration != 30 && duration != 60))
    texts.suffix = std::to_string(duration) + "m";
  const int64_t startMinute = Minutes(span.start) % 60;
  if (!texts.suffix.empty() &&
      ((startMinute != 0 && startMinute != 30) || (flags & cellpaint::kCellStartsBefore))) {
    TDateTime shown = span.start;
    if (settings.gmtMode == 1 && channel.GMT) {
      // A copy: rows of one grid are painted on several threads at once.
      common::TDSTInfo zone = grid.daylightInfo;
      zone.Update(nullptr, span.start);
      shown = zone.LocalTime();
    }
    texts.suffix = FormatDateTime(kStartFormat, shown) + " " + texts.suffix;
  }
  if (settings.notesSize > 0) texts.notes = texts.suffix + " " + texts.notes;
  return texts;
}

// The default colours, the channel's own where it lends them to its
// programs, the program type's and the program's own.
cellpaint::TColorData ProgramColors(const TProgramData& program, const TChannelData& channel,
                                    const TPaintSettings& settings) {
  cellpaint::TColorData colors = settings.defaultColors;
  if (channel.flags & common::kChannelFlagFontToPrograms) colors.Overlay(channel.colors);
  if (program.type >= 0 && program.type < common::kViewerProgramTypeCount)
    colors.Overlay(settings.programColors[program.type]);
  colors.Overlay(program.colors);
  return colors;
}

// In one column of rows of their own heights, the cell of the program at
// index lists the programs that follow it, up to the first that starts at or
// after the window's end (shown below a separator), or to the end of the
// list. Adds their lines to texts, moves end to the last one's end and
// returns the index of the last one listed.
size_t ListFollowingPrograms(const std::vector<std::unique_ptr<TProgramData>>& programs,
                             size_t index, TDateTime cursor, int shift, int64_t windowEnd,
                             const TPaintSettings& settings, TProgramTexts& texts, TDateTime& end) {
  if (!texts.suffix.empty()) {
    texts.title += " " + texts.suffix;
    texts.notes = programs[index]->GetNoteText();
  }
  while (index + 1 < programs.size()) {
    const TProgramData& next = *programs[++index];
    const Span span = Place(next, cursor, shift);
    const bool afterWindow = Minutes(span.start) >= windowEnd;
    std::string line = afterWindow ? std::string(1, kFormFeed) : std::string();
    line += FormatDateTime(kListStartFormat, span.start) + next.name;
    if (settings.programMethod == common::kProgramMethodNameOnly) {
      JoinLine(texts.title, line);
    } else {
      JoinLine(texts.notes, line);
      const std::string noteText = next.GetNoteText();
      if (!noteText.empty() && !afterWindow) texts.notes += std::string(kLineBreak) + noteText;
    }
    end = span.end;
    if (afterWindow) break;
  }
  return index;
}

// One cell of a program row as laid out: where it stands, what it shows and
// in which colours.
struct TRowCell {
  Rect rect;
  std::string text;
  uint32_t format = 0;
  cellpaint::TColorData colors;
  uint32_t flags = 0;
  bool program = false;  // a program's cell, not a "No Listings" gap
  // Counts in the height of a measured row: a listed program that leaves
  // less of the window than kListMeasureMinMinutes does not.
  bool measured = true;
};

// The cells of a program row, in the order they are painted.
struct TProgramRowLayout {
  std::vector<TRowCell> cells;
  int programs = 0;                 // program cells placed
  TDateTime end = 0;                // where the last program ends: the listings stop there
  std::optional<TRowCell> closing;  // the row's or the window's end without listings
};

// Lays the channel's programs out along the window. A row to be measured
// (DT_CALCRECT in format) gets no "No Listings" cells: each program's cell
// begins where the one before ended, not at the program's start.
TProgramRowLayout LayOutProgramRow(const Rect& rect, uint32_t format, const TGridData& grid,
                                   const TChannelData& channel, int shift,
                                   const TPaintSettings& settings) {
  const bool measuring = format & DT_CALCRECT;
  // One column of variable rows: a cell lists the programs that follow.
  const bool programList =
      grid.blocks == 1 && common::IsVariableProgramMethod(settings.programMethod);
  const int64_t windowEnd = Minutes(grid.windowEnd);
  auto x = [&](TDateTime time) { return TimeToX(grid, time, settings.width); };
  auto noListings = [&](TDateTime from, TDateTime to) {
    TRowCell gap;
    gap.rect = {x(from), rect.top, x(to), rect.bottom};
    gap.text = kNoListings;
    gap.format = DT_VCENTER | DT_SINGLELINE;
    gap.colors = settings.noListingsColors;
    gap.flags = ShortFlag(Minutes(from), Minutes(to), settings);
    return gap;
  };

  TProgramRowLayout layout;
  TDateTime cursor = grid.windowStart;
  const auto& programs = channel.programs;
  for (size_t i = 0; i < programs.size(); ++i) {
    const TProgramData& program = *programs[i];
    Span span = Place(program, cursor, shift);
    if (Minutes(span.end) <= Minutes(cursor) || Minutes(span.start) >= windowEnd) continue;

    if (Minutes(cursor) < Minutes(span.start) && grid.blocks > 1 && !measuring) {
      layout.cells.push_back(noListings(cursor, span.start));
      cursor = span.start;
    }

    uint32_t flags = 0;
    if (Minutes(cursor) > Minutes(span.start)) flags |= cellpaint::kCellStartsBefore;
    if (Minutes(span.end) > windowEnd) flags |= cellpaint::kCellEndsAfter;
    flags |= ShortFlag(Minutes(cursor), Minutes(span.end), settings);

    TProgramTexts texts = ProgramTexts(program, span, flags, grid, channel, settings);
    if (programList)
      i = ListFollowingPrograms(programs, i, cursor, shift, windowEnd, settings, texts, span.end);

    TRowCell cell;
    cell.rect = {x(cursor), rect.top, x(span.end), rect.bottom};
    cell.text = texts.title;
    cell.format = format;
    cell.colors = ProgramColors(program, channel, settings);
    cell.flags = flags;
    if ((settings.programMethod == common::kProgramMethodLineAndNotes ||
         settings.programMethod == common::kProgramMethodNameAndNotes) &&
        !texts.notes.empty()) {
      cell.text += std::string(kLineBreak) + texts.notes;
      cell.flags |= cellpaint::kCellHasNotes;
    }
    cell.flags |= program.flags & cellpaint::kCellBoxBits;
    cell.program = true;
    cell.measured =
        !(common::IsVariableProgramMethod(settings.programMethod) &&
          std::min(Minutes(span.end), windowEnd) - Minutes(cursor) < kListMeasureMinMinutes);
    layout.cells.push_back(std::move(cell));
    cursor = span.end;
    ++layout.programs;
  }
  layout.end = cursor;

  if (!measuring) {
    if (layout.programs == 0) {
      TRowCell whole;
      whole.rect = rect;
      whole.text = kNoListingsAvailable;
      whole.format = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
      whole.colors = settings.noListingsColors;
      whole.flags = ShortFlag(Minutes(cursor), windowEnd, settings);
      layout.closing = std::move(whole);
    } else if (Minutes(cursor) < windowEnd) {
      layout.closing = noListings(cursor, grid.windowEnd);
    }
  }
  return layout;
}

// Paints the laid-out row; returns its tallest program cell, at least the
// grid's row height.
int PaintProgramRow(Canvas& canvas, const TProgramRowLayout& layout, const TGridData& grid,
                    const TChannelData& channel, const TRowContext& context) {
  const TPaintSettings& settings = context.settings;
  const cellpaint::CellSettings cellSettings = settings.Cell();
  int tallest = grid.rowHeight;
  for (const TRowCell& cell : layout.cells) {
    cellpaint::ApplyColorData(canvas, cell.colors);
    Rect rect = cell.rect;
    context.drawing.Cell(canvas, rect, cell.text, cell.format, cell.colors, cell.flags,
                         cellSettings);
    if (cell.program) tallest = std::max(tallest, rect.Height());
  }
  // The closing cell is drawn from the default colours, not the last
  // program's (the font name of its set stays otherwise).
  cellpaint::ApplyColorData(canvas, settings.defaultColors);
  cellpaint::ApplyColorData(canvas, settings.noListingsColors);
  // Which channel shows a gap, and from when: the first question when a
  // guide shows "No Listings" where the update client wrote listings.
  // Written at every row paint: a detail of the log's higher levels.
  if (Minutes(layout.end) < Minutes(grid.windowEnd) &&
      common::Debug().Level() >= common::kDebugDetailLevel) {
    common::Debug().Log("No listings for channel " + channel.id + " from " +
                        FormatDateTime("yyyy/mm/dd hh:nn", layout.end));
  }
  if (layout.closing) {
    Rect rect = layout.closing->rect;
    context.drawing.Cell(canvas, rect, layout.closing->text, layout.closing->format,
                         layout.closing->colors, layout.closing->flags, cellSettings);
  }
  return tallest;
}

// Measures the laid-out row: its tallest program cell, at least rowHeight.
int MeasureProgramRow(Canvas& canvas, const TProgramRowLayout& layout, int rowHeight,
                      const TRowContext& context) {
  const cellpaint::CellSettings cellSettings = context.settings.Cell();
  int tallest = rowHeight;
  for (const TRowCell& cell : layout.cells) {
    // Each cell's colour set may name its font, which the measure uses.
    cellpaint::ApplyColorData(canvas, cell.colors);
    Rect rect = cell.rect;
    if (cell.measured)
      context.drawing.Cell(canvas, rect, cell.text, cell.format, cell.colors, cell.flags,
                           cellSettings);
    tallest = std::max(tallest, rect.Height());
  }
  return tallest;
}

}  // namespace

void TRowDrawing::Cell(Canvas& canvas, Rect& rect, std::string_view text, uint32_t format,
                       const cellpaint::TColorData& colors, uint32_t flags,
                       const cellpaint::CellSettings& settings) {
  cellpaint::DrawProgramCell(canvas, rect, text, format, colors, flags, settings);
}

void TRowDrawing::Text(Canvas& canvas, std::string_view text, Rect& rect, uint32_t format) {
  canvas.DrawText(text, rect, format);
}

void TRowDrawing::Picture(Canvas& canvas, const Rect& dest, const QImage& picture,
                          bool naturalSize) {
  if (!naturalSize) {
    DrawPicture(canvas, dest, picture, {0, 0, picture.width(), picture.height()});
    return;
  }
  const int width = std::min(dest.Width(), picture.width());
  const int height = std::min(dest.Height(), picture.height());
  DrawPicture(canvas, {dest.left, dest.top, dest.left + width, dest.top + height}, picture,
              {0, 0, width, height});
}

int TimeToX(const TGridData& Grid, TDateTime Time, int width) {
  double x = Grid.programLeft +
             std::nearbyint((Time - Grid.windowStart) * kHalfHoursPerDay * Grid.blockWidth);
  x = std::max(x, double(Grid.programLeft));
  x = std::min(x, double(width));
  return int(x);
}

int DrawProgramRow(Canvas& canvas, const Rect& rect, uint32_t format, const TGridData& grid,
                   const TChannelData& channel, int shift, const TRowContext& context,
                   int* tallest) {
  const TProgramRowLayout layout =
      LayOutProgramRow(rect, format, grid, channel, shift, context.settings);
  const int height = (format & DT_CALCRECT)
                         ? MeasureProgramRow(canvas, layout, grid.rowHeight, context)
                         : PaintProgramRow(canvas, layout, grid, channel, context);
  if (tallest) *tallest = height;
  return layout.programs;
}

bool DrawChannelRow(const TGridData& Grid, TChannelData& Channel, bool ForNextGrid,
                    const TRowContext& context) {
  // The programs are brought up to date first: a listing the update client
  // replaced since the row on screen was painted shows in the next cycle.
  const uint64_t read = Channel.programsRead;
  if (context.loadListings) context.loadListings(Channel);
  const qint64 logo = LoadLogo(Channel, context).cacheKey();
  if (ForNextGrid && Channel.paintedStart == Grid.windowStart &&
      Channel.paintedWith == context.settings && Channel.programsRead == read &&
      Channel.paintedLogo == logo) {
    Channel.back = Channel.front;
    return true;
  }
  QImage& bitmap = ForNextGrid ? Channel.back : Channel.front;
  Channel.paintedStart = Grid.windowStart;
  Channel.paintedWith = context.settings;
  Channel.paintedLogo = logo;

  const TPaintSettings& settings = context.settings;
  const int shift = settings.timeShift + Channel.shift;
  const int programRight = Grid.programLeft + Grid.blockWidth * Grid.blocks;
  int height = Grid.rowHeight;
  if (common::IsVariableProgramMethod(settings.programMethod)) {
    Canvas measure(nullptr, settings.Metrics());
    SetFont(measure, settings, settings.mainSize);
    int measured = 0;
    DrawProgramRow(measure, {Grid.programLeft, 0, programRight, Grid.rowHeight}, DT_CALCRECT, Grid,
                   Channel, shift, context, &measured);
    height = std::max(height, measured);
  }

  bitmap = QImage(std::max(settings.width, 0), std::max(height, 0), QImage::Format_RGB32);
  Canvas canvas(&bitmap, settings.Metrics());
  canvas.brush().SetColor(cellpaint::ShadeColor(settings.clockColors.background, 0));
  canvas.FillRect({0, 0, settings.width, height});

  DrawChannelCell(canvas, {0, 0, Grid.programLeft, height}, Channel, context);

  canvas.font().SetSize(settings.mainSize);
  return DrawProgramRow(canvas, {Grid.programLeft, 0, programRight, height}, 0, Grid, Channel,
                        shift, context) > 0;
}

}  // namespace zelvix::viewer
