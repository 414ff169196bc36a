#include "viewer/rows/ChannelRow.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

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
  const TPaintSettings& settings = context.settings;
  const cellpaint::CellSettings cellSettings = settings.Cell();
  const bool measuring = format & DT_CALCRECT;
  // One column of variable rows: a cell lists the programs that follow.
  const bool programList =
      grid.blocks == 1 && common::IsVariableProgramMethod(settings.programMethod);
  const int64_t windowEnd = Minutes(grid.windowEnd);
  auto x = [&](TDateTime time) { return TimeToX(grid, time, settings.width); };
  auto shortFlag = [&](int64_t from, int64_t to) -> uint32_t {
    return to - from < settings.minProgram ? cellpaint::kCellShort : 0;
  };
  auto noListings = [&](TDateTime from, TDateTime to) {
    Rect cell{x(from), rect.top, x(to), rect.bottom};
    context.drawing.Cell(canvas, cell, kNoListings, DT_VCENTER | DT_SINGLELINE,
                         settings.noListingsColors, shortFlag(Minutes(from), Minutes(to)),
                         cellSettings);
  };

  TDateTime cursor = grid.windowStart;
  int count = 0;
  int maxHeight = grid.rowHeight;
  const auto& programs = channel.programs;
  for (size_t i = 0; i < programs.size(); ++i) {
    const TProgramData& program = *programs[i];
    auto [start, end] = Place(program, cursor, shift);
    if (Minutes(end) <= Minutes(cursor) || Minutes(start) >= windowEnd) continue;

    if (Minutes(cursor) < Minutes(start) && grid.blocks > 1 && !measuring) {
      cellpaint::ApplyColorData(canvas, settings.noListingsColors);
      noListings(cursor, start);
      cursor = start;
    }

    uint32_t flags = 0;
    if (Minutes(cursor) > Minutes(start)) flags |= cellpaint::kCellStartsBefore;
    if (Minutes(end) > windowEnd) flags |= cellpaint::kCellEndsAfter;
    flags |= shortFlag(Minutes(cursor), Minutes(end));

    std::string title = program.name;
    std::string notes = program.GetNoteText();
    const int duration = RoundHalfEven((end - start) * kMinutesPerDay);
    std::string suffix;
    if ((flags & (cellpaint::kCellStartsBefore | cellpaint::kCellEndsAfter)) ||
        (duration != 30 && duration != 60))
      suffix = std::to_string(duration) + "m";
    const int64_t startMinute = Minutes(start) % 60;
    if (!suffix.empty() &&
        ((startMinute != 0 && startMinute != 30) || (flags & cellpaint::kCellStartsBefore))) {
      TDateTime shown = start;
      if (settings.gmtMode == 1 && channel.GMT) {
        // A copy: rows of one grid are painted on several threads at once.
        common::TDSTInfo zone = grid.daylightInfo;
        zone.Update(nullptr, start);
        shown = zone.LocalTime();
      }
      suffix = FormatDateTime(kStartFormat, shown) + " " + suffix;
    }
    if (settings.notesSize > 0) notes = suffix + " " + notes;

    cellpaint::TColorData colors = settings.defaultColors;
    if (channel.flags & common::kChannelFlagFontToPrograms) colors.Overlay(channel.colors);
    if (program.type >= 0 && program.type < common::kViewerProgramTypeCount)
      colors.Overlay(settings.programColors[program.type]);
    colors.Overlay(program.colors);
    cellpaint::ApplyColorData(canvas, colors);

    Rect cell{x(cursor), rect.top, x(end), rect.bottom};
    if (programList) {
      if (!suffix.empty()) {
        title += " " + suffix;
        notes = program.GetNoteText();
      }
      while (i + 1 < programs.size()) {
        const TProgramData& next = *programs[++i];
        const Span span = Place(next, cursor, shift);
        const bool afterWindow = Minutes(span.start) >= windowEnd;
        std::string line = afterWindow ? std::string(1, kFormFeed) : std::string();
        line += FormatDateTime(kListStartFormat, span.start) + next.name;
        if (settings.programMethod == common::kProgramMethodNameOnly) {
          JoinLine(title, line);
        } else {
          JoinLine(notes, line);
          const std::string noteText = next.GetNoteText();
          if (!noteText.empty() && !afterWindow) notes += std::string(kLineBreak) + noteText;
        }
        end = span.end;
        cell.right = x(end);
        if (afterWindow) break;
      }
    }

    const bool skipMeasure =
        measuring && common::IsVariableProgramMethod(settings.programMethod) &&
        std::min(Minutes(end), windowEnd) - Minutes(cursor) < kListMeasureMinMinutes;
    if (!skipMeasure) {
      std::string text = title;
      uint32_t cellFlags = flags;
      if ((settings.programMethod == common::kProgramMethodLineAndNotes ||
           settings.programMethod == common::kProgramMethodNameAndNotes) &&
          !notes.empty()) {
        text += std::string(kLineBreak) + notes;
        cellFlags |= cellpaint::kCellHasNotes;
      }
      cellFlags |= program.flags & cellpaint::kCellBoxBits;
      context.drawing.Cell(canvas, cell, text, format, colors, cellFlags, cellSettings);
    }
    maxHeight = std::max(maxHeight, cell.Height());
    cursor = end;
    ++count;
  }

  if (!measuring) {
    cellpaint::ApplyColorData(canvas, settings.defaultColors);
    cellpaint::ApplyColorData(canvas, settings.noListingsColors);
    // Which channel shows a gap, and from when: the first question when a
    // guide shows "No Listings" where the update client wrote listings.
    // Written at every row paint: a detail of the log's higher levels.
    if (Minutes(cursor) < windowEnd && common::Debug().Level() >= common::kDebugDetailLevel) {
      common::Debug().Log("No listings for channel " + channel.id + " from " +
                          FormatDateTime("yyyy/mm/dd hh:nn", cursor));
    }
    if (count == 0) {
      Rect whole = rect;
      context.drawing.Cell(canvas, whole, kNoListingsAvailable,
                           DT_CENTER | DT_VCENTER | DT_SINGLELINE, settings.noListingsColors,
                           shortFlag(Minutes(cursor), windowEnd), cellSettings);
    } else if (Minutes(cursor) < windowEnd) {
      noListings(cursor, grid.windowEnd);
    }
  }
  if (tallest) *tallest = maxHeight;
  return count;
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
