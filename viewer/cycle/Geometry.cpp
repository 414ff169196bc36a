/*
 * Computes a cycle's column geometry, row heights and time window, and the labels and bitmap of
 * its time bar. Measuring is done on a canvas built on null with the given text metrics, so only
 * sizes are taken from it. CalcGridGeometry fills the grid's programLeft and blockWidth, and
 * PaintTimeBar lays its cells out from those, so the geometry must be computed before the bar is
 * painted. TimeBarTimes supplies the labels, counting from the grid's localStart.
 */
#include "viewer/cycle/Geometry.h"

#include <cmath>
#include <cstdint>

#include "cellpaint/ProgramCell.h"
#include "cellpaint/RowGeometry.h"
#include "common/time/DateUtils.h"
#include "platform/canvas/Canvas.h"
#include "platform/time/DateTime.h"

namespace zelvix::viewer {

namespace {

using platform::Canvas;

constexpr std::string_view kShortTimeFormat = "t";
constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kSecondsPerHalfHour = 1800;
constexpr double kHalfHoursPerDay = 48.0;
constexpr double kMinutesPerDay = 1440.0;

// Rounds towards minus infinity, not towards zero. For example, -1 / 1800 is 0 in C++, but the
// remainder is nonzero and the signs differ, so the result is -1 and a moment before the epoch
// falls into the earlier half hour.
int64_t FloorDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

void SetMainFont(Canvas& canvas, const TDisplaySettings& settings, int size) {
  canvas.font().name = settings.fontName;
  canvas.font().SetSize(size);
  canvas.font().style = platform::kFontBold;
}

}  // namespace

TDateTime HalfHourStart(TDateTime base, int preTime) {
  // Rounds to whole seconds before dividing. For example, base 0.52 days is 44928 s; 44928 / 1800
  // floors to 24, and 24 / 48 gives 0.5, which is noon.
  const int64_t seconds = std::llround(base * double(kSecondsPerDay)) + int64_t(preTime) * 60;
  return double(FloorDiv(seconds, kSecondsPerHalfHour)) / kHalfHoursPerDay;
}

int MainRowHeight(const TDisplaySettings& settings, const platform::TextMetrics& metrics) {
  Canvas measure(nullptr, metrics);
  SetMainFont(measure, settings, settings.mainSize);
  return cellpaint::OneLineRowHeight(measure, settings.bevel);
}

void CalcGridGeometry(TGridData& grid, const TDisplaySettings& settings,
                      const platform::TextMetrics& metrics, TDateTime nowLocal, TDateTime nowUtc) {
  Canvas measure(nullptr, metrics);
  SetMainFont(measure, settings, settings.mainSize);
  grid.programLeft = cellpaint::ChannelColumnWidth(measure, settings.channelWidth);
  grid.blocks = settings.blocks;
  // The max keeps zero blocks from dividing by zero. Integer division drops the leftover pixels:
  // width 1000, programLeft 160 and 6 blocks give 140.
  grid.blockWidth = (settings.width - grid.programLeft) / std::max(settings.blocks, 1);

  grid.rowHeight = cellpaint::GuideRowHeight(measure, settings.bevel, settings.programMethod,
                                             settings.notesSize);

  const TDateTime localStart = HalfHourStart(nowLocal, settings.preTime);
  const TDateTime utcStart = HalfHourStart(nowUtc, settings.preTime);
  grid.localStart = localStart;
  grid.utcStart = utcStart;
  grid.windowStart = settings.gmtMode != 0 ? utcStart : localStart;
  // Each block is a half hour, so 6 blocks end 6 / 48 = 0.125 day, or 3 hours, after the start.
  grid.windowEnd = grid.windowStart + settings.blocks / kHalfHoursPerDay;
}

std::vector<TDateTime> TimeBarTimes(TDateTime localStart, int programLeft, int blockWidth,
                                    int width, const platform::TIME_ZONE_INFORMATION& zone) {
  const auto isDaylight = [&zone](TDateTime t) {
    return common::IsDaylightTime(&zone, int(platform::kTimeZoneIdDaylight), t);
  };
  const int standardBias = zone.StandardBias, daylightBias = zone.DaylightBias;
  std::vector<TDateTime> times;
  // A block width of zero or less would never move x on, so the loop below would not end.
  if (blockWidth <= 0) return times;
  TDateTime t = localStart;
  bool daylight = isDaylight(t);
  bool changed = false;
  // Only whole columns count: with programLeft 160, blockWidth 140 and width 1000, columns start
  // at 160, 300, up to 860, which gives 6 labels.
  for (int x = programLeft; x + blockWidth <= width; x += blockWidth) {
    times.push_back(t);
    t += 30.0 / kMinutesPerDay;
    // Only the first change is applied. With a standard bias of 0 and a daylight bias of -60, the
    // shift is 60 minutes: the labels move an hour on when daylight starts and an hour back when
    // it ends.
    if (!changed && isDaylight(t) != daylight) {
      changed = true;
      daylight = !daylight;
      const double shift = (standardBias - daylightBias) / kMinutesPerDay;
      t += daylight ? shift : -shift;
    }
  }
  return times;
}

void PaintTimeBar(QImage& bitmap, const TGridData& grid, const TDisplaySettings& settings,
                  const platform::TextMetrics& metrics, const std::vector<TDateTime>& times) {
  const int height = MainRowHeight(settings, metrics);
  // A width of at least 1 keeps the image from being empty when the width setting is 0.
  bitmap = QImage(std::max(settings.width, 1), height, QImage::Format_RGB32);
  Canvas canvas(&bitmap, metrics);
  SetMainFont(canvas, settings, settings.mainSize);
  canvas.brush().SetColor(cellpaint::ShadeColor(settings.clockColors.background, 0));
  canvas.FillRect({0, 0, bitmap.width(), height});
  cellpaint::ApplyColorData(canvas, settings.defaultColors);
  cellpaint::ApplyColorData(canvas, settings.timeColors);
  int x = grid.programLeft;
  for (const TDateTime t : times) {
    platform::Rect rect{x, 0, x + grid.blockWidth, height};
    cellpaint::DrawProgramCell(canvas, rect, platform::FormatDateTime(kShortTimeFormat, t),
                               platform::DT_CENTER, settings.timeColors, 0, settings.Cell());
    x += grid.blockWidth;
  }
}

}  // namespace zelvix::viewer
